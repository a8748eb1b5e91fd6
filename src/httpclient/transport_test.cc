// The shared transport on its own: what its callers rely on beyond httpclient::send.
#include "httpclient/transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "support/certificate.h"
#include "support/test_server.h"

namespace vantory::httpclient {
namespace {

using vantory::testing::TestServer;

// An interrupt that cannot wake the transfer: only polling notices it.
class Flag final : public Interrupt {
 public:
  // Atomic because the test thread sets it while the thread running the transfer reads it.
  std::atomic<bool> raised{false};
  [[nodiscard]] bool stopRequested() const override { return raised.load(); }
  // Replaces the base class's one second: at that pace the flag might be noticed too late for the
  // one-second wait in the polling test.
  [[nodiscard]] std::chrono::milliseconds pollInterval() const override { return std::chrono::milliseconds(20); }
};

TEST(Transport, TrustsTheGivenCertificateAuthority) {
  auto dir = std::filesystem::temp_directory_path() / ("vantory-transport-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto files = vantory::testing::makeSelfSignedCertificate(dir.string());
  TestServer tls(files.certPath, files.keyPath);
  tls.server().Get("/",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  tls.start();

  // This flag stays down, so each transfer below ends by its own result or the five-second
  // timeout.
  Flag never;
  Exchange x{.url = tls.url("/"), .timeout = std::chrono::seconds(5)};
  // The certificate is self-signed and no caFile is set yet, so verification against the system's
  // bundle has to fail.
  Received untrusted = transfer(x, never);
  EXPECT_EQ(untrusted.failure, Failure::kOther);
  EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;

  // A self-signed certificate is its own issuer, so the server's certificate file also serves as
  // the authority bundle.
  x.caFile = files.certPath;
  Received trusted = transfer(x, never);
  ASSERT_EQ(trusted.failure, Failure::kNone) << trusted.error;
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, "secure");
  std::filesystem::remove_all(dir);
}

TEST(Transport, PolledInterruptEndsAWaitingTransfer) {
  TestServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // Two seconds outlast the 100 ms pause plus the one-second wait below, so a future that is
    // ready in time cannot come from a normal answer.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    res.set_content("late", "text/plain");
  });
  server.start();
  Flag flag;
  // The task captures server and flag by reference. The future is declared after both, and its
  // destructor waits for the task, so they outlive it even if the assertion below returns early.
  auto pending = std::async(std::launch::async, [&] {
    return transfer(Exchange{.url = server.url("/slow"), .timeout = std::chrono::seconds(10)}, flag);
  });
  // Gives the transfer time to reach the slow handler, so the flag is meant to interrupt a wait
  // rather than a start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  flag.raised = true;
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(pending.get().failure, Failure::kInterrupted);
}

}  // namespace
}  // namespace vantory::httpclient
