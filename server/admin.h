#pragma once
// The operator's commands: backup, restore and the admin subcommands. They
// work on the database directly, beside a running service or without one.

#include <iosfwd>
#include <string>
#include <vector>

#include "server/result.h"
#include "server/service.h"

namespace vantory::cloudserver::admin {

// Opens the configured database and names it with its schema version.
[[nodiscard]] Result<std::string> checkDatabase(const ServiceOptions& options);

// command: {"backup", PATH}, {"restore", PATH}, {"admin", "users"}, {"admin", "workspaces"},
// {"admin", "verify", EMAIL}, {"admin", "reset-password", EMAIL} (the password read from `in`).
[[nodiscard]] Result<void> run(const ServiceOptions& options, const std::vector<std::string>& command, std::istream& in,
                               std::ostream& out);

}  // namespace vantory::cloudserver::admin
