#pragma once
// Turns an OpenAPI 3.x or Swagger 2.0 definition (YAML or JSON) into one flat
// record the UI builds collections from: servers, tags and operations, each
// operation with sample values, a sample body and the authorisation it needs.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantory::openapi {

// A variable of a server URL. One with a choice of values (an enum) stays in
// the URL as "{{name}}" for the UI to offer; the others are substituted.
struct ServerVariable {
  std::string Name;
  std::string Default;
  std::vector<std::string> Enum;
  std::string Description;
};

struct Server {
  std::string URL;  // variables substituted, but for those with a choice of values
  std::string Description;
  std::vector<ServerVariable> Variables;
};

struct Param {
  std::string Name;
  std::string Value;  // sample value, possibly empty
  std::string Description;
  bool Required = false;
};

struct Body {
  std::string Mode;           // "json", "urlencoded", "form-data" or "raw"
  std::string Text;           // for "json" and "raw"
  std::vector<Param> Fields;  // for "urlencoded" and "form-data"
};

struct Auth {
  std::string Type;  // "bearer", "basic" or "apikey"
  std::string Name;  // apikey: the header or query parameter
  std::string In;    // apikey: "header" or "query"
};

// A response example of an operation, kept with the generated request.
struct Example {
  std::string Name;
  int Status = 0;  // 0 for "default" and ranges such as "2XX"
  std::string ContentType;
  std::string Body;
};

struct Operation {
  // "GET /pets/{petId}", or "POST webhooks/newPet" for a webhook: identifies
  // the operation across re-imports.
  std::string Key;
  std::string Method;
  std::string Path;
  std::string Name;
  std::string Tag;
  std::string Description;
  bool Deprecated = false;
  std::vector<Param> Query;
  std::vector<Param> Headers;
  std::vector<Param> PathParams;
  // Qualified: the members share their types' names.
  std::optional<openapi::Body> Body;
  std::optional<openapi::Auth> Auth;
  // A webhook (OpenAPI 3.1): a request the API sends; Path holds its name.
  bool Webhook = false;
  std::vector<Example> Examples;
};

struct Spec {
  std::string Title;
  std::string Version;
  std::string SpecVersion;  // "OpenAPI 3.0.3", "Swagger 2.0"
  std::string SourcePath;
  std::vector<Server> Servers;
  std::vector<std::string> Tags;
  std::vector<Operation> Operations;
};

// Reads and converts one definition file. The error explains why the file is
// not a usable definition; it names the file by its base name.
[[nodiscard]] std::expected<Spec, std::string> ParseFile(const std::string& path);

// YAML or JSON text read as the definitions are (YAML 1.2 core types, merge
// keys, mapping keys as text), for other importers of YAML files. The top level
// must be a mapping.
[[nodiscard]] std::expected<nlohmann::json, std::string> parseDocument(std::string_view text);

// The record as the UI receives it (lower camel case keys; body and auth null when absent).
nlohmann::json toJson(const Spec& spec);

}  // namespace vantory::openapi
