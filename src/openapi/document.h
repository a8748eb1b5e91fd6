#pragma once
// Reading OpenAPI and Swagger files into JSON trees, and following their
// "$ref" references. Internal to the openapi package.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "openapi/openapi.h"

namespace vantory::openapi::detail {

using Json = DefinitionJson;
namespace fs = std::filesystem;

// A parsed file: JSON read directly, anything else as YAML. Mapping keys
// become their text form (200 becomes "200"), YAML scalars get the YAML 1.2
// core types, aliases and merge keys ("<<") are expanded.
struct Parsed {
  Json root;
  // The top-level "openapi" and "swagger" members as literal text ("2.0", not 2).
  std::string openapi;
  std::string swagger;
  // info.version as written, when YAML typed it as a number (1.10 stays "1.10").
  std::optional<std::string> infoVersion;
};

// The error is the parser's message without the file name. `json`, when not
// null, is the same text read by the quick reader; it is let go as soon as its
// tree is copied.
[[nodiscard]] std::expected<Parsed, std::string> parseText(std::string_view text,
                                                           std::unique_ptr<JsonText> json = nullptr);

// Reads a whole file; the error is the reason only ("no such file or directory").
[[nodiscard]] std::expected<std::string, std::string> readFile(const fs::path& path);

class Loader;

struct Doc {
  fs::path path;  // canonical; external references resolve against its directory
  Json root;
  Loader* loader = nullptr;
};

// A value inside one of the loaded documents. Members and items read through
// a node have their "$ref" followed, wherever they stand, as the reference
// parsers do; `raw` reads a member as written (literal data: examples).
struct Node {
  const Doc* doc = nullptr;
  const Json* value = nullptr;
  explicit operator bool() const { return value != nullptr && !value->is_null(); }
  const Json& operator*() const { return *value; }
  const Json* operator->() const { return value; }
  // The member `key` of an object with its reference followed, or an empty node.
  [[nodiscard]] Node operator[](std::string_view key) const;
  // A value inside this node's document (an item of a list, a member met while
  // iterating) with its reference followed.
  [[nodiscard]] Node child(const Json& inside) const;
};

// Holds the documents of one definition and resolves references between them:
// JSON Pointers inside a document and relative file paths with an optional
// "#fragment". Addresses with a scheme and absolute paths are refused, and so
// is any file outside the folder of the definition the user chose (symbolic
// links resolved first), so nothing is read from the network or from places
// the user did not point at.
class Loader {
 public:
  Loader() = default;
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The definition the user chose; its folder confines every other file.
  const Doc* addRoot(const fs::path& path, Json root);
  // Puts a rewritten tree in place of a document's (the Swagger route); nodes
  // taken from the old tree are no longer valid.
  void replaceRoot(const Doc* doc, Json root);

  // The canonical path of the file a reference names, or why it may not be read.
  [[nodiscard]] std::expected<fs::path, std::string> fileOf(const Doc* from, const std::string& ref) const;

  // Walks every place where a reference may stand and resolves it, loading
  // the files they name, so that later lookups cannot fail. Cycles are fine.
  [[nodiscard]] std::expected<void, std::string> resolveAll(const Doc* doc);

  // Follows a chain of references; an empty node when it leads nowhere.
  [[nodiscard]] Node deref(Node node);

 private:
  std::expected<Node, std::string> resolve(const Doc* from, const std::string& ref);
  std::expected<const Doc*, std::string> load(const fs::path& path);
  const Doc* add(const fs::path& canonical, Json root);

  fs::path folder_;  // canonical folder of the chosen definition
  std::map<std::string, std::unique_ptr<Doc>> docs_;
  std::unordered_map<const Json*, Node> resolved_;
};

// Rewrites a Swagger 2.0 tree as an OpenAPI 3 tree holding what the
// conversion reads: servers, info, tags, paths with parameters, request
// bodies and security, components with schemas and security schemes.
// References into other files are followed through the loader; fragments
// copied out of another file have their references rewritten to stay valid
// from the root document.
[[nodiscard]] std::expected<Json, std::string> swaggerToOpenAPI3(Loader& loader, const Doc* root);

// JSON text with members in byte order, numbers in their shortest form and
// <, > and & escaped; indent 0 gives the compact form. Fails on NaN or infinity.
[[nodiscard]] std::optional<std::string> encodeJSON(const Json& value, int indent = 0);

}  // namespace vantory::openapi::detail
