// Crashes a test program in each way the handler catches and reads its report.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Looks random, as a real key would; the report must never hold it.
constexpr const char* kSecret = "vt7Qx2LmZ9pKsecretTOKEN4815162342";

struct Crash {
  int signal = 0;  // the signal that ended the probe, 0 when it exited
  std::vector<fs::path> reports;
  std::string text;  // the one report's text
};

Crash runProbe(const fs::path& folder, const char* how) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("VANTORY_PROBE_SECRET=") + kSecret);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = folder.string();
  char* argv[] = {const_cast<char*>(VANTORY_CRASH_PROBE), dir.data(), const_cast<char*>(how), nullptr};
  pid_t pid = 0;
  Crash crash;
  if (posix_spawn(&pid, VANTORY_CRASH_PROBE, nullptr, nullptr, argv, envp.data()) != 0) return crash;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) crash.signal = WTERMSIG(status);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("crash-")) crash.reports.push_back(entry.path());
  if (crash.reports.size() == 1) {
    std::ifstream in(crash.reports[0]);
    std::stringstream text;
    text << in.rdbuf();
    crash.text = text.str();
  }
  return crash;
}

TEST(CrashReport, EachFatalWayWritesOneReportWithoutTheSecret) {
  struct Row {
    const char* how;
    int signal;
    const char* reason;
    const char* frame;  // a function the backtrace must name
  } rows[] = {
      // Where the compiler moves the crashing call into a local ".cold" part or
      // makes it a tail call, main is the nearest frame with an exported name.
      {"segv", SIGSEGV, "reason: signal SIGSEGV (11), address not mapped at 0x0000000000000000",
       "(vantoryProbeCrashNow+0x"},
      {"abort", SIGABRT, "reason: signal SIGABRT (6)", "(main+0x"},
      {"fpe", SIGFPE, "reason: signal SIGFPE (8), integer divide by zero", "(vantoryProbeCrashNow+0x"},
      {"bus", SIGBUS, "reason: signal SIGBUS (7)", "(main+0x"},
      {"ill", SIGILL, "reason: signal SIGILL (4)", "(main+0x"},
      {"terminate", SIGABRT,
       "reason: std::terminate: uncaught exception of type std::runtime_error: refresh failed for "
       "https://api.example.test/v1/me?session=[redacted]",
       "(main+0x"},
      {"overflow", SIGSEGV, "reason: signal SIGSEGV (11)", "(vantoryProbeRecurse+0x"},
  };
  std::string base = (fs::temp_directory_path() / "vantory-crash-XXXXXX").string();
  fs::path root = ::mkdtemp(base.data());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    fs::path folder = root / row.how / "crashes";
    Crash crash = runProbe(folder, row.how);
    EXPECT_EQ(crash.signal, row.signal);
    ASSERT_EQ(crash.reports.size(), 1u);
    const std::string& text = crash.text;
    EXPECT_TRUE(text.starts_with("Vantory crash report\nversion: ")) << text;
    EXPECT_NE(text.find(row.reason), std::string::npos) << text;
    EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos);
    EXPECT_NE(text.find(row.frame), std::string::npos) << text;
    EXPECT_NE(text.find("\nloaded code:\n"), std::string::npos);
    EXPECT_NE(text.find("crash_probe"), std::string::npos);
    // The recent log lines, with the secret already masked when it was logged.
    EXPECT_NE(text.find("INFO  probe started\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN  probe about to crash\n"), std::string::npos);
    EXPECT_NE(text.find("?api_key=[redacted]"), std::string::npos);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find("secretTOKEN"), std::string::npos);
    // Named by the time in UTC, readable by the user only.
    char today[16];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y%m%d", std::gmtime(&now));
    EXPECT_TRUE(crash.reports[0].filename().string().starts_with(std::string("crash-") + today));
    EXPECT_EQ(fs::status(crash.reports[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::remove_all(root);
}

}  // namespace
