#pragma once
// Records exchanged with the Vantory cloud service and handed on to the UI.
// Decoding follows the service's contract: unknown keys are ignored, a missing
// or null key leaves the zero value, a key of the wrong type is an error.
// Encoding writes every key; a missing list or record is written as null.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vantory::cloud {

using Json = nlohmann::json;

// RFC 3339 text; the zero time when the service sent none.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::string avatarUrl;
  bool emailVerified = false;
  bool operator==(const User&) const = default;
};

struct Workspace {
  std::int64_t id = 0;
  std::string name;
  bool personal = false;
  std::string role;
  std::int64_t version = 0;
  std::string updatedAt = kZeroTime;
  bool operator==(const Workspace&) const = default;
};

struct Invitation {
  std::int64_t id = 0;
  std::int64_t workspaceId = 0;
  std::string workspaceName;
  std::string email;
  std::string role;
  std::string invitedBy;
  std::string createdAt = kZeroTime;
  bool operator==(const Invitation&) const = default;
};

struct Member {
  std::int64_t userId = 0;
  std::string email;
  std::string name;
  std::string avatarUrl;
  std::string role;
  bool operator==(const Member&) const = default;
};

struct Members {
  std::optional<std::vector<Member>> members;
  std::optional<std::vector<Invitation>> invitations;
};

struct Account {
  std::optional<User> user;
  std::optional<std::vector<Workspace>> workspaces;
  std::optional<std::vector<Invitation>> invitations;
};

struct SignInResult {
  std::string token;
  Account account;  // its keys sit beside "token" in the same object
};

struct WorkspaceData {
  std::int64_t version = 0;
  Json data;  // the document itself, carried verbatim
  std::string updatedAt = kZeroTime;
};

struct PushResult {
  std::int64_t version = 0;
  std::string updatedAt = kZeroTime;
  bool conflict = false;
  std::optional<WorkspaceData> remote;
};

// One kept version of a workspace document, as the version history lists it.
struct Version {
  std::int64_t version = 0;
  std::string createdAt = kZeroTime;
  std::int64_t authorId = 0;
  std::string authorEmail;
  std::string authorName;
  bool operator==(const Version&) const = default;
};

struct Versions {
  std::vector<Version> versions;  // newest first
};

// Decoders: the record, or a message naming the bad key. Members absent from
// j leave v's values as they are.
[[nodiscard]] Result<void> fromJson(const Json& j, User& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Workspace& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Invitation& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Member& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Members& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Account& v);
[[nodiscard]] Result<void> fromJson(const Json& j, SignInResult& v);
[[nodiscard]] Result<void> fromJson(const Json& j, WorkspaceData& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Version& v);
[[nodiscard]] Result<void> fromJson(const Json& j, Versions& v);

// Encoders, under the names nlohmann's conversions look for.
void to_json(Json& j, const User& v);
void to_json(Json& j, const Workspace& v);
void to_json(Json& j, const Invitation& v);
void to_json(Json& j, const Member& v);
void to_json(Json& j, const Members& v);
void to_json(Json& j, const Account& v);
void to_json(Json& j, const SignInResult& v);
void to_json(Json& j, const WorkspaceData& v);
void to_json(Json& j, const PushResult& v);
void to_json(Json& j, const Version& v);
void to_json(Json& j, const Versions& v);

// True for RFC 3339 date-time text such as 2024-05-01T12:00:00.5+02:00.
[[nodiscard]] bool isRfc3339(const std::string& text);

}  // namespace vantory::cloud
