#pragma once
// The REST client of the Vantory cloud service: JSON over HTTP(S) under /v1/.
// A Client is immutable once built and may be shared between threads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/context.h"
#include "cloud/records.h"

namespace vantory::cloud {

// Shared error texts that callers recognise by their words.
inline constexpr const char* kErrSessionExpired = "session expired; sign in again";
inline constexpr const char* kErrSignInCancelled = "sign-in was cancelled";

template <typename T>
using Result = std::expected<T, std::string>;

// What one call of the service answered: the status (0 when nothing arrived) and
// the error, if any.
struct CallResult {
  int status = 0;
  std::optional<std::string> error;
};

class Client {
 public:
  // Trailing slashes of baseURL are removed; an empty token sends no Authorization.
  Client(std::string_view baseURL, std::string token,
         std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::string& BaseURL() const { return baseURL_; }
  const std::string& Token() const { return token_; }

  Result<SignInResult> SignIn(const Context::Ptr& ctx, const std::string& idToken, const std::string& device) const;
  Result<SignInResult> RegisterWithPassword(const Context::Ptr& ctx, const std::string& email,
                                            const std::string& password, const std::string& name,
                                            const std::string& device) const;
  Result<SignInResult> LogInWithPassword(const Context::Ptr& ctx, const std::string& email,
                                         const std::string& password, const std::string& device) const;
  Result<Account> Me(const Context::Ptr& ctx) const;
  Result<void> Logout(const Context::Ptr& ctx) const;
  Result<Workspace> CreateWorkspace(const Context::Ptr& ctx, const std::string& name) const;
  Result<void> RenameWorkspace(const Context::Ptr& ctx, std::int64_t workspaceID, const std::string& name) const;
  Result<void> DeleteWorkspace(const Context::Ptr& ctx, std::int64_t workspaceID) const;
  Result<cloud::Members> Members(const Context::Ptr& ctx, std::int64_t workspaceID) const;
  Result<void> SetMemberRole(const Context::Ptr& ctx, std::int64_t workspaceID, std::int64_t userID,
                             const std::string& role) const;
  Result<void> RemoveMember(const Context::Ptr& ctx, std::int64_t workspaceID, std::int64_t userID) const;
  Result<Invitation> Invite(const Context::Ptr& ctx, std::int64_t workspaceID, const std::string& email,
                            const std::string& role) const;
  Result<void> CancelInvitation(const Context::Ptr& ctx, std::int64_t workspaceID, std::int64_t invitationID) const;
  Result<Workspace> AcceptInvitation(const Context::Ptr& ctx, std::int64_t invitationID) const;
  Result<void> DeclineInvitation(const Context::Ptr& ctx, std::int64_t invitationID) const;
  Result<cloud::WorkspaceData> WorkspaceData(const Context::Ptr& ctx, std::int64_t workspaceID) const;
  // data is already-encoded JSON text and travels as a JSON value. A 409 is no
  // error: the result then carries the service's current document.
  Result<PushResult> SaveWorkspaceData(const Context::Ptr& ctx, std::int64_t workspaceID, std::int64_t baseVersion,
                                       const std::string& data) const;

  // The one routine every call goes through. decode, when given, reads the body
  // of a successful answer (except 204); it throws on JSON it cannot use.
  CallResult doRequest(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                       const std::optional<Json>& body, const std::function<void(const Json&)>& decode,
                       std::initializer_list<int> acceptedStatuses = {}) const;

 private:
  // doRequest after the body is encoded.
  // signIn: a sign-in or registration call, whose 401 is the service's refusal, not an expired session.
  CallResult send(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                  std::optional<std::string> encodedBody, const std::function<void(const Json&)>& decode,
                  std::initializer_list<int> acceptedStatuses, bool signIn = false) const;
  [[nodiscard]] Result<SignInResult> signInCall(const Context::Ptr& ctx, const std::string& path,
                                                const Json& body) const;
  template <typename T>
  Result<T> call(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                 const std::optional<Json>& body) const;
  Result<void> callNoResult(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                            const std::optional<Json>& body) const;

  std::string baseURL_;
  std::string token_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vantory::cloud
