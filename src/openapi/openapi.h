#pragma once
// Turns an OpenAPI 3.x or Swagger 2.0 definition (YAML or JSON) into one flat
// record the UI builds collections from: servers, tags and operations, each
// operation with sample values, a sample body and the authorisation it needs.

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/sorted_map.h"

namespace vantory::openapi {

// A variable of a server URL. One with a choice of values (an enum) stays in
// the URL as "{{name}}" for the UI to offer; the others are substituted.
struct ServerVariable {
  std::string name;
  std::string defaultValue;
  std::vector<std::string> enumValues;
  std::string description;
};

struct Server {
  std::string url;  // variables substituted, but for those with a choice of values
  std::string description;
  std::vector<ServerVariable> variables;
};

struct Param {
  std::string name;
  std::string value;  // sample value, possibly empty
  std::string description;
  bool required = false;
};

struct Body {
  std::string mode;           // "json", "urlencoded", "form-data" or "raw"
  std::string text;           // for "json" and "raw"
  std::vector<Param> fields;  // for "urlencoded" and "form-data"
};

struct Auth {
  std::string type;  // "bearer", "basic" or "apikey"
  std::string name;  // apikey: the header or query parameter
  std::string in;    // apikey: "header" or "query"
};

// A response example of an operation, kept with the generated request.
struct Example {
  std::string name;
  int status = 0;  // 0 for "default" and ranges such as "2XX"
  std::string contentType;
  std::string body;
};

struct Operation {
  // "GET /pets/{petId}", or "POST webhooks/newPet" for a webhook: identifies
  // the operation across re-imports.
  std::string key;
  std::string method;
  std::string path;
  std::string name;
  std::string tag;
  std::string description;
  bool deprecated = false;
  std::vector<Param> query;
  std::vector<Param> headers;
  std::vector<Param> pathParams;
  std::optional<openapi::Body> body;
  std::optional<openapi::Auth> auth;
  // A webhook (OpenAPI 3.1): a request the API sends; path holds its name.
  bool webhook = false;
  std::vector<Example> examples;
};

struct Spec {
  std::string title;
  std::string version;
  std::string specVersion;  // "OpenAPI 3.0.3", "Swagger 2.0"
  std::string sourcePath;
  std::vector<Server> servers;
  std::vector<std::string> tags;
  std::vector<Operation> operations;
};

// The tree a definition is read into: the JSON library's, with objects kept
// as sorted arrays (see sorted_map.h).
using DefinitionJson = nlohmann::basic_json<detail::SortedMap>;

// A JSON text parsed once by the quick reader (simdjson), so that an importer
// can classify a file by its top levels and the definition reader convert the
// same parse. The trees it gives are exactly what nlohmann::json::parse gives.
class JsonText {
 public:
  ~JsonText();
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  // Null when the text is not JSON, or is JSON the quick reader might read
  // differently (then read it with the JSON library as before). A leading
  // byte-order mark is skipped.
  // `padded`: the memory after the text is readable for at least 64 bytes,
  // so the parser need not copy it.
  [[nodiscard]] static std::unique_ptr<JsonText> read(std::string_view text, bool padded = false);
  // The same for a string, read in place when its capacity leaves the room.
  [[nodiscard]] static std::unique_ptr<JsonText> read(const std::string& text);
  // The whole tree; nullopt in the rare case the quick reader cannot tell how
  // the JSON library would read a value ("-0").
  [[nodiscard]] std::optional<DefinitionJson> tree() const;
  // The top level and its members' members, in file order; deeper objects and
  // lists stay empty. A repeated name keeps its first place and last value.
  [[nodiscard]] std::optional<nlohmann::ordered_json> topLevels() const;

 private:
  JsonText();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads and converts one definition file. The error explains why the file is
// not a usable definition; it names the file by its base name.
[[nodiscard]] std::expected<Spec, std::string> parseFile(const std::string& path);

// The same for a file already read: `text` is its content as UTF-8 and `json`,
// when not null, the same text read by `JsonText::read` (let go as soon as the
// definition's tree is built from it).
[[nodiscard]] std::expected<Spec, std::string> parseFile(const std::string& path, std::string_view text,
                                                         std::unique_ptr<JsonText> json);

// YAML or JSON text read as the definitions are (YAML 1.2 core types, merge
// keys, mapping keys as text), for other importers of YAML files. The top level
// must be a mapping.
[[nodiscard]] std::expected<nlohmann::json, std::string> parseDocument(std::string_view text);

// The record as the UI receives it (lower camel case keys; body and auth null
// when absent), appended to `out` as JSON text; bytes that are not UTF-8 become
// U+FFFD.
void appendJsonText(std::string& out, const Spec& spec);
// The same as a JSON value.
nlohmann::json toJson(const Spec& spec);

}  // namespace vantory::openapi
