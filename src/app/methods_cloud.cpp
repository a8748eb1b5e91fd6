// The cloud bound methods: the account state, the three ways of signing in,
// signing out, and the session calls that run with the stored token.

#include <unistd.h>

#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include "app/args.h"
#include "app/method_table.h"
#include "cloud/client.h"
#include "cloud/google_oauth.h"
#include "cloud/token_store.h"

namespace vantory::app {

namespace {

using cloud::Client;
using cloud::Context;
using namespace std::chrono_literals;

constexpr auto kCloudTimeout = 30s;
constexpr auto kGoogleTimeout = 20s;
constexpr auto kSignInDeadline = 300s;
constexpr auto kLogoutDeadline = 5s;

// Parent of every cloud call's context. Nothing cancels it: quitting ends the process.
const Context::Ptr& appContext() {
  static const Context::Ptr ctx = Context::background();
  return ctx;
}

// "<host name> (<operating system>)", sent at sign-in so the service can name the session.
std::string deviceName() {
  char host[HOST_NAME_MAX + 1] = {0};
  std::string name;
  if (gethostname(host, sizeof host - 1) == 0) name = host;
  if (name.empty()) name = "Unknown device";
  return name + " (linux)";
}

struct AccountState {
  bool configured = false;
  bool googleConfigured = false;
  bool signedIn = false;
  std::string apiUrl;
  cloud::Account account;

  Json toJson() const {
    Json j = account;
    j["configured"] = configured;
    j["googleConfigured"] = googleConfigured;
    j["signedIn"] = signedIn;
    j["apiUrl"] = apiUrl;
    return j;
  }
};

AccountState stateFromConfig(const App& app) {
  AccountState s;
  s.configured = !app.cloud.APIURL.empty();
  s.googleConfigured = s.configured && !app.cloud.GoogleClientID.empty();
  s.apiUrl = app.cloud.APIURL;
  return s;
}

std::expected<std::string, std::string> loadToken(App& app) {
  if (!app.tokens) return std::unexpected("read session from Keychain: no keychain is available");
  auto token = app.tokens->load();
  if (!token) return std::unexpected("read session from Keychain: " + token.error());
  return *token;
}

// The session client; fails with the session-expired error when no token is stored.
std::expected<Client, std::string> apiClient(App& app) {
  auto token = loadToken(app);
  if (!token) return std::unexpected(token.error());
  if (token->empty()) return std::unexpected(cloud::kErrSessionExpired);
  return Client(app.cloud.APIURL, std::move(*token), kCloudTimeout);
}

template <typename Fn>
MethodResult withClient(App& app, Fn&& fn) {
  auto client = apiClient(app);
  if (!client) return std::unexpected(client.error());
  return fn(*client);
}

// A client result as the UI receives it: the record, or null for calls without one.
template <typename T>
MethodResult toMethodResult(const cloud::Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(*r);
  }
}

MethodResult completeSignIn(App& app, AccountState state, const cloud::SignInResult& result) {
  if (!app.tokens) return std::unexpected("save session to Keychain: no keychain is available");
  if (auto saved = app.tokens->save(result.token); !saved)
    return std::unexpected("save session to Keychain: " + saved.error());
  // After a browser sign-in this brings the user back to the program.
  if (app.window) app.window->present();
  state.signedIn = true;
  state.account = result.account;
  return state.toJson();
}

MethodResult getAccount(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  AccountState state = stateFromConfig(app);
  auto client = apiClient(app);
  if (!client) {
    if (client.error() == cloud::kErrSessionExpired) return state.toJson();
    return std::unexpected(client.error());
  }
  auto account = client->me(appContext());
  if (!account) {
    if (account.error() == cloud::kErrSessionExpired) {
      (void)app.tokens->remove();  // the service ended the session; forget it here too
      return state.toJson();
    }
    return std::unexpected(account.error());
  }
  state.signedIn = true;
  state.account = std::move(*account);
  return state.toJson();
}

MethodResult signInWithPassword(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 2); !ok) return std::unexpected(ok.error());
  auto email = stringArg(args, 0);
  if (!email) return std::unexpected(email.error());
  auto password = stringArg(args, 1);
  if (!password) return std::unexpected(password.error());
  AccountState state = stateFromConfig(app);
  if (!state.configured) return std::unexpected("sign-in is not configured for this build");
  Client client(app.cloud.APIURL, "", kCloudTimeout);
  auto result = client.logInWithPassword(appContext(), *email, *password, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), *result);
}

MethodResult registerWithPassword(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 3); !ok) return std::unexpected(ok.error());
  auto email = stringArg(args, 0);
  if (!email) return std::unexpected(email.error());
  auto password = stringArg(args, 1);
  if (!password) return std::unexpected(password.error());
  auto name = stringArg(args, 2);
  if (!name) return std::unexpected(name.error());
  AccountState state = stateFromConfig(app);
  if (!state.configured) return std::unexpected("sign-in is not configured for this build");
  Client client(app.cloud.APIURL, "", kCloudTimeout);
  auto result = client.registerWithPassword(appContext(), *email, *password, *name, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), *result);
}

MethodResult signInWithGoogle(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  AccountState state = stateFromConfig(app);
  if (!state.googleConfigured) return std::unexpected("Google sign-in is not configured for this build");

  auto ctx = Context::withTimeout(appContext(), kSignInDeadline);
  {
    std::lock_guard lock(app.mu);
    // A newer sign-in replaces the one still waiting; that one ends as cancelled.
    if (app.cancelSignIn && *app.cancelSignIn) (*app.cancelSignIn)();
    app.cancelSignIn = [ctx] { ctx->cancel(); };
  }
  // The spent cancel function stays in cancelSignIn, so a late CancelSignIn does nothing.
  struct CancelOnExit {
    Context::Ptr ctx;
    ~CancelOnExit() { ctx->cancel(); }
  } cancelOnExit{ctx};

  auto endpoints = cloud::googleEndpoints();
  cloud::GoogleOAuth oauth{app.cloud.GoogleClientID, app.cloud.GoogleClientSecret, endpoints.authUrl,
                           endpoints.tokenUrl, kGoogleTimeout};
  auto open = [&app](const std::string& url) -> std::expected<void, std::string> {
    if (!app.window) return std::unexpected("opening the browser needs the application window");
    return app.window->openURL(url);
  };
  auto idToken = oauth.signIn(ctx, open);
  if (!idToken) return std::unexpected(idToken.error());

  Client client(app.cloud.APIURL, "", kCloudTimeout);
  auto result = client.signIn(ctx, *idToken, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), *result);
}

MethodResult cancelSignIn(App& app, const Json&) {
  std::lock_guard lock(app.mu);
  if (app.cancelSignIn) {
    if (*app.cancelSignIn) (*app.cancelSignIn)();
    app.cancelSignIn.reset();
  }
  return Json(nullptr);
}

MethodResult signOut(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  // Ending the session on the service is best effort: an unreachable service or
  // an expired token must not keep the user signed in here.
  if (auto client = apiClient(app)) (void)client->logout(Context::withTimeout(appContext(), kLogoutDeadline));
  if (!app.tokens) return Json(nullptr);
  if (auto deleted = app.tokens->remove(); !deleted) return std::unexpected(deleted.error());
  return Json(nullptr);
}

MethodResult pushWorkspace(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 3); !ok) return std::unexpected(ok.error());
  auto id = int64Arg(args, 0);
  if (!id) return std::unexpected(id.error());
  auto base = int64Arg(args, 1);
  if (!base) return std::unexpected(base.error());
  auto data = stringArg(args, 2);
  if (!data) return std::unexpected(data.error());
  // Checked before the keychain is read: a broken document never leaves the machine.
  if (!Json::accept(*data)) return std::unexpected("workspace data is not valid JSON");
  return withClient(app, [&](const Client& c) {
    return toMethodResult(c.saveWorkspaceData(appContext(), *id, *base, *data));
  });
}

// The session calls whose arguments are ids and strings, decoded by position.
enum class Arg { Int, Str };

struct SessionCall {
  const char* name;
  std::vector<Arg> args;
  std::function<MethodResult(const Client&, const std::vector<std::int64_t>&, const std::vector<std::string>&)> run;
};

Handler sessionHandler(SessionCall call) {
  return [call = std::move(call)](App& app, const Json& args) -> MethodResult {
    if (auto ok = expectArgs(args, call.args.size()); !ok) return std::unexpected(ok.error());
    std::vector<std::int64_t> ints;
    std::vector<std::string> strs;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      if (call.args[i] == Arg::Int) {
        auto v = int64Arg(args, i);
        if (!v) return std::unexpected(v.error());
        ints.push_back(*v);
      } else {
        auto v = stringArg(args, i);
        if (!v) return std::unexpected(v.error());
        strs.push_back(std::move(*v));
      }
    }
    return withClient(app, [&](const Client& c) { return call.run(c, ints, strs); });
  };
}

}  // namespace

void registerCloudMethods(MethodTable& table) {
  table.add("GetAccount", getAccount);
  table.add("SignInWithPassword", signInWithPassword);
  table.add("RegisterWithPassword", registerWithPassword);
  table.add("SignInWithGoogle", signInWithGoogle);
  table.add("CancelSignIn", cancelSignIn);
  table.add("SignOut", signOut);
  table.add("PushWorkspace", pushWorkspace);

  using I = std::vector<std::int64_t>;
  using S = std::vector<std::string>;
  const auto& ctx = appContext();
  SessionCall calls[] = {
      {"PullWorkspace", {Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.workspaceData(ctx, i[0])); }},
      {"CreateWorkspace", {Arg::Str},
       [&ctx](const Client& c, const I&, const S& s) { return toMethodResult(c.createWorkspace(ctx, s[0])); }},
      {"RenameWorkspace", {Arg::Int, Arg::Str},
       [&ctx](const Client& c, const I& i, const S& s) { return toMethodResult(c.renameWorkspace(ctx, i[0], s[0])); }},
      {"DeleteWorkspace", {Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.deleteWorkspace(ctx, i[0])); }},
      {"WorkspaceMembers", {Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.members(ctx, i[0])); }},
      {"SetMemberRole", {Arg::Int, Arg::Int, Arg::Str},
       [&ctx](const Client& c, const I& i, const S& s) {
         return toMethodResult(c.setMemberRole(ctx, i[0], i[1], s[0]));
       }},
      {"RemoveMember", {Arg::Int, Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.removeMember(ctx, i[0], i[1])); }},
      {"InviteMember", {Arg::Int, Arg::Str, Arg::Str},
       [&ctx](const Client& c, const I& i, const S& s) { return toMethodResult(c.invite(ctx, i[0], s[0], s[1])); }},
      {"CancelInvitation", {Arg::Int, Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.cancelInvitation(ctx, i[0], i[1])); }},
      {"AcceptInvitation", {Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.acceptInvitation(ctx, i[0])); }},
      {"DeclineInvitation", {Arg::Int},
       [&ctx](const Client& c, const I& i, const S&) { return toMethodResult(c.declineInvitation(ctx, i[0])); }},
  };
  for (auto& call : calls) table.add(call.name, sessionHandler(std::move(call)));
}

}  // namespace vantory::app
