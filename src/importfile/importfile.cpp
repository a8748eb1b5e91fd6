#include "importfile/importfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/window_ops.h"
#include "common/read_file.h"
#include "common/text.h"

namespace vantory::importfile {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Postman publishes its collection schemas under this domain
// (https://schema.getpostman.com/json/collection/v2.1.0/collection.json).
constexpr const char* kPostmanSchemaDomain = "getpostman.com";
constexpr const char* kV1Message = "Postman collection format v1 is not supported; export the collection as v2.1";

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The member of an object named `name`: an exact match if there is one, else
// the last member whose name matches without regard to case.
const OrderedJson* member(const OrderedJson& object, const std::string& name) {
  const OrderedJson* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (equalsIgnoringAsciiCase(it.key(), name)) folded = &it.value();
  }
  return folded;
}

// What classification looks at. Decoding fails, as a typed decoder would,
// when the top level is not an object or a member has the wrong type.
struct Probe {
  bool hasInfo = false;
  std::string postmanId;
  std::string schema;
  std::string scope;
  bool hasValues = false;
  bool hasRequests = false;
  bool hasOrder = false;
  std::string openapi;
  std::string swagger;
};

// A text member: absent and null give "", any other type fails.
bool textMember(const OrderedJson& object, const std::string& name, std::string& out) {
  const OrderedJson* v = member(object, name);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

std::optional<Probe> probe(const std::string& text) {
  OrderedJson doc = OrderedJson::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  Probe p;
  if (doc.is_null()) return p;  // "null" decodes into an empty record
  if (!doc.is_object()) return std::nullopt;
  if (const OrderedJson* info = member(doc, "info"); info && !info->is_null()) {
    if (!info->is_object()) return std::nullopt;
    p.hasInfo = true;
    if (!textMember(*info, "_postman_id", p.postmanId) || !textMember(*info, "schema", p.schema)) return std::nullopt;
  }
  if (!textMember(doc, "_postman_variable_scope", p.scope) || !textMember(doc, "openapi", p.openapi) ||
      !textMember(doc, "swagger", p.swagger))
    return std::nullopt;
  p.hasValues = member(doc, "values") != nullptr;
  p.hasRequests = member(doc, "requests") != nullptr;
  p.hasOrder = member(doc, "order") != nullptr;
  return p;
}

}  // namespace

std::expected<Result, std::string> Load(const std::string& path) {
  const std::string base = baseName(path);
  auto text = readRegularFile(path);
  if (!text) return std::unexpected("read " + base + ": " + text.error());

  if (auto p = probe(*text); p && p->openapi.empty() && p->swagger.empty()) {
    if (p->hasInfo && (p->schema.find(kPostmanSchemaDomain) != std::string::npos || !p->postmanId.empty())) {
      if (p->schema.find("v1.0.0") != std::string::npos) return std::unexpected(kV1Message);
      return Result{"postman-collection", path, std::move(*text), std::nullopt};
    }
    if (p->hasRequests && p->hasOrder) return std::unexpected(kV1Message);
    if (p->scope == "environment" || p->scope == "globals" || (p->hasValues && !p->hasInfo))
      return Result{"postman-environment", path, std::move(*text), std::nullopt};
  }

  auto spec = openapi::ParseFile(path);
  if (!spec)
    return std::unexpected(
        base + " is not an OpenAPI/Swagger definition, Postman collection or Postman environment: " + spec.error());
  return Result{"openapi", path, "", std::move(*spec)};
}

std::expected<Result, std::string> ImportFileAt(const std::string& path) { return Load(path); }

std::expected<std::optional<Result>, std::string> ImportFile(app::WindowOps* window) {
  if (window == nullptr) return std::unexpected("the file dialog needs the desktop window");
  auto chosen = window->openFile("Import OpenAPI, Swagger or Postman file",
                                 {"API files (*.yaml, *.yml, *.json)", {"*.yaml", "*.yml", "*.json"}});
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen || (*chosen)->empty()) return std::optional<Result>{};
  auto result = Load(**chosen);
  if (!result) return std::unexpected(result.error());
  return std::optional<Result>{std::move(*result)};
}

nlohmann::json toJson(const Result& result) {
  return {{"kind", result.Kind},
          {"path", result.Path},
          {"content", result.Content},
          {"openapi", result.OpenAPI ? openapi::toJson(*result.OpenAPI) : nlohmann::json(nullptr)}};
}

}  // namespace vantory::importfile
