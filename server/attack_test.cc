// The service against the attacks that broke its first HTTP layer, each
// bounded and on loopback: slow headers, idle crowds, a deeply nested
// document, huge bodies before authentication, huge addresses and concurrent
// password guesses. The program runs as a child process, so that its memory
// and its survival are its own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the server binary as a child process for one test. The constructor returns once the child
// has printed its first line, from which the port is taken, and the destructor stops the child and
// waits for it. If any step of the start fails, port_ stays 0, which SetUp checks.
class Program {
 public:
  explicit Program(const fs::path& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    // The child sends its standard output into the pipe, then closes both original ends, as the
    // duplicate is enough.
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("VANTORY_INSECURE_FAST_PASSWORD_HASHING", "1", 1);
      setenv("VANTORY_ACCESS_LOG", "off", 1);
      // Loopback counts as a proxy here, so login() can pose as a client elsewhere by sending
      // X-Forwarded-For.
      setenv("VANTORY_TRUSTED_PROXIES", "127.0.0.1", 1);
      // Ten seconds leaves room for the three one-second rounds of the slow header test, so its
      // connections are still open while others are served.
      setenv("VANTORY_HEADER_TIMEOUT_SECONDS", "10", 1);
      setenv("VANTORY_MAIL_DIR", (dir / "mail").c_str(), 1);
      const std::string db = (dir / "cloud.db").string();
      execl(VANTORY_CLOUD_SERVER_BIN, VANTORY_CLOUD_SERVER_BIN, "--port", "0", "--db", db.c_str(), nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
      // test process, and the closed pipe then ends the parent's read.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would wait forever for a
    // child that died without printing a line.
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    close(out[0]);
    // The port is whatever follows the last colon: a line ending in ":40123" gives 40123. The
    // kernel chose it because of "--port 0", so parallel runs do not collide.
    auto colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
  }
  ~Program() {
    if (pid_ > 0) {
      // Waiting after the signal matters: the database files may be deleted only when the process
      // that has them open is gone.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // Signal 0 only asks whether the process exists, which is also true of one that has exited but
  // was not yet waited for. waitpid with WNOHANG tells them apart: it returns 0 while the child is
  // still running.
  bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Resident memory in MiB.
  long rssMiB() const {
    // The kernel reports VmRSS in kB, so 204800 becomes 200. The result is -1 when the file or the
    // line is missing.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Returns a connected loopback socket that the caller must close, or -1.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& text) {
  std::size_t off = 0;
  while (off < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the server into an error return; otherwise SIGPIPE would end the test program.
    ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// The status line of the first answer on fd (waits at most `seconds`).
std::string statusLine(int fd, int seconds = 10) {
  timeval tv{seconds, 0};
  // The timeout applies to each recv. When it expires, recv returns -1 and the loop ends with what
  // has arrived so far.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string text;
  char buf[4096];
  while (text.find("\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // Without a line end, find gives npos and the whole text is returned, which is empty if nothing
  // came.
  return text.substr(0, text.find("\r\n"));
}

class AttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep simultaneous runs apart; leftovers under the same name are
    // removed first.
    dir_ = fs::temp_directory_path() / ("vantory-attack-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = std::make_unique<Program>(dir_);
    // A fatal failure here skips the test body, so no test runs against a server that did not
    // start.
    ASSERT_GT(program_->port(), 0);
    token_ = signUp("ann@example.com");
  }
  void TearDown() override {
    // The server has to stop before its directory is removed.
    program_.reset();
    fs::remove_all(dir_);
  }
  std::string signUp(const std::string& email) {
    httplib::Client c("127.0.0.1", program_->port());
    auto r =
        c.Post("/v1/auth/register", json{{"email", email}, {"password", "correct horse"}}.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 201);
    return r ? json::parse(r->body).value("token", "") : "";
  }
  // /v1/me answers within the client's time limit.
  bool meAnswers(int seconds = 5) {
    httplib::Client c("127.0.0.1", program_->port());
    c.set_connection_timeout(seconds, 0);
    c.set_read_timeout(seconds, 0);
    auto r = c.Get("/v1/me", {{"Authorization", "Bearer " + token_}});
    return r && r->status == 200;
  }
  // Returns the HTTP status, or 0 when no answer came. Each call opens its own connection, so
  // calls may run on several threads.
  int login(const std::string& email, const std::string& password, const std::string& forwardedFor = "") {
    httplib::Client c("127.0.0.1", program_->port());
    c.set_read_timeout(30, 0);
    c.set_write_timeout(10, 0);
    httplib::Headers h;
    if (!forwardedFor.empty()) h.emplace("X-Forwarded-For", forwardedFor);
    auto r = c.Post("/v1/auth/login", h, json{{"email", email}, {"password", password}}.dump(), "application/json");
    return r ? r->status : 0;
  }

  fs::path dir_;
  std::unique_ptr<Program> program_;
  std::string token_;
};

TEST_F(AttackTest, SlowHeadersDoNotStallOthers) {
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) {
    int fd = connectTo(program_->port());
    ASSERT_GE(fd, 0);
    // The header lacks its closing blank line, so the server has to keep waiting for the rest.
    sendAll(fd, "GET /v1/me HTTP/1.1\r\nHost: x\r\n");
    slow.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    for (int fd : slow) sendAll(fd, "X-Slow: " + std::to_string(round) + "\r\n");
    EXPECT_TRUE(meAnswers()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  for (int fd : slow) close(fd);
}

TEST_F(AttackTest, IdleConnectionsDoNotCauseTimeouts) {
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int fd = connectTo(program_->port());
    ASSERT_GE(fd, 0);
    if (i % 2) sendAll(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");  // kept alive after one answer
    idle.push_back(fd);
  }
  std::vector<std::future<bool>> calls;
  // launch::async gives each call its own thread, so the 40 requests really compete with the 200
  // open connections.
  for (int i = 0; i < 40; ++i) calls.push_back(std::async(std::launch::async, [&] { return meAnswers(); }));
  int answered = 0;
  for (auto& c : calls) answered += c.get();
  EXPECT_EQ(answered, 40);
  for (int fd : idle) close(fd);
}

TEST_F(AttackTest, DeepDocumentIsRefused) {
  // The brackets balance, so this is valid JSON of about 200 kB: depth is the reason for refusal,
  // not syntax or size.
  const std::string body = "{\"baseVersion\":0,\"data\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  httplib::Client c("127.0.0.1", program_->port());
  auto r = c.Put("/v1/workspaces/1/data", {{"Authorization", "Bearer " + token_}}, body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body)["error"], "request body is nested too deeply");
  EXPECT_TRUE(program_->alive());
  EXPECT_TRUE(meAnswers());
}

TEST_F(AttackTest, HugeBodiesAreRefusedBeforeReading) {
  const long before = program_->rssMiB();
  const std::string chunk(1 << 20, 'x');
  struct Case {
    std::string name, token, want;
  } cases[] = {
      {"unauthenticated", "made-up", "HTTP/1.1 401 Unauthorized"},
      {"over the document limit", token_, "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    int fd = connectTo(program_->port());
    ASSERT_GE(fd, 0);
    // The declared length is 62914560 bytes, above the default document limit of 33554432. Token
    // and length are both known from the header, before any of the body is sent.
    sendAll(fd, "PUT /v1/workspaces/1/data HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + tc.token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(60 << 20) + "\r\n\r\n");
    // Keep sending until the service answers or closes; it must not wait for all 60 MB.
    auto answer = std::async(std::launch::async, [fd] { return statusLine(fd, 20); });
    // The zero wait polls the reader thread between chunks of 1 MiB. A failed send also ends the
    // loop, since the server may close while the body is still under way.
    for (int i = 0; i < 60 && answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
      if (!sendAll(fd, chunk)) break;
    EXPECT_EQ(answer.get(), tc.want);
    close(fd);
  }
  // The bound is less than one 60 MiB body, so holding a whole one in memory would show.
  EXPECT_LT(program_->rssMiB() - before, 40);
  EXPECT_TRUE(meAnswers());
}

TEST_F(AttackTest, HugeAddressesDoNotGrowMemory) {
  const long before = program_->rssMiB();
  const std::string address(4 << 20, 'a');
  // Keeping these 25 addresses of 4 MiB would take about 100 MiB, five times the growth allowed
  // below.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(login(address + std::to_string(i) + "@example.com", "guess"), 413);
  // Under the body limit, but no address: refused without a trace.
  const std::string longish(60 << 10, 'b');
  for (int i = 0; i < 25; ++i) EXPECT_EQ(login(longish + std::to_string(i) + "@example.com", "guess"), 400);
  EXPECT_LT(program_->rssMiB() - before, 20);
  EXPECT_TRUE(meAnswers());
}

TEST_F(AttackTest, ConcurrentGuessesCannotPassTheLimit) {
  std::vector<std::future<int>> guesses;
  // All guesses start together. If failures were counted only after the password check, more than
  // five could get through before the count caught up.
  for (int i = 0; i < 20; ++i)
    guesses.push_back(
        std::async(std::launch::async, [&, i] { return login("ann@example.com", "guess " + std::to_string(i)); }));
  int wrong = 0, paused = 0;
  for (auto& g : guesses) {
    int status = g.get();
    wrong += status == 400;
    paused += status == 429;
  }
  EXPECT_EQ(wrong, 5);
  EXPECT_EQ(paused, 15);
  // The guesser is paused, even with the right password; the owner elsewhere is not.
  EXPECT_EQ(login("ann@example.com", "correct horse"), 429);
  EXPECT_EQ(login("ann@example.com", "correct horse", "198.51.100.7"), 200);
}

TEST_F(AttackTest, DatabaseFilesAreTheServiceOwn) {
  // The -wal and -shm files exist beside the database while the server has it open, so the check
  // runs before TearDown. The mask 0777 drops the file type bits and leaves the permissions.
  for (const char* name : {"cloud.db", "cloud.db-wal", "cloud.db-shm"}) {
    struct stat st {};
    ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

}  // namespace
