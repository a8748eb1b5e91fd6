#include "app/method_table.h"

#include "common/json_escape.h"
#include "common/quote.h"

namespace vantory::app {

namespace {

MethodTable buildStandard() {
  MethodTable table;
  // A build may leave a package out (see VANTORY_PACKAGES); its methods stay
  // bound and answer that they are missing, so the UI shows a message instead
  // of failing on an absent function.
  forEachMethod([&](const auto& method) { table.bindUnavailable(method); });
  // These must follow the placeholders: set keeps the last binding of a name, so the reverse order
  // would leave working methods answering as unavailable.
  bindHttpMethods(table);
  bindFileMethods(table);
#ifdef VANTORY_WITH_STORAGE
  bindStorageMethods(table);
#endif
#ifdef VANTORY_WITH_IMPORTFILE
  bindImportMethods(table);
#endif
#ifdef VANTORY_WITH_CLOUD
  bindCloudMethods(table);
#endif
#ifdef VANTORY_WITH_AUTH
  bindAuthMethods(table);
#endif
  bindDiagnosticsMethods(table);
  return table;
}

}  // namespace

const MethodTable& MethodTable::standard() {
  // Built on first use; C++ makes this initialization run once even when several threads arrive
  // together.
  static const MethodTable table = buildStandard();
  return table;
}

void MethodTable::set(std::string_view name, Lane lane, Handler handler) {
  entries_.insert_or_assign(std::string(name), Entry{lane, std::move(handler)});
}

// Adapts a handler that returns a JSON value to one that returns a Reply, always on the network
// lane.
void MethodTable::add(std::string name, std::function<MethodResult(App&, const Json& args)> handler) {
  set(name, Lane::kNetwork, [handler = std::move(handler)](App& app, const Json& args) -> ReplyResult {
    auto result = handler(app, args);
    if (!result) return std::unexpected(result.error());
    // A string travels raw with isString set, which saves quoting and escaping it; callText adds
    // that when JSON text is needed.
    if (result->is_string()) return Reply{std::move(result->get_ref<std::string&>()), true};
    return Reply{jsonText(*result), false};
  });
}

bool MethodTable::has(std::string_view name) const { return entries_.find(name) != entries_.end(); }

std::optional<Lane> MethodTable::lane(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second.lane;
}

std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> out;
  // The contract test compares this with a sorted list, so the names must come out in ascending
  // order.
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

ReplyResult MethodTable::callReply(App& app, std::string_view name, const Json& args) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::unexpected("unknown method " + quote(name));
  try {
    return it->second.handler(app, args);
  } catch (const std::exception& e) {
    // Nothing should throw here; a stray exception must still not cross the bridge.
    return std::unexpected(std::string(name) + " failed: " + e.what());
  }
}

std::string inlineAttachment(Reply&& reply) {
  std::string out = std::move(reply.attachment);
  const std::string_view text = reply.text;
  // The attachment is valid UTF-8 (a text body) or Base64, as any body the engine answers with.
  wrapJsonStringInPlace(out, text.substr(0, reply.attachmentAt), text.substr(reply.attachmentAt + 2));
  return out;
}

TextResult MethodTable::callText(App& app, std::string_view name, const Json& args) const {
  auto reply = callReply(app, name, args);
  if (!reply) return std::unexpected(reply.error());
  if (reply->hasAttachment()) return inlineAttachment(std::move(*reply));
  if (!reply->isString) return std::move(reply->text);
  return jsonText(Json(std::move(reply->text)));
}

MethodResult MethodTable::call(App& app, std::string_view name, const Json& args) const {
  auto text = callText(app, name, args);
  if (!text) return std::unexpected(text.error());
  return Json::parse(*text);
}

}  // namespace vantory::app
