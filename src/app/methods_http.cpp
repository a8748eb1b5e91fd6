#include <memory>

#include "app/method_table.h"
#include "httpclient/httpclient.h"

namespace vantory::app {

namespace {

Answer<Response> sendHttpRequest(App& app, const Request& request) {
  auto token = std::make_shared<httpclient::CancelToken>();
  const std::string& id = request.id;
  if (!id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight[id] = [token] { token->cancel(); };
  }
  auto response = httpclient::send(request, *token);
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
  if (cancel) cancel();
  return Nothing{};
}

}  // namespace

void bindHttpMethods(MethodTable& table) {
  table.bind(methods::SendHttpRequest, sendHttpRequest);
  table.bind(methods::CancelHttpRequest, cancelHttpRequest);
}

}  // namespace vantory::app
