#pragma once
// Storage behind one interface, two engines: SQLite (one file, the embedded
// default) and PostgreSQL (for deployments with several instances). The
// service writes its SQL once, in the dialect both understand (`?`
// placeholders, INSERT ... RETURNING, ON CONFLICT), and asks the engine only
// where they differ.
//
// Work runs in units: read() on any pooled connection, write() in a
// transaction (SQLite: the one writer connection, units queued together
// sharing one COMMIT, each in a savepoint; PostgreSQL: any pooled connection,
// run again on a serialization failure). write() returns once the unit is
// committed. Events queued with notify() are delivered once the transaction
// commits, to every instance.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "server/result.h"

namespace vantory::cloudserver::db {

enum class Engine { sqlite, postgresql };

using Param = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// A query's rows, every cell as text (integers in decimal).
class Rows {
 public:
  Rows() = default;
  Rows(std::size_t columns, std::vector<std::string> cells, std::vector<bool> nulls)
      : columns_(columns), cells_(std::move(cells)), nulls_(std::move(nulls)) {}
  [[nodiscard]] std::size_t size() const { return columns_ ? cells_.size() / columns_ : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::string& text(std::size_t row, std::size_t col) const { return cells_[row * columns_ + col]; }
  [[nodiscard]] std::string take(std::size_t row, std::size_t col) { return std::move(cells_[row * columns_ + col]); }
  [[nodiscard]] bool isNull(std::size_t row, std::size_t col) const { return nulls_[row * columns_ + col]; }
  [[nodiscard]] std::int64_t integer(std::size_t row, std::size_t col) const;

 private:
  std::size_t columns_ = 0;
  std::vector<std::string> cells_;
  std::vector<bool> nulls_;
};

class Connection {
 public:
  virtual ~Connection() = default;
  [[nodiscard]] virtual Engine engine() const = 0;
  [[nodiscard]] virtual Result<Rows> query(std::string_view sql, std::span<const Param> params) = 0;
  // The number of rows changed.
  [[nodiscard]] virtual Result<std::int64_t> exec(std::string_view sql, std::span<const Param> params) = 0;
  // Several statements without parameters (migrations).
  [[nodiscard]] virtual Result<void> script(std::string_view sql) = 0;
  // Queues an event for delivery after the transaction commits.
  [[nodiscard]] virtual Result<void> notify(const std::string& payload) = 0;

  [[nodiscard]] Result<Rows> query(std::string_view sql, std::initializer_list<Param> params = {}) {
    return query(sql, std::span<const Param>(params.begin(), params.size()));
  }
  [[nodiscard]] Result<std::int64_t> exec(std::string_view sql, std::initializer_list<Param> params = {}) {
    return exec(sql, std::span<const Param>(params.begin(), params.size()));
  }

  // Transaction control, used by Database.
  [[nodiscard]] virtual Result<void> begin(bool write) = 0;
  [[nodiscard]] virtual Result<void> commit() = 0;
  virtual void rollback() = 0;
  // Whether the connection can still be used after a failure.
  [[nodiscard]] virtual bool healthy() const = 0;
};

struct Options {
  std::size_t poolSize = 8;
  // Called with each event payload committed by any instance (PostgreSQL:
  // through LISTEN on a connection of its own; SQLite: in process).
  std::function<void(const std::string& payload)> onEvent;
  // Logs faults the caller does not see (a lost listener connection and the like).
  std::function<void(const std::string& line)> log;
  // PostgreSQL only: keep listening for events from other instances.
  bool listen = true;
  // SQLite only: fsync every commit (FULL) or only at checkpoints (NORMAL: a
  // process crash loses nothing, a power loss may lose the last commits).
  bool sqliteFullSync = true;
};

class Database {
 public:
  // "sqlite:PATH", a bare path, or "postgresql://..." / "postgres://...".
  [[nodiscard]] static Result<std::unique_ptr<Database>> open(const std::string& url, Options options);
  virtual ~Database() = default;

  [[nodiscard]] virtual Engine engine() const = 0;
  // A consistent copy of the whole database (SQLite: VACUUM INTO).
  [[nodiscard]] virtual Result<void> backup(const std::string& path) = 0;
  // Whether the database answers (and, on PostgreSQL, events flow).
  [[nodiscard]] virtual Result<void> ready() = 0;

  template <typename F>
  auto read(F&& f) -> std::invoke_result_t<F, Connection&> {
    auto lease = acquire(false);
    if (!lease) return std::unexpected(lease.error());
    Connection& c = **lease;
    if (auto b = c.begin(false); !b) return std::unexpected(b.error());
    auto r = f(c);
    c.rollback();  // a read-only unit simply ends
    return r;
  }

  template <typename F>
  auto write(F&& f) -> std::invoke_result_t<F, Connection&> {
    for (int attempt = 0;; ++attempt) {
      auto lease = acquire(true);
      if (!lease) return std::unexpected(lease.error());
      Connection& c = **lease;
      if (auto b = c.begin(true); !b) {
        if (b.error().retryable && attempt < 5) continue;
        return std::unexpected(b.error());
      }
      auto r = f(c);
      if (!r) {
        c.rollback();
        if (r.error().retryable && attempt < 5) continue;
        return r;
      }
      if (auto cm = c.commit(); !cm) {
        c.rollback();
        if (cm.error().retryable && attempt < 5) continue;
        return std::unexpected(cm.error());
      }
      return r;
    }
  }

 protected:
  using Lease = std::unique_ptr<Connection, std::function<void(Connection*)>>;
  [[nodiscard]] virtual Result<Lease> acquire(bool writer) = 0;
};

// Opens the two engines; defined in db_sqlite.cpp and db_postgres.cpp.
[[nodiscard]] Result<std::unique_ptr<Database>> openSqlite(const std::string& path, Options options);
[[nodiscard]] Result<std::unique_ptr<Database>> openPostgres(const std::string& url, Options options);

// Brings the schema to the newest version; run once at start (several
// instances starting together take turns on PostgreSQL).
[[nodiscard]] Result<int> migrate(Database& db);
[[nodiscard]] int newestSchemaVersion();
// The schema version of the database as it is (0: empty).
[[nodiscard]] Result<int> schemaVersion(Database& db);

// Replaces the SQLite database at `to` with the backup at `from`, page by page
// under SQLite's locks, after checking that `from` is an intact database.
[[nodiscard]] Result<void> restoreSqlite(const std::string& from, const std::string& to);

}  // namespace vantory::cloudserver::db
