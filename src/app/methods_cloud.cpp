// The cloud bound methods: the account state, the three ways of signing in,
// signing out, and the session calls that run with the stored token.

#include <unistd.h>

#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include "app/account_state.h"
#include "app/method_table.h"
#include "cloud/client.h"
#include "cloud/context.h"
#include "cloud/event_stream.h"
#include "cloud/google_oauth.h"
#include "cloud/token_store.h"

namespace vantory::app {

namespace {

using cloud::Client;
using cloud::Context;
using namespace std::chrono_literals;

// Given to each Client built here, whether or not it carries a token.
constexpr auto kCloudTimeout = 30s;
constexpr auto kGoogleTimeout = 20s;
// Covers the whole Google sign-in, from waiting for the browser to trading the identity token for
// a session, not each step separately.
constexpr auto kSignInDeadline = 300s;
// Kept short because signOut makes this request before it removes the stored token, and the user
// waits for both.
constexpr auto kLogoutDeadline = 5s;
// A wait for live updates answers at least this often, so the page sees a closed stream.
constexpr auto kEventWait = 25s;

// "<host name> (<operating system>)", sent at sign-in so the service can name the session.
std::string deviceName() {
  // The array is zero-filled and its last byte is withheld from gethostname, so the name stays
  // terminated even if a long one is cut.
  char host[HOST_NAME_MAX + 1] = {0};
  std::string name;
  if (gethostname(host, sizeof host - 1) == 0) name = host;
  if (name.empty()) name = "Unknown device";
  return name + " (linux)";
}

// Fills in only what the configuration tells. Google needs the service address as well: a client
// id with an empty apiUrl leaves both flags false.
AccountState stateFromConfig(const App& app) {
  AccountState s;
  s.configured = !app.cloud.apiUrl.empty();
  s.googleConfigured = s.configured && !app.cloud.googleClientId.empty();
  s.apiUrl = app.cloud.apiUrl;
  return s;
}

void setAccount(AccountState& state, cloud::Account account) {
  state.user = std::move(account.user);
  state.workspaces = std::move(account.workspaces);
  state.invitations = std::move(account.invitations);
}

// Parent of this call's context: ends when the application quits.
Context::Ptr rootContext(const App& app) {
  // Created once and shared by the calls made while the application has no context of its own. It
  // has no deadline, so the limits come from the client or a derived context.
  static const Context::Ptr fallback = Context::background();
  return app.cloudContext ? app.cloudContext : fallback;
}

// An empty string is a success and means that nobody is signed in. An error means the keychain is
// absent or could not be read, and callers must keep the two apart.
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
  // Uses the same error as a session ended by the service, so callers can handle "never signed in"
  // and "no longer signed in" with one comparison.
  if (token->empty()) return std::unexpected(cloud::kErrSessionExpired);
  return Client(app.cloud.apiUrl, std::move(*token), kCloudTimeout);
}

// Runs fn(client, context) with the session client; results without a record answer Nothing.
template <typename Fn>
auto withClient(App& app, Fn&& fn) {
  using R = typename std::invoke_result_t<Fn&, const Client&, const Context::Ptr&>::value_type;
  using Out = std::conditional_t<std::is_void_v<R>, Nothing, R>;
  // Each return names Answer<Out> because the return type is deduced and must be identical on
  // every path. fn runs before this returns, so callers may capture their arguments by reference.
  auto client = apiClient(app);
  if (!client) return Answer<Out>(std::unexpected(client.error()));
  auto result = fn(*client, rootContext(app));
  if (!result) return Answer<Out>(std::unexpected(result.error()));
  // A void result has no value to move out, so the other branch must not be compiled for it.
  if constexpr (std::is_void_v<R>) {
    return Answer<Out>(Nothing{});
  } else {
    return Answer<Out>(std::move(*result));
  }
}

// The last step of all three ways of signing in. The token is saved before the state says
// signedIn, so a keychain failure is reported as a failed sign-in rather than a session that is
// gone at the next start.
Answer<AccountState> completeSignIn(App& app, AccountState state, cloud::SignInResult result) {
  if (!app.tokens) return std::unexpected("save session to Keychain: no keychain is available");
  if (auto saved = app.tokens->save(result.token); !saved)
    return std::unexpected("save session to Keychain: " + saved.error());
  // After a browser sign-in this brings the user back to the program.
  if (app.window) app.window->present();
  state.signedIn = true;
  setAccount(state, std::move(result.account));
  return state;
}

Answer<AccountState> getAccount(App& app) {
  AccountState state = stateFromConfig(app);
  auto client = apiClient(app);
  if (!client) {
    // Having no session is an ordinary answer: the page gets the configuration with signedIn
    // unset. A keychain that cannot be read is still an error.
    if (client.error() == cloud::kErrSessionExpired) return state;
    return std::unexpected(client.error());
  }
  auto account = client->me(rootContext(app));
  if (!account) {
    // Only this error drops the stored token; a network failure keeps it for the next try.
    // app.tokens cannot be null here, since apiClient would have failed in loadToken.
    if (account.error() == cloud::kErrSessionExpired) {
      (void)app.tokens->remove();  // the service ended the session; forget it here too
      return state;
    }
    return std::unexpected(account.error());
  }
  state.signedIn = true;
  setAccount(state, std::move(*account));
  return state;
}

Answer<AccountState> signInWithPassword(App& app, const std::string& email, const std::string& password) {
  AccountState state = stateFromConfig(app);
  if (!state.configured) return std::unexpected("sign-in is not configured for this build");
  // The token is empty because no session exists yet; the reply brings the one that completeSignIn
  // stores.
  Client client(app.cloud.apiUrl, "", kCloudTimeout);
  auto result = client.logInWithPassword(rootContext(app), email, password, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), std::move(*result));
}

// Follows the same path as signing in with a password, so a successful registration leaves the
// user signed in.
Answer<AccountState> registerWithPassword(App& app, const std::string& email, const std::string& password,
                                          const std::string& name) {
  AccountState state = stateFromConfig(app);
  if (!state.configured) return std::unexpected("sign-in is not configured for this build");
  Client client(app.cloud.apiUrl, "", kCloudTimeout);
  auto result = client.registerWithPassword(rootContext(app), email, password, name, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), std::move(*result));
}

Answer<AccountState> signInWithGoogle(App& app) {
  AccountState state = stateFromConfig(app);
  if (!state.googleConfigured) return std::unexpected("Google sign-in is not configured for this build");

  // Derived from the application's context, so quitting ends the wait for the browser as well as
  // the deadline and CancelSignIn do.
  auto ctx = Context::withTimeout(rootContext(app), kSignInDeadline);
  {
    // Cancelling the old sign-in and storing the new cancel function happen under one lock, so two
    // sign-ins starting together cannot both miss each other. The lock is released before the long
    // wait.
    std::lock_guard lock(app.mu);
    // A newer sign-in replaces the one still waiting; that one ends as cancelled.
    if (app.cancelSignIn && *app.cancelSignIn) (*app.cancelSignIn)();
    app.cancelSignIn = [ctx] { ctx->cancel(); };
  }
  // The spent cancel function stays in cancelSignIn, so a late CancelSignIn does nothing.
  struct CancelOnExit {
    // Its destructor cancels the context on every way out, the early error returns included.
    Context::Ptr ctx;
    ~CancelOnExit() { ctx->cancel(); }
  } cancelOnExit{ctx};

  auto endpoints = cloud::googleEndpoints();
  cloud::GoogleOAuth oauth{app.cloud.googleClientId, app.cloud.googleClientSecret, endpoints.authUrl,
                           endpoints.tokenUrl, kGoogleTimeout};
  auto open = [&app](const std::string& url) -> std::expected<void, std::string> {
    if (!app.window) return std::unexpected("opening the browser needs the application window");
    return app.window->openURL(url);
  };
  auto idToken = oauth.signIn(ctx, open);
  if (!idToken) return std::unexpected(idToken.error());

  Client client(app.cloud.apiUrl, "", kCloudTimeout);
  // Uses the same context as the browser step, so this request has only what is left of the 300
  // seconds and can still be cancelled.
  auto result = client.signIn(ctx, *idToken, deviceName());
  if (!result) return std::unexpected(result.error());
  return completeSignIn(app, std::move(state), std::move(*result));
}

Answer<Nothing> cancelSignIn(App& app) {
  std::lock_guard lock(app.mu);
  if (app.cancelSignIn) {
    // Two checks are needed: the optional may be empty, and the function inside it may be. The
    // reset that follows turns a second call into a no-op.
    if (*app.cancelSignIn) (*app.cancelSignIn)();
    app.cancelSignIn.reset();
  }
  return Nothing{};
}

// Closes the live updates of the session that ended; the next wait opens them for the new one.
void closeEvents(App& app) {
  std::shared_ptr<cloud::EventStream> stream;
  {
    std::lock_guard lock(app.mu);
    // The pointer is taken out under the lock but stopped after it is released, so other calls are
    // not held up by the stop. A wait in progress holds its own reference, so the stream outlives
    // this one.
    stream = std::move(app.cloudEvents);
  }
  if (stream) stream->stop();
}

Answer<cloud::LiveEvents> waitCloudEvents(App& app, Id after) {
  auto token = loadToken(app);
  if (!token) return std::unexpected(token.error());
  if (token->empty() || app.cloud.apiUrl.empty()) return std::unexpected(cloud::kErrSessionExpired);
  // Trailing slashes are dropped before the address is compared and handed to the stream, so
  // "host/api//" and "host/api" count as the same service and do not force a reconnect.
  std::string baseUrl = app.cloud.apiUrl;
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  std::shared_ptr<cloud::EventStream> stream;
  {
    // Comparing and replacing under one lock keeps simultaneous waits for the same session on one
    // stream instead of opening one each.
    std::lock_guard lock(app.mu);
    // A stream of another session, or one the service refused, gives way to one for this session.
    if (!app.cloudEvents || app.cloudEvents->token() != *token || app.cloudEvents->baseUrl() != baseUrl ||
        !app.cloudEvents->usable()) {
      if (app.cloudEvents) app.cloudEvents->stop();
      app.cloudEvents = std::make_shared<cloud::EventStream>(baseUrl, *token, rootContext(app));
      // The caller's position belongs to the stream just replaced, so the new one is read from its
      // beginning.
      after = 0;
    }
    // A copy of the shared pointer lets the wait below run without the lock, and keeps the stream
    // alive if a sign-out or another session drops it meanwhile.
    stream = app.cloudEvents;
  }
  auto events = stream->wait(after, kEventWait);
  // Events received before the service refused the stream are still delivered. The session-expired
  // error comes only when there are none to hand over.
  if (!stream->usable() && events.events.empty()) return std::unexpected(cloud::kErrSessionExpired);
  return events;
}

Answer<Nothing> signOut(App& app) {
  // Done first, so the waiting page stops receiving updates of this session before its token is
  // dropped.
  closeEvents(app);
  // Ending the session on the service is best effort: an unreachable service or
  // an expired token must not keep the user signed in here.
  if (auto client = apiClient(app)) (void)client->logout(Context::withTimeout(rootContext(app), kLogoutDeadline));
  // Without a token store nothing is kept on this device, so there is nothing left to remove and
  // the sign-out succeeds.
  if (!app.tokens) return Nothing{};
  if (auto deleted = app.tokens->remove(); !deleted) return std::unexpected(deleted.error());
  return Nothing{};
}

Answer<cloud::PushResult> pushWorkspace(App& app, Id id, Id base, const std::string& data) {
  // Checked before the keychain is read: a broken document never leaves the machine.
  if (!Json::accept(data)) return std::unexpected("workspace data is not valid JSON");
  // The text is sent as it came in; the check above parses it but does not rewrite it.
  return withClient(app,
                    [&](const Client& c, const Context::Ptr& ctx) { return c.saveWorkspaceData(ctx, id, base, data); });
}

}  // namespace

// The seven keys are present in every answer. Values not loaded become null instead of being left
// out, so a signed-out state has null for user, workspaces and invitations.
void to_json(Json& j, const AccountState& state) {
  j = Json{{"configured", state.configured},
           {"googleConfigured", state.googleConfigured},
           {"signedIn", state.signedIn},
           {"apiUrl", state.apiUrl},
           {"user", state.user ? Json(*state.user) : Json(nullptr)},
           {"workspaces", state.workspaces ? Json(*state.workspaces) : Json(nullptr)},
           {"invitations", state.invitations ? Json(*state.invitations) : Json(nullptr)}};
}

void bindCloudMethods(MethodTable& table) {
  using Ctx = const Context::Ptr&;
  table.bind(methods::GetAccount, getAccount);
  table.bind(methods::SignInWithPassword, signInWithPassword);
  table.bind(methods::RegisterWithPassword, registerWithPassword);
  table.bind(methods::SignInWithGoogle, signInWithGoogle);
  table.bind(methods::CancelSignIn, cancelSignIn);
  table.bind(methods::SignOut, signOut);
  table.bind(methods::PushWorkspace, pushWorkspace);
  // The lambda's return type is deduced from the client call through withClient, and bind refuses
  // to compile if it differs from the declared result.
  table.bind(methods::PullWorkspace, [](App& app, Id id) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.workspaceData(ctx, id); });
  });
  table.bind(methods::CreateWorkspace, [](App& app, const std::string& name) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.createWorkspace(ctx, name); });
  });
  table.bind(methods::RenameWorkspace, [](App& app, Id id, const std::string& name) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.renameWorkspace(ctx, id, name); });
  });
  table.bind(methods::DeleteWorkspace, [](App& app, Id id) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.deleteWorkspace(ctx, id); });
  });
  table.bind(methods::WorkspaceMembers, [](App& app, Id id) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.members(ctx, id); });
  });
  table.bind(methods::SetMemberRole, [](App& app, Id id, Id user, const std::string& role) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.setMemberRole(ctx, id, user, role); });
  });
  table.bind(methods::RemoveMember, [](App& app, Id id, Id user) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.removeMember(ctx, id, user); });
  });
  table.bind(methods::InviteMember, [](App& app, Id id, const std::string& email, const std::string& role) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.invite(ctx, id, email, role); });
  });
  table.bind(methods::CancelInvitation, [](App& app, Id id, Id invitation) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.cancelInvitation(ctx, id, invitation); });
  });
  table.bind(methods::AcceptInvitation, [](App& app, Id invitation) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.acceptInvitation(ctx, invitation); });
  });
  table.bind(methods::DeclineInvitation, [](App& app, Id invitation) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.declineInvitation(ctx, invitation); });
  });
  table.bind(methods::PullWorkspaceIfChanged, [](App& app, Id id, Id known) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.workspaceDataIfChanged(ctx, id, known); });
  });
  // Does not go through withClient, because the client answers with an account while the page
  // expects the whole account state. An expired session is returned as an error here and the
  // stored token stays, unlike in getAccount.
  table.bind(methods::VerifyEmail, [](App& app, const std::string& code) -> Answer<AccountState> {
    auto client = apiClient(app);
    if (!client) return std::unexpected(client.error());
    auto account = client->verifyEmail(rootContext(app), code);
    if (!account) return std::unexpected(account.error());
    AccountState state = stateFromConfig(app);
    // The request went out with the stored token and was accepted, so the session is known to be
    // live.
    state.signedIn = true;
    setAccount(state, std::move(*account));
    return state;
  });
  table.bind(methods::ResendVerification, [](App& app) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.resendVerification(ctx); });
  });
  table.bind(methods::WorkspaceVersions, [](App& app, Id id) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.versions(ctx, id); });
  });
  table.bind(methods::RestoreWorkspaceVersion, [](App& app, Id id, Id version) {
    return withClient(app, [&](const Client& c, Ctx ctx) { return c.restoreVersion(ctx, id, version); });
  });
  // Bound by name rather than through withClient, since it keeps a stream across calls and
  // compares the token itself.
  table.bind(methods::WaitCloudEvents, waitCloudEvents);
}

}  // namespace vantory::app
