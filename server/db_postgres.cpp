// PostgreSQL engine over libpq: a pool of connections with prepared
// statements, and one more connection that LISTENs for the events every
// instance NOTIFYs, so that live updates reach callers on any instance.

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/db.h"

namespace vantory::cloudserver::db {

namespace {

// PgConnection::notify() spells this channel name as a literal inside its SQL, so both must change
// together or listen() hears nothing.
constexpr const char* kEventChannel = "vantory_events";

// Builds the error from the result when there is one, otherwise from the connection. Without a
// result there is no SQLSTATE, so a failed connect sets neither uniqueViolation nor retryable.
Failure pgFailure(PGconn* conn, PGresult* res, std::string_view what) {
  Failure f;
  const char* message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  f.detail = std::string(what) + ": " + (message && *message ? message : "failed");
  while (!f.detail.empty() && (f.detail.back() == '\n' || f.detail.back() == ' ')) f.detail.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string_view code = state ? state : "";
  f.uniqueViolation = code == "23505";
  // 40001 is a serialization failure and 40P01 a deadlock. In both PostgreSQL has undone the
  // transaction, so running it again from the start can succeed.
  f.retryable = code == "40001" || code == "40P01";
  return f;
}

// "?" placeholders become "$1", "$2", ... (the service's SQL holds no "?" in literals).
std::string numbered(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  // Numbers follow the order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b = $2",
  // matching params[0] and params[1] in run().
  int n = 0;
  for (char c : sql) {
    if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// Owns one libpq session with its prepared statements and transaction state. It has no lock of its
// own; the pool's lease keeps it to one caller at a time.
class PgConnection : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override { PQfinish(conn_); }

  using Connection::exec;
  using Connection::query;

  Engine engine() const override { return Engine::postgresql; }
  // Reports the last state libpq saw and sends nothing, so a link that died while idle still looks
  // healthy until a call on it fails.
  bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

  Result<Rows> query(std::string_view sql, std::span<const Param> params) override {
    auto res = run(sql, params, PGRES_TUPLES_OK);
    if (!res) return std::unexpected(res.error());
    PGresult* r = res->get();
    const int rows = PQntuples(r), columns = PQnfields(r);
    std::vector<std::string> cells;
    std::vector<bool> nulls;
    // Cells are stored row after row, with nulls running in parallel: with 3 columns, row 1 column
    // 2 is at index 1 * 3 + 2 = 5.
    cells.reserve(static_cast<std::size_t>(rows * columns));
    for (int i = 0; i < rows; ++i) {
      for (int c = 0; c < columns; ++c) {
        bool null = PQgetisnull(r, i, c);
        nulls.push_back(null);
        cells.emplace_back(null ? std::string() : std::string(PQgetvalue(r, i, c), PQgetlength(r, i, c)));
      }
    }
    return Rows(static_cast<std::size_t>(columns), std::move(cells), std::move(nulls));
  }

  Result<std::int64_t> exec(std::string_view sql, std::span<const Param> params) override {
    auto res = run(sql, params, PGRES_COMMAND_OK);
    if (!res) return std::unexpected(res.error());
    // The count arrives as text, "3" for three rows touched, and is empty for commands that have
    // none, which leaves v at 0.
    const char* n = PQcmdTuples(res->get());
    std::int64_t v = 0;
    if (n) std::from_chars(n, n + std::strlen(n), v);
    return v;
  }

  // Uses the simple protocol, which takes several statements separated by semicolons but no
  // parameters. PostgreSQL stops at the first statement that fails, and only the last result comes
  // back.
  Result<void> script(std::string_view sql) override {
    std::string text(sql);
    PGresult* res = PQexec(conn_, text.c_str());
    Result<void> out;
    if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
      out = std::unexpected(pgFailure(conn_, res, "script"));
    PQclear(res);
    return out;
  }

  // Inside a transaction PostgreSQL holds the notification until COMMIT, so a write that is rolled
  // back announces nothing.
  Result<void> notify(const std::string& payload) override {
    auto r = query("SELECT pg_notify('vantory_events', ?)", {std::string_view(payload)});
    if (!r) return std::unexpected(r.error());
    return {};
  }

  Result<void> begin(bool write) override {
    if (!write) return {};  // reads run one statement at a time, each consistent on its own
    auto r = script("BEGIN");
    if (r) open_ = true;
    // Nothing of the unit has run yet, so starting over is harmless, and giveBack() will drop the
    // broken connection.
    if (!r && !healthy()) r.error().retryable = true;
    return r;
  }
  Result<void> commit() override {
    if (!open_) return {};
    // Cleared before COMMIT is sent, so a rollback() after a failed commit does nothing.
    open_ = false;
    return script("COMMIT");
  }
  void rollback() override {
    if (!open_) return;
    open_ = false;
    (void)script("ROLLBACK");
  }

 private:
  using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

  // Prepares each distinct SQL text once per connection and then executes it by name. The
  // parameter types are left for the server to infer from the statement.
  Result<ResultPtr> run(std::string_view sql, std::span<const Param> params, ExecStatusType want) {
    std::string key(sql);
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
      // Entries are never removed, so the map's size gives an unused name: s0, s1, s2. A failed
      // prepare stores nothing, and its name is used again.
      std::string name = "s" + std::to_string(prepared_.size());
      ResultPtr p(PQprepare(conn_, name.c_str(), numbered(sql).c_str(), 0, nullptr), &PQclear);
      if (PQresultStatus(p.get()) != PGRES_COMMAND_OK) return std::unexpected(pgFailure(conn_, p.get(), "prepare"));
      it = prepared_.emplace(std::move(key), std::move(name)).first;
    }
    std::vector<std::string> numbers;
    // values keeps pointers into these strings. Growing the vector would move them and leave the
    // earlier pointers dangling, so the full capacity is reserved first.
    numbers.reserve(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (auto* n = std::get_if<std::int64_t>(&params[i])) {
        numbers.push_back(std::to_string(*n));
        values[i] = numbers.back().c_str();
        lengths[i] = static_cast<int>(numbers.back().size());
      } else if (auto* s = std::get_if<std::string_view>(&params[i])) {
        // libpq reads a null pointer as SQL NULL, so an empty view without data must point at ""
        // to stay an empty string.
        values[i] = s->data() ? s->data() : "";
        lengths[i] = static_cast<int>(s->size());
        formats[i] = 1;  // binary: exact bytes, no terminating zero needed
      } else {
        values[i] = nullptr;
      }
    }
    ResultPtr res(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                 lengths.data(), formats.data(), 0),
                  &PQclear);
    auto status = PQresultStatus(res.get());
    if (status != want && !(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK))
      return std::unexpected(pgFailure(conn_, res.get(), "query"));
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE)
      return std::unexpected(pgFailure(conn_, res.get(), "query"));
    return res;
  }

  PGconn* conn_;
  // SQL text as the caller wrote it, with "?", to the statement's name in this session.
  std::unordered_map<std::string, std::string> prepared_;
  bool open_ = false;
};

Result<PGconn*> connect(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copies the message out before PQfinish frees it. libpq returns an object even for a failed
    // connect, and that must be finished too.
    Failure f = pgFailure(conn, nullptr, "connect to PostgreSQL");
    PQfinish(conn);
    return std::unexpected(f);
  }
  // Quiet notices such as "relation already exists, skipping".
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return conn;
}

class PgDatabase : public Database {
 public:
  PgDatabase(std::string url, Options options) : url_(std::move(url)), options_(std::move(options)) {}
  // The order matters: the flag is set before the byte wakes the listener, and the pipe is closed
  // only after the join, since the thread polls it until it ends.
  ~PgDatabase() override {
    stopping_ = true;
    if (wakePipe_[1] >= 0) (void)::write(wakePipe_[1], "x", 1);
    if (listener_.joinable()) listener_.join();
    for (int fd : wakePipe_)
      if (fd >= 0) ::close(fd);
  }

  // Opens the first connection at once, so a bad URL fails here and not at the first request. The
  // pipe must exist before the listener thread starts polling it.
  Result<void> start() {
    auto first = connect(url_);
    if (!first) return std::unexpected(first.error());
    all_.push_back(std::make_unique<PgConnection>(*first));
    idle_.push_back(all_.back().get());
    if (options_.listen && options_.onEvent) {
      if (::pipe(wakePipe_) != 0) return fail(500, "pipe failed");
      listener_ = std::thread([this] { listen(); });
    }
    return {};
  }

  Engine engine() const override { return Engine::postgresql; }

  Result<void> backup(const std::string&) override {
    return fail(400, "backups of a PostgreSQL database are made with pg_dump (see README)");
  }

  Result<void> ready() override {
    // Without its listener this instance would miss the events of others, so it reports unready
    // until LISTEN succeeds again.
    if (options_.listen && options_.onEvent && !listening_) return fail(503, "not listening for events");
    return read([](Connection& c) -> Result<void> {
      auto r = c.query("SELECT 1");
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }

 protected:
  // The flag is ignored because any connection can both read and write. Blocks while the pool is
  // full and nothing is idle.
  Result<Lease> acquire(bool) override {
    std::unique_lock lock(mu_);
    for (;;) {
      if (!idle_.empty()) {
        PgConnection* c = idle_.back();
        idle_.pop_back();
        return Lease(c, [this](Connection* done) { giveBack(static_cast<PgConnection*>(done)); });
      }
      if (all_.size() < options_.poolSize) {
        // Reserve the slot, connect outside the lock.
        all_.push_back(nullptr);
        // The empty slot still counts while unlocked: with a poolSize of 4 and three open, a
        // second caller sees four and waits instead of opening a fifth.
        lock.unlock();
        auto conn = connect(url_);
        lock.lock();
        if (!conn) {
          all_.pop_back();
          freed_.notify_one();
          return std::unexpected(conn.error());
        }
        auto owned = std::make_unique<PgConnection>(*conn);
        PgConnection* c = owned.get();
        for (auto& slot : all_)
          if (!slot) {
            slot = std::move(owned);
            break;
          }
        return Lease(c, [this](Connection* done) { giveBack(static_cast<PgConnection*>(done)); });
      }
      freed_.wait(lock);
    }
  }

 private:
  // Ends no transaction, so commit() or rollback() must come before the lease is given up.
  void giveBack(PgConnection* c) {
    {
      std::lock_guard lock(mu_);
      if (c->healthy()) {
        idle_.push_back(c);
      } else {
        // A broken connection leaves the pool; the next acquire opens a new one.
        for (auto it = all_.begin(); it != all_.end(); ++it)
          if (it->get() == c) {
            all_.erase(it);
            break;
          }
      }
    }
    // Wakes a waiter in both cases, as it can use either the idle connection or the room left by a
    // dropped one.
    freed_.notify_one();
  }

  // Runs on its own thread with a connection outside the pool, reconnecting until shutdown.
  // PostgreSQL does not replay what was notified while it was away.
  void listen() {
    int backoffMs = 100;
    while (!stopping_) {
      auto conn = connect(url_);
      if (!conn) {
        if (options_.log) options_.log("events: " + conn.error().detail);
      } else {
        PGresult* r = PQexec(*conn, (std::string("LISTEN ") + kEventChannel).c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (ok) {
          listening_ = true;
          backoffMs = 100;
          pump(*conn);
          listening_ = false;
          if (!stopping_ && options_.log) options_.log("events: lost the listening connection; reconnecting");
        }
        PQfinish(*conn);
      }
      if (stopping_) break;
      // Serves as a sleep that shutdown can cut short. The wait doubles from 100 ms to 3200, then
      // stays at 5000, until a successful LISTEN resets it.
      pollfd p{wakePipe_[0], POLLIN, 0};
      ::poll(&p, 1, backoffMs);
      backoffMs = std::min(backoffMs * 2, 5000);
    }
  }

  // Returns on shutdown or when the connection fails; listen() tells the two apart by stopping_.
  void pump(PGconn* conn) {
    while (!stopping_) {
      // The wake byte is never read, so the pipe stays readable and later polls return at once
      // too.
      pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
      int n = ::poll(fds, 2, 30'000);
      if (n < 0 && errno != EINTR) return;
      if (stopping_ || (fds[1].revents & POLLIN)) return;
      if (n == 0) {
        // A quiet line: make sure the connection still lives.
        PGresult* r = PQexec(conn, "SELECT 1");
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) return;
      } else if (!PQconsumeInput(conn)) {
        return;
      }
      // PQnotifies only takes from what libpq has already read, hence PQconsumeInput or the SELECT
      // before it.
      while (PGnotify* note = PQnotifies(conn)) {
        std::string payload = note->extra ? note->extra : "";
        PQfreemem(note);
        // Runs on the listener thread, so a slow callback delays the events behind it.
        options_.onEvent(payload);
      }
      if (PQstatus(conn) != CONNECTION_OK) return;
    }
  }

  std::string url_;
  Options options_;
  std::mutex mu_;
  std::condition_variable freed_;
  // Owns the connections, leased ones included; a null entry is a slot reserved by acquire().
  // Guarded by mu_.
  std::vector<std::unique_ptr<PgConnection>> all_;
  // The connections not on lease, borrowed from all_ and reused last in, first out.
  std::vector<PgConnection*> idle_;
  std::thread listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  int wakePipe_[2] = {-1, -1};
};

}  // namespace

Result<std::unique_ptr<Database>> openPostgres(const std::string& url, Options options) {
  auto db = std::make_unique<PgDatabase>(url, std::move(options));
  if (auto r = db->start(); !r) return std::unexpected(r.error());
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace vantory::cloudserver::db
