// Swagger 2.0 documents rewritten in OpenAPI 3 form, as far as the conversion
// reads them. The rewritten root keeps the original's definitions, parameters
// and responses, so references into them stay valid; path items, operations
// and parameters are read through the loader, wherever they are written, and
// what is copied out of another file has its references rebased on the root.

#include <algorithm>

#include "common/quote.h"
#include "openapi/document.h"

namespace vantory::openapi::detail {

namespace {

// Only these seven keys of a path item become operations, and pathItem writes them in this order;
// its other keys are skipped, apart from "parameters", which is merged into each operation.
const char* const kMethods[] = {"get", "put", "post", "delete", "options", "head", "patch"};

// Lowers A to Z only, whatever the locale, which is enough for comparing media types; bytes
// outside ASCII pass through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A missing key and a value that is not a string both come back as "", so callers can compare or
// test for empty without checking types first.
std::string textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Parameter-style type descriptions (type, format, items, limits) as a schema.
Json schemaOf(const Json& p) {
  // Only the listed keywords are taken over, so parameter members such as "name", "in" and
  // "required" stay out of the schema.
  Json s = Json::object();
  for (const char* key :
       {"type", "format", "enum", "default", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "minLength",
        "maxLength", "pattern", "minItems", "maxItems", "uniqueItems", "multipleOf"}) {
    auto it = p.find(key);
    if (it != p.end()) s[key] = *it;
  }
  // Arrays may nest, so the element description goes through the same conversion: an array of
  // arrays of integers comes out as two nested "items" schemas.
  if (auto items = p.find("items"); items != p.end() && items->is_object()) s["items"] = schemaOf(*items);
  // OpenAPI 3 has no "file" type. This runs after the copying loop, so "binary" replaces a format
  // written beside it.
  if (textOf(p, "type") == "file") {
    s["type"] = "string";
    s["format"] = "binary";
  }
  return s;
}

// Builds the new document from an unchanged root: run() drives the conversion, and the other
// methods read the source and return fresh JSON. An error from any depth travels up as the
// unexpected value and ends the whole conversion, so no partial document is returned.
class Converter {
 public:
  Converter(Loader& loader, const Doc* root) : loader_(loader), root_(root), rootNode_{root, &root->root} {}

  std::expected<Json, std::string> run() {
    const Json& doc = root_->root;
    if (!doc.is_object()) return std::unexpected("the document is not a mapping");
    // A section that is absent or null passes and is treated as empty; one of another type, such
    // as "paths" written as a list, stops the conversion with a message naming it.
    for (const char* key : {"info", "paths", "definitions", "parameters", "securityDefinitions"})
      if (auto it = doc.find(key); it != doc.end() && !it->is_null() && !it->is_object())
        return std::unexpected("\"" + std::string(key) + "\" is not a mapping");

    // The original members stay, so that "#/definitions/…", "#/parameters/…"
    // and "#/responses/…" still point somewhere, from this file and others.
    Json out = doc;
    // Works on the copy: servers(), listOf() and the node lookups go on reading the original root,
    // so the order of edits to the output does not affect them.
    out.erase("swagger");
    out["openapi"] = "3.0.3";
    out["servers"] = servers();

    Json components = Json::object();
    if (Node defs = rootNode_["securityDefinitions"]; defs && defs->is_object()) {
      Json schemes = Json::object();
      // The name stays the key, because the "security" lists copied into operations refer to
      // schemes by it.
      for (const auto& [name, raw] : defs->items())
        if (Node def = defs.child(raw); def && def->is_object()) schemes[name] = securityScheme(*def);
      components["securitySchemes"] = std::move(schemes);
    }
    out["components"] = std::move(components);

    Json paths = Json::object();
    if (Node in = rootNode_["paths"]; in && in->is_object()) {
      for (const auto& [path, raw] : in->items()) {
        Node item = in.child(raw);
        if (!item || !item->is_object()) continue;
        auto converted = pathItem(item);
        if (!converted) return std::unexpected(converted.error());
        paths[path] = std::move(*converted);
      }
    }
    // Replaces the copied Swagger paths as a whole, so entries that did not resolve to an object
    // disappear from the result.
    out["paths"] = std::move(paths);
    return out;
  }

 private:
  // One server for each scheme, all with the same host and base path. With neither host nor
  // basePath the list is empty.
  Json servers() const {
    const Json& doc = root_->root;
    Json out = Json::array();
    std::string host = textOf(doc, "host");
    std::string basePath = textOf(doc, "basePath");
    // The path is appended straight to the host, so "v1" has to become "/v1" to keep the two
    // apart.
    if (!basePath.empty() && basePath[0] != '/') basePath.insert(0, "/");
    if (host.empty()) {
      // No host: the API lives where the definition is served; a relative
      // server makes that the local origin.
      if (!basePath.empty()) out.push_back({{"url", basePath}});
      return out;
    }
    std::vector<std::string> schemes;
    if (auto it = doc.find("schemes"); it != doc.end() && it->is_array())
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
      // Pairs of the Swagger flow name and its OpenAPI 3 name. Swagger describes a single flow
      // beside the type, while OpenAPI 3 nests it under "flows": "accessCode" with its URLs and
      // scopes becomes flows.authorizationCode holding the same members. An unknown flow name
      // leaves "flows" out.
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

  // A copy of a value written in `from`, with its references rewritten to be
  // read from the root document. Literal data (examples) is left alone.
  std::expected<Json, std::string> copied(Node from) const {
    Json copy = *from;
    // References written in the root already read correctly from there, so only values from other
    // files pay for the walk.
    if (from.doc == root_) return copy;
    std::string error;
    rebase(copy, from.doc, error);
    if (!error.empty()) return std::unexpected(error);
    return copy;
  }

  // Rewrites references in place, depth first. The error string is shared by the whole recursion:
  // once it is set, the remaining calls return at once and the first failure is the one reported.
  void rebase(Json& v, const Doc* from, std::string& error) const {
    if (!error.empty()) return;
    if (v.is_array()) {
      for (auto& item : v) rebase(item, from, error);
      return;
    }
    if (!v.is_object()) return;
    if (auto ref = v.find("$ref"); ref != v.end() && ref->is_string()) {
      std::string r = ref->get<std::string>();
      // A reference is relative to the file it is written in, so it is first turned into a file
      // path and then expressed from the root's folder. With the root at api/main.json,
      // "#/definitions/Pet" leading to api/sub/types.json becomes
      // "sub/types.json#/definitions/Pet". One leading back to the root keeps just its fragment,
      // or "#" when it has none.
      auto target = loader_.fileOf(from, r);
      if (!target) {
        error = "resolve reference " + quote(r) + " in " + from->path.filename().string() + ": " + target.error();
        return;
      }
      auto hash = r.find('#');
      std::string fragment = hash == std::string::npos ? "" : r.substr(hash);
      if (*target == root_->path)
        *ref = fragment.empty() ? "#" : fragment;
      else
        *ref = target->lexically_relative(root_->path.parent_path()).generic_string() + fragment;
    }
    for (auto& [key, child] : v.items())
      if (key != "example" && key != "examples" && key != "default" && key != "enum" && !key.starts_with("x-"))
        rebase(child, from, error);
  }

  // Each parameter is resolved once here and kept as a node, which remembers the document it was
  // found in; operation() needs that to rebase a body schema.
  std::expected<Json, std::string> pathItem(Node item) const {
    // Path-level parameters go into each operation, where body and form
    // parameters have to become the request body anyway.
    std::vector<Node> shared;
    if (Node ps = item["parameters"]; ps && ps->is_array())
      for (const auto& p : *ps)
        if (Node resolved = ps.child(p); resolved && resolved->is_object()) shared.push_back(resolved);
    Json out = Json::object();
    for (const char* method : kMethods) {
      Node op = item[method];
      if (!op || !op->is_object()) continue;
      auto converted = operation(op, shared);
      if (!converted) return std::unexpected(converted.error());
      out[method] = std::move(*converted);
    }
    return out;
  }

  // The operation's own list replaces the document's rather than adding to it: "application/xml"
  // on the operation hides "application/json" at the root. A list without strings counts as
  // absent, and an empty result leaves the default to the caller.
  std::vector<std::string> listOf(Node op, const char* key) const {
    std::vector<std::string> out;
    for (const Json* source : {op.value, &root_->root}) {
      if (auto it = source->find(key); it != source->end() && it->is_array()) {
        for (const auto& c : *it)
          if (c.is_string()) out.push_back(c.get<std::string>());
        if (!out.empty()) return out;
      }
    }
    return out;
  }

  // Works in three steps: merge the parameters, sort them by place into plain, body and form, then
  // build the request body and the responses. Merging has to come first, since an overridden
  // path-level parameter must not reach the sorting.
  std::expected<Json, std::string> operation(Node op, const std::vector<Node>& shared) const {
    Json out = Json::object();
    for (const char* key : {"summary", "description", "operationId", "tags", "deprecated", "security"})
      if (auto it = op->find(key); it != op->end()) out[key] = *it;

    std::vector<Node> params = shared;
    if (Node ps = op["parameters"]; ps && ps->is_array()) {
      for (const auto& raw : *ps) {
        Node p = ps.child(raw);
        if (!p || !p->is_object()) continue;
        // A parameter is identified by place and name together, so a query "id" and a header "id"
        // coexist. An operation's parameter takes over the slot of the shared one it overrides,
        // which keeps the order; a new one goes to the end.
        auto same = std::find_if(params.begin(), params.end(), [&](const Node& q) {
          return textOf(*q, "in") == textOf(*p, "in") && textOf(*q, "name") == textOf(*p, "name");
        });
        if (same != params.end())
          *same = p;
        else
          params.push_back(p);
      }
    }

    Json parameters = Json::array();
    Node body;
    std::vector<Node> form;
    // OpenAPI 3 has no "body" or "formData" parameters, so these are set aside for requestBody. If
    // several body parameters remain, the last one is used.
    for (const Node& p : params) {
      std::string in = textOf(*p, "in");
      if (in == "body") {
        body = p;
      } else if (in == "formData") {
        form.push_back(p);
      } else {
        Json q = {{"name", textOf(*p, "name")}, {"in", in}, {"schema", schemaOf(*p)}};
        for (const char* key : {"description", "required"})
          if (auto it = p->find(key); it != p->end()) q[key] = *it;
        // The vendor key "x-example" is lifted to the standard "example" member of the parameter.
        if (auto it = p->find("x-example"); it != p->end()) q["example"] = *it;
        parameters.push_back(std::move(q));
      }
    }
    out["parameters"] = std::move(parameters);

    // A body parameter takes precedence: form fields listed beside it are not used.
    if (body) {
      Json schema = Json::object();
      if (Node s = body["schema"]) {
        // The schema as written (a reference stays one, for the sampler's cycle checks).
        Node written{body.doc, &(*body)["schema"]};
        auto copy = copied(written);
        if (!copy) return std::unexpected(copy.error());
        schema = std::move(*copy);
      }
      auto types = listOf(op, "consumes");
      if (types.empty()) types.push_back("application/json");
      Json content = Json::object();
      // The same schema is repeated under each media type, as OpenAPI 3 keys the body by type.
      for (const auto& t : types) content[t] = {{"schema", schema}};
      Json requestBody = {{"content", std::move(content)}};
      if (auto d = body->find("description"); d != body->end()) requestBody["description"] = *d;
      out["requestBody"] = std::move(requestBody);
    } else if (!form.empty()) {
      // The form fields become the properties of one object schema, and each field's "required"
      // flag moves to the name list of that object.
      Json properties = Json::object();
      Json required = Json::array();
      bool hasFile = false;
      for (const Node& p : form) {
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
      // Only the two form encodings can carry fields, so others are dropped: a file field with
      // just "application/json" listed falls back to multipart/form-data. The comparison ignores
      // case, but the type keeps its spelling.
      for (const auto& t : listOf(op, "consumes")) {
        std::string l = lower(t);
        if (l == "multipart/form-data" || l == "application/x-www-form-urlencoded") types.push_back(t);
      }
      if (types.empty()) types.push_back(hasFile ? "multipart/form-data" : "application/x-www-form-urlencoded");
      Json content = Json::object();
      for (const auto& t : types) content[t] = {{"schema", schema}};
      out["requestBody"] = {{"content", std::move(content)}};
    }

    // Responses carry over the description and the examples only; their schemas and headers are
    // left out.
    if (Node responses = op["responses"]; responses && responses->is_object()) {
      Json converted = Json::object();
      for (const auto& [code, raw] : responses->items()) {
        Node response = responses.child(raw);
        if (!response || !response->is_object()) continue;
        Json r = Json::object();
        if (auto d = response->find("description"); d != response->end()) r["description"] = *d;
        // Swagger 2 keeps one example per media type under "examples".
        if (auto examples = response->find("examples"); examples != response->end() && examples->is_object()) {
          Json content = Json::object();
          for (const auto& [type, value] : examples->items()) content[type] = {{"example", value}};
          r["content"] = std::move(content);
        }
        converted[code] = std::move(r);
      }
      out["responses"] = std::move(converted);
    }
    return out;
  }

  // Neither the loader nor the root is owned; both must outlive the converter.
  Loader& loader_;
  const Doc* root_;
  Node rootNode_;
};

}  // namespace

// The root must not be null, as the constructor reads through it. The result holds its own copies,
// but its relative references are still meant to be read from the root's path.
std::expected<Json, std::string> swaggerToOpenAPI3(Loader& loader, const Doc* root) {
  return Converter(loader, root).run();
}

}  // namespace vantory::openapi::detail
