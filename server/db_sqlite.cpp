// SQLite engine: WAL mode, one writer connection (SQLite allows one writer at
// a time anyway, so writers queue on a mutex instead of on busy retries) and a
// pool of reader connections that read concurrently with it. Writes are
// committed in groups (SqliteWriter): one fsync serves every unit queued
// behind the one before.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "server/db.h"

namespace vantory::cloudserver::db {

std::int64_t Rows::integer(std::size_t row, std::size_t col) const {
  const std::string& t = text(row, col);
  std::int64_t v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

namespace {

Failure sqliteFailure(sqlite3* db, int rc, std::string_view what) {
  Failure f;
  f.detail = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  f.uniqueViolation = ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY;
  f.retryable = (rc & 0xff) == SQLITE_BUSY;
  return f;
}

class SqliteConnection : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::function<void(const std::string&)> onEvent)
      : db_(db), onEvent_(std::move(onEvent)) {}
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  using Connection::exec;
  using Connection::query;

  Engine engine() const override { return Engine::sqlite; }
  bool healthy() const override { return true; }

  Result<Rows> query(std::string_view sql, std::span<const Param> params) override {
    auto stmt = prepare(sql, params);
    if (!stmt) return std::unexpected(stmt.error());
    sqlite3_stmt* s = *stmt;
    const int columns = sqlite3_column_count(s);
    std::vector<std::string> cells;
    std::vector<bool> nulls;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_NULL) {
          cells.emplace_back();
          nulls.push_back(true);
        } else {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
          cells.emplace_back(p, static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
          nulls.push_back(false);
        }
      }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return std::unexpected(sqliteFailure(db_, rc, "query"));
    return Rows(static_cast<std::size_t>(columns), std::move(cells), std::move(nulls));
  }

  Result<std::int64_t> exec(std::string_view sql, std::span<const Param> params) override {
    auto stmt = prepare(sql, params);
    if (!stmt) return std::unexpected(stmt.error());
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE) return std::unexpected(sqliteFailure(db_, rc, "exec"));
    return sqlite3_changes64(db_);
  }

  Result<void> script(std::string_view sql) override {
    char* err = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      Failure f = sqliteFailure(db_, rc, "script");
      if (err) f.detail = std::string("script: ") + err;
      sqlite3_free(err);
      return std::unexpected(f);
    }
    return {};
  }

  Result<void> notify(const std::string& payload) override {
    pending_.push_back(payload);
    return {};
  }

  Result<void> begin(bool write) override {
    pending_.clear();
    auto r = script(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (r) open_ = true;
    return r;
  }
  Result<void> commit() override {
    if (!open_) return {};
    auto r = script("COMMIT");
    if (!r) return r;
    open_ = false;
    auto events = std::move(pending_);
    pending_.clear();
    if (onEvent_)
      for (const auto& e : events) onEvent_(e);
    return {};
  }
  void rollback() override {
    pending_.clear();
    if (!open_) return;
    open_ = false;
    (void)script("ROLLBACK");
  }

 private:
  Result<sqlite3_stmt*> prepare(std::string_view sql, std::span<const Param> params) {
    std::string key(sql);
    auto it = cache_.find(key);
    sqlite3_stmt* s = nullptr;
    if (it != cache_.end()) {
      s = it->second;
    } else {
      int rc =
          sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      if (rc != SQLITE_OK) return std::unexpected(sqliteFailure(db_, rc, "prepare"));
      cache_.emplace(std::move(key), s);
    }
    sqlite3_clear_bindings(s);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              return sqlite3_bind_null(s, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              return sqlite3_bind_int64(s, index, v);
            } else {
              return sqlite3_bind_text64(s, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
          },
          params[i]);
      if (rc != SQLITE_OK) return std::unexpected(sqliteFailure(db_, rc, "bind"));
    }
    return s;
  }

 protected:
  sqlite3* db_;
  std::function<void(const std::string&)> onEvent_;

 private:
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::vector<std::string> pending_;
  bool open_ = false;
};

// The writer connection, committing in groups. While one COMMIT waits for its
// fsync, the units queued behind it run one after another into the next
// transaction, each inside a savepoint of its own, and the last of them
// commits for all: a unit is still answered only once the COMMIT holding it is
// on disk, but one fsync serves many pushes instead of one. A unit that fails
// rolls back its savepoint only.
class SqliteWriter final : public SqliteConnection {
 public:
  using SqliteConnection::SqliteConnection;

  // Takes the writer for one unit of work (Database::write).
  void lock() {
    waiting_.fetch_add(1);
    mu_.lock();
    waiting_.fetch_sub(1);
    owner_.store(std::this_thread::get_id());
  }
  // Ends the caller's hold, unless commit() already handed the writer on. A
  // group left open with nobody queued to close it is committed here.
  void release() {
    if (owner_.load() != std::this_thread::get_id()) return;
    if (open_ && waiting_.load() == 0) (void)commitGroup();
    unlock();
  }

  Result<void> notify(const std::string& payload) override {
    unitEvents_.push_back(payload);
    return {};
  }

  Result<void> begin(bool /*write*/) override {
    unitEvents_.clear();
    if (!open_) {
      TRY_VOID(script("BEGIN IMMEDIATE"));
      open_ = true;
      outcome_ = std::make_shared<Outcome>();
      groupUnits_ = 0;
    }
    TRY_VOID(script("SAVEPOINT unit"));
    unitOpen_ = true;
    return {};
  }

  Result<void> commit() override {
    if (!unitOpen_) return {};
    unitOpen_ = false;
    if (auto r = script("RELEASE unit"); !r) {
      abandonGroup(r.error());
      return r;
    }
    std::move(unitEvents_.begin(), unitEvents_.end(), std::back_inserter(groupEvents_));
    unitEvents_.clear();
    ++groupUnits_;
    if (waiting_.load() == 0 || groupUnits_ >= kMaxGroupUnits) return commitGroup();
    // Someone is queued behind: the group's last unit commits for this one too.
    const std::shared_ptr<Outcome> mine = outcome_;
    unlock();
    std::unique_lock lock(doneMu_);
    done_.wait(lock, [&] { return mine->done; });
    if (mine->failure) return std::unexpected(*mine->failure);
    return {};
  }

  void rollback() override {
    // Not the holder: the unit was handed to a group commit, which has ended it.
    if (owner_.load() != std::this_thread::get_id()) return;
    unitEvents_.clear();
    if (unitOpen_) {
      unitOpen_ = false;
      (void)script("ROLLBACK TO unit");
      (void)script("RELEASE unit");
      // An I/O error or a full disk makes SQLite end the whole transaction.
      if (open_ && sqlite3_get_autocommit(db_) != 0) {
        abandonGroup(sqliteFailure(db_, SQLITE_IOERR, "transaction ended by SQLite"));
        return;
      }
    }
    if (open_ && groupUnits_ == 0) {
      (void)script("ROLLBACK");
      open_ = false;
      finish(nullptr);
    }
  }

 private:
  static constexpr int kMaxGroupUnits = 32;

  void unlock() {
    owner_.store(std::thread::id());
    mu_.unlock();
  }

  Result<void> commitGroup() {
    auto r = script("COMMIT");
    if (!r) {
      abandonGroup(r.error());
      return r;
    }
    open_ = false;
    auto events = std::move(groupEvents_);
    groupEvents_.clear();
    finish(nullptr);
    if (onEvent_)
      for (const auto& e : events) onEvent_(e);
    return {};
  }

  // The group is lost: every unit in it fails with `why`.
  void abandonGroup(const Failure& why) {
    if (sqlite3_get_autocommit(db_) == 0) (void)script("ROLLBACK");
    open_ = false;
    groupEvents_.clear();
    finish(&why);
  }

  void finish(const Failure* failure) {
    {
      std::lock_guard lock(doneMu_);
      outcome_->done = true;
      if (failure) outcome_->failure = *failure;
    }
    done_.notify_all();
  }

  struct Outcome {
    bool done = false;  // under doneMu_
    std::optional<Failure> failure;
  };

  std::mutex mu_;  // held by the thread running a unit
  std::atomic<int> waiting_ = 0;
  std::atomic<std::thread::id> owner_;
  // The open transaction (under mu_).
  bool open_ = false;
  bool unitOpen_ = false;
  std::shared_ptr<Outcome> outcome_;  // of the open group
  int groupUnits_ = 0;
  std::vector<std::string> unitEvents_;
  std::vector<std::string> groupEvents_;
  // Units waiting for their group's COMMIT.
  std::mutex doneMu_;
  std::condition_variable done_;
};

Result<sqlite3*> openConnection(const std::string& path, bool fullSync = true) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Failure f = sqliteFailure(db, rc, "open " + path);
    sqlite3_close(db);
    return std::unexpected(f);
  }
  sqlite3_busy_timeout(db, 10'000);
  // FULL: a push is on disk before it is acknowledged, also across a power loss.
  char* err = nullptr;
  rc = sqlite3_exec(db,
                    fullSync ? "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;"
                             : "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;",
                    nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    Failure f;
    f.detail = "open " + path + ": " + (err ? err : "pragma failed");
    sqlite3_free(err);
    sqlite3_close(db);
    return std::unexpected(f);
  }
  return db;
}

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(std::string path, Options options) : path_(std::move(path)), options_(std::move(options)) {}

  Result<void> start() {
    // The database holds password hashes and the documents of every team: only
    // the service's own user reads it. SQLite gives -wal and -shm the mode of
    // the main file, so creating that one 0600 covers all three.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Failure{500, "internal server error", "open " + path_ + ": " + strerror(errno)});
    ::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path_ + suffix).c_str(), 0600);
    auto w = openConnection(path_, options_.sqliteFullSync);
    if (!w) return std::unexpected(w.error());
    writer_ = std::make_unique<SqliteWriter>(*w, options_.onEvent);
    return {};
  }

  Engine engine() const override { return Engine::sqlite; }

  Result<void> backup(const std::string& path) override {
    // VACUUM runs outside any transaction, so not through read().
    auto lease = acquire(false);
    if (!lease) return std::unexpected(lease.error());
    auto r = (*lease)->exec("VACUUM INTO ?", {std::string_view(path)});
    if (!r) return std::unexpected(r.error());
    ::chmod(path.c_str(), 0600);
    return {};
  }

  Result<void> ready() override {
    return read([](Connection& c) -> Result<void> {
      auto r = c.query("SELECT 1");
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }

 protected:
  Result<Lease> acquire(bool writer) override {
    if (writer) {
      writer_->lock();
      return Lease(writer_.get(), [this](Connection*) { writer_->release(); });
    }
    std::unique_lock lock(mu_);
    for (;;) {
      if (!idle_.empty()) {
        SqliteConnection* c = idle_.back();
        idle_.pop_back();
        return Lease(c, [this](Connection* done) { giveBack(static_cast<SqliteConnection*>(done)); });
      }
      if (all_.size() < options_.poolSize) {
        lock.unlock();
        auto db = openConnection(path_);
        if (!db) return std::unexpected(db.error());
        auto conn = std::make_unique<SqliteConnection>(*db, nullptr);
        lock.lock();
        SqliteConnection* c = conn.get();
        all_.push_back(std::move(conn));
        return Lease(c, [this](Connection* done) { giveBack(static_cast<SqliteConnection*>(done)); });
      }
      freed_.wait(lock);
    }
  }

 private:
  void giveBack(SqliteConnection* c) {
    {
      std::lock_guard lock(mu_);
      idle_.push_back(c);
    }
    freed_.notify_one();
  }

  std::string path_;
  Options options_;
  std::unique_ptr<SqliteWriter> writer_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<SqliteConnection>> all_;
  std::vector<SqliteConnection*> idle_;
};

}  // namespace

Result<std::unique_ptr<Database>> openSqlite(const std::string& path, Options options) {
  auto db = std::make_unique<SqliteDatabase>(path, std::move(options));
  if (auto r = db->start(); !r) return std::unexpected(r.error());
  return std::unique_ptr<Database>(std::move(db));
}

Result<std::unique_ptr<Database>> Database::open(const std::string& url, Options options) {
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return openPostgres(url, std::move(options));
  std::string path = url.starts_with("sqlite:") ? url.substr(7) : url;
  if (path.starts_with("//")) path = path.substr(2);  // sqlite:///abs/path
  if (path.empty()) return fail(500, "database URL names no file");
  return openSqlite(path, std::move(options));
}

}  // namespace vantory::cloudserver::db

namespace vantory::cloudserver::db {

Result<void> restoreSqlite(const std::string& from, const std::string& to) {
  sqlite3* src = nullptr;
  if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Failure f = sqliteFailure(src, SQLITE_CANTOPEN, "open " + from);
    sqlite3_close(src);
    return std::unexpected(f);
  }
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> srcGuard(src, &sqlite3_close);
  std::string check;
  sqlite3_exec(
      src, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &check, nullptr);
  if (check != "ok") return fail(1, from + " is not an intact database: " + (check.empty() ? "unreadable" : check));
  sqlite3_stmt* s = nullptr;
  bool hasUsers =
      sqlite3_prepare_v2(src, "SELECT 1 FROM sqlite_master WHERE name = 'users'", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  if (!hasUsers) return fail(1, from + " is not a Vantory cloud database");

  auto dst = openConnection(to);
  if (!dst) return std::unexpected(dst.error());
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> dstGuard(*dst, &sqlite3_close);
  ::chmod(to.c_str(), 0600);
  sqlite3_backup* b = sqlite3_backup_init(*dst, "main", src, "main");
  if (!b) return std::unexpected(sqliteFailure(*dst, SQLITE_ERROR, "restore"));
  int rc;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(100);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return std::unexpected(sqliteFailure(*dst, rc, "restore"));
  return {};
}

}  // namespace vantory::cloudserver::db
