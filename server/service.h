#pragma once
// The Vantory cloud service: accounts (e-mail and password, or Google), session
// tokens, e-mail verification, personal and team workspaces with
// owner/editor/viewer roles, invitations, one versioned JSON document per
// workspace with its recent history, and live update streams. State lives in
// the database only, so any number of instances on one PostgreSQL database
// behave as one service.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http_server.h"
#include "server/mail.h"

namespace vantory::cloudserver {

namespace db {
class Database;
}

struct ServiceOptions {
  // A SQLite file, used when databaseUrl is empty.
  std::string databasePath = "vantory-cloud.db";
  // "sqlite:PATH" or "postgresql://user@host:port/name".
  std::string databaseUrl;
  std::size_t databasePool = 8;
  // SQLite: fsync every commit (true) or only at checkpoints (see db::Options).
  bool sqliteFullSync = true;
  // Google sign-in is enabled when both are set.
  std::string googleKeysFile;
  std::vector<std::string> googleClientIDs;
  // Argon2id with the smallest costs libsodium allows: for tests only, where
  // dozens of accounts are made. Never for real accounts.
  bool testingPasswordCost = false;
  // Password hashes computed at once (each takes 64 MiB for a moment); 0: one per core.
  std::size_t hashConcurrency = 0;
  MailOptions mail;
  std::chrono::minutes codeLifetime{30};
  int historyDepth = 50;
  std::size_t maxDocumentBytes = 32 * 1024 * 1024;
  int requestsPerMinute = 1200;   // per user, over all instances
  int registrationsPerHour = 30;  // per client address
  http::Limits http;
  // One JSON line per request; null: none.
  std::function<void(const std::string&)> accessLog;
  // Faults the client does not see; null: standard error.
  std::function<void(const std::string&)> errorLog;
};

// The database URL the options name.
[[nodiscard]] std::string databaseUrlOf(const ServiceOptions& options);

class CloudService;

// The service listening on a port with its own threads; for the program, for
// tests and for embedding. Stops in its destructor.
class RunningService {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<RunningService>, std::string> start(
      const ServiceOptions& options, const std::string& host = "127.0.0.1", int port = 0);
  ~RunningService();
  [[nodiscard]] int port() const;
  [[nodiscard]] std::string url() const;

 private:
  RunningService() = default;
  std::unique_ptr<CloudService> service_;
  std::unique_ptr<http::Server> server_;
  std::string host_;
};

}  // namespace vantory::cloudserver
