#pragma once
// The REST client of the Vantory cloud service: JSON over HTTP(S) under /v1/.
// A Client is immutable once built and may be shared between threads.

#include <chrono>
#include <cstdint>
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

using vantory::Result;

// What one call of the service answered: the status (0 when nothing arrived) and
// the error, if any.
struct CallResult {
  int status = 0;
  std::optional<std::string> error;
};

// How one call is sent, besides its method, path and body.
struct SendOptions {
  // A sign-in or registration call, whose 401 is the service's refusal, not an expired session.
  bool signIn = false;
  // Sent as If-None-Match when not empty.
  std::string ifNoneMatch;
};

class Client {
 public:
  // Trailing slashes of baseUrl are removed; an empty token sends no Authorization.
  Client(std::string_view baseUrl, std::string token, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  [[nodiscard]] const std::string& baseUrl() const { return baseUrl_; }
  [[nodiscard]] const std::string& token() const { return token_; }

  // Signs in with Google's identity token.
  [[nodiscard]] Result<SignInResult> signIn(const Context::Ptr& ctx, const std::string& idToken,
                                            const std::string& device) const;
  [[nodiscard]] Result<SignInResult> registerWithPassword(const Context::Ptr& ctx, const std::string& email,
                                                          const std::string& password, const std::string& name,
                                                          const std::string& device) const;
  [[nodiscard]] Result<SignInResult> logInWithPassword(const Context::Ptr& ctx, const std::string& email,
                                                       const std::string& password, const std::string& device) const;
  [[nodiscard]] Result<Account> me(const Context::Ptr& ctx) const;
  [[nodiscard]] Result<void> logout(const Context::Ptr& ctx) const;
  [[nodiscard]] Result<Workspace> createWorkspace(const Context::Ptr& ctx, const std::string& name) const;
  [[nodiscard]] Result<void> renameWorkspace(const Context::Ptr& ctx, std::int64_t workspaceId,
                                             const std::string& name) const;
  [[nodiscard]] Result<void> deleteWorkspace(const Context::Ptr& ctx, std::int64_t workspaceId) const;
  [[nodiscard]] Result<Members> members(const Context::Ptr& ctx, std::int64_t workspaceId) const;
  [[nodiscard]] Result<void> setMemberRole(const Context::Ptr& ctx, std::int64_t workspaceId, std::int64_t userId,
                                           const std::string& role) const;
  [[nodiscard]] Result<void> removeMember(const Context::Ptr& ctx, std::int64_t workspaceId, std::int64_t userId) const;
  [[nodiscard]] Result<Invitation> invite(const Context::Ptr& ctx, std::int64_t workspaceId, const std::string& email,
                                          const std::string& role) const;
  [[nodiscard]] Result<void> cancelInvitation(const Context::Ptr& ctx, std::int64_t workspaceId,
                                              std::int64_t invitationId) const;
  [[nodiscard]] Result<Workspace> acceptInvitation(const Context::Ptr& ctx, std::int64_t invitationId) const;
  [[nodiscard]] Result<void> declineInvitation(const Context::Ptr& ctx, std::int64_t invitationId) const;
  [[nodiscard]] Result<WorkspaceData> workspaceData(const Context::Ptr& ctx, std::int64_t workspaceId) const;
  // The document unless the service still holds knownVersion (304): then nullopt, and no body travels.
  [[nodiscard]] Result<std::optional<WorkspaceData>> workspaceDataIfChanged(const Context::Ptr& ctx,
                                                                            std::int64_t workspaceId,
                                                                            std::int64_t knownVersion) const;
  // E-mail verification: the mailed code, and asking for a new one.
  [[nodiscard]] Result<Account> verifyEmail(const Context::Ptr& ctx, const std::string& code) const;
  [[nodiscard]] Result<void> resendVerification(const Context::Ptr& ctx) const;
  // Version history: the kept versions, newest first, and restoring one as a new version.
  [[nodiscard]] Result<Versions> versions(const Context::Ptr& ctx, std::int64_t workspaceId) const;
  [[nodiscard]] Result<WorkspaceData> restoreVersion(const Context::Ptr& ctx, std::int64_t workspaceId,
                                                     std::int64_t version) const;
  // data is already-encoded JSON text and travels as a JSON value. A 409 is no
  // error: the result then carries the service's current document.
  [[nodiscard]] Result<PushResult> saveWorkspaceData(const Context::Ptr& ctx, std::int64_t workspaceId,
                                                     std::int64_t baseVersion, const std::string& data) const;

 private:
  // What reads the body of a successful answer (except 204).
  using Decoder = std::function<Result<void>(const Json&)>;

  // The one routine every call goes through. decode, when given, reads the body
  // of a successful answer (except 204).
  [[nodiscard]] CallResult doRequest(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                                     const std::optional<Json>& body, const Decoder& decode,
                                     std::initializer_list<int> acceptedStatuses = {}) const;
  // doRequest after the body is encoded.
  [[nodiscard]] CallResult send(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                                std::optional<std::string> encodedBody, const Decoder& decode,
                                std::initializer_list<int> acceptedStatuses,
                                const SendOptions& options = SendOptions()) const;
  [[nodiscard]] Result<SignInResult> signInCall(const Context::Ptr& ctx, const std::string& path,
                                                const Json& body) const;
  template <typename T>
  [[nodiscard]] Result<T> call(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                               const std::optional<Json>& body) const;
  [[nodiscard]] Result<void> callNoResult(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                                          const std::optional<Json>& body) const;

  std::string baseUrl_;
  std::string token_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vantory::cloud
