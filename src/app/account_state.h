#pragma once
// What the account calls answer: how the cloud is configured, whether a session
// is open, and the account's user, workspaces and invitations when it is.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cloud/records.h"

namespace vantory::app {

struct AccountState {
  bool configured = false;
  bool googleConfigured = false;
  bool signedIn = false;
  std::string apiUrl;
  // The account's keys sit beside the four above; null while signed out.
  std::optional<cloud::User> user;
  std::optional<std::vector<cloud::Workspace>> workspaces;
  std::optional<std::vector<cloud::Invitation>> invitations;
};

void to_json(nlohmann::json& j, const AccountState& state);

}  // namespace vantory::app
