// OAuth 2.0 tokens of the user's requests: getting, refreshing, describing and
// forgetting them. Tokens stay in the keyring; only their details cross the bridge.
#include <chrono>
#include <memory>

#include "app/method_table.h"
#include "auth/oauth2.h"

namespace vantory::app {

namespace {

using auth::OAuth2Config;
using auth::TokenDetails;
using cloud::Context;

// The browser flow waits for the user as long as a sign-in does.
constexpr auto kGrantDeadline = std::chrono::minutes(5);

// Runs fn with a context that CancelHttpRequest(config.id) can end.
template <typename Fn>
auto cancellable(App& app, const OAuth2Config& config, Fn&& fn) {
  // The context hangs off the background one, so it ends after five minutes or through the
  // function stored below.
  auto ctx = Context::withTimeout(Context::background(), kGrantDeadline);
  if (!config.id.empty()) {
    // The lock covers only the change to the map, not fn, so a cancel can take it while fn is
    // still waiting. With an empty id nothing is registered and only the deadline ends the call.
    std::lock_guard lock(app.mu);
    app.inFlight[config.id] = [ctx] { ctx->cancel(); };
  }
  auto result = fn(ctx);
  if (!config.id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight.erase(config.id);
  }
  return result;
}

// A token counts as obtained only once it is saved: if the keyring refuses it, the caller gets an
// error and no details.
Answer<TokenDetails> keep(const OAuth2Config& config, const Result<auth::OAuth2Token>& token) {
  if (!token) return std::unexpected(token.error());
  if (auto saved = auth::keyringVault()->save(auth::tokenKey(config), *token); !saved)
    return std::unexpected("keep the token in the keyring: " + saved.error());
  return auth::detailsOf(*token);
}

Answer<TokenDetails> getNewToken(App& app, const OAuth2Config& config) {
  auto open = [&app](const std::string& url) -> std::expected<void, std::string> {
    // The window is checked when a page is to be opened, not at the start, so a grant that opens
    // none works without one.
    if (!app.window) return std::unexpected("opening the browser needs the application window");
    return app.window->openURL(url);
  };
  return cancellable(app, config,
                     [&](const Context::Ptr& ctx) { return keep(config, auth::requestToken(config, ctx, open)); });
}

Answer<TokenDetails> refreshToken(App& app, const OAuth2Config& config) {
  auto stored = auth::keyringVault()->load(auth::tokenKey(config));
  if (!stored) return std::unexpected("read the token from the keyring: " + stored.error());
  // The load has two layers: the outer one fails when the keyring cannot be read, the inner one is
  // empty when no token is stored under this key.
  if (!*stored) return std::unexpected("no access token yet: get a new access token first");
  // The keyring was read before this point, so cancelling covers the refresh but not that read. On
  // success keep saves the new token under the same key.
  return cancellable(app, config,
                     [&](const Context::Ptr& ctx) { return keep(config, auth::refreshToken(config, **stored, ctx)); });
}

Answer<TokenDetails> tokenDetails(App&, const OAuth2Config& config) {
  auto stored = auth::keyringVault()->load(auth::tokenKey(config));
  if (!stored) return std::unexpected("read the token from the keyring: " + stored.error());
  // Unlike in refreshToken, a missing token is no error here: the empty optional is passed on to
  // be described.
  return auth::detailsOf(*stored);
}

Answer<Nothing> deleteToken(App&, const OAuth2Config& config) {
  if (auto removed = auth::keyringVault()->remove(auth::tokenKey(config)); !removed)
    return std::unexpected("remove the token from the keyring: " + removed.error());
  return Nothing{};
}

}  // namespace

void bindAuthMethods(MethodTable& table) {
  table.bind(methods::GetNewOAuth2Token, getNewToken);
  table.bind(methods::RefreshOAuth2Token, refreshToken);
  table.bind(methods::GetOAuth2TokenDetails, tokenDetails);
  table.bind(methods::DeleteOAuth2Token, deleteToken);
}

}  // namespace vantory::app
