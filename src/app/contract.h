#pragma once
// The bound methods of App, declared once: name, argument types, result type,
// and the lane of the worker pool a call runs on.
//
// The method table binds every implementation against its declaration here (a
// handler whose signature differs does not compile), decodes the arguments and
// checks their number from the argument types, and encodes the result from the
// result type. `vantory-call --describe` prints this declaration as JSON
// (describeContract); the UI's typed backend object is held to that JSON by a
// test in frontend/src/bridge, so the two sides cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/account_state.h"
#include "app/crash_reports.h"
#include "app/file_info.h"
#include "auth/oauth2.h"
#include "cloud/event_stream.h"
#include "cloud/records.h"
#include "httpclient/httpclient.h"
#include "importfile/importfile.h"

namespace vantory::app {

// The result of a method that answers with nothing (null in JSON).
struct Nothing {};

// How long a call may hold its worker, which decides where it runs: calls that
// wait minutes for the user never hold up those that take milliseconds, and a
// cancellation never waits behind the call it cancels.
enum class Lane {
  kControl,      // answers at once: cancellations
  kLocal,        // local files: workspace texts, imports of a known path
  kNetwork,      // HTTP sends and cloud calls, each bounded by its time limit
  kInteractive,  // waits on the user: the file dialog, the browser sign-in (up to 300 s)
};

template <typename R, typename... A>
struct Method {
  using Result = R;
  using Args = std::tuple<A...>;
  std::string_view name;
  Lane lane;
};

using Id = std::int64_t;
using httpclient::Request;
using httpclient::Response;

// Each method keeps the name the page calls it by.
// NOLINTBEGIN(readability-identifier-naming)
namespace methods {
inline constexpr Method<Response, Request> SendHttpRequest{"SendHttpRequest", Lane::kNetwork};
inline constexpr Method<Nothing, std::string> CancelHttpRequest{"CancelHttpRequest", Lane::kControl};
inline constexpr Method<std::string> LoadWorkspace{"LoadWorkspace", Lane::kLocal};
inline constexpr Method<Nothing, std::string> SaveWorkspace{"SaveWorkspace", Lane::kLocal};
inline constexpr Method<std::string, std::string> LoadWorkspaceFile{"LoadWorkspaceFile", Lane::kLocal};
inline constexpr Method<Nothing, std::string, std::string> SaveWorkspaceFile{"SaveWorkspaceFile", Lane::kLocal};
inline constexpr Method<Nothing, std::string> DeleteWorkspaceFile{"DeleteWorkspaceFile", Lane::kLocal};
inline constexpr Method<std::optional<importfile::ImportedFile>> ImportFile{"ImportFile", Lane::kInteractive};
// The select-folder dialog, for a Bruno collection: the folder read, or null when cancelled.
inline constexpr Method<std::optional<importfile::ImportedFile>> ImportFolder{"ImportFolder", Lane::kInteractive};
inline constexpr Method<importfile::ImportedFile, std::string> ImportFileAt{"ImportFileAt", Lane::kLocal};
// The next file the user dropped on the window or named on the command line, or null.
inline constexpr Method<std::optional<importfile::ImportedFile>> ImportOpenedFile{"ImportOpenedFile", Lane::kLocal};
inline constexpr Method<AccountState> GetAccount{"GetAccount", Lane::kNetwork};
inline constexpr Method<AccountState> SignInWithGoogle{"SignInWithGoogle", Lane::kInteractive};
inline constexpr Method<AccountState, std::string, std::string> SignInWithPassword{"SignInWithPassword",
                                                                                   Lane::kNetwork};
inline constexpr Method<AccountState, std::string, std::string, std::string> RegisterWithPassword{
    "RegisterWithPassword", Lane::kNetwork};
inline constexpr Method<Nothing> CancelSignIn{"CancelSignIn", Lane::kControl};
inline constexpr Method<Nothing> SignOut{"SignOut", Lane::kNetwork};
inline constexpr Method<cloud::WorkspaceData, Id> PullWorkspace{"PullWorkspace", Lane::kNetwork};
inline constexpr Method<cloud::PushResult, Id, Id, std::string> PushWorkspace{"PushWorkspace", Lane::kNetwork};
inline constexpr Method<cloud::Workspace, std::string> CreateWorkspace{"CreateWorkspace", Lane::kNetwork};
inline constexpr Method<Nothing, Id, std::string> RenameWorkspace{"RenameWorkspace", Lane::kNetwork};
inline constexpr Method<Nothing, Id> DeleteWorkspace{"DeleteWorkspace", Lane::kNetwork};
inline constexpr Method<cloud::Members, Id> WorkspaceMembers{"WorkspaceMembers", Lane::kNetwork};
inline constexpr Method<Nothing, Id, Id, std::string> SetMemberRole{"SetMemberRole", Lane::kNetwork};
inline constexpr Method<Nothing, Id, Id> RemoveMember{"RemoveMember", Lane::kNetwork};
inline constexpr Method<cloud::Invitation, Id, std::string, std::string> InviteMember{"InviteMember", Lane::kNetwork};
inline constexpr Method<Nothing, Id, Id> CancelInvitation{"CancelInvitation", Lane::kNetwork};
inline constexpr Method<cloud::Workspace, Id> AcceptInvitation{"AcceptInvitation", Lane::kNetwork};
inline constexpr Method<Nothing, Id> DeclineInvitation{"DeclineInvitation", Lane::kNetwork};
inline constexpr Method<std::optional<cloud::WorkspaceData>, Id, Id> PullWorkspaceIfChanged{"PullWorkspaceIfChanged",
                                                                                            Lane::kNetwork};
inline constexpr Method<AccountState, std::string> VerifyEmail{"VerifyEmail", Lane::kNetwork};
inline constexpr Method<Nothing> ResendVerification{"ResendVerification", Lane::kNetwork};
inline constexpr Method<cloud::Versions, Id> WorkspaceVersions{"WorkspaceVersions", Lane::kNetwork};
inline constexpr Method<cloud::WorkspaceData, Id, Id> RestoreWorkspaceVersion{"RestoreWorkspaceVersion",
                                                                              Lane::kNetwork};
// Waits up to 25 s for live updates numbered above the argument; holds its worker that long.
inline constexpr Method<cloud::LiveEvents, Id> WaitCloudEvents{"WaitCloudEvents", Lane::kInteractive};
inline constexpr Method<CrashReports> GetCrashReports{"GetCrashReports", Lane::kLocal};
inline constexpr Method<Nothing> OpenCrashReportFolder{"OpenCrashReportFolder", Lane::kLocal};
inline constexpr Method<Nothing> OpenLogFolder{"OpenLogFolder", Lane::kLocal};
// The open-file dialog, for a file to send: title → the chosen file, or null.
inline constexpr Method<std::optional<FileInfo>, std::string> ChooseFile{"ChooseFile", Lane::kInteractive};
// The save-file dialog, then the body's bytes written there: suggested name,
// body, "text" or "base64", the dialog's title (one line; blank for "Save
// response") → the path written, or null when cancelled. Exports use it too.
inline constexpr Method<std::optional<std::string>, std::string, std::string, std::string, std::string>
    SaveResponseToFile{"SaveResponseToFile", Lane::kInteractive};
// OAuth 2.0 tokens of the user's requests, kept in the keyring; the UI sees
// their details only. CancelHttpRequest(config.id) ends a grant under way.
inline constexpr Method<auth::TokenDetails, auth::OAuth2Config> GetNewOAuth2Token{"GetNewOAuth2Token",
                                                                                  Lane::kInteractive};
inline constexpr Method<auth::TokenDetails, auth::OAuth2Config> RefreshOAuth2Token{"RefreshOAuth2Token",
                                                                                   Lane::kNetwork};
inline constexpr Method<auth::TokenDetails, auth::OAuth2Config> GetOAuth2TokenDetails{"GetOAuth2TokenDetails",
                                                                                      Lane::kLocal};
inline constexpr Method<Nothing, auth::OAuth2Config> DeleteOAuth2Token{"DeleteOAuth2Token", Lane::kLocal};
}  // namespace methods
// NOLINTEND(readability-identifier-naming)

// Every bound method, in the order the UI's descriptor lists them.
inline constexpr auto kMethods = std::tuple{
    methods::SendHttpRequest,
    methods::CancelHttpRequest,
    methods::LoadWorkspace,
    methods::SaveWorkspace,
    methods::LoadWorkspaceFile,
    methods::SaveWorkspaceFile,
    methods::DeleteWorkspaceFile,
    methods::ImportFile,
    methods::ImportFolder,
    methods::ImportFileAt,
    methods::ImportOpenedFile,
    methods::GetAccount,
    methods::SignInWithGoogle,
    methods::SignInWithPassword,
    methods::RegisterWithPassword,
    methods::CancelSignIn,
    methods::SignOut,
    methods::PullWorkspace,
    methods::PushWorkspace,
    methods::CreateWorkspace,
    methods::RenameWorkspace,
    methods::DeleteWorkspace,
    methods::WorkspaceMembers,
    methods::SetMemberRole,
    methods::RemoveMember,
    methods::InviteMember,
    methods::CancelInvitation,
    methods::AcceptInvitation,
    methods::DeclineInvitation,
    methods::PullWorkspaceIfChanged,
    methods::VerifyEmail,
    methods::ResendVerification,
    methods::WorkspaceVersions,
    methods::RestoreWorkspaceVersion,
    methods::WaitCloudEvents,
    methods::GetCrashReports,
    methods::OpenCrashReportFolder,
    methods::OpenLogFolder,
    methods::ChooseFile,
    methods::SaveResponseToFile,
    methods::GetNewOAuth2Token,
    methods::RefreshOAuth2Token,
    methods::GetOAuth2TokenDetails,
    methods::DeleteOAuth2Token,
};

// Calls fn(method) for every declared method, in order.
template <typename F>
constexpr void forEachMethod(F&& fn) {
  std::apply([&](const auto&... method) { (fn(method), ...); }, kMethods);
}

}  // namespace vantory::app
