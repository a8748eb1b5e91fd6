#pragma once
// The bound methods by name. Each entry takes the JSON argument array and
// answers with JSON text (or a bare string) or an error message. Entries are
// bound from the declarations in app/contract.h: the arguments are checked and
// decoded by their declared types before the method runs, and the result is
// encoded by its declared type.

#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/app.h"
#include "app/codec.h"
#include "app/contract.h"

namespace vantory::app {

using Json = nlohmann::json;
using MethodResult = std::expected<Json, std::string>;
using TextResult = std::expected<std::string, std::string>;
// The type-erased form every entry takes.
using Handler = std::function<ReplyResult(App&, const Json& args)>;

// What an implementation of Method<R, A...> returns.
template <typename R>
using Answer = std::expected<R, std::string>;

class MethodTable {
 public:
  // The table with every bound method of App.
  static const MethodTable& standard();

  // Binds the implementation of a declared method. fn is called as
  // fn(App&, A...) and returns Answer<R>; anything else does not compile.
  template <typename R, typename... A, typename F>
  void bind(const Method<R, A...>& method, F fn) {
    static_assert(std::is_same_v<std::invoke_result_t<F&, App&, A&&...>, Answer<R>>,
                  "the implementation's signature differs from the method's declaration in app/contract.h");
    set(method.name, method.lane, [fn = std::move(fn)](App& app, const Json& args) -> ReplyResult {
      auto decoded = decodeArguments<A...>(args);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      Answer<R> result = std::apply([&](A&... a) { return fn(app, std::move(a)...); }, *decoded);
      if (!result) return std::unexpected(std::move(result.error()));
      return ResultCodec<R>::encode(std::move(*result));
    });
  }

  // Binds a declared method whose package is not part of this build: its
  // arguments are still checked, then the call answers that it is missing.
  template <typename R, typename... A>
  void bindUnavailable(const Method<R, A...>& method) {
    set(method.name, method.lane, [name = std::string(method.name)](App&, const Json& args) -> ReplyResult {
      auto decoded = decodeArguments<A...>(args);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      return std::unexpected(name + " is not available in this build");
    });
  }

  // An entry outside the contract, for tests of the table itself.
  void add(std::string name, std::function<MethodResult(App&, const Json& args)> handler);

  bool has(std::string_view name) const;
  // The lane a call of this method runs on; nullopt for an unknown name.
  std::optional<Lane> lane(std::string_view name) const;
  // Runs one call; an unknown name or undecodable arguments give an error.
  MethodResult call(App& app, std::string_view name, const Json& args) const;
  // The same, answering with the result as JSON text (what vantory-call prints).
  TextResult callText(App& app, std::string_view name, const Json& args) const;
  // The same, with a string result left unencoded (what crosses the bridge).
  ReplyResult callReply(App& app, std::string_view name, const Json& args) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    Lane lane = Lane::kNetwork;
    Handler handler;
  };
  void set(std::string_view name, Lane lane, Handler handler);
  std::map<std::string, Entry, std::less<>> entries_;
};

// Binding of each package's methods, one file per package.
void bindHttpMethods(MethodTable& table);
void bindStorageMethods(MethodTable& table);
void bindImportMethods(MethodTable& table);
void bindCloudMethods(MethodTable& table);
void bindAuthMethods(MethodTable& table);
void bindDiagnosticsMethods(MethodTable& table);
void bindFileMethods(MethodTable& table);

}  // namespace vantory::app
