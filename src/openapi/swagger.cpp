// Swagger 2.0 documents rewritten in OpenAPI 3 form, as far as the conversion
// reads them. References stay internal: definitions move to
// components/schemas, shared parameters are copied into each operation.

#include <algorithm>

#include "openapi/document.h"

namespace vantory::openapi::detail {

namespace {

const char* const kMethods[] = {"get", "put", "post", "delete", "options", "head", "patch"};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void rewriteRefs(Json& v) {
  if (v.is_array()) {
    for (auto& item : v) rewriteRefs(item);
    return;
  }
  if (!v.is_object()) return;
  auto ref = v.find("$ref");
  if (ref != v.end() && ref->is_string()) {
    std::string r = ref->get<std::string>();
    if (r.starts_with("#/definitions/"))
      *ref = "#/components/schemas/" + r.substr(14);
    else if (r.starts_with("#/responses/"))
      *ref = "#/components/responses/" + r.substr(12);
  }
  for (auto& [_, child] : v.items()) rewriteRefs(child);
}

// Parameter-style type descriptions (type, format, items, limits) as a schema.
Json schemaOf(const Json& p) {
  Json s = Json::object();
  for (const char* key :
       {"type", "format", "enum", "default", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "minLength",
        "maxLength", "pattern", "minItems", "maxItems", "uniqueItems", "multipleOf"}) {
    auto it = p.find(key);
    if (it != p.end()) s[key] = *it;
  }
  if (auto items = p.find("items"); items != p.end() && items->is_object()) s["items"] = schemaOf(*items);
  if (textOf(p, "type") == "file") {
    s["type"] = "string";
    s["format"] = "binary";
  }
  return s;
}

class Converter {
 public:
  explicit Converter(const Json& doc) : doc_(doc) {}

  std::expected<Json, std::string> run() {
    if (!doc_.is_object()) return std::unexpected("the document is not a mapping");
    for (const char* key : {"info", "paths", "definitions", "parameters", "securityDefinitions"})
      if (auto it = doc_.find(key); it != doc_.end() && !it->is_null() && !it->is_object())
        return std::unexpected("\"" + std::string(key) + "\" is not a mapping");

    Json out = Json::object();
    out["openapi"] = "3.0.3";
    if (auto info = doc_.find("info"); info != doc_.end() && info->is_object()) out["info"] = *info;
    if (auto tags = doc_.find("tags"); tags != doc_.end() && tags->is_array()) out["tags"] = *tags;
    if (auto security = doc_.find("security"); security != doc_.end() && security->is_array())
      out["security"] = *security;
    out["servers"] = servers();

    Json components = Json::object();
    if (auto defs = doc_.find("definitions"); defs != doc_.end() && defs->is_object()) {
      Json schemas = *defs;
      rewriteRefs(schemas);
      components["schemas"] = std::move(schemas);
    }
    if (auto defs = doc_.find("securityDefinitions"); defs != doc_.end() && defs->is_object()) {
      Json schemes = Json::object();
      for (const auto& [name, def] : defs->items())
        if (def.is_object()) schemes[name] = securityScheme(def);
      components["securitySchemes"] = std::move(schemes);
    }
    if (!components.empty() || doc_.contains("parameters") || doc_.contains("responses"))
      out["components"] = std::move(components);

    Json paths = Json::object();
    if (auto in = doc_.find("paths"); in != doc_.end() && in->is_object())
      for (const auto& [path, item] : in->items())
        if (item.is_object()) paths[path] = pathItem(item);
    out["paths"] = std::move(paths);
    return out;
  }

 private:
  Json servers() const {
    Json out = Json::array();
    std::string host = textOf(doc_, "host");
    std::string basePath = textOf(doc_, "basePath");
    if (!basePath.empty() && basePath[0] != '/') basePath.insert(0, "/");
    if (host.empty()) {
      // No host: the API lives where the definition is served; a relative
      // server makes that the local origin.
      if (!basePath.empty()) out.push_back({{"url", basePath}});
      return out;
    }
    std::vector<std::string> schemes;
    if (auto it = doc_.find("schemes"); it != doc_.end() && it->is_array())
      for (const auto& s : *it)
        if (s.is_string() && !s.get<std::string>().empty()) schemes.push_back(s.get<std::string>());
    if (schemes.empty()) schemes.push_back("https");
    for (const auto& scheme : schemes) out.push_back({{"url", scheme + "://" + host + basePath}});
    return out;
  }

  static Json securityScheme(const Json& def) {
    std::string type = textOf(def, "type");
    Json out = Json::object();
    if (type == "basic") {
      out = {{"type", "http"}, {"scheme", "basic"}};
    } else if (type == "apiKey") {
      out = {{"type", "apiKey"}, {"name", textOf(def, "name")}, {"in", textOf(def, "in")}};
    } else if (type == "oauth2") {
      static const std::pair<const char*, const char*> flows[] = {{"implicit", "implicit"},
                                                                  {"password", "password"},
                                                                  {"application", "clientCredentials"},
                                                                  {"accessCode", "authorizationCode"}};
      Json flow = Json::object();
      for (const char* key : {"authorizationUrl", "tokenUrl", "scopes"})
        if (auto it = def.find(key); it != def.end()) flow[key] = *it;
      std::string name = textOf(def, "flow");
      for (const auto& [from, to] : flows)
        if (name == from) out["flows"] = {{to, flow}};
      out["type"] = "oauth2";
    } else {
      out["type"] = type;
    }
    if (auto d = def.find("description"); d != def.end()) out["description"] = *d;
    return out;
  }

  // A parameter, or the shared one it refers to; null when it refers nowhere.
  const Json* param(const Json& p) const {
    if (!p.is_object()) return nullptr;
    auto ref = p.find("$ref");
    if (ref == p.end() || !ref->is_string()) return &p;
    std::string r = ref->get<std::string>();
    if (!r.starts_with("#/parameters/")) return nullptr;
    std::string name;
    for (std::size_t i = 13; i < r.size(); ++i) {
      if (r[i] == '~' && i + 1 < r.size() && (r[i + 1] == '0' || r[i + 1] == '1')) {
        name.push_back(r[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        name.push_back(r[i]);
      }
    }
    auto shared = doc_.find("parameters");
    if (shared == doc_.end() || !shared->is_object()) return nullptr;
    auto it = shared->find(name);
    if (it == shared->end() || !it->is_object()) return nullptr;
    return &*it;
  }

  Json pathItem(const Json& item) const {
    // Path-level parameters go into each operation, where body and form
    // parameters have to become the request body anyway.
    std::vector<const Json*> shared;
    if (auto ps = item.find("parameters"); ps != item.end() && ps->is_array())
      for (const auto& p : *ps)
        if (const Json* resolved = param(p)) shared.push_back(resolved);
    Json out = Json::object();
    for (const char* method : kMethods)
      if (auto op = item.find(method); op != item.end() && op->is_object()) out[method] = operation(*op, shared);
    return out;
  }

  std::vector<std::string> consumes(const Json& op) const {
    std::vector<std::string> out;
    for (const Json* source : {&op, &doc_}) {
      if (auto it = source->find("consumes"); it != source->end() && it->is_array()) {
        for (const auto& c : *it)
          if (c.is_string()) out.push_back(c.get<std::string>());
        if (!out.empty()) return out;
      }
    }
    return out;
  }

  Json operation(const Json& op, const std::vector<const Json*>& shared) const {
    Json out = Json::object();
    for (const char* key : {"summary", "description", "operationId", "tags", "deprecated", "security"})
      if (auto it = op.find(key); it != op.end()) out[key] = *it;

    std::vector<const Json*> params = shared;
    if (auto ps = op.find("parameters"); ps != op.end() && ps->is_array()) {
      for (const auto& raw : *ps) {
        const Json* p = param(raw);
        if (!p) continue;
        auto same = std::find_if(params.begin(), params.end(), [&](const Json* q) {
          return textOf(*q, "in") == textOf(*p, "in") && textOf(*q, "name") == textOf(*p, "name");
        });
        if (same != params.end())
          *same = p;
        else
          params.push_back(p);
      }
    }

    Json parameters = Json::array();
    const Json* body = nullptr;
    std::vector<const Json*> form;
    for (const Json* p : params) {
      std::string in = textOf(*p, "in");
      if (in == "body") {
        body = p;
      } else if (in == "formData") {
        form.push_back(p);
      } else {
        Json q = {{"name", textOf(*p, "name")}, {"in", in}, {"schema", schemaOf(*p)}};
        for (const char* key : {"description", "required"})
          if (auto it = p->find(key); it != p->end()) q[key] = *it;
        if (auto it = p->find("x-example"); it != p->end()) q["example"] = *it;
        parameters.push_back(std::move(q));
      }
    }
    out["parameters"] = std::move(parameters);

    if (body) {
      Json schema = body->contains("schema") ? (*body)["schema"] : Json::object();
      rewriteRefs(schema);
      auto types = consumes(op);
      if (types.empty()) types.push_back("application/json");
      Json content = Json::object();
      for (const auto& t : types) content[t] = {{"schema", schema}};
      Json requestBody = {{"content", std::move(content)}};
      if (auto d = body->find("description"); d != body->end()) requestBody["description"] = *d;
      out["requestBody"] = std::move(requestBody);
    } else if (!form.empty()) {
      Json properties = Json::object();
      Json required = Json::array();
      bool hasFile = false;
      for (const Json* p : form) {
        std::string name = textOf(*p, "name");
        Json s = schemaOf(*p);
        if (auto d = p->find("description"); d != p->end()) s["description"] = *d;
        properties[name] = std::move(s);
        if (auto r = p->find("required"); r != p->end() && r->is_boolean() && r->get<bool>()) required.push_back(name);
        hasFile = hasFile || textOf(*p, "type") == "file";
      }
      Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
      if (!required.empty()) schema["required"] = std::move(required);
      std::vector<std::string> types;
      for (const auto& t : consumes(op)) {
        std::string l = lower(t);
        if (l == "multipart/form-data" || l == "application/x-www-form-urlencoded") types.push_back(t);
      }
      if (types.empty()) types.push_back(hasFile ? "multipart/form-data" : "application/x-www-form-urlencoded");
      Json content = Json::object();
      for (const auto& t : types) content[t] = {{"schema", schema}};
      out["requestBody"] = {{"content", std::move(content)}};
    }
    return out;
  }

  const Json& doc_;
};

}  // namespace

std::expected<Json, std::string> swaggerToOpenAPI3(const Json& swagger) { return Converter(swagger).run(); }

}  // namespace vantory::openapi::detail
