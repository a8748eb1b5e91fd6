#pragma once
// Starts the service for a test on one of its set-ups:
//   "sqlite"      in process, on a SQLite file;
//   "postgresql"  in process, on a fresh database of the test cluster that
//                 testing/with-postgres.sh started (VANTORY_TEST_POSTGRES_URL);
//   "cluster"     two service processes on such a database behind nginx
//                 round-robin (testing/cluster.sh).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/service.h"

namespace vantory::cloudserver::testing {

// Whether the set-up can run here; otherwise why not.
[[nodiscard]] std::string unavailable(const std::string& engine);

class Backend {
 public:
  // `options` are the service's (databasePath is ignored except for SQLite);
  // `dir` holds the test's files. A PostgreSQL database is made once per
  // Backend and reused by restart().
  Backend(std::string engine, ServiceOptions options, std::filesystem::path dir);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Starts (again); empty on success, else the failure.
  [[nodiscard]] std::string start();
  void stop();

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::string& databaseUrl() const { return databaseUrl_; }
  [[nodiscard]] const std::string& engine() const { return engine_; }

  // The first column of the first row of a query on the service's database.
  [[nodiscard]] std::string scalar(const std::string& sql);

  // Runs a statement on the service's database; empty on success, else the failure.
  [[nodiscard]] std::string execute(const std::string& sql);

  // The newest verification code mailed to `email`, or "".
  [[nodiscard]] std::string latestCode(const std::string& email) const;

 private:
  std::string engine_;
  ServiceOptions options_;
  std::filesystem::path dir_;
  std::string databaseUrl_;
  std::string adminUrl_;
  std::string databaseName_;
  std::unique_ptr<RunningService> running_;
  bool clusterUp_ = false;
  std::string url_;
  int port_ = 0;
};

}  // namespace vantory::cloudserver::testing
