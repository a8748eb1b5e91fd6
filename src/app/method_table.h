#pragma once
// The bound methods by name. Each handler takes the JSON argument array and
// answers with a JSON result (null for "no result") or an error message.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace vantory::app {

using Json = nlohmann::json;
using MethodResult = std::expected<Json, std::string>;
using Handler = std::function<MethodResult(App&, const Json& args)>;
// A handler that writes its result as JSON text itself, for results too big to
// build as a JSON value first (a 50 MiB response body).
using TextResult = std::expected<std::string, std::string>;
using TextHandler = std::function<TextResult(App&, const Json& args)>;

// One call's answer as it crosses the bridge: JSON text, or, when the result is
// a string, the string itself. A workspace document then travels as it is
// instead of being escaped into a JSON string and parsed back out by the page.
struct Reply {
  std::string text;
  bool isString = false;
};
using ReplyResult = std::expected<Reply, std::string>;

class MethodTable {
 public:
  // The table with every bound method of App.
  static const MethodTable& standard();

  void add(std::string name, Handler handler);
  void addText(std::string name, TextHandler handler);
  bool has(std::string_view name) const;
  // Runs one call; an unknown name or undecodable arguments give an error.
  MethodResult call(App& app, std::string_view name, const Json& args) const;
  // The same, answering with the result as JSON text (what crosses the bridge).
  TextResult callText(App& app, std::string_view name, const Json& args) const;
  // The same, with a string result left unencoded.
  ReplyResult callReply(App& app, std::string_view name, const Json& args) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    Handler value;
    TextHandler text;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

// Registration of each package's methods, one file per package.
void registerHttpMethods(MethodTable& table);
void registerStorageMethods(MethodTable& table);
void registerImportMethods(MethodTable& table);
void registerCloudMethods(MethodTable& table);
void registerDiagnosticsMethods(MethodTable& table);

}  // namespace vantory::app
