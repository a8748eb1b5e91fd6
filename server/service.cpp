/*
 * Implements the cloud service's HTTP API over its database: accounts, sessions, shared
 * workspaces, invitations and versioned documents. RunningService::start opens a CloudService and
 * gives the HTTP server its routes and hooks; authenticate() identifies the caller from the bearer
 * token, and the route's handler then does its checks and changes inside a db_->read or db_->write
 * callback. Handlers publish an event through the same connection as the change, and events the
 * database reports go through hub_ to the live streams. A background thread adds this instance's
 * request counts to the shared table and deletes expired rows. open() has to succeed before
 * requests are served, and the server has to stop before the service is destroyed.
 */
#include "server/service.h"

#include <sodium.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/db.h"
#include "server/events.h"
#include "server/google_tokens.h"
#include "server/json_limits.h"
#include "server/text.h"

namespace vantory::cloudserver {

namespace {

using Json = nlohmann::json;
using db::Connection;
using http::Request;
using http::Response;

constexpr std::size_t kMaxAuthBody = 64 * 1024;
constexpr std::size_t kMaxSmallBody = 64 * 1024;
constexpr std::size_t kMaxNameLength = 100;
// The minimum counts characters and the maximum bytes: eight times "é" is 16 bytes in UTF-8 and
// still counts as 8.
constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordBytes = 1024;
// Longer bearer tokens are refused before they are hashed.
constexpr std::size_t kMaxTokenBytes = 256;
// Password sign-in attempts: per account and client address, before that
// client pauses; per account over all clients, before only clients that
// signed in to it before may go on; per client address over all accounts.
constexpr int kAttemptsPerClient = 5;
constexpr int kAttemptsPerAccount = 50;
constexpr int kAttemptsPerAddress = 60;
constexpr auto kAttemptWindow = std::chrono::minutes(15);
// A client counts as known for 90 days after its last successful password sign-in to the account.
constexpr auto kKnownClientLifetime = std::chrono::hours(24 * 90);
// Sessions unused this long end; the app then asks the user to sign in again.
constexpr auto kSessionIdleLimit = std::chrono::hours(24 * 90);
// last_used_at is written at most this often per session.
constexpr auto kSessionTouchInterval = std::chrono::minutes(1);
// After this many wrong codes even the right one is refused, until a new code sets the tries back
// to 0.
constexpr int kMaxCodeTries = 5;
// The shortest time between two codes mailed to one user on request.
constexpr auto kResendInterval = std::chrono::seconds(60);

using SystemClock = std::chrono::system_clock;

// The moment `d` before now, in the text form the database stores, for comparing with stored times
// as text.
std::string ago(SystemClock::duration d) { return timeText(SystemClock::now() - d); }

// Invalid UTF-8 in a string is replaced when written out; with the default handler dump() would
// throw.
Response json(int status, const Json& body) {
  return http::jsonResponse(status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Response noContent() {
  Response r;
  r.status = 204;
  return r;
}

// An empty body counts as {}, so a missing field is reported by the handler that needs it. Depth
// is measured before parsing, because handlers may write parts of the document out again, which
// recurses once per level.
Result<Json> parseBody(const Request& req) {
  if (req.body.empty()) return Json::object();
  if (!jsonDepthWithin(req.body, kMaxJsonDepth)) return fail(400, "request body is nested too deeply");
  // With exceptions turned off, a syntax error comes back as a discarded value.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return fail(400, "request body is not valid JSON");
  if (!body.is_object()) return fail(400, "request body must be a JSON object");
  return body;
}

// A missing key and null both read as "", so a caller that needs a value must test for empty. Any
// other type, such as the number 5, is a 400.
Result<std::string> stringField(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(400, std::string(key) + " must be a string");
  return it->get<std::string>();
}

bool validRole(const std::string& role) { return role == "owner" || role == "editor" || role == "viewer"; }

// Gives 64 lower-case hex digits for the 32-byte digest; the extra byte of the buffer is for the
// terminator. verifyEmail() relies on the length of 64.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Collects one column over all rows; no rows give an empty list.
std::vector<std::int64_t> integers(const db::Rows& rows, std::size_t col = 0) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.integer(i, col));
  return out;
}

// A counting semaphore for the memory-hungry password hashes.
class Gate {
 public:
  explicit Gate(std::size_t n) : free_(n) {}
  // Waits for a free place: with n = 4, a fifth caller blocks until one of the four leaves. Each
  // enter() needs its leave() on every path, since nothing gives the place back by itself.
  void enter() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void leave() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    // One place became free, so one waiter is enough; it is woken after the lock is released, so
    // it does not run straight into it.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t free_;
};

}  // namespace

// A databaseUrl wins over databasePath, which is used only as a SQLite file.
std::string databaseUrlOf(const ServiceOptions& options) {
  return options.databaseUrl.empty() ? "sqlite:" + options.databasePath : options.databaseUrl;
}

// Handlers run on several threads at once. What they share is db_, hub_, hashGate_ with its own
// lock, and counts_ under flushMu_; the options, the mailer, the Google verifier and dummyHash_
// are set up by open() and not replaced afterwards, so handlers read them without a lock.
class CloudService {
 public:
  explicit CloudService(const ServiceOptions& options)
      : options_(options),
        hashGate_(options.hashConcurrency ? options.hashConcurrency
                                          : std::max(1u, std::thread::hardware_concurrency())) {
    // Filled in when absent, so the rest of the class can call errorLog without testing it.
    if (!options_.errorLog) options_.errorLog = [](const std::string& line) { std::cerr << line << std::endl; };
  }
  // The flusher is joined before the last flushCounts(), which writes what was counted since the
  // thread's last round. If open() failed early there is no thread to join, and flushCounts()
  // returns because db_ is null.
  ~CloudService() {
    {
      std::lock_guard lock(flushMu_);
      stopping_ = true;
    }
    flushWake_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    flushCounts();
  }

  // Order matters: libsodium before the first hash, the schema before any query, and the flusher
  // thread last, when everything it uses exists. A failure on the way leaves an object that can
  // only be destroyed.
  Result<void> open() {
    if (sodium_init() < 0) return fail(500, "libsodium could not be initialised");
    db::Options dbOptions;
    dbOptions.poolSize = std::max<std::size_t>(options_.databasePool, 1);
    dbOptions.sqliteFullSync = options_.sqliteFullSync;
    dbOptions.onEvent = [this](const std::string& payload) { hub_.dispatch(payload); };
    dbOptions.log = options_.errorLog;
    auto database = db::Database::open(databaseUrlOf(options_), dbOptions);
    // The cause is moved from `detail` into `message`, because RunningService::start passes on
    // only the message and its reader is the operator, not a client.
    if (!database) return fail(500, "open database: " + database.error().detail);
    db_ = std::move(*database);
    auto migrated = db::migrate(*db_);
    if (!migrated) return fail(500, migrated.error().message);
    // Without keys or client ids google_ stays null, and googleSignIn() answers 501.
    if (!options_.googleKeysFile.empty() || !options_.googleClientIDs.empty()) {
      auto google = GoogleTokenVerifier::load(options_.googleKeysFile, options_.googleClientIDs);
      if (!google) return fail(500, "Google sign-in: " + google.error());
      google_ = std::move(*google);
    }
    // Made with the same cost settings as real passwords, so checking against it takes about as
    // long as checking a real one.
    dummyHash_ = TRY(hashPassword("not a password of anyone"));
    if (options_.mail.directory.empty()) {
      // Beside a SQLite database, else in the working directory.
      const std::string url = databaseUrlOf(options_);
      std::filesystem::path dir = "vantory-mail";
      // "sqlite:/srv/app/cloud.db" gives "/srv/app/mail", and "sqlite:cloud.db" gives "mail" in
      // the working directory. A URL without a colon is taken whole, because npos + 1 is 0.
      if (!url.starts_with("postgres"))
        dir = std::filesystem::path(url.substr(url.find(':') + 1)).parent_path() / "mail";
      options_.mail.directory = dir.string();
    }
    mailer_ = std::make_unique<Mailer>(options_.mail, options_.errorLog);
    flusher_ = std::thread([this] { flushLoop(); });
    return {};
  }

  // The hooks keep `this` and a pointer to hub_, so the service must outlive the server that holds
  // them.
  http::Hooks hooks() {
    http::Hooks h;
    h.authenticate = [this](Request& req) { return authenticate(req); };
    h.streams = &hub_;
    h.accessLog = options_.accessLog;
    h.errorLog = options_.errorLog;
    return h;
  }

  std::vector<http::Route> routes() {
    using M = Result<Response> (CloudService::*)(Request&);
    // Turns a member function into a handler that calls it on this object; the route table
    // therefore must not outlive the service either.
    auto bind = [this](M m) { return [this, m](Request& req) { return (this->*m)(req); }; };
    // Leaves 1024 bytes for what putData's body has around the document, such as "baseVersion".
    // The columns below are method, pattern, handler, whether sign-in is needed, largest body and
    // event stream; the events route has no handler because its caller is subscribed instead.
    const std::size_t doc = options_.maxDocumentBytes + 1024;
    return {
        {"POST", "/v1/auth/register", bind(&CloudService::registerAccount), false, kMaxAuthBody},
        {"POST", "/v1/auth/login", bind(&CloudService::logIn), false, kMaxAuthBody},
        {"POST", "/v1/auth/google", bind(&CloudService::googleSignIn), false, kMaxAuthBody},
        {"POST", "/v1/auth/logout", bind(&CloudService::logOut), true, kMaxSmallBody},
        {"POST", "/v1/auth/verify", bind(&CloudService::verifyEmail), true, kMaxSmallBody},
        {"POST", "/v1/auth/verify/resend", bind(&CloudService::resendCode), true, kMaxSmallBody},
        {"GET", "/v1/me", bind(&CloudService::me), true, 0},
        {"GET", "/v1/events", {}, true, 0, true},
        {"POST", "/v1/workspaces", bind(&CloudService::createTeamWorkspace), true, kMaxSmallBody},
        {"PATCH", "/v1/workspaces/{id}", bind(&CloudService::renameWorkspace), true, kMaxSmallBody},
        {"DELETE", "/v1/workspaces/{id}", bind(&CloudService::deleteWorkspace), true, kMaxSmallBody},
        {"GET", "/v1/workspaces/{id}/members", bind(&CloudService::members), true, 0},
        {"PATCH", "/v1/workspaces/{id}/members/{id}", bind(&CloudService::setMemberRole), true, kMaxSmallBody},
        {"DELETE", "/v1/workspaces/{id}/members/{id}", bind(&CloudService::removeMember), true, kMaxSmallBody},
        {"POST", "/v1/workspaces/{id}/invitations", bind(&CloudService::invite), true, kMaxSmallBody},
        {"DELETE", "/v1/workspaces/{id}/invitations/{id}", bind(&CloudService::cancelInvitation), true, kMaxSmallBody},
        {"POST", "/v1/invitations/{id}/accept", bind(&CloudService::acceptInvitation), true, kMaxSmallBody},
        {"POST", "/v1/invitations/{id}/decline", bind(&CloudService::declineInvitation), true, kMaxSmallBody},
        {"GET", "/v1/workspaces/{id}/data", bind(&CloudService::getData), true, 0},
        {"PUT", "/v1/workspaces/{id}/data", bind(&CloudService::putData), true, doc},
        {"GET", "/v1/workspaces/{id}/versions", bind(&CloudService::versions), true, 0},
        {"POST", "/v1/workspaces/{id}/versions/{id}/restore", bind(&CloudService::restoreVersion), true, kMaxSmallBody},
        {"GET", "/healthz", bind(&CloudService::healthz), false, 0},
        {"GET", "/readyz", bind(&CloudService::readyz), false, 0},
    };
  }

 private:
  // ---------------------------------------------------------------- passwords

  Result<std::string> hashPassword(const std::string& password) {
    // The result is a text that holds salt and cost along with the hash, so it can be checked
    // later even if the cost settings have changed since.
    char out[crypto_pwhash_STRBYTES];
    auto ops = options_.testingPasswordCost ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    auto mem = options_.testingPasswordCost ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Each hash at the interactive setting takes 64 MiB, so eight places bound the memory at 512
    // MiB; without the gate it would grow with the number of sign-ins at the same moment.
    hashGate_.enter();
    int rc = crypto_pwhash_str(out, password.data(), password.size(), ops, mem);
    hashGate_.leave();
    if (rc != 0) return internal("password hashing ran out of memory");
    return std::string(out);
  }

  // Goes through the same gate, since checking costs as much memory as the hash was made with.
  bool passwordMatches(const std::string& hash, const std::string& password) {
    hashGate_.enter();
    bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    hashGate_.leave();
    return ok;
  }

  // ---------------------------------------------------------------- counters

  // Counts one event under `key` in a window that opens with the first event
  // and lasts `window`; returns the count including this one. One statement,
  // so concurrent callers on any instance each get their own number.
  static Result<std::int64_t> count(Connection& c, const std::string& key, SystemClock::duration window) {
    // Example with a 15-minute window: events at 12:00 and 12:10 return 1 and 2, and the window
    // still starts at 12:00. At 12:16 `opened` is 12:01, later than that start, so the count
    // returns to 1 and the window starts at 12:16. `opened` is passed twice because both CASE
    // expressions test it.
    const std::string now = nowText(), opened = ago(window);
    auto rows =
        TRY(c.query("INSERT INTO counters (key, count, window_start) VALUES (?, 1, ?) ON CONFLICT (key) DO UPDATE SET "
                    "count = CASE WHEN counters.window_start < ? THEN 1 ELSE counters.count + 1 END, "
                    "window_start = CASE WHEN counters.window_start < ? THEN excluded.window_start "
                    "ELSE counters.window_start END RETURNING count",
                    {key, now, opened, opened}));
    return rows.integer(0, 0);
  }

  // Per-user request counts are kept in the database per minute. Each
  // instance adds its own counts there once a second and reads the total
  // back, so a user's limit holds over all instances to within that second.
  struct UserCount {
    // The minute these counts belong to; the numbers mean nothing for any other minute.
    std::string window;
    // Requests let through here since the last flush, not yet in the database.
    std::int64_t pending = 0;
    std::int64_t total = 0;  // the database's count at the last flush
  };

  // A limit of 0 or less turns the check off. With a limit of 100, a total of 90 and 10 pending,
  // the next request is refused; refused requests are not counted. The first request in a new
  // minute starts from zero, without waiting for a flush.
  bool allowRequest(std::int64_t userId) {
    if (options_.requestsPerMinute <= 0) return true;
    const std::string window = nowText().substr(0, 16);  // the minute
    std::lock_guard lock(flushMu_);
    UserCount& u = counts_[userId];
    if (u.window != window) u = UserCount{window, 0, 0};
    if (u.total + u.pending >= options_.requestsPerMinute) return false;
    ++u.pending;
    return true;
  }

  // Works in three steps: take the pending counts under the lock, add them to the database without
  // it, so that requests never wait here for a query, and store the new totals under the lock
  // again.
  void flushCounts() {
    std::map<std::int64_t, UserCount> batch;
    {
      std::lock_guard lock(flushMu_);
      const std::string window = nowText().substr(0, 16);
      for (auto it = counts_.begin(); it != counts_.end();) {
        if (it->second.pending > 0) batch[it->first] = it->second;
        it->second.pending = 0;
        // Entries from past minutes go once they have nothing left to send; otherwise the map
        // would keep one for each user ever seen. Those in the batch stay until a later round.
        if (it->second.window != window && batch.find(it->first) == batch.end())
          it = counts_.erase(it);
        else
          ++it;
      }
    }
    if (batch.empty() || !db_) return;
    auto totals = db_->write([&](Connection& c) -> Result<std::map<std::int64_t, std::int64_t>> {
      std::map<std::int64_t, std::int64_t> out;
      for (const auto& [user, u] : batch) {
        // For the same minute the pending count is added, so 40 stored and 3 pending make 43. For
        // another minute it replaces the old count, so the row starts again at 3.
        auto rows = TRY(c.query(
            "INSERT INTO counters (key, count, window_start) VALUES (?, ?, ?) ON CONFLICT (key) DO UPDATE SET "
            "count = CASE WHEN counters.window_start = excluded.window_start THEN counters.count + excluded.count "
            "ELSE excluded.count END, window_start = excluded.window_start RETURNING count",
            {"requests:" + std::to_string(user), u.pending, u.window}));
        out[user] = rows.integer(0, 0);
      }
      return out;
    });
    if (!totals) {
      options_.errorLog("request counts: " + totals.error().detail);
      return;
    }
    std::lock_guard lock(flushMu_);
    for (const auto& [user, total] : *totals) {
      auto it = counts_.find(user);
      // The minute may have turned while the write ran; a total for the old minute must not count
      // against the new one.
      if (it != counts_.end() && it->second.window == batch[user].window) it->second.total = total;
    }
  }

  // Once a second: request counts. Once a minute: expired rows.
  void flushLoop() {
    auto lastSweep = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock lock(flushMu_);
        // A stop request ends the wait at once; the destructor then does the last flush itself.
        if (flushWake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; })) return;
      }
      flushCounts();
      if (std::chrono::steady_clock::now() - lastSweep > std::chrono::minutes(1)) {
        lastSweep = std::chrono::steady_clock::now();
        auto swept = db_->write([&](Connection& c) -> Result<void> {
          // Two hours is more than the longest window counted here, the one hour for
          // registrations. Deleting rows inside their window would start their counts again too
          // early.
          TRY(c.exec("DELETE FROM counters WHERE window_start < ?", {ago(std::chrono::hours(2))}));
          TRY(c.exec("DELETE FROM verification_codes WHERE expires_at < ?", {nowText()}));
          TRY(c.exec("DELETE FROM sessions WHERE last_used_at < ?", {ago(kSessionIdleLimit)}));
          TRY(c.exec("DELETE FROM known_clients WHERE last_ok < ?", {ago(kKnownClientLifetime)}));
          return {};
        });
        // A failed sweep is only logged, as the next one looks for the same rows again.
        if (!swept) options_.errorLog("sweep: " + swept.error().detail);
      }
    }
  }

  // ---------------------------------------------------------------- sessions

  Result<void> authenticate(Request& req) {
    auto header = req.header("authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    // A header of just "Bearer " has no token and is refused, as is one longer than 7 + 256 bytes.
    // The prefix is compared with its exact case.
    if (!header || header->size() <= kPrefix.size() || !header->starts_with(kPrefix) ||
        header->size() > kPrefix.size() + kMaxTokenBytes)
      return fail(401, "sign in required");
    // Sessions are stored by the token's hash, so the presented token is hashed to find its row.
    const std::string hash = sha256Hex(header->substr(kPrefix.size()));
    auto rows = TRY(db_->read([&](Connection& c) {
      return c.query(
          "SELECT s.user_id, s.last_used_at, u.email_verified FROM sessions s JOIN users u ON u.id = s.user_id "
          "WHERE s.token_hash = ?",
          {hash});
    }));
    if (rows.empty()) return fail(401, "session expired");
    const std::string& lastUsed = rows.text(0, 1);
    // Same fixed-width UTC format on both sides, so text order is time order.
    if (lastUsed < ago(kSessionIdleLimit)) {
      // Removed at once, without waiting for the sweep to find it.
      TRY(db_->write([&](Connection& c) { return c.exec("DELETE FROM sessions WHERE token_hash = ?", {hash}); }));
      return fail(401, "session expired");
    }
    // A session used every second causes one write a minute here instead of sixty. The stored time
    // can lag by that minute, which is nothing against the 90-day idle limit.
    if (lastUsed < ago(kSessionTouchInterval)) {
      TRY(db_->write([&](Connection& c) {
        return c.exec("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?", {nowText(), hash});
      }));
    }
    req.userId = rows.integer(0, 0);
    // Kept so that logOut() can delete exactly this session.
    req.sessionHash = hash;
    req.emailVerified = rows.integer(0, 2) != 0;
    // Counted only for a valid session, so requests with a wrong token do not use up anyone's
    // allowance.
    if (!allowRequest(req.userId)) return fail(429, "too many requests; try again in a minute");
    return {};
  }

  // A new session; only the token's SHA-256 is kept, so a copy of the database signs nobody in.
  static Result<std::string> createSession(Connection& c, std::int64_t userID, const std::string& device) {
    // 32 random bytes, written as base64url so the token fits into a header.
    std::string raw(32, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string token = base64urlEncode(raw);
    const std::string now = nowText();
    TRY(c.exec("INSERT INTO sessions (token_hash, user_id, device, created_at, last_used_at) VALUES (?, ?, ?, ?, ?)",
               {sha256Hex(token), userID, utf8Prefix(device, 200), now, now}));
    // The only time the token exists in readable form here; the caller has to send it on, as the
    // stored hash does not give it back.
    return token;
  }

  // ---------------------------------------------------------------- records

  static Result<Json> userJson(Connection& c, std::int64_t userID) {
    auto r = TRY(c.query("SELECT id, email, name, avatar_url, email_verified FROM users WHERE id = ?", {userID}));
    // The user can be gone although the session was valid a moment ago; the answer is then the
    // same as for an ended session.
    if (r.empty()) return fail(401, "session expired");
    return Json{{"id", r.integer(0, 0)},
                {"email", r.text(0, 1)},
                {"name", r.text(0, 2)},
                {"avatarUrl", r.text(0, 3)},
                {"emailVerified", r.integer(0, 4) != 0}};
  }

  // Reads by position, so it must match the column order of kWorkspaceColumns.
  static Json workspaceRow(const db::Rows& r, std::size_t i) {
    return Json{{"id", r.integer(i, 0)}, {"name", r.text(i, 1)},       {"personal", r.integer(i, 2) != 0},
                {"role", r.text(i, 3)},  {"version", r.integer(i, 4)}, {"updatedAt", r.text(i, 5)}};
  }

  // Ends inside the JOIN condition on purpose: callers go on with "AND m.user_id = ?", which makes
  // `m.role` the role of that one user. Without it there would be a row per member.
  static constexpr const char* kWorkspaceColumns =
      "SELECT w.id, w.name, w.personal, m.role, w.version, w.updated_at FROM workspaces w "
      "JOIN members m ON m.workspace_id = w.id ";

  static Result<Json> workspaceJson(Connection& c, std::int64_t workspaceID, std::int64_t userID) {
    // The user id comes first because its placeholder is in the JOIN, ahead of the WHERE.
    auto r = TRY(c.query(std::string(kWorkspaceColumns) + "AND m.user_id = ? WHERE w.id = ?", {userID, workspaceID}));
    if (r.empty()) return fail(404, "workspace not found");
    return workspaceRow(r, 0);
  }

  // `where` becomes part of the SQL text, so it must be a literal from this code, with its values
  // passed through `p`. The inviter is shown by name, else by email, else as "" when that account
  // no longer exists, which is why the users table is joined with LEFT JOIN.
  static Result<Json> invitationsWhere(Connection& c, const std::string& where, std::initializer_list<db::Param> p) {
    auto r =
        TRY(c.query("SELECT i.id, i.workspace_id, w.name, i.email, i.role, COALESCE(NULLIF(u.name, ''), u.email, ''), "
                    "i.created_at FROM invitations i JOIN workspaces w ON w.id = i.workspace_id "
                    "LEFT JOIN users u ON u.id = i.invited_by WHERE " +
                        where + " ORDER BY i.id",
                    p));
    Json list = Json::array();
    for (std::size_t i = 0; i < r.size(); ++i) {
      list.push_back(Json{{"id", r.integer(i, 0)},
                          {"workspaceId", r.integer(i, 1)},
                          {"workspaceName", r.text(i, 2)},
                          {"email", r.text(i, 3)},
                          {"role", r.text(i, 4)},
                          {"invitedBy", r.text(i, 5)},
                          {"createdAt", r.text(i, 6)}});
    }
    return list;
  }

  static Result<Json> invitationJson(Connection& c, std::int64_t invitationID) {
    Json list = TRY(invitationsWhere(c, "i.id = ?", {invitationID}));
    if (list.empty()) return fail(404, "invitation not found");
    return list[0];
  }

  // The full picture of an account, shared by registration, both sign-ins, verification and
  // /v1/me. The personal workspace comes first, then the others by id.
  static Result<Json> accountJson(Connection& c, std::int64_t userID) {
    Json user = TRY(userJson(c, userID));
    auto r =
        TRY(c.query(std::string(kWorkspaceColumns) + "AND m.user_id = ? ORDER BY w.personal DESC, w.id", {userID}));
    Json workspaces = Json::array();
    for (std::size_t i = 0; i < r.size(); ++i) workspaces.push_back(workspaceRow(r, i));
    // Invitations go to an address; until its owner has shown they hold it, nobody sees them.
    Json invitations = Json::array();
    if (user["emailVerified"].get<bool>())
      invitations = TRY(invitationsWhere(c, "i.email_key = ?", {emailKey(user["email"].get<std::string>())}));
    return Json{{"user", user}, {"workspaces", workspaces}, {"invitations", invitations}};
  }

  // The caller's role in the workspace; a workspace the caller is not in does not exist for them.
  static Result<std::string> requireMember(Connection& c, std::int64_t workspaceID, std::int64_t userID) {
    // The 404 hides whether the workspace exists. Handlers call this before they answer anything
    // about a workspace.
    auto r = TRY(c.query("SELECT role FROM members WHERE workspace_id = ? AND user_id = ?", {workspaceID, userID}));
    if (r.empty()) return fail(404, "workspace not found");
    return r.text(0, 0);
  }

  // An outsider gets 404 from requireMember; a member who is no owner gets 403. `what` completes
  // the message, as in "only owners can rename a workspace".
  static Result<void> requireOwner(Connection& c, std::int64_t workspaceID, std::int64_t userID, const char* what) {
    if (TRY(requireMember(c, workspaceID, userID)) != "owner") return fail(403, std::string("only owners can ") + what);
    return {};
  }

  // Serialises changes to one workspace's members on PostgreSQL (SQLite has one writer anyway).
  static Result<void> lockWorkspace(Connection& c, std::int64_t workspaceID) {
    // The row lock lasts until the transaction ends. Without it, two owners stepping down at the
    // same moment could each still count two owners, and the workspace would be left with none.
    if (c.engine() == db::Engine::postgresql)
      TRY(c.query("SELECT id FROM workspaces WHERE id = ? FOR UPDATE", {workspaceID}));
    return {};
  }

  static Result<bool> isPersonal(Connection& c, std::int64_t workspaceID) {
    auto r = TRY(c.query("SELECT personal FROM workspaces WHERE id = ?", {workspaceID}));
    // A workspace that does not exist counts as not personal, so callers check membership first.
    return !r.empty() && r.integer(0, 0) != 0;
  }

  // Reliable for a decision only after lockWorkspace(), since another transaction could otherwise
  // change an owner in between.
  static Result<std::int64_t> ownerCount(Connection& c, std::int64_t workspaceID) {
    auto r = TRY(c.query("SELECT COUNT(*) FROM members WHERE workspace_id = ? AND role = 'owner'", {workspaceID}));
    return r.integer(0, 0);
  }

  static Result<std::vector<std::int64_t>> memberIds(Connection& c, std::int64_t workspaceID) {
    return integers(TRY(c.query("SELECT user_id FROM members WHERE workspace_id = ?", {workspaceID})));
  }

  static Result<std::string> memberRole(Connection& c, std::int64_t workspaceID, std::int64_t memberID) {
    auto r = TRY(c.query("SELECT role FROM members WHERE workspace_id = ? AND user_id = ?", {workspaceID, memberID}));
    // Differs from requireMember in its message: the caller is already known to belong here, and
    // it is the person named in the path who is not found.
    if (r.empty()) return fail(404, "member not found");
    return r.text(0, 0);
  }

  // Published on the connection of the running write, beside the change it reports. A workspaceID
  // of 0 means that no single workspace is concerned.
  static Result<void> accountEvent(Connection& c, const std::vector<std::int64_t>& users, const char* kind,
                                   std::int64_t workspaceID) {
    return publish(c, users, "account", Json{{"kind", kind}, {"workspaceId", workspaceID}});
  }

  static Result<std::int64_t> createWorkspace(Connection& c, std::int64_t ownerID, const std::string& name,
                                              bool personal) {
    // A workspace is three rows: itself, its document and its first owner. The document row is
    // needed from the start, because saving only updates it and reading joins it, so without it
    // getData() would answer 404.
    auto r = TRY(c.query("INSERT INTO workspaces (name, personal, updated_at) VALUES (?, ?, ?) RETURNING id",
                         {name, std::int64_t{personal ? 1 : 0}, nowText()}));
    const std::int64_t id = r.integer(0, 0);
    TRY(c.exec("INSERT INTO workspace_documents (workspace_id) VALUES (?)", {id}));
    TRY(c.exec("INSERT INTO members (workspace_id, user_id, role) VALUES (?, ?, 'owner')", {id, ownerID}));
    return id;
  }

  // Each account is created together with its personal workspace. An absent password or Google
  // subject is stored as NULL, not as an empty text, which logIn() and the lookup by subject
  // depend on.
  static Result<std::int64_t> createUser(Connection& c, const std::string& email, const std::string& name,
                                         const std::string& avatar, const std::optional<std::string>& passwordHash,
                                         const std::optional<std::string>& googleSub, bool verified) {
    auto optional = [](const std::optional<std::string>& v) -> db::Param {
      return v ? db::Param(std::string_view(*v)) : db::Param(nullptr);
    };
    auto r = TRY(c.query(
        "INSERT INTO users (email, email_key, name, avatar_url, password_hash, google_sub, email_verified, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {email, emailKey(email), name, avatar, optional(passwordHash), optional(googleSub),
         std::int64_t{verified ? 1 : 0}, nowText()}));
    const std::int64_t userID = r.integer(0, 0);
    TRY(createWorkspace(c, userID, "Personal", true));
    return userID;
  }

  static Result<std::string> workspaceName(const Json& body) {
    // Trimmed before it is measured: "  Team  " becomes "Team", and a name of only spaces is
    // refused as empty. The limit counts characters, not bytes.
    std::string name = trim(TRY(stringField(body, "name")));
    if (name.empty()) return fail(400, "workspace name must not be empty");
    if (utf8Length(name) > kMaxNameLength) return fail(400, "workspace name is too long");
    return name;
  }

  // ---------------------------------------------------------------- verification

  // A fresh single-use code for the user, replacing any earlier one.
  Result<std::string> newCode(Connection& c, std::int64_t userID) {
    char digits[8];
    // Padded with zeros to six digits, so 42 becomes "000042". The code stays a text from here on;
    // as a number it would lose the zeros, and verifyEmail() insists on six characters.
    std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1'000'000));
    const std::string code = digits;
    TRY(
        c.exec("INSERT INTO verification_codes (user_id, code_hash, expires_at, tries, sent_at) VALUES (?, ?, ?, 0, ?) "
               "ON CONFLICT (user_id) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
               "tries = 0, sent_at = excluded.sent_at",
               {userID, codeHash(userID, code), timeText(SystemClock::now() + options_.codeLifetime), nowText()}));
    return code;
  }

  static std::string codeHash(std::int64_t userID, const std::string& code) {
    // The user id is part of the hashed text, for example "7:000042", so two users with the same
    // code have different hashes.
    return sha256Hex(std::to_string(userID) + ":" + code);
  }

  void mailCode(const std::string& email, const std::string& code) {
    // Printed as minutes in the message, so codeLifetime has to keep minutes as its unit.
    const auto minutes = options_.codeLifetime.count();
    auto sent = mailer_->send(email, "Your Vantory verification code",
                              "Your Vantory verification code is " + code + ".\n\nEnter it in Vantory within " +
                                  std::to_string(minutes) +
                                  " minutes to verify your e-mail address. If you did not create a Vantory account, "
                                  "you can ignore this message.\n");
    // Only logged: the account or code is already stored, and the user can ask for another code.
    if (!sent) options_.errorLog("verification mail: " + sent.error().detail);
  }

  // ---------------------------------------------------------------- handlers: accounts

  Result<Response> registerAccount(Request& req) {
    // The cheap checks come first, then the limit per address, and only then the slow hash, so a
    // request that is refused anyway costs no hashing.
    Json body = TRY(parseBody(req));
    const std::string email = trim(TRY(stringField(body, "email")));
    const std::string password = TRY(stringField(body, "password"));
    std::string name = trim(TRY(stringField(body, "name")));
    const std::string device = TRY(stringField(body, "device"));
    if (!validEmail(email)) return fail(400, "enter a valid email address");
    if (utf8Length(password) < kMinPasswordChars) return fail(400, "password must be at least 8 characters");
    if (password.size() > kMaxPasswordBytes) return fail(400, "password is too long");
    if (utf8Length(name) > kMaxNameLength) return fail(400, "name is too long");
    if (options_.registrationsPerHour > 0) {
      // Counted in a write of its own, so the attempt stays counted even if the registration below
      // is refused. With a limit of 5, the sixth within the window gets 429.
      auto n =
          TRY(db_->write([&](Connection& c) { return count(c, "register:" + req.client, std::chrono::hours(1)); }));
      if (n > options_.registrationsPerHour)
        return fail(429, "too many new accounts from this address; try again later");
    }
    const std::string hash = TRY(hashPassword(password));  // slow on purpose: outside any transaction

    std::string code;
    auto out = db_->write([&](Connection& c) -> Result<Json> {
      auto exists = TRY(c.query("SELECT 1 FROM users WHERE email_key = ?", {emailKey(email)}));
      if (!exists.empty()) return fail(409, "an account with this email already exists");
      const std::int64_t userID = TRY(createUser(c, email, name, "", hash, std::nullopt, false));
      code = TRY(newCode(c, userID));
      Json account = TRY(accountJson(c, userID));
      account["token"] = TRY(createSession(c, userID, device));
      return account;
    });
    // Two registrations of one address can both pass the check above; the unique constraint then
    // refuses the later one, and it gets the same 409.
    if (!out && out.error().uniqueViolation) return fail(409, "an account with this email already exists");
    Json account = TRY(std::move(out));
    // Sent only after the account is stored, so no code goes out for an account that was not
    // created.
    mailCode(email, code);
    return json(201, account);
  }

  // Runs in three stages: count the attempt and fetch the hash, check the password outside any
  // database call, then record the success and open a session. This way no write stays open during
  // the slow check.
  Result<Response> logIn(Request& req) {
    Json body = TRY(parseBody(req));
    const std::string email = trim(TRY(stringField(body, "email")));
    const std::string password = TRY(stringField(body, "password"));
    const std::string device = TRY(stringField(body, "device"));
    // Nothing is counted, stored or hashed for what cannot be an address.
    if (!validEmail(email) || password.size() > kMaxPasswordBytes) return fail(400, "incorrect email or password");
    const std::string key = emailKey(email);
    // Hashing gives a key of fixed length for each pair of account and client address.
    const std::string perClient = "login:" + sha256Hex(key + "|" + req.client);

    // Every attempt is counted before its password is checked, in one atomic
    // statement each, so concurrent guesses cannot slip past the limits.
    struct Found {
      // userID stays 0 when there is nothing to check a password against. Being limited is a value
      // and not a Failure, so the callback ends normally and the counts it made are kept.
      std::int64_t userID = 0;
      std::string hash;
      bool limited = false;
    };
    Found found = TRY(db_->write([&](Connection& c) -> Result<Found> {
      Found f;
      // The counts include this attempt, so five go through and the sixth is refused. `||` stops
      // at the first hit: an address over its own limit adds nothing to the pair's count, and
      // neither case reaches the account's count below.
      if (TRY(count(c, "login-address:" + req.client, std::chrono::minutes(1))) > kAttemptsPerAddress ||
          TRY(count(c, perClient, kAttemptWindow)) > kAttemptsPerClient) {
        f.limited = true;
        return f;
      }
      if (TRY(count(c, "login-account:" + sha256Hex(key), kAttemptWindow)) > kAttemptsPerAccount) {
        // Many clients guessing at one account: only clients that signed in to it before go on.
        auto known = TRY(c.query("SELECT 1 FROM known_clients WHERE email_key = ? AND client = ?", {key, req.client}));
        if (known.empty()) {
          f.limited = true;
          return f;
        }
      }
      auto r = TRY(c.query("SELECT id, password_hash FROM users WHERE email_key = ?", {key}));
      // An account that signs in with Google only has no password; it is left at 0 and then
      // treated like an unknown address.
      if (!r.empty() && !r.isNull(0, 1)) {
        f.userID = r.integer(0, 0);
        f.hash = r.text(0, 1);
      }
      return f;
    }));
    if (found.limited) return fail(429, "too many failed sign-in attempts; try again in a few minutes");
    // An unknown address costs the same time as a known one, so timing tells nothing.
    const bool ok = passwordMatches(found.userID ? found.hash : dummyHash_, password) && found.userID;
    // The password check stands first in the && above, so it also runs when userID is 0. The
    // answer is the same for an unknown address and a wrong password.
    if (!ok) return fail(400, "incorrect email or password");
    Json out = TRY(db_->write([&](Connection& c) -> Result<Json> {
      // Success clears only the count of this client for this account. The counts for the address
      // and for the account run on until their windows end.
      TRY(c.exec("DELETE FROM counters WHERE key = ?", {perClient}));
      TRY(
          c.exec("INSERT INTO known_clients (email_key, client, last_ok) VALUES (?, ?, ?) ON CONFLICT "
                 "(email_key, client) DO UPDATE SET last_ok = excluded.last_ok",
                 {key, req.client, nowText()}));
      Json account = TRY(accountJson(c, found.userID));
      account["token"] = TRY(createSession(c, found.userID, device));
      return account;
    }));
    return json(200, out);
  }

  // Finds the account by Google subject first and by email second, creates one if neither is
  // found, then signs in like logIn() does.
  Result<Response> googleSignIn(Request& req) {
    Json body = TRY(parseBody(req));
    const std::string idToken = TRY(stringField(body, "idToken"));
    const std::string device = TRY(stringField(body, "device"));
    if (!google_) return fail(501, "Google sign-in is not enabled on this server");
    auto identity = google_->verify(idToken, std::time(nullptr));
    if (!identity) return fail(400, "invalid Google identity token: " + identity.error());
    if (!identity->emailVerified || !validEmail(identity->email))
      return fail(400, "invalid Google identity token: token carries no verified email address");

    Json out = TRY(db_->write([&](Connection& c) -> Result<Json> {
      std::int64_t userID = 0;
      // The subject stays the same when someone changes the email of their Google account, so it
      // is the surer link.
      auto bySub = TRY(c.query("SELECT id FROM users WHERE google_sub = ?", {identity->subject}));
      if (!bySub.empty()) {
        userID = bySub.integer(0, 0);
      } else {
        auto byEmail =
            TRY(c.query("SELECT id, email_verified FROM users WHERE email_key = ?", {emailKey(identity->email)}));
        // The new account counts as verified at once and has no password, so no code is mailed.
        if (byEmail.empty()) {
          userID = TRY(
              createUser(c, identity->email, identity->name, identity->picture, std::nullopt, identity->subject, true));
        } else if (byEmail.integer(0, 1) != 0) {
          // Both Google and the account's own verification vouch for the address: the same person.
          userID = byEmail.integer(0, 0);
          TRY(c.exec("UPDATE users SET google_sub = ? WHERE id = ?", {identity->subject, userID}));
        } else {
          // Whoever registered this address never showed they hold it; Google says this caller
          // does. The account becomes theirs: the password goes and every session ends.
          userID = byEmail.integer(0, 0);
          // With the password NULL, logIn() finds nothing to check, so the old password stops
          // working together with the old sessions.
          TRY(c.exec("UPDATE users SET google_sub = ?, password_hash = NULL, email_verified = 1 WHERE id = ?",
                     {identity->subject, userID}));
          TRY(c.exec("DELETE FROM sessions WHERE user_id = ?", {userID}));
          TRY(c.exec("DELETE FROM verification_codes WHERE user_id = ?", {userID}));
        }
      }
      // Google's name only fills an empty one and so does not undo a name already set; a picture
      // replaces the old one whenever Google gives one. The picture is passed twice because the
      // statement names it twice.
      TRY(
          c.exec("UPDATE users SET name = CASE WHEN name = '' THEN ? ELSE name END, "
                 "avatar_url = CASE WHEN ? <> '' THEN ? ELSE avatar_url END WHERE id = ?",
                 {identity->name, identity->picture, identity->picture, userID}));
      Json account = TRY(accountJson(c, userID));
      account["token"] = TRY(createSession(c, userID, device));
      return account;
    }));
    return json(200, out);
  }

  // Ends only the session that made the request; the user's other sessions stay.
  Result<Response> logOut(Request& req) {
    TRY(db_->write(
        [&](Connection& c) { return c.exec("DELETE FROM sessions WHERE token_hash = ?", {req.sessionHash}); }));
    return noContent();
  }

  Result<Response> me(Request& req) {
    return json(200, TRY(db_->read([&](Connection& c) { return accountJson(c, req.userId); })));
  }

  // A correct code marks the address as verified, deletes the code and returns the account, which
  // may now include invitations.
  Result<Response> verifyEmail(Request& req) {
    Json body = TRY(parseBody(req));
    const std::string code = trim(TRY(stringField(body, "code")));
    // A refused code comes back as an empty optional and not as a Failure, so the callback ends
    // normally and the added try is stored.
    auto out = TRY(db_->write([&](Connection& c) -> Result<std::optional<Json>> {
      // Codes are single use: one that worked is gone, also for an account verified since.
      auto r =
          TRY(c.query("SELECT code_hash, expires_at, tries FROM verification_codes WHERE user_id = ?", {req.userId}));
      // No code, an expired one and one with five misses all end in the same answer, and none of
      // them adds a try.
      if (r.empty() || r.text(0, 1) < nowText() || r.integer(0, 2) >= kMaxCodeTries) return std::nullopt;
      // The length is tested first, then the hashes are compared in constant time. Both are 64 hex
      // digits from sha256Hex, so reading 64 bytes stays inside both strings.
      if (code.size() != 6 || sodium_memcmp(r.text(0, 0).data(), codeHash(req.userId, code).data(), 64) != 0) {
        TRY(c.exec("UPDATE verification_codes SET tries = tries + 1 WHERE user_id = ?", {req.userId}));
        return std::nullopt;
      }
      TRY(c.exec("UPDATE users SET email_verified = 1 WHERE id = ?", {req.userId}));
      TRY(c.exec("DELETE FROM verification_codes WHERE user_id = ?", {req.userId}));
      // Invitations were hidden until the address was verified, so the user's other open apps are
      // told to look again.
      TRY(accountEvent(c, {req.userId}, "invitation", 0));
      return TRY(accountJson(c, req.userId));
    }));
    if (!out) return fail(400, "invalid or expired code");
    return json(200, *out);
  }

  // Has three outcomes: `limited` gives 429, a filled `code` is mailed, and an empty one, for an
  // address already verified, gives 204 with nothing sent.
  Result<Response> resendCode(Request& req) {
    std::string email, code;
    auto limited = TRY(db_->write([&](Connection& c) -> Result<bool> {
      auto user = TRY(c.query("SELECT email, email_verified FROM users WHERE id = ?", {req.userId}));
      if (user.empty() || user.integer(0, 1) != 0) return false;  // nothing to verify
      auto r = TRY(c.query("SELECT sent_at FROM verification_codes WHERE user_id = ?", {req.userId}));
      // Times are compared as text: with now at 12:00:30, a code sent after 11:59:30 is too
      // recent.
      if (!r.empty() && r.text(0, 0) > ago(kResendInterval)) return true;
      email = user.text(0, 0);
      code = TRY(newCode(c, req.userId));
      return false;
    }));
    if (limited) return fail(429, "a code was sent less than a minute ago; wait a moment before asking again");
    if (!code.empty()) mailCode(email, code);
    return noContent();
  }

  // ---------------------------------------------------------------- handlers: workspaces

  Result<Response> createTeamWorkspace(Request& req) {
    // The caller becomes the owner, and the new workspace is read back in the same write for the
    // answer.
    Json body = TRY(parseBody(req));
    const std::string name = TRY(workspaceName(body));
    return json(201, TRY(db_->write([&](Connection& c) -> Result<Json> {
                  const std::int64_t id = TRY(createWorkspace(c, req.userId, name, false));
                  return workspaceJson(c, id, req.userId);
                })));
  }

  Result<Response> renameWorkspace(Request& req) {
    Json body = TRY(parseBody(req));
    const std::int64_t id = req.ids[0];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      TRY_VOID(requireOwner(c, id, req.userId, "rename a workspace"));
      // Checked after the role, so a member who is no owner gets 403 and not a complaint about the
      // name.
      const std::string name = TRY(workspaceName(body));
      TRY(c.exec("UPDATE workspaces SET name = ? WHERE id = ?", {name, id}));
      // Goes to every member, since each of them sees the name in their list.
      return accountEvent(c, TRY(memberIds(c, id)), "workspace", id);
    }));
    return noContent();
  }

  Result<Response> deleteWorkspace(Request& req) {
    const std::int64_t id = req.ids[0];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      TRY_VOID(requireOwner(c, id, req.userId, "delete a workspace"));
      if (TRY(isPersonal(c, id))) return fail(400, "the personal workspace cannot be deleted");
      // Read before the delete, so the event can still reach those who were members.
      auto members = TRY(memberIds(c, id));
      TRY(c.exec("DELETE FROM workspaces WHERE id = ?", {id}));
      return accountEvent(c, members, "removed", id);
    }));
    return noContent();
  }

  Result<Response> members(Request& req) {
    const std::int64_t id = req.ids[0];
    return json(200, TRY(db_->read([&](Connection& c) -> Result<Json> {
                  // Any role may see the list, including the open invitations below.
                  TRY(requireMember(c, id, req.userId));
                  // Owners come first, then editors, then viewers, each group by user id.
                  auto r = TRY(c.query(
                      "SELECT u.id, u.email, u.name, u.avatar_url, m.role FROM members m JOIN users u ON u.id = "
                      "m.user_id WHERE m.workspace_id = ? ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'editor' "
                      "THEN 1 ELSE 2 END, u.id",
                      {id}));
                  Json list = Json::array();
                  for (std::size_t i = 0; i < r.size(); ++i) {
                    list.push_back(Json{{"userId", r.integer(i, 0)},
                                        {"email", r.text(i, 1)},
                                        {"name", r.text(i, 2)},
                                        {"avatarUrl", r.text(i, 3)},
                                        {"role", r.text(i, 4)}});
                  }
                  Json invitations = TRY(invitationsWhere(c, "i.workspace_id = ?", {id}));
                  return Json{{"members", list}, {"invitations", invitations}};
                })));
  }

  Result<Response> setMemberRole(Request& req) {
    Json body = TRY(parseBody(req));
    const std::int64_t id = req.ids[0], memberID = req.ids[1];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      // Taken before any role is read, so that the roles checked below cannot change before the
      // update.
      TRY_VOID(lockWorkspace(c, id));
      TRY_VOID(requireOwner(c, id, req.userId, "manage members"));
      const std::string role = TRY(stringField(body, "role"));
      if (!validRole(role)) return fail(400, "role must be owner, editor or viewer");
      const std::string current = TRY(memberRole(c, id, memberID));
      // With one owner left, making that owner an editor is refused; with two it is allowed.
      // Setting an owner to owner changes nothing and passes.
      if (current == "owner" && role != "owner" && TRY(ownerCount(c, id)) <= 1)
        return fail(400, "a workspace needs at least one owner");
      TRY(c.exec("UPDATE members SET role = ? WHERE workspace_id = ? AND user_id = ?", {role, id, memberID}));
      return accountEvent(c, {memberID}, "role", id);
    }));
    return noContent();
  }

  // Serves both leaving and being removed, depending on whether the id in the path is the caller's
  // own.
  Result<Response> removeMember(Request& req) {
    const std::int64_t id = req.ids[0], memberID = req.ids[1];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      TRY_VOID(lockWorkspace(c, id));
      // Anyone may leave; only owners remove others.
      if (memberID == req.userId) {
        TRY(requireMember(c, id, req.userId));
      } else {
        TRY_VOID(requireOwner(c, id, req.userId, "manage members"));
      }
      const std::string current = TRY(memberRole(c, id, memberID));
      // Also applies to the caller, so the last owner cannot leave without first making someone
      // else an owner. As personal workspaces cannot be shared, it keeps users from leaving their
      // own.
      if (current == "owner" && TRY(ownerCount(c, id)) <= 1) return fail(400, "a workspace needs at least one owner");
      TRY(c.exec("DELETE FROM members WHERE workspace_id = ? AND user_id = ?", {id, memberID}));
      return accountEvent(c, {memberID}, "removed", id);
    }));
    return noContent();
  }

  // Stores an invitation for an address, whether or not an account with it exists; the invitee
  // finds it once they have verified that address. No mail is sent from here.
  Result<Response> invite(Request& req) {
    Json body = TRY(parseBody(req));
    const std::int64_t id = req.ids[0];
    return json(
        201, TRY(db_->write([&](Connection& c) -> Result<Json> {
          TRY_VOID(requireOwner(c, id, req.userId, "manage members"));
          if (TRY(isPersonal(c, id))) return fail(400, "a personal workspace cannot be shared");
          const std::string email = trim(TRY(stringField(body, "email")));
          const std::string role = TRY(stringField(body, "role"));
          if (!validEmail(email)) return fail(400, "enter a valid email address");
          if (!validRole(role)) return fail(400, "role must be owner, editor or viewer");
          const std::string key = emailKey(email);
          auto member =
              TRY(c.query("SELECT 1 FROM members m JOIN users u ON u.id = m.user_id WHERE m.workspace_id = ? AND "
                          "u.email_key = ?",
                          {id, key}));
          // Compared by email key, the same form the accounts are looked up by.
          if (!member.empty()) return fail(409, email + " is already a member");
          // Inviting the same address again renews the invitation with the new role.
          auto r =
              TRY(c.query("INSERT INTO invitations (workspace_id, email, email_key, role, invited_by, created_at) "
                          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (workspace_id, email_key) DO UPDATE SET "
                          "role = excluded.role, invited_by = excluded.invited_by, created_at = excluded.created_at "
                          "RETURNING id",
                          {id, email, key, role, req.userId, nowText()}));
          Json out = TRY(invitationJson(c, r.integer(0, 0)));
          // Only a verified account is told, because accountJson() hides invitations from the
          // others. If there is none, the list is empty and the event has no receiver.
          auto invitee = TRY(c.query("SELECT id FROM users WHERE email_key = ? AND email_verified = 1", {key}));
          TRY_VOID(accountEvent(c, integers(invitee), "invitation", id));
          return out;
        })));
  }

  Result<Response> cancelInvitation(Request& req) {
    const std::int64_t id = req.ids[0], invitationID = req.ids[1];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      TRY_VOID(requireOwner(c, id, req.userId, "manage members"));
      // Both ids must match, so an owner cannot cancel an invitation to some other workspace by
      // its number. RETURNING gives the address that the event below needs.
      auto r = TRY(
          c.query("DELETE FROM invitations WHERE id = ? AND workspace_id = ? RETURNING email_key", {invitationID, id}));
      if (r.empty()) return fail(404, "invitation not found");
      auto invitee = TRY(c.query("SELECT id FROM users WHERE email_key = ?", {r.text(0, 0)}));
      return accountEvent(c, integers(invitee), "invitation", id);
    }));
    return noContent();
  }

  // The invitation if it is addressed to the caller; others' invitations do not exist for them.
  static Result<std::pair<std::int64_t, std::string>> myInvitation(Connection& c, std::int64_t invitationID,
                                                                   std::int64_t userID) {
    // Matches the caller by email key, so an invitation sent before the account existed is found
    // too.
    auto r =
        TRY(c.query("SELECT i.workspace_id, i.role FROM invitations i JOIN users u ON u.email_key = i.email_key "
                    "WHERE i.id = ? AND u.id = ?",
                    {invitationID, userID}));
    if (r.empty()) return fail(404, "invitation not found");
    return std::pair{r.integer(0, 0), r.text(0, 1)};
  }

  Result<Response> acceptInvitation(Request& req) {
    const std::int64_t invitationID = req.ids[0];
    return json(200, TRY(db_->write([&](Connection& c) -> Result<Json> {
                  // Looked up before the verification check, so someone else's invitation gives
                  // 404 and only the caller's own can give 403.
                  auto [workspaceID, role] = TRY(myInvitation(c, invitationID, req.userId));
                  if (!req.emailVerified) return fail(403, "verify your e-mail address first");
                  // Someone who is already a member keeps the role they have; the invitation is
                  // used up all the same.
                  TRY(
                      c.exec("INSERT INTO members (workspace_id, user_id, role) VALUES (?, ?, ?) ON CONFLICT "
                             "DO NOTHING",
                             {workspaceID, req.userId, role}));
                  TRY(c.exec("DELETE FROM invitations WHERE id = ?", {invitationID}));
                  TRY_VOID(accountEvent(c, {req.userId}, "workspace", workspaceID));
                  return workspaceJson(c, workspaceID, req.userId);
                })));
  }

  // Takes the same checks as accepting, then only deletes the invitation and tells the caller's
  // own apps; the inviter is not told.
  Result<Response> declineInvitation(Request& req) {
    const std::int64_t invitationID = req.ids[0];
    TRY_VOID(db_->write([&](Connection& c) -> Result<void> {
      auto [workspaceID, role] = TRY(myInvitation(c, invitationID, req.userId));
      if (!req.emailVerified) return fail(403, "verify your e-mail address first");
      TRY(c.exec("DELETE FROM invitations WHERE id = ?", {invitationID}));
      return accountEvent(c, {req.userId}, "invitation", workspaceID);
    }));
    return noContent();
  }

  // ---------------------------------------------------------------- handlers: documents

  // {"version":…,"data":…,"updatedAt":…} from the stored text, without parsing the document again.
  static std::string documentText(std::int64_t version, const std::string& data, const std::string& updatedAt) {
    // `data` is put in unquoted and unchecked, so it must be valid JSON already. The fixed parts
    // take 33 bytes, which leaves 47 of the 80 for the version and the quoted time.
    std::string out;
    out.reserve(data.size() + 80);
    out += "{\"version\":";
    out += std::to_string(version);
    out += ",\"data\":";
    out += data;
    out += ",\"updatedAt\":";
    out += Json(updatedAt).dump();
    out += '}';
    return out;
  }

  // The current document with its version and time, by workspace id.
  static constexpr const char* kDocumentColumns =
      "SELECT w.version, d.data, w.updated_at FROM workspaces w JOIN workspace_documents d ON d.workspace_id = w.id "
      "WHERE w.id = ?";

  // The quotes belong to the value: version 7 gives "7" including them.
  static std::string etag(std::int64_t version) { return "\"" + std::to_string(version) + "\""; }

  // Whether an If-None-Match header names the version.
  static bool matches(std::string_view header, std::int64_t version) {
    const std::string want = etag(version);
    // For version 7 and the header W/"6", "7" the first item does not match; the second does, once
    // its leading space is removed. A last item without a comma empties `header` and so ends the
    // loop.
    while (!header.empty()) {
      auto comma = header.find(',');
      std::string_view item = header.substr(0, comma);
      header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      // If-None-Match compares weakly, so a W/ mark makes no difference.
      if (item.starts_with("W/")) item.remove_prefix(2);
      if (item == want || item == "*") return true;
    }
    return false;
  }

  // Asks for the version first and for the document only if the caller does not have it yet, so an
  // unchanged workspace costs one small query and no transfer of its text.
  Result<Response> getData(Request& req) {
    const std::int64_t id = req.ids[0];
    const auto known = req.header("if-none-match");
    return TRY(db_->read([&](Connection& c) -> Result<Response> {
      // Membership and version in one query: no row means that the caller is not a member or that
      // the workspace does not exist, and both get 404.
      auto r = TRY(c.query(
          "SELECT w.version FROM members m JOIN workspaces w ON w.id = m.workspace_id WHERE m.workspace_id = ? AND "
          "m.user_id = ?",
          {id, req.userId}));
      if (r.empty()) return fail(404, "workspace not found");
      if (known && matches(*known, r.integer(0, 0))) {
        Response out;
        out.status = 304;
        out.headers.emplace_back("ETag", etag(r.integer(0, 0)));
        return out;
      }
      auto d = TRY(c.query(std::string(kDocumentColumns), {id}));
      if (d.empty()) return fail(404, "workspace not found");
      Response out = http::jsonResponse(200, documentText(d.integer(0, 0), d.text(0, 1), d.text(0, 2)));
      // Taken from the row that also gave the text, so tag and body belong to the same version.
      out.headers.emplace_back("ETag", etag(d.integer(0, 0)));
      return out;
    }));
  }

  // Records `data` as `version` (already in the workspace row): the history row, the history
  // trimmed to its depth, and an event for the members.
  Result<void> recordVersion(Connection& c, std::int64_t id, std::int64_t version, const std::string& data,
                             std::int64_t author, const std::string& at) {
    TRY(
        c.exec("INSERT INTO workspace_versions (workspace_id, version, data, author_id, created_at) VALUES "
               "(?, ?, ?, ?, ?) ON CONFLICT (workspace_id, version) DO UPDATE SET data = excluded.data, "
               "author_id = excluded.author_id, created_at = excluded.created_at",
               {id, version, data, author, at}));
    // Keeps the newest entries: with a depth of 10, saving version 12 deletes versions up to 2 and
    // leaves 3 to 12. A depth below 1 counts as 1, so the current version always stays.
    TRY(c.exec("DELETE FROM workspace_versions WHERE workspace_id = ? AND version <= ?",
               {id, version - std::max(options_.historyDepth, 1)}));
    // Carries the number and the author but not the document; a receiver that wants the text
    // fetches it with getData().
    return publish(c, TRY(memberIds(c, id)), "workspace",
                   Json{{"workspaceId", id}, {"version", version}, {"by", author}});
  }

  // Saves a document only if the caller started from the current version. The body holds
  // baseVersion, the version last seen, and data, the whole new document.
  Result<Response> putData(Request& req) {
    Json body = TRY(parseBody(req));
    const std::int64_t id = req.ids[0];
    auto base = body.find("baseVersion");
    if (base == body.end() || !base->is_number_integer()) {
      // Roles come first, as they always did: a viewer learns it is view-only.
      TRY_VOID(db_->read([&](Connection& c) -> Result<void> {
        if (TRY(requireMember(c, id, req.userId)) == "viewer")
          return fail(403, "you have view-only access to this workspace");
        return {};
      }));
      return fail(400, "baseVersion must be an integer");
    }
    auto data = body.find("data");
    // Written out before the write begins, so a large document does not hold it open for longer. A
    // missing "data" leaves the text empty and is refused below, after the role check; an explicit
    // null is stored as the text null.
    const std::string text = data == body.end() ? "" : data->dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::int64_t baseVersion = base->get<std::int64_t>();
    return TRY(db_->write([&](Connection& c) -> Result<Response> {
      if (TRY(requireMember(c, id, req.userId)) == "viewer")
        return fail(403, "you have view-only access to this workspace");
      if (data == body.end()) return fail(400, "data is required");
      const std::string now = nowText();
      // The condition on the version makes check and increment one step. If two callers both save
      // from version 7, the first makes it 8; the second then matches no row and gets 409 with
      // version 8.
      auto changed =
          TRY(c.exec("UPDATE workspaces SET version = version + 1, updated_at = ? WHERE id = ? AND version = ?",
                     {now, id, baseVersion}));
      if (changed == 0) {
        // Refused: the caller merges against the current document and tries again.
        auto d = TRY(c.query(std::string(kDocumentColumns), {id}));
        if (d.empty()) return fail(404, "workspace not found");
        std::string out = documentText(d.integer(0, 0), d.text(0, 1), d.text(0, 2));
        // Takes off the closing brace, so that "error" can be added as one more field.
        out.pop_back();
        out += ",\"error\":" + Json("workspace has changed since version " + std::to_string(baseVersion)).dump() + "}";
        // Returned as a normal Response and not as a Failure, because a Failure holds only a
        // message and this answer has to carry the document.
        return http::jsonResponse(409, std::move(out));
      }
      TRY(c.exec("UPDATE workspace_documents SET data = ? WHERE workspace_id = ?", {text, id}));
      // The update matched only if the stored version was baseVersion, so the new one is known
      // without another query.
      const std::int64_t version = baseVersion + 1;
      TRY_VOID(recordVersion(c, id, version, text, req.userId, now));
      Response out = json(200, Json{{"version", version}, {"updatedAt", now}});
      out.headers.emplace_back("ETag", etag(version));
      return out;
    }));
  }

  Result<Response> versions(Request& req) {
    const std::int64_t id = req.ids[0];
    return json(200, TRY(db_->read([&](Connection& c) -> Result<Json> {
                  TRY(requireMember(c, id, req.userId));
                  // Lists the history without the documents themselves. LEFT JOIN keeps versions
                  // whose author is gone, with authorId 0 when none is stored. LIMIT matters after
                  // historyDepth has been lowered, as surplus rows stay until the next save trims
                  // them.
                  auto r = TRY(c.query(
                      "SELECT v.version, v.created_at, v.author_id, u.email, u.name FROM workspace_versions v "
                      "LEFT JOIN users u ON u.id = v.author_id WHERE v.workspace_id = ? ORDER BY v.version DESC "
                      "LIMIT ?",
                      {id, std::int64_t{std::max(options_.historyDepth, 1)}}));
                  Json list = Json::array();
                  for (std::size_t i = 0; i < r.size(); ++i) {
                    list.push_back(Json{{"version", r.integer(i, 0)},
                                        {"createdAt", r.text(i, 1)},
                                        {"authorId", r.isNull(i, 2) ? 0 : r.integer(i, 2)},
                                        {"authorEmail", r.text(i, 3)},
                                        {"authorName", r.text(i, 4)}});
                  }
                  return Json{{"versions", list}};
                })));
  }

  // Restoring goes forward, not back: with the workspace at version 9, restoring version 4 makes
  // version 10 with the content of 4, so clients see it as an ordinary change.
  Result<Response> restoreVersion(Request& req) {
    const std::int64_t id = req.ids[0], wanted = req.ids[1];
    return TRY(db_->write([&](Connection& c) -> Result<Response> {
      const std::string role = TRY(requireMember(c, id, req.userId));
      if (role == "viewer") return fail(403, "you have view-only access to this workspace");
      auto old =
          TRY(c.query("SELECT data FROM workspace_versions WHERE workspace_id = ? AND version = ?", {id, wanted}));
      if (old.empty()) return fail(404, "version not found");
      const std::string data = old.take(0, 0);
      const std::string now = nowText();
      // No base version is asked for, unlike in putData(): the restore applies to whatever is
      // current, and RETURNING gives the number it got.
      auto r = TRY(c.query("UPDATE workspaces SET version = version + 1, updated_at = ? WHERE id = ? RETURNING version",
                           {now, id}));
      if (r.empty()) return fail(404, "workspace not found");
      TRY(c.exec("UPDATE workspace_documents SET data = ? WHERE workspace_id = ?", {data, id}));
      const std::int64_t version = r.integer(0, 0);
      // Adds the restored text as the newest entry. This may trim the oldest one, even the version
      // just restored, whose text is already held in `data`.
      TRY_VOID(recordVersion(c, id, version, data, req.userId, now));
      Response out = http::jsonResponse(200, documentText(version, data, now));
      out.headers.emplace_back("ETag", etag(version));
      return out;
    }));
  }

  // ---------------------------------------------------------------- operations

  Result<Response> healthz(Request&) { return json(200, Json{{"status", "ok"}}); }

  // Asks the database, while healthz only shows that the process answers. The client gets just
  // "not ready"; the cause goes to the log, from `message` when `detail` is empty.
  Result<Response> readyz(Request&) {
    auto r = db_->ready();
    if (!r) {
      options_.errorLog("readyz: " + (r.error().detail.empty() ? r.error().message : r.error().detail));
      return fail(503, "not ready");
    }
    return json(200, Json{{"status", "ready"}});
  }

  // A copy of the caller's options, completed by the constructor (errorLog) and by open() (mail
  // directory).
  ServiceOptions options_;
  Gate hashGate_;
  std::unique_ptr<db::Database> db_;
  EventHub hub_;
  // Null when Google sign-in is not configured.
  std::unique_ptr<GoogleTokenVerifier> google_;
  std::unique_ptr<Mailer> mailer_;
  std::string dummyHash_;  // verified against when an e-mail is unknown

  // Guards counts_ and stopping_.
  std::mutex flushMu_;
  std::condition_variable flushWake_;
  bool stopping_ = false;
  // Keyed by user id; entries from past minutes are removed by flushCounts().
  std::map<std::int64_t, UserCount> counts_;
  std::thread flusher_;

  friend class RunningService;
};

std::expected<std::unique_ptr<RunningService>, std::string> RunningService::start(const ServiceOptions& options,
                                                                                  const std::string& host, int port) {
  // Owns the parts from here on, so each early return below destroys what was built so far.
  std::unique_ptr<RunningService> rs(new RunningService());
  rs->service_ = std::make_unique<CloudService>(options);
  // Before the server starts, so the first request already finds an open database.
  if (auto r = rs->service_->open(); !r) return std::unexpected(r.error().message);
  http::Limits limits = options.http;
  auto server = http::Server::start(rs->service_->routes(), rs->service_->hooks(), limits, host, port);
  if (!server) return std::unexpected(server.error().message);
  rs->server_ = std::move(*server);
  rs->host_ = host;
  return rs;
}

// The server goes first, because its handlers, hooks and streams point into the service. Only when
// no handler runs any more is the service destroyed, which joins the flusher and writes the last
// counts.
RunningService::~RunningService() {
  if (server_) server_->stop();
  server_.reset();
  service_.reset();
}

// Asks the server and not the options, since port 0 lets it pick a free one.
int RunningService::port() const { return server_->port(); }

std::string RunningService::url() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port());
}

}  // namespace vantory::cloudserver
