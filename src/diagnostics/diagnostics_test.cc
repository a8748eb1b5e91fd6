#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/crash.h"
#include "diagnostics/log.h"
#include "diagnostics/open_folder.h"
#include "diagnostics/redact.h"
#include "diagnostics/state_dir.h"

namespace vantory::diagnostics {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vantory-diag-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Redact, MasksCredentialsAndKeepsTheRest) {
  const char* kKey = "sk_live_4eC39HqLyjWDarjtT1zdp7dc9f3A1b2C";
  struct Row {
    const char* name;
    std::string in;
    std::string want;
  } rows[] = {
      {"plain message", "could not connect: connection refused", "could not connect: connection refused"},
      {"session words", "session expired: sign in again", "session expired: sign in again"},
      {"path", "/home/ada/.local/state/vantory/crash-20240501-120000-42.txt",
       "/home/ada/.local/state/vantory/crash-20240501-120000-42.txt"},
      {"query values", "GET https://api.test/v1/x?api_key=abc123&page=2#access_token=zz",
       "GET https://api.test/v1/x?api_key=[redacted]&page=[redacted]#access_token=[redacted]"},
      {"user information", "fetch https://ada:hunter2@api.test/v1", "fetch https://[redacted]@api.test/v1"},
      {"bearer", "Authorization: Bearer abcdefgh12345", "Authorization: [redacted] [redacted]"},
      {"basic alone", "sent Basic YWRhOmh1bnRlcjI=", "sent Basic [redacted]"},
      {"json token", R"(answer {"token":"t0k3n-value","name":"ada"})", R"(answer {"token":"[redacted]","name":"ada"})"},
      {"password pair", "password=hunter2 user=ada", "password=[redacted] user=ada"},
      {"client secret", "client_secret: s3cr3t", "client_secret: [redacted]"},
      {"cookie", "Set-Cookie: sid=1234", "Set-Cookie: [redacted]"},
      {"jwt", "got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl now", "got [redacted] now"},
      {"opaque key", std::string("key ") + kKey + " rejected", "key [redacted] rejected"},
      {"long word without digits", "supercalifragilisticexpialidocious_and_more_words",
       "supercalifragilisticexpialidocious_and_more_words"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redact(row.in), row.want);
  }
}

TEST(Redact, LogSafeKeepsOneLineAndABound) {
  EXPECT_EQ(logSafe("a\nforged INFO line\r\x01"), "a\\nforged INFO line\\r\\x01");
  std::string big(5000, 'x');
  std::string cut = logSafe(big, 100);
  EXPECT_EQ(cut, std::string(100, 'x') + "…");
  // A cut never splits a UTF-8 sequence.
  std::string euros;
  for (int i = 0; i < 50; ++i) euros += "€";
  std::string cutEuros = logSafe(euros, 10);
  EXPECT_EQ(cutEuros, "€€€…");
}

TEST(StateDirectory, FollowsTheBaseDirectoryRules) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string want;
  } rows[] = {
      {"XDG_STATE_HOME", {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, "/s/vantory"},
      {"relative XDG_STATE_HOME is ignored", {{"XDG_STATE_HOME", "rel"}, {"HOME", "/h"}}, "/h/.local/state/vantory"},
      {"HOME only", {{"HOME", "/h"}}, "/h/.local/state/vantory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = stateDirectory([&](const char* name) {
      auto it = row.env.find(name);
      return it == row.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got, fs::path(row.want));
  }
}

TEST(LogFile, RotatesAtTheLimitAndKeepsThreeOldFiles) {
  TempDir dir;
  LogFile log(dir.path() / "vantory.log", 200, 3);
  ASSERT_TRUE(log.open());
  for (int i = 0; i < 60; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "line %04d of the test log", i);  // 25 bytes + newline
    ASSERT_TRUE(log.append(line));
  }
  std::vector<std::string> kept;
  for (const char* name : {"vantory.log.3", "vantory.log.2", "vantory.log.1", "vantory.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.path() / name));
    EXPECT_LE(fs::file_size(dir.path() / name), 200u);
    EXPECT_EQ(fs::status(dir.path() / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (auto& line : lines(readText(dir.path() / name))) kept.push_back(line);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "vantory.log.4"));
  // The newest lines survive, in order and without gaps; the oldest are gone.
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), "line 0059 of the test log");
  EXPECT_EQ(kept.size(), 3u * 7u + 60u % 7u);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1], kept[i]);
}

TEST(LogFile, ContinuesAFileLeftByAnEarlierRun) {
  TempDir dir;
  {
    LogFile first(dir.path() / "vantory.log", 100, 3);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.append(std::string(80, 'a')));
  }
  LogFile second(dir.path() / "vantory.log", 100, 3);
  ASSERT_TRUE(second.open());
  ASSERT_TRUE(second.append(std::string(40, 'b')));
  EXPECT_EQ(readText(dir.path() / "vantory.log.1"), std::string(80, 'a') + "\n");
  EXPECT_EQ(readText(dir.path() / "vantory.log"), std::string(40, 'b') + "\n");
}

TEST(RecentLines, WritesTheLastLinesOldestFirst) {
  RecentLines recent;
  for (int i = 0; i < 100; ++i) recent.push("entry " + std::to_string(i));
  recent.push(std::string(1000, 'z'));
  TempDir dir;
  int fd = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  recent.writeTo(fd);
  ::close(fd);
  auto got = lines(readText(dir.path() / "out"));
  ASSERT_EQ(got.size(), RecentLines::kLines);
  EXPECT_EQ(got.front(), "entry 37");
  EXPECT_EQ(got[got.size() - 2], "entry 99");
  EXPECT_EQ(got.back(), std::string(RecentLines::kLineBytes, 'z'));
}

TEST(Log, LinesAreRedactedStampedAndKeptInMemory) {
  TempDir dir;
  ASSERT_TRUE(openLog({dir.path() / "state", 1024 * 1024, 3}));
  EXPECT_EQ(logDirectory(), dir.path() / "state");
  logBridgeFailure("SignInWithPassword", "rejected: password=hunter2\nINFO forged");
  auto text = readText(dir.path() / "state" / "vantory.log");
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  auto got = lines(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ends_with(" WARN  bridge: SignInWithPassword failed: rejected: password=[redacted]\\nINFO forged"))
      << got[0];
  EXPECT_EQ(got[0][4], '-');
  EXPECT_EQ(got[0][10], 'T');
  EXPECT_EQ(fs::status(dir.path() / "state").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Log, GLibWarningsAndCriticalsAreLoggedRedacted) {
  TempDir dir;
  ASSERT_TRUE(openLog({dir.path(), 1024 * 1024, 3}));
  logGLibWarnings();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "could not load https://cdn.test/x?key=%s", "s3cr3t");
  g_log("GLib-GObject", G_LOG_LEVEL_CRITICAL, "g_object_unref: assertion failed");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "not this one");
  auto got = lines(readText(dir.path() / "vantory.log"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].ends_with(" WARN  Gtk: could not load https://cdn.test/x?key=[redacted]")) << got[0];
  EXPECT_TRUE(got[1].ends_with(" ERROR GLib-GObject: g_object_unref: assertion failed")) << got[1];
}

TEST(CrashReports, OffersEachReportOnceAndKeepsTheNewest) {
  TempDir dir;
  for (const char* name :
       {"crash-20240101-000000-1.txt", "crash-20240301-000000-3.txt", "crash-20240201-000000-2.txt", "notes.txt"})
    std::ofstream(dir.path() / name) << "report\n";
  auto first = collectCrashReports(dir.path(), 2);
  EXPECT_EQ(first.folder, dir.path());
  EXPECT_EQ(first.fresh, (std::vector<std::string>{"crash-20240301-000000-3.txt", "crash-20240201-000000-2.txt"}));
  EXPECT_FALSE(fs::exists(dir.path() / "crash-20240101-000000-1.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
  EXPECT_EQ(crashReportsAtStart().fresh, first.fresh);

  EXPECT_TRUE(collectCrashReports(dir.path(), 2).fresh.empty());
  std::ofstream(dir.path() / "crash-20240401-000000-4.txt") << "report\n";
  EXPECT_EQ(collectCrashReports(dir.path(), 2).fresh, (std::vector<std::string>{"crash-20240401-000000-4.txt"}));
  EXPECT_TRUE(collectCrashReports(dir.path() / "missing").fresh.empty());
}

}  // namespace
}  // namespace vantory::diagnostics
