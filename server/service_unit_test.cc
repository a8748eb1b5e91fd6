// The service's small parts: configuration, JSON depth, addresses, the
// SQLite writer's group commit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "server/config.h"
#include "server/db.h"
#include "server/http_server.h"
#include "server/json_limits.h"
#include "server/text.h"

namespace vantory::cloudserver {
namespace {

namespace fs = std::filesystem;

TEST(Config, FileAndEnvironmentUseTheSameKeys) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  auto dir = fs::temp_directory_path() / ("vantory-config-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto file = (dir / "server.conf").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before readConfigFile opens it. The lines differ in syntax on purpose: spaces around the
  // equals sign, a quoted value, and a list with a space after its comma.
  std::ofstream(file) << "# comment\n"
                         "VANTORY_LISTEN = [::1]:9000\n"
                         "VANTORY_DATABASE_URL=\"postgresql://vantory@db:5432/vantory\"\n"
                         "VANTORY_HISTORY_DEPTH=20\n"
                         "VANTORY_GOOGLE_CLIENT_IDS=a.apps, b.apps\n"
                         "VANTORY_TRUSTED_PROXIES=127.0.0.1,::ffff:10.0.0.1\n";
  auto values = readConfigFile(file);
  ASSERT_TRUE(values.has_value()) << values.error().message;
  Config config;
  ASSERT_TRUE(applyConfig(config, *values).has_value());
  // The brackets in [::1]:9000 separate the address's own colons from the one before the port, and
  // they are not kept in host.
  EXPECT_EQ(config.host, "::1");
  EXPECT_EQ(config.port, 9000);
  EXPECT_EQ(config.service.databaseUrl, "postgresql://vantory@db:5432/vantory");
  EXPECT_EQ(config.service.historyDepth, 20);
  EXPECT_EQ(config.service.googleClientIDs, (std::vector<std::string>{"a.apps", "b.apps"}));
  EXPECT_EQ(config.service.http.trustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.1"}));

  struct Case {
    std::string name;
    std::map<std::string, std::string> values;
    std::string error;
  } cases[] = {
      {"port", {{"VANTORY_LISTEN", "127.0.0.1:99999"}}, "VANTORY_LISTEN: expected a whole number from 0 to 65535"},
      {"depth", {{"VANTORY_HISTORY_DEPTH", "many"}}, "VANTORY_HISTORY_DEPTH: expected a whole number"},
      {"smtp", {{"VANTORY_SMTP_URL", "http://mail"}}, "VANTORY_SMTP_URL: expected smtp://host:port"},
      {"proxy", {{"VANTORY_TRUSTED_PROXIES", "proxy.local"}}, "VANTORY_TRUSTED_PROXIES: not an IP address"},
      {"unknown", {{"VANTORY_COLOUR", "blue"}}, "unknown key VANTORY_COLOUR"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh Config for each case keeps one rejected value from affecting the next.
    Config c;
    auto r = applyConfig(c, tc.values);
    ASSERT_FALSE(r.has_value());
    // Only the start of the message is compared, so text that follows the expected part does not
    // fail the case.
    EXPECT_EQ(r.error().message.substr(0, tc.error.size()), tc.error);
  }
  std::ofstream(file) << "VANTORY_LISTEN=1.2.3.4:1\nVANTORY_NOPE=1\n";
  auto bad = readConfigFile(file);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, file + ":2: unknown key VANTORY_NOPE");
  fs::remove_all(dir);
}

TEST(JsonLimits, MeasuresNestingOutsideStrings) {
  struct Case {
    std::string text;
    // The limit is inclusive: [[1]] nests two deep and fails a limit of 1, while exactly
    // kMaxJsonDepth brackets pass. Brackets inside a string do not count, and an escaped quote
    // does not end the string.
    int limit;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {"[[1]]", 1, false},
      {R"({"a":"[[[[[[["})", 1, true},
      {R"({"a":"\"[[["})", 1, true},
      {std::string(100000, '[') + std::string(100000, ']'), kMaxJsonDepth, false},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), kMaxJsonDepth, true},
  };
  for (const auto& tc : cases) {
    // The trace is cut short because one case is 200000 characters long.
    SCOPED_TRACE(tc.text.substr(0, 20));
    EXPECT_EQ(jsonDepthWithin(tc.text, tc.limit), tc.within);
  }
}

TEST(Addresses, NormalisedForLimits) {
  struct Case {
    // An IPv6 address is reduced to its first four groups, so 2001:db8:1:2:3:4:5:6 and
    // 2001:db8:1:2::9 share one result. Input that is no address gives an empty string, even when
    // it is 4 MiB long.
    std::string in, out;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"not an address", ""},
      {std::string(4 << 20, 'a'), ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in.substr(0, 30));
    EXPECT_EQ(http::normaliseAddress(tc.in), tc.out);
  }
  struct Email {
    std::string in;
    bool valid;
    // The key is expected for invalid addresses too, and the 300-letter one is not shortened.
    std::string key;
  } emails[] = {
      {" Ann@Example.COM ", true, "ann@example.com"},
      {"ann@example", false, "ann@example"},
      {"a b@example.com", false, "a b@example.com"},
      {"ann@@example.com", false, "ann@@example.com"},
      {std::string(300, 'a') + "@example.com", false, std::string(300, 'a') + "@example.com"},
  };
  for (const auto& e : emails) {
    SCOPED_TRACE(e.in.substr(0, 30));
    // validEmail is given trimmed text, while emailKey gets the raw input and has to trim and
    // lower-case it itself.
    EXPECT_EQ(validEmail(trim(e.in)), e.valid);
    EXPECT_EQ(emailKey(e.in), e.key);
  }
}

// Many threads writing at once share commits; a unit that fails loses only its
// own rows and events, and every unit answered as written is on disk.
TEST(SqliteWriter, GroupsCommitsWithoutMixingUnits) {
  auto dir = fs::temp_directory_path() / ("vantory-group-" + std::to_string(getpid()));
  // Process ids are reused, and a database left by an earlier run would make CREATE TABLE fail.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mutex eventsMu;
  // A multiset keeps duplicates, so an event delivered twice raises the count instead of
  // vanishing.
  std::multiset<std::string> events;
  db::Options options;
  options.onEvent = [&](const std::string& e) {
    std::lock_guard lock(eventsMu);
    events.insert(e);
  };
  const std::string path = (dir / "cloud.db").string();
  {
    // The database lives in this inner block, so it is closed before the file is reopened below,
    // and the mutex and events its callback uses outlive it.
    auto database = db::openSqlite(path, options);
    ASSERT_TRUE(database) << database.error().detail;
    db::Database& d = **database;
    ASSERT_TRUE(d.write([](db::Connection& c) -> Result<void> {
      return c.script("CREATE TABLE t (id INTEGER PRIMARY KEY, who TEXT NOT NULL)");
    }));
    constexpr int kThreads = 8, kUnits = 60;
    std::atomic<int> written = 0;
    std::vector<std::thread> threads;
    // The loop variable t is captured by value because it changes while the threads run. The rest
    // is captured by reference, which holds because the threads are joined before this block ends.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int u = 0; u < kUnits; ++u) {
          const std::string who = std::to_string(t) + "/" + std::to_string(u);
          const bool fails = u % 3 == 0;
          auto r = d.write([&](db::Connection& c) -> Result<void> {
            // The row and the event are both issued before the refusal, so a failing unit has
            // something of each kind to undo.
            TRY(c.exec("INSERT INTO t (who) VALUES (?)", {std::string_view(who)}));
            TRY_VOID(c.notify(who));
            if (fails) return fail(409, "refused after writing");
            return {};
          });
          EXPECT_EQ(r.has_value(), !fails) << who;
          if (r) ++written;
        }
      });
    for (auto& th : threads) th.join();
    // Units 0, 3, up to 57 fail, 20 in each thread, which leaves 8 * (60 - 20) = 320 written.
    EXPECT_EQ(written.load(), kThreads * (kUnits - kUnits / 3));
    // Declared after the database, so the lock is released before the database closes.
    std::lock_guard lock(eventsMu);
    EXPECT_EQ(static_cast<int>(events.size()), written.load());
    // Unit 0 of thread 0 was refused and must leave no event; unit 1 was written and must leave
    // exactly one.
    EXPECT_EQ(events.count("0/0"), 0U);
    EXPECT_EQ(events.count("0/1"), 1U);
  }
  // Read back through a fresh open: what was acknowledged was committed.
  auto reopened = db::openSqlite(path, {});
  ASSERT_TRUE(reopened);
  auto rows = (*reopened)->read([](db::Connection& c) { return c.query("SELECT who FROM t"); });
  ASSERT_TRUE(rows);
  EXPECT_EQ(static_cast<int>(rows->size()), 8 * 40);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const std::string& who = rows->text(i, 0);
    // The unit number follows the slash: 3/7 gives 7, and 7 % 3 is 1, so that row belongs here. A
    // remainder of 0 would be a row from a refused unit.
    EXPECT_NE(std::stoi(who.substr(who.find('/') + 1)) % 3, 0) << who;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantory::cloudserver
