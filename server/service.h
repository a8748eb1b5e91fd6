#pragma once
// The Vantory cloud service: accounts (e-mail and password, or Google), session
// tokens, personal and team workspaces with owner/editor/viewer roles,
// invitations, and one versioned JSON document per workspace, kept in SQLite.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vantory::cloudserver {

class Database;
class GoogleTokenVerifier;

struct ServiceOptions {
  std::string databasePath = "vantory-cloud.db";
  // Google sign-in is enabled when both are set.
  std::string googleKeysFile;
  std::vector<std::string> googleClientIDs;
  // Argon2id with the smallest costs libsodium allows: for tests only, where
  // dozens of accounts are made. Never for real accounts.
  bool testingPasswordCost = false;
};

class CloudService {
 public:
  static std::expected<std::unique_ptr<CloudService>, std::string> open(const ServiceOptions& options);
  ~CloudService();

  // Adds every /v1/ route to the server.
  void install(httplib::Server& server);

 private:
  CloudService() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The service listening on a loopback port in a background thread; for tests
// and for embedding. Stops in its destructor.
class RunningService {
 public:
  static std::expected<std::unique_ptr<RunningService>, std::string> start(const ServiceOptions& options,
                                                                          const std::string& host = "127.0.0.1",
                                                                          int port = 0);
  ~RunningService();
  int port() const { return port_; }
  std::string url() const;

 private:
  RunningService() = default;
  std::unique_ptr<CloudService> service_;
  httplib::Server server_;
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vantory::cloudserver
