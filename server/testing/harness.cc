/*
 * Runs the service under test in process or as a cluster, and lets the test look at its database
 * and mail. The Backend constructor settles the database, start() launches the service on it and
 * records url_ and port_, and the destructor stops the service before dropping the database. SQL
 * from tests goes through a separate short-lived connection, not through the running service.
 * Cluster work is left to cluster.sh, driven through a shell.
 */
#include "server/testing/harness.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/db.h"

namespace vantory::cloudserver::testing {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as "".
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs a shell command and returns its standard output, or the failure.
std::pair<int, std::string> capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This is the raw wait status, not an exit code; callers may only compare it with 0, which means
  // the command succeeded.
  int status = ::pclose(p);
  return {status, out};
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so each one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Opens a pool of one connection for a single statement. The kind of statement is told by its
// first characters, in capitals and without leading spaces; whatever does not match goes to
// write() and returns no rows, even if it was a query.
Result<db::Rows> adminQuery(const std::string& url, const std::string& sql) {
  db::Options o;
  o.poolSize = 1;
  o.listen = false;
  auto d = db::Database::open(url, o);
  if (!d) return std::unexpected(d.error());
  if (!sql.starts_with("SELECT") && !sql.starts_with("CREATE DATABASE") && !sql.starts_with("DROP DATABASE"))
    return (*d)->write([&](db::Connection& c) -> Result<db::Rows> {
      TRY(c.exec(sql));
      return db::Rows();
    });
  // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block; they take
  // this path and run as a script instead of going through write().
  return (*d)->read([&](db::Connection& c) -> Result<db::Rows> {
    if (sql.starts_with("CREATE DATABASE") || sql.starts_with("DROP DATABASE")) {
      TRY_VOID(c.script(sql));
      return db::Rows();
    }
    return c.query(sql);
  });
}

}  // namespace

std::string unavailable(const std::string& engine) {
  if (engine == "sqlite") return "";
  if (env("VANTORY_TEST_POSTGRES_URL").empty())
    return "needs a PostgreSQL cluster: run through server/testing/with-postgres.sh (ctest does)";
  // The second test finds nginx where /usr/sbin is not on the PATH of an ordinary user.
  if (engine == "cluster" && std::system("command -v nginx >/dev/null 2>&1 || test -x /usr/sbin/nginx") != 0)
    return "needs nginx";
  return "";
}

Backend::Backend(std::string engine, ServiceOptions options, fs::path dir)
    : engine_(std::move(engine)), options_(std::move(options)), dir_(std::move(dir)) {
  if (engine_ == "sqlite") {
    databaseUrl_ = "sqlite:" + options_.databasePath;
    return;
  }
  // The process id separates test programs running at once, and the counter separates Backends
  // within one program, so database names do not collide on the shared cluster.
  static std::atomic<int> counter{0};
  adminUrl_ = env("VANTORY_TEST_POSTGRES_URL");
  databaseName_ = "vt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  (void)adminQuery(adminUrl_, "CREATE DATABASE " + databaseName_);
  // postgresql://user@host:port/postgres → the same server, the new database.
  databaseUrl_ = adminUrl_.substr(0, adminUrl_.rfind('/') + 1) + databaseName_;
  options_.databaseUrl = databaseUrl_;
}

Backend::~Backend() {
  // The service goes first so that it is not using the database being dropped; FORCE ends
  // connections that remain. The statement runs through adminUrl_ because PostgreSQL cannot drop
  // the database a session is connected to.
  stop();
  if (!databaseName_.empty()) (void)adminQuery(adminUrl_, "DROP DATABASE IF EXISTS " + databaseName_ + " WITH (FORCE)");
}

std::string Backend::start() {
  // Stopping first makes a second start() a restart on the same database.
  stop();
  if (engine_ != "cluster") {
    auto s = RunningService::start(options_);
    if (!s) return s.error();
    running_ = std::move(*s);
    url_ = running_->url();
    port_ = running_->port();
    return "";
  }
  // The instances read their configuration from the environment.
  std::string vars =
      "VANTORY_ACCESS_LOG=off VANTORY_TRUSTED_PROXIES=127.0.0.1 VANTORY_INSECURE_FAST_PASSWORD_HASHING=" +
      std::string(options_.testingPasswordCost ? "1" : "0") + " VANTORY_MAIL_DIR=" + quote(options_.mail.directory) +
      " VANTORY_HISTORY_DEPTH=" + std::to_string(options_.historyDepth) +
      " VANTORY_CODE_MINUTES=" + std::to_string(options_.codeLifetime.count());
  if (!options_.googleKeysFile.empty()) {
    std::string ids;
    // Each id is followed by a comma, the last one too: a and b give "a,b,".
    for (const auto& id : options_.googleClientIDs) ids += id + ",";
    vars += " VANTORY_GOOGLE_KEYS_FILE=" + quote(options_.googleKeysFile) + " VANTORY_GOOGLE_CLIENT_IDS=" + quote(ids);
  }
  const std::string script = std::string(VANTORY_SERVER_SOURCE_DIR) + "/testing/cluster.sh";
  auto [status, out] =
      capture("env " + vars + " VANTORY_CLOUD_SERVER=" + quote(VANTORY_CLOUD_SERVER_BIN) + " bash " + quote(script) +
              " start " + quote((dir_ / "cluster").string()) + " " + quote(databaseUrl_) + " 2>&1");
  // Set before the result is checked, so that stop() also cleans up after a start that failed
  // halfway.
  clusterUp_ = true;
  std::smatch m;
  static const std::regex urlLine(R"(http://127\.0\.0\.1:(\d+))");
  // The output includes standard error, so the failure text carries the script's own messages. The
  // first local URL printed is taken as the service's address.
  if (status != 0 || !std::regex_search(out, m, urlLine)) return "cluster.sh start failed: " + out;
  url_ = m[0];
  port_ = std::stoi(m[1]);
  return "";
}

void Backend::stop() {
  // Both halves do nothing when there is nothing to stop, so repeated calls are harmless.
  running_.reset();
  if (clusterUp_) {
    const std::string script = std::string(VANTORY_SERVER_SOURCE_DIR) + "/testing/cluster.sh";
    (void)capture("bash " + quote(script) + " stop " + quote((dir_ / "cluster").string()) + " 2>&1");
    clusterUp_ = false;
  }
}

// A failed query, an empty result and an empty value all give "", so a test cannot tell them apart
// here.
std::string Backend::scalar(const std::string& sql) {
  auto rows = adminQuery(databaseUrl_, sql);
  if (!rows || rows->empty()) return "";
  return rows->text(0, 0);
}

std::string Backend::execute(const std::string& sql) {
  auto rows = adminQuery(databaseUrl_, sql);
  if (rows) return "";
  return rows.error().message + (rows.error().detail.empty() ? "" : ": " + rows.error().detail);
}

std::string Backend::latestCode(const std::string& email) const {
  std::string best, bestName;
  std::error_code ec;
  static const std::regex codeLine(R"(verification code is (\d{6}))");
  // With the error code, a directory that cannot be opened yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(options_.mail.directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".eml")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string mail = text.str();
    std::smatch m;
    if (mail.find("\r\nTo: " + email + "\r\n") == std::string::npos || !std::regex_search(mail, m, codeLine)) continue;
    // Names start with the time in microseconds; equal widths, so text order is time order.
    if (name > bestName) {
      bestName = name;
      best = m[1];
    }
  }
  return best;
}

}  // namespace vantory::cloudserver::testing
