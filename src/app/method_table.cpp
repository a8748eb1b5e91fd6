#include "app/method_table.h"

#include "common/quote.h"

namespace vantory::app {

namespace {

// Every method name the UI may call. A build may leave a package out (see
// VANTORY_PACKAGES); its methods stay bound and answer that they are missing,
// so the UI shows a message instead of failing on an absent function.
constexpr const char* kMethodNames[] = {
    "SendHttpRequest",  "CancelHttpRequest", "LoadWorkspace",      "SaveWorkspace",
    "LoadWorkspaceFile", "SaveWorkspaceFile", "DeleteWorkspaceFile", "ImportFile",
    "ImportFileAt",     "GetAccount",        "SignInWithGoogle",   "SignInWithPassword",
    "RegisterWithPassword", "CancelSignIn",  "SignOut",            "PullWorkspace",
    "PushWorkspace",    "CreateWorkspace",   "RenameWorkspace",    "DeleteWorkspace",
    "WorkspaceMembers", "SetMemberRole",     "RemoveMember",       "InviteMember",
    "CancelInvitation", "AcceptInvitation",  "DeclineInvitation",
};

MethodTable buildStandard() {
  MethodTable table;
  for (const char* name : kMethodNames)
    table.add(name, [name](App&, const Json&) -> MethodResult {
      return std::unexpected(std::string(name) + " is not available in this build");
    });
  registerHttpMethods(table);
#ifdef VANTORY_WITH_STORAGE
  registerStorageMethods(table);
#endif
#ifdef VANTORY_WITH_IMPORTFILE
  registerImportMethods(table);
#endif
#ifdef VANTORY_WITH_CLOUD
  registerCloudMethods(table);
#endif
  registerDiagnosticsMethods(table);
  return table;
}

}  // namespace

const MethodTable& MethodTable::standard() {
  static const MethodTable table = buildStandard();
  return table;
}

void MethodTable::add(std::string name, Handler handler) { handlers_[std::move(name)] = Entry{std::move(handler), {}}; }

void MethodTable::addText(std::string name, TextHandler handler) {
  handlers_[std::move(name)] = Entry{{}, std::move(handler)};
}

bool MethodTable::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

ReplyResult MethodTable::callReply(App& app, std::string_view name, const Json& args) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::unexpected("unknown method " + quote(name));
  if (!args.is_array()) return std::unexpected("arguments must be a JSON array");
  try {
    if (it->second.text) {
      auto text = it->second.text(app, args);
      if (!text) return std::unexpected(text.error());
      return Reply{std::move(*text), false};
    }
    auto result = it->second.value(app, args);
    if (!result) return std::unexpected(result.error());
    if (result->is_string()) return Reply{std::move(result->get_ref<std::string&>()), true};
    return Reply{result->dump(-1, ' ', false, Json::error_handler_t::replace), false};
  } catch (const std::exception& e) {
    // Handlers decode with nlohmann::json, which throws on type mismatches.
    return std::unexpected("invalid arguments for " + std::string(name) + ": " + e.what());
  }
}

TextResult MethodTable::callText(App& app, std::string_view name, const Json& args) const {
  auto reply = callReply(app, name, args);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->isString) return std::move(reply->text);
  return Json(std::move(reply->text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

MethodResult MethodTable::call(App& app, std::string_view name, const Json& args) const {
  auto text = callText(app, name, args);
  if (!text) return std::unexpected(text.error());
  return Json::parse(*text);
}

}  // namespace vantory::app
