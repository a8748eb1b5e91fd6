/*
 * Tests the keychain store against a real Secret Service and against a bus that offers none. The
 * first test takes the item through save, load and remove, and skips itself outside a test
 * keyring. The other two work as a pair: the parent starts this same binary again on a private
 * bus, with an environment variable that enables the child test, and judges it by exit status and
 * output.
 */
#include "cloud/token_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantory::cloud {
namespace {

// An empty value counts as unset.
bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The real keychain tests touch the item service="Vantory", account="session",
// so they run only inside scripts/with-keyring, never against a user's own keyring.
bool insideTestKeyring() { return envSet("DBUS_SESSION_BUS_ADDRESS") && envSet("VANTORY_TEST_KEYRING"); }

TEST(KeychainStore, SavesReplacesLoadsAndDeletes) {
  if (!insideTestKeyring()) GTEST_SKIP() << "needs a session bus with a test keyring: run under scripts/with-keyring";
  auto store = makeKeychainStore();
  // Clears what an interrupted run may have left, so the empty load below starts from a known
  // state.
  ASSERT_TRUE(store->remove().has_value());
  auto empty = store->load();
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, "");

  // The second token is saved over the first with no remove between, which tests replacement. Its
  // space and two-byte UTF-8 letter test that the bytes come back unchanged.
  for (std::string token : {"first-token", "second token \xC3\xA9"}) {
    SCOPED_TRACE(token);
    auto saved = store->save(token);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    auto loaded = store->load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(*loaded, token);
  }

  ASSERT_TRUE(store->remove().has_value());
  // The "?" keeps a failed load from passing as an absent token.
  EXPECT_EQ(store->load().value_or("?"), "");
  // Deleting what is not there is no error.
  EXPECT_TRUE(store->remove().has_value());
}

// Runs in a child process on a private bus that offers no Secret Service.
TEST(KeychainStoreNoService, ChildSeesTheMissingService) {
  if (!envSet("VANTORY_KEYRING_PROBE")) GTEST_SKIP() << "runs only as the child of ReportsMissingService";
  auto store = makeKeychainStore();
  auto errOf = [](const auto& r) { return r ? std::string() : r.error(); };
  // A call that succeeds yields an empty string here, in which the expected message is not found,
  // so success fails the test too.
  for (const auto& err : {errOf(store->load()), errOf(store->save("x")), errOf(store->remove())}) {
    EXPECT_NE(err.find("The name org.freedesktop.secrets was not provided by any .service files"), std::string::npos)
        << err;
  }
}

TEST(KeychainStoreNoService, ReportsMissingService) {
  if (std::system("command -v dbus-run-session >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-run-session missing";
  // A bus with no service directories: nothing can be activated on it.
  auto dir = std::filesystem::temp_directory_path() / ("vantory-bus-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto conf = dir / "session.conf";
  std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)"
                      << dir.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  // Resolves to the running test binary, whatever the working directory.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::string cmd = "HOME='" + dir.string() +
                    "' NO_AT_BRIDGE=1 VANTORY_KEYRING_PROBE=1 dbus-run-session --config-file='" + conf.string() +
                    "' -- '" + self.string() +
                    "' --gtest_filter=KeychainStoreNoService.ChildSeesTheMissingService 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The output is drained before pclose waits, since a child facing a full pipe would never exit.
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << out;
  // A skipped test also exits with 0, so the status alone is not enough; a passed count of 1 shows
  // that the child test really ran.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace vantory::cloud
