/*
 * Sends HTTP requests and lets another call end one that is still running. Each send with a
 * non-empty id puts a cancel function into app.inFlight before it starts and removes it when it
 * returns; the cancel method looks it up by that id, and app.mu guards the map.
 */
#include <memory>

#include "app/method_table.h"
#include "auth/oauth2.h"
#include "httpclient/httpclient.h"

namespace vantory::app {

namespace {

// The stored OAuth 2.0 token goes on the request (refreshed first when it has
// expired); a cancel of the send also ends a refresh under way.
Answer<Response> sendWithOAuth2(const Request& request, httpclient::CancelToken& cancel) {
  auto ctx = cloud::Context::withCancel(cloud::Context::background());
  cancel.setWaker([ctx] { ctx->cancel(); });
  Request withToken = request;
  auto applied = auth::applyStoredToken(withToken, *auth::keyringVault(), ctx);
  cancel.clearWaker();
  // Tested before `applied`, because a cancelled refresh may fail too and the caller should then
  // read of the cancel.
  if (cancel.cancelled()) return std::unexpected("request cancelled");
  if (!applied) return std::unexpected(applied.error());
  return httpclient::send(withToken, cancel);
}

Answer<Response> sendHttpRequest(App& app, const Request& request) {
  auto token = std::make_shared<httpclient::CancelToken>();
  const std::string& id = request.id;
  if (!id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight[id] = [token] { token->cancel(); };
  }
  auto response = request.auth.type == "oauth2" ? sendWithOAuth2(request, *token) : httpclient::send(request, *token);
  if (!id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight.erase(id);
  }
  return response;
}

Answer<Nothing> cancelHttpRequest(App& app, const std::string& id) {
  CancelFunction cancel;
  {
    std::lock_guard lock(app.mu);
    auto it = app.inFlight.find(id);
    if (it != app.inFlight.end()) cancel = it->second;
  }
  // Called after the lock is released. The copy shares the token, so it stays valid even if the
  // send finishes meanwhile. An unknown id still succeeds.
  if (cancel) cancel();
  return Nothing{};
}

}  // namespace

void bindHttpMethods(MethodTable& table) {
  table.bind(methods::SendHttpRequest, sendHttpRequest);
  table.bind(methods::CancelHttpRequest, cancelHttpRequest);
}

}  // namespace vantory::app
