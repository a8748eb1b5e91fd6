#include <memory>

#include "app/args.h"
#include "app/method_table.h"
#include "httpclient/httpclient.h"

namespace vantory::app {

namespace {

TextResult sendHttpRequest(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto request = httpclient::requestFromJson(args[0]);
  if (!request) return std::unexpected(request.error());

  auto token = std::make_shared<httpclient::CancelToken>();
  const std::string id = request->id;
  if (!id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight[id] = [token] { token->cancel(); };
  }
  auto response = httpclient::send(*request, *token);
  if (!id.empty()) {
    std::lock_guard lock(app.mu);
    app.inFlight.erase(id);
  }
  if (!response) return std::unexpected(response.error());
  return httpclient::toJsonText(*response);
}

MethodResult cancelHttpRequest(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto id = stringArg(args, 0);
  if (!id) return std::unexpected(id.error());
  CancelFunction cancel;
  {
    std::lock_guard lock(app.mu);
    auto it = app.inFlight.find(*id);
    if (it != app.inFlight.end()) cancel = it->second;
  }
  if (cancel) cancel();
  return Json(nullptr);
}

}  // namespace

void registerHttpMethods(MethodTable& table) {
  table.addText("SendHttpRequest", sendHttpRequest);
  table.add("CancelHttpRequest", cancelHttpRequest);
}

}  // namespace vantory::app
