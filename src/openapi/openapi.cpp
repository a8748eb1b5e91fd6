/*
 * Turns the text of an OpenAPI or Swagger definition into a Spec, and writes a Spec out as JSON.
 * Control runs one way: the text becomes a tree, a Loader takes the tree and resolves its
 * references, a Swagger 2 tree is rewritten in OpenAPI 3 form, and Converter then walks the
 * result. Converter remembers schemas by their address in the loaded trees, so the trees must be
 * final before it starts and the Loader must outlive it. SpecWriter does the opposite job with one
 * comma flag shared by its small methods. Failures come back as text in std::expected, with
 * exceptions from the JSON library caught at the public functions.
 */
#include "openapi/openapi.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "common/json_escape.h"
#include "common/large_buffer.h"
#include "common/text_encoding.h"
#include "openapi/document.h"

namespace vantory::openapi {

namespace {

using detail::Doc;
using detail::Json;
using detail::Loader;
using detail::Node;
namespace fs = std::filesystem;

// Samples stop at this depth: the starting schema is 0, each member one deeper.
constexpr int kMaxSampleDepth = 8;
// Schemas that reach many others (without any cycle) can still multiply out
// beyond anything useful; one sample builds at most this many values.
constexpr std::size_t kSampleBudget = 10'000;
// Response examples kept per operation; more are documentation, not examples.
constexpr std::size_t kMaxExamples = 20;

// Operations of one path come out in this order, whatever order the file has. Path item members
// not named here, such as "parameters" or "trace", are not taken as operations.
const char* const kMethods[] = {"get", "post", "put", "patch", "delete", "head", "options"};

// Strips ASCII white space only, and gives an empty string for text that is all blank.
std::string trim(std::string_view s) {
  const char* ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters stay intact.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// A member read as text: strings as they are, other scalars in their JSON form.
std::string text(Node n) {
  // Missing members, nulls, lists and objects all read as empty text, so callers need no type
  // checks of their own. A number loses its spelling here: 1.10 comes out as "1.1", which is why
  // parse puts infoVersion back afterwards.
  if (!n) return {};
  if (n->is_string()) return n->get<std::string>();
  if (n->is_number() || n->is_boolean()) return n->dump();
  return {};
}

// Strict on type: the string "true" or the number 1 counts as false.
bool flag(Node n) { return n && n->is_boolean() && n->get<bool>(); }

// What a value looks like when nothing can encode it as JSON (NaN, infinities).
std::string plainText(const Json& v) {
  // dump() writes null for a number that is not finite, so a bare one is spelled out here. One
  // nested in a list or object still reaches dump() and shows as null.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  }
  return v.dump();
}

// A sample or example turned into a parameter value.
std::string valueText(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  // Lists are joined by commas at any depth, so [1,[2,3],"a"] gives "1,2,3,a". The flag, rather
  // than a test for empty output, decides on the comma, because a null first item adds nothing:
  // [null,1] must give ",1".
  if (v.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.push_back(',');
      first = false;
      out += valueText(item);
    }
    return out;
  }
  // Numbers, booleans and objects end up here as compact JSON; plainText takes over when the
  // encoder refuses the value.
  if (auto encoded = detail::encodeJSON(v)) return *encoded;
  return plainText(v);
}

// "type" may be one name or, as OpenAPI 3.1 allows, a list such as ["string","null"]; both come
// back as a list. An empty result means that no type was given.
std::vector<std::string> typeList(const Json& schema) {
  std::vector<std::string> out;
  auto it = schema.find("type");
  if (it == schema.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  if (it->is_array())
    for (const auto& t : *it)
      if (t.is_string()) out.push_back(t.get<std::string>());
  return out;
}

bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Treats an explicit null like a missing member, which lets callers fall through to their next
// choice. The member is read as written, with no reference followed, and the pointer is good only
// as long as the tree it points into.
const Json* presentMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Picks the summary, else the operationId made readable, else method and path. An id such as
// "list__user-items" becomes "List user items": each run of '_' and '-' turns into one space and
// the first letter is raised. The Nodes carry no document, which is enough for text() because it
// follows no references.
std::string displayName(const Json& op, const std::string& method, const std::string& path) {
  std::string summary = trim(text(Node{nullptr, presentMember(op, "summary")}));
  if (!summary.empty()) return summary;
  std::string id = text(Node{nullptr, presentMember(op, "operationId")});
  if (id.empty()) return method + " " + path;
  std::string out;
  bool inRun = false;
  for (char c : id) {
    if (c == '_' || c == '-') {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  } else if (out.size() >= 2 && static_cast<unsigned char>(out[0]) == 0xC3) {
    // Latin-1 lower-case letters (U+00E0 to U+00FE but for the division sign).
    auto second = static_cast<unsigned char>(out[1]);
    // In UTF-8 "é" is C3 A9 and "É" is C3 89, so lowering the second byte by 0x20 is enough. "ÿ"
    // (C3 BF) is out of the range because its capital is not in this block.
    if (second >= 0xA0 && second <= 0xBE && second != 0xB7) out[1] = static_cast<char>(second - 0x20);
  }
  return out;
}

// Walks one fully resolved definition and copies what the Spec needs out of it. The sampling
// members at the end are working state shared by the sample methods, so one instance serves one
// conversion at a time.
class Converter {
 public:
  Converter(Loader& loader, const Doc* doc) : loader_(loader), root_{doc, &doc->root} {}

  Spec convert() {
    Spec spec;
    convertServers(spec);
    Node info = root_["info"];
    spec.title = text(info["title"]);
    if (spec.title.empty()) spec.title = "Imported API";
    spec.version = text(info["version"]);

    // Declared tags keep the order of the file, and a repeated name is taken once because insert
    // reports whether it was new.
    std::set<std::string> declared;
    if (Node tags = root_["tags"]; tags && tags->is_array()) {
      for (const auto& t : *tags) {
        std::string name = text(tags.child(t)["name"]);
        if (!name.empty() && declared.insert(name).second) spec.tags.push_back(name);
      }
    }

    // Tags that operations use without declaring them are gathered in a set, so they follow the
    // declared ones once each and in byte order: with "users" declared and "zoo" and "admin"
    // merely used, the list is users, admin, zoo.
    std::set<std::string> extra;
    // Paths and webhooks have the same structure, so one walk serves both; the flag changes just
    // the operation's key and its webhook mark. Entries that are not objects are passed over
    // rather than reported.
    auto convertItems = [&](Node items, bool webhooks) {
      if (!items || !items->is_object()) return;
      for (const auto& [path, raw] : items->items()) {
        Node item = items.child(raw);
        if (!item || !item->is_object()) continue;
        for (const char* method : kMethods) {
          Node op = item[method];
          if (!op || !op->is_object()) continue;
          spec.operations.push_back(convertOperation(item, op, upper(method), path, webhooks));
          if (Node tags = op["tags"]; tags && tags->is_array())
            for (const auto& t : *tags)
              if (t.is_string() && !t.get<std::string>().empty() && !declared.contains(t.get<std::string>()))
                extra.insert(t.get<std::string>());
        }
      }
    };
    convertItems(root_["paths"], false);
    convertItems(root_["webhooks"], true);
    spec.tags.insert(spec.tags.end(), extra.begin(), extra.end());
    return spec;
  }

 private:
  // Fills in the variables of each server URL. A variable with at most one listed value is
  // replaced by its default, while one with several is kept as a {{name}} reference and listed in
  // the server's variables. Servers without a URL are dropped.
  void convertServers(Spec& spec) {
    Node servers = root_["servers"];
    if (!servers || !servers->is_array()) return;
    for (const auto& raw : *servers) {
      Node server = servers.child(raw);
      std::string url = text(server["url"]);
      if (!server || url.empty()) continue;
      Server out;
      if (Node vars = server["variables"]; vars && vars->is_object()) {
        for (const auto& [name, rawVar] : vars->items()) {
          Node var = vars.child(rawVar);
          ServerVariable v{name, text(var["default"]), {}, trim(text(var["description"]))};
          if (const Json* values = var ? presentMember(*var, "enum") : nullptr; values && values->is_array())
            for (const auto& e : *values)
              if (e.is_string() || e.is_number())
                v.enumValues.push_back(e.is_string() ? e.get<std::string>() : e.dump());
          // Without a default the first listed value stands in, so a variable with a single enum
          // value and no default still yields a usable URL.
          if (v.defaultValue.empty() && !v.enumValues.empty()) v.defaultValue = v.enumValues.front();
          // A choice of values stays a reference, for the environments to fill.
          std::string value = v.enumValues.size() > 1 ? "{{" + name + "}}" : v.defaultValue;
          std::string placeholder = "{" + name + "}";
          // The search goes on after the inserted value, because "{{region}}" itself contains
          // "{region}": starting again at the same place would find it once more and never end.
          for (std::size_t at = url.find(placeholder); at != std::string::npos;
               at = url.find(placeholder, at + value.size()))
            url.replace(at, placeholder.size(), value);
          if (v.enumValues.size() > 1) out.variables.push_back(std::move(v));
        }
      }
      if (url.starts_with("/")) url = "http://localhost" + url;
      if (url.ends_with("/")) url.pop_back();
      out.url = url;
      out.description = text(server["description"]);
      spec.servers.push_back(std::move(out));
    }
  }

  // Builds one operation from its path item and its own object, both already resolved by the
  // caller. The key tells webhooks from paths, as in "GET /pets" and "POST webhooks/newPet", so
  // equal names in the two groups do not collide.
  Operation convertOperation(Node item, Node op, const std::string& method, const std::string& path, bool webhook) {
    Operation out;
    out.key = method + (webhook ? " webhooks/" : " ") + path;
    out.webhook = webhook;
    out.method = method;
    out.path = path;
    out.name = displayName(*op, method, path);
    // An operation belongs to its first tag alone; further tags only reach the tag list of the
    // whole Spec.
    if (Node tags = op["tags"]; tags && tags->is_array() && !tags->empty()) out.tag = text(tags.child((*tags)[0]));
    out.description = trim(text(op["description"]));
    out.deprecated = flag(op["deprecated"]);

    // Path-level parameters first; an operation's own parameter with the same
    // location and name takes the earlier one's place.
    std::vector<std::pair<std::string, Node>> params;
    // With path-level id and limit and the operation's own limit and page, the result is id, the
    // operation's limit, page. The identity is location plus name, so "query:id" and "path:id"
    // stay apart.
    for (Node list : {item["parameters"], op["parameters"]}) {
      if (!list || !list->is_array()) continue;
      for (const auto& raw : *list) {
        Node p = list.child(raw);
        if (!p || !p->is_object()) continue;
        std::string id = text(p["in"]) + ":" + text(p["name"]);
        auto same = std::find_if(params.begin(), params.end(), [&](const auto& e) { return e.first == id; });
        if (same != params.end())
          same->second = p;
        else
          params.emplace_back(id, p);
      }
    }
    for (const auto& [_, p] : params) {
      // Parameters in other locations, such as "cookie", are left out of the result.
      std::string in = text(p["in"]);
      Param param = convertParam(p);
      if (in == "query")
        out.query.push_back(std::move(param));
      else if (in == "header")
        out.headers.push_back(std::move(param));
      else if (in == "path") {
        // A path cannot be filled in without its parameters, so they are required whatever the
        // definition says.
        param.required = true;
        out.pathParams.push_back(std::move(param));
      }
    }
    out.body = convertBody(op["requestBody"]);
    out.auth = convertAuth(op);
    out.examples = responseExamples(op["responses"]);
    return out;
  }

  // Response examples by status code and media type. Schemas are not sampled
  // here: an example is what the definition's author wrote down.
  std::vector<Example> responseExamples(Node responses) {
    std::vector<Example> out;
    if (!responses || !responses->is_object()) return out;
    for (const auto& [code, raw] : responses->items()) {
      Node response = responses.child(raw);
      if (!response || !response->is_object()) continue;
      // Stays 0 for keys that are not a plain code, such as "default" or "2XX". The length and
      // digit checks also make sure that stoi cannot throw.
      int status = 0;
      if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        status = std::stoi(code);
      // Only the first line is kept, since it becomes part of a display name. Trimming first means
      // that leading blank lines do not count as that line; trimming again removes a carriage
      // return left before the break.
      std::string description = trim(text(response["description"]));
      if (auto line = description.find('\n'); line != std::string::npos)
        description = trim(description.substr(0, line));
      Node content = response["content"];
      if (!content || !content->is_object()) continue;
      for (const auto& [type, rawMedia] : content->items()) {
        Node media = content.child(rawMedia);
        if (!media || !media->is_object()) continue;
        // Matching a part of the name also catches types such as "application/problem+json".
        bool json = lower(type).find("json") != std::string::npos;
        // Adds one example unless the limit is reached. An unnamed one is called after its
        // response, as in "200 A list of pets". A string is taken as it stands even for a JSON
        // type, because authors often write the whole body as one string and encoding it would
        // quote it again.
        auto add = [&](std::string name, const Json& value) {
          if (out.size() >= kMaxExamples) return;
          if (name.empty()) name = code + (description.empty() ? "" : " " + description);
          std::string body;
          if (value.is_string())
            body = value.get<std::string>();
          else if (json)
            body = detail::encodeJSON(value, 2).value_or(plainText(value));
          else
            body = valueText(value);
          out.push_back({std::move(name), status, type, std::move(body)});
        };
        // A single "example" wins over the named ones; when it is null the named ones are tried.
        if (const Json* example = presentMember(*media, "example")) {
          add("", *example);
        } else if (Node examples = media["examples"]; examples && examples->is_object()) {
          for (const auto& [name, rawExample] : examples->items()) {
            Node example = examples.child(rawExample);
            if (!example || !example->is_object()) continue;
            // An entry without an inline value, such as one that has only "externalValue", has
            // nothing to show and is passed over.
            const Json* value = presentMember(*example, "value");
            if (value == nullptr) continue;
            std::string summary = trim(text(example["summary"]));
            add(summary.empty() ? name : summary, *value);
          }
        }
      }
    }
    return out;
  }

  // Looks for a value in the author's examples first and samples the schema only when there is
  // none. A sample that is an object leaves the value empty, as it has no plain text form for a
  // parameter.
  Param convertParam(Node p) {
    Param out;
    out.name = text(p["name"]);
    out.description = trim(text(p["description"]));
    out.required = flag(p["required"]);
    if (const Json* example = presentMember(*p, "example")) {
      out.value = valueText(*example);
    } else if (const Json* named = firstExample(p["examples"])) {
      out.value = valueText(*named);
    } else if (auto s = startSample(p["schema"]); s && !s->is_object()) {
      out.value = valueText(*s);
    }
    return out;
  }

  // The value of the first named example, by name, that has one.
  const Json* firstExample(Node examples) {
    if (!examples || !examples->is_object()) return nullptr;
    for (const auto& [_, raw] : examples->items()) {
      Node example = examples.child(raw);
      if (!example || !example->is_object()) continue;
      if (const Json* value = presentMember(*example, "value")) return value;
    }
    return nullptr;
  }

  // Chooses one media type in three rounds: the first JSON type, then a form, then whatever comes
  // first. A body offering both "text/plain" and "application/json" is therefore JSON in either
  // order. An empty result means that the operation has no body.
  std::optional<Body> convertBody(Node raw) {
    Node body = loader_.deref(raw);
    if (!body || !body->is_object()) return std::nullopt;
    Node content = body["content"];
    if (!content || !content->is_object() || content->empty()) return std::nullopt;
    auto media = [&](const Json& v) { return content.child(v); };

    for (const auto& [name, mt] : content->items()) {
      if (lower(name).find("json") == std::string::npos) continue;
      // This blank object remains the text when there is no example, no sample, or a value that
      // cannot be encoded.
      Body out{"json", "{\n  \n}", {}};
      Node m = media(mt);
      std::optional<Json> value;
      if (m && m->is_object()) {
        if (const Json* example = presentMember(*m, "example"))
          value = *example;
        else if (const Json* named = firstExample(m["examples"]))
          value = *named;
        else
          value = startSample(m["schema"]);
      }
      if (value)
        if (auto encoded = detail::encodeJSON(*value, 2)) out.text = *encoded;
      return out;
    }
    // The form type is the outer loop, so urlencoded is preferred to multipart even when the file
    // lists multipart first.
    for (const char* form : {"application/x-www-form-urlencoded", "multipart/form-data"}) {
      for (const auto& [name, mt] : content->items()) {
        if (!iequals(name, form)) continue;
        Node m = media(mt);
        return Body{form[0] == 'a' ? "urlencoded" : "form-data", "", formFields(m ? m["schema"] : Node{})};
      }
    }
    // There is at least one entry here, since empty content was turned away above.
    auto first = content->items().begin();
    Node m = media(first.value());
    if (!m) return std::nullopt;
    Body out{"raw", "", {}};
    if (const Json* example = presentMember(*m, "example"))
      out.text = valueText(*example);
    else if (const Json* named = firstExample(m["examples"]))
      out.text = valueText(*named);
    else if (first.key().find("xml") != std::string::npos)
      out.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    return out;
  }

  // Makes one field for each schema property. A property that is not an object still gives a
  // field, with its name and required mark only. Unlike in convertParam, an object sample is kept
  // here, as compact JSON.
  std::vector<Param> formFields(Node raw) {
    std::vector<Param> out;
    Node schema = loader_.deref(raw);
    if (!schema || !schema->is_object()) return out;
    std::set<std::string> required;
    if (Node list = schema["required"]; list && list->is_array())
      for (const auto& r : *list)
        if (r.is_string()) required.insert(r.get<std::string>());
    Node props = schema["properties"];
    if (!props || !props->is_object()) return out;
    for (const auto& [name, rawProp] : props->items()) {
      Param p;
      p.name = name;
      p.required = required.contains(name);
      Node prop = props.child(rawProp);
      if (prop && prop->is_object()) {
        // Each field starts a sample of its own, so a large first field cannot use up the budget
        // of the next.
        if (auto s = startSample(prop)) p.value = valueText(*s);
        p.description = trim(text(prop["description"]));
      }
      out.push_back(std::move(p));
    }
    return out;
  }

  // Takes the first requirement that can be expressed and ignores the rest, since an operation
  // holds one Auth. A key sent in a cookie, for example, is skipped, and a basic scheme listed
  // after it is used.
  std::optional<Auth> convertAuth(Node op) {
    const Json* requirements =
        op->contains("security") && !(*op)["security"].is_null() ? &(*op)["security"] : root_["security"].value;
    if (requirements == nullptr || !requirements->is_array() || requirements->empty()) return std::nullopt;
    Node components = root_["components"];
    if (!components) return std::nullopt;
    Node schemes = components["securitySchemes"];
    for (const auto& requirement : *requirements) {
      if (!requirement.is_object()) continue;
      for (const auto& [name, _] : requirement.items()) {
        Node scheme = loader_.deref(schemes[name]);
        if (!scheme || !scheme->is_object()) continue;
        std::string type = lower(text(scheme["type"]));
        // Every http scheme other than basic is given as bearer.
        if (type == "http") return Auth{iequals(text(scheme["scheme"]), "basic") ? "basic" : "bearer", "", ""};
        // The type was lowered above, so the "apiKey" of the specification matches this spelling.
        if (type == "apikey") {
          std::string in = text(scheme["in"]);
          if (in == "header" || in == "query") return Auth{"apikey", text(scheme["name"]), in};
          continue;
        }
        if (type == "oauth2" || type == "openidconnect") return Auth{"bearer", "", ""};
      }
    }
    return std::nullopt;
  }

  // ---- sample values ----

  // What sampling reads of one schema, looked up once per schema: large
  // definitions meet the same schemas thousands of times.
  struct Shape {
    // Points into the loaded tree; when set, sample copies it and looks at nothing else.
    const Json* early = nullptr;  // example, examples[0], default, const or enum[0]
    std::vector<Node> allOf;
    std::optional<Node> choice;  // first entry of oneOf, else of anyOf
    bool object = false;
    std::vector<std::pair<const std::string*, Node>> properties;  // resolved, not read-only
    bool array = false;
    // Already resolved; empty when the schema has no "items", and the array sample is then an
    // empty list.
    Node items;
    std::optional<Json> scalar;  // the string, number or boolean sample
  };

  // Computes the shape at the first visit and keeps it under the schema's address. The returned
  // reference stays valid while sample recurses and adds more shapes, because unordered_map does
  // not move its elements when it grows.
  const Shape& shapeOf(Node schema) {
    auto found = shapes_.find(schema.value);
    if (found != shapes_.end()) return found->second;
    Shape shape;
    const Json& s = *schema;
    // The order of these tests is the order of preference: a schema with default 5 and enum [1,2]
    // gives 5. Null entries are passed over.
    if (const Json* example = presentMember(s, "example"))
      shape.early = example;
    else if (const Json* examples = presentMember(s, "examples");
             examples && examples->is_array() && !examples->empty() && !(*examples)[0].is_null())
      shape.early = &(*examples)[0];
    else if (const Json* def = presentMember(s, "default"))
      shape.early = def;
    else if (const Json* c = presentMember(s, "const"))
      shape.early = c;
    else if (const Json* e = presentMember(s, "enum"); e && e->is_array() && !e->empty() && !(*e)[0].is_null())
      shape.early = &(*e)[0];

    // The entries are kept as written and resolved by sample. Each carries the document its list
    // stands in, since relative references count from there.
    if (Node all = schema["allOf"]; all && all->is_array())
      for (const auto& sub : *all) shape.allOf.push_back(Node{all.doc, &sub});
    for (const char* key : {"oneOf", "anyOf"}) {
      if (Node list = schema[key]; list && list->is_array() && !list->empty()) {
        shape.choice = Node{list.doc, &(*list)[0]};
        break;
      }
    }
    auto types = typeList(s);
    Node props = schema["properties"];
    bool hasProps = props && props->is_object() && !props->empty();
    // A schema without a type but with properties is common and is taken as an object. With
    // another type given, its properties are ignored.
    shape.object = has(types, "object") || (types.empty() && hasProps);
    if (shape.object && hasProps) {
      // Walking the object itself makes &name the address of the key in the tree, which lives as
      // long as the cached shape needs it.
      for (const auto& [name, raw] : props->get_ref<const Json::object_t&>()) {
        Node prop = props.child(raw);
        // Samples fill requests only, and a read-only property is one that servers return and
        // clients should not send.
        if (prop && prop->is_object() && flag(prop["readOnly"])) continue;
        shape.properties.emplace_back(&name, prop);
      }
    }
    shape.array = has(types, "array");
    shape.items = loader_.deref(schema["items"]);
    // With several types the first match in this order counts, so ["integer","null"] with minimum
    // 1 gives 1. An object or array type beside these still wins, because sample looks at the
    // scalar last.
    if (has(types, "string")) {
      shape.scalar = stringSample(text(schema["format"]));
    } else if (has(types, "integer") || has(types, "number")) {
      const Json* min = presentMember(s, "minimum");
      shape.scalar = min && min->is_number() ? *min : Json(0);
    } else if (has(types, "boolean")) {
      shape.scalar = true;
    }
    return shapes_.emplace(schema.value, std::move(shape)).first->second;
  }

  // The one entry point for samples: it clears the path, refills the budget and resolves the
  // schema. It must not be called from within sample, as that would wipe the state that stops
  // cycles.
  std::optional<Json> startSample(Node schema) {
    onPath_.clear();
    budget_ = kSampleBudget;
    return sample(loader_.deref(schema), 0);
  }

  // schema is already resolved.
  std::optional<Json> sample(Node schema, int depth) {
    // No value here means "nothing to show", and each caller deals with it: an object member
    // becomes null, a list stays empty, and a part of allOf is skipped.
    if (!schema || !schema->is_object() || depth > kMaxSampleDepth) return std::nullopt;
    // For a schema whose "child" property refers back to the schema itself, the inner visit ends
    // here and the sample is {"child": null}. Addresses are compared, so the same schema may
    // appear again in a sibling branch.
    if (std::find(onPath_.begin(), onPath_.end(), schema.value) != onPath_.end()) return std::nullopt;
    if (budget_ == 0) return std::nullopt;
    --budget_;
    const Shape& shape = shapeOf(schema);
    // Returned before the schema joins the path, so there is nothing to take off again.
    if (shape.early) return *shape.early;

    // From here on the schema is on the current path, so a reference back to
    // it (directly or through others) yields no sample instead of looping.
    onPath_.push_back(schema.value);
    // Takes the schema off the path on each of the returns below, and also when something throws.
    struct Pop {
      std::vector<const Json*>& path;
      ~Pop() { path.pop_back(); }
    } pop{onPath_};

    // Later parts overwrite earlier ones and the schema's own properties overwrite both. If the
    // first part gives {"id":0,"name":"string"} and the second {"name":"Rex"}, the result is
    // {"id":0,"name":"Rex"}. Parts that are not objects add nothing, so the result is an object
    // even if it stays empty.
    if (!shape.allOf.empty()) {
      Json merged = Json::object();
      auto& members = merged.get_ref<Json::object_t&>();
      for (const Node& sub : shape.allOf)
        if (auto part = sample(loader_.deref(sub), depth + 1); part && part->is_object())
          for (auto& [k, v] : part->get_ref<Json::object_t&>()) members.insert_or_assign(k, std::move(v));
      if (shape.object) {
        Json own = objectSample(shape, depth);
        for (auto& [k, v] : own.get_ref<Json::object_t&>()) members.insert_or_assign(k, std::move(v));
      }
      return merged;
    }
    // Tested before the schema's own properties, so a schema that has both yields the sample of
    // its choice alone.
    if (shape.choice) return sample(loader_.deref(*shape.choice), depth + 1);
    if (shape.object) return objectSample(shape, depth);
    if (shape.array) {
      Json list = Json::array();
      // One item is enough to show the form of the list.
      if (auto item = sample(shape.items, depth + 1)) list.push_back(std::move(*item));
      return list;
    }
    return shape.scalar;
  }

  // The object of the schema's own properties (rule for object schemas).
  Json objectSample(const Shape& shape, int depth) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    for (const auto& [name, prop] : shape.properties) {
      auto value = sample(prop, depth + 1);
      // A property without a sample keeps its name with null, so the reader still sees that it
      // exists. The properties were gathered by walking an object of this same type, so each key
      // belongs after those already added.
      members.emplace_hint(members.end(), *name, value ? std::move(*value) : Json(nullptr));
    }
    return out;
  }

  // Fixed values make the same definition give the same samples on each run. An unknown or missing
  // format gives "string".
  static Json stringSample(const std::string& format) {
    if (format == "uri" || format == "url") return "https://example.com";
    if (format == "ipv4") return "192.168.0.1";
    if (format == "uuid") return "3fa85f64-5717-4562-b3fc-2c963f66afa6";
    if (format == "byte") return "U3dhZ2dlcg==";
    if (format == "date") return "2026-01-01";
    if (format == "date-time") return "2026-01-01T12:00:00Z";
    if (format == "email") return "user@example.com";
    if (format == "password") return "password";
    return "string";
  }

  Loader& loader_;
  Node root_;
  // The schemas being sampled, outermost first. The depth limit keeps this short, so a plain
  // search is enough.
  std::vector<const Json*> onPath_;
  // Kept for the whole conversion and shared by all samples; the keys hold only while the loaded
  // trees stay in place.
  std::unordered_map<const Json*, Shape> shapes_;
  // Values the current sample may still build. Each visited schema takes one, including those
  // answered by an example.
  std::size_t budget_ = kSampleBudget;
};

// Runs the whole conversion; the order of the steps matters, since each relies on the one before.
// Messages name the file without its folder.
std::expected<Spec, std::string> parse(const std::string& path, std::string_view text, std::unique_ptr<JsonText> json) {
  const std::string base = fs::path(path).filename().string();
  auto parsed = detail::parseText(text, std::move(json));
  if (!parsed) return std::unexpected(base + " is not valid YAML or JSON: " + parsed.error());

  std::string specVersion;
  if (parsed->swagger.empty() && parsed->openapi.empty())
    return std::unexpected(base + " has no \"openapi\" or \"swagger\" version field");
  // The trees live in this local, so the Spec must hold copies and no pointers into them.
  Loader loader;
  const Doc* doc = loader.addRoot(path, std::move(parsed->root));
  // A file with both version fields is treated as Swagger.
  if (!parsed->swagger.empty()) {
    // Broken references fail here rather than turn into missing parts.
    if (auto resolved = loader.resolveAll(doc); !resolved)
      return std::unexpected("parse " + base + ": " + resolved.error());
    // Swagger 2 in OpenAPI 3 form; the files it refers to are read as they are.
    auto converted = detail::swaggerToOpenAPI3(loader, doc);
    if (!converted) return std::unexpected("parse " + base + ": " + converted.error());
    // Nodes into the old tree die here, so this has to come before the Converter is made.
    loader.replaceRoot(doc, std::move(*converted));
    specVersion = "Swagger " + parsed->swagger;
  } else {
    specVersion = "OpenAPI " + parsed->openapi;
  }
  // For Swagger this is the second pass: the rewritten tree has new values at new addresses, so
  // the results of the first pass do not cover it.
  if (auto resolved = loader.resolveAll(doc); !resolved)
    return std::unexpected("parse " + base + ": " + resolved.error());
  Spec spec = Converter(loader, doc).convert();
  if (parsed->infoVersion) spec.version = *parsed->infoVersion;
  spec.specVersion = specVersion;
  spec.sourcePath = path;
  return spec;
}

// About the length of the record's JSON text: its texts, room for names and
// punctuation, and an eighth more for escapes.
std::size_t textSizeHint(const Spec& spec) {
  // The fixed 64 for each parameter stands for its member names, quotes and commas.
  auto params = [](const std::vector<Param>& list) {
    std::size_t n = 0;
    for (const Param& p : list) n += 64 + p.name.size() + p.value.size() + p.description.size();
    return n;
  };
  // Servers, tags and the title have to fit into this flat amount. The result is only a hint: with
  // no operations it is 1024 + 128 = 1152, and a guess that is too low costs another allocation,
  // not correctness.
  std::size_t n = 1024;
  for (const Operation& op : spec.operations) {
    n += 256 + op.key.size() + op.method.size() + op.path.size() + op.name.size() + op.tag.size() +
         op.description.size() + params(op.query) + params(op.headers) + params(op.pathParams);
    if (op.body) n += 64 + op.body->text.size() + params(op.body->fields);
    for (const Example& e : op.examples) n += 64 + e.name.size() + e.contentType.size() + e.body.size();
  }
  return n + n / 8;
}

// Writes the record as JSON text directly: for a large definition, building
// a JSON value first and then writing it cost more than the text itself.
class SpecWriter {
 public:
  // Appends to the caller's string, which must outlive the writer.
  explicit SpecWriter(std::string& out) : out_(out) {}

  void spec(const Spec& spec) {
    open('{');
    member("title", spec.title);
    member("version", spec.version);
    member("specVersion", spec.specVersion);
    member("sourcePath", spec.sourcePath);
    list("servers", spec.servers, [&](const Server& s) {
      open('{');
      member("url", s.url);
      member("description", s.description);
      list("variables", s.variables, [&](const ServerVariable& v) {
        open('{');
        member("name", v.name);
        member("default", v.defaultValue);
        list("enum", v.enumValues, [&](const std::string& e) { text(e); });
        member("description", v.description);
        close('}');
      });
      close('}');
    });
    list("tags", spec.tags, [&](const std::string& t) { text(t); });
    list("operations", spec.operations, [&](const Operation& op) { operation(op); });
    close('}');
  }

 private:
  void operation(const Operation& op) {
    open('{');
    member("key", op.key);
    member("method", op.method);
    member("path", op.path);
    member("name", op.name);
    member("tag", op.tag);
    member("description", op.description);
    member("deprecated", op.deprecated);
    params("query", op.query);
    params("headers", op.headers);
    params("pathParams", op.pathParams);
    // Both "body" and "auth" are written even when absent, as null, so a reader finds the same
    // keys in each operation.
    key("body");
    if (op.body) {
      open('{');
      member("mode", op.body->mode);
      member("text", op.body->text);
      params("fields", op.body->fields);
      close('}');
    } else {
      raw("null");
    }
    key("auth");
    if (op.auth) {
      open('{');
      member("type", op.auth->type);
      member("name", op.auth->name);
      member("in", op.auth->in);
      close('}');
    } else {
      raw("null");
    }
    member("webhook", op.webhook);
    list("examples", op.examples, [&](const Example& e) {
      open('{');
      member("name", e.name);
      // Written by hand because member has no form for numbers: an int would convert to bool and
      // come out as true or false.
      key("status");
      raw(std::to_string(e.status));
      member("contentType", e.contentType);
      member("body", e.body);
      close('}');
    });
    close('}');
  }

  void params(const char* name, const std::vector<Param>& params) {
    list(name, params, [&](const Param& p) {
      open('{');
      member("name", p.name);
      member("value", p.value);
      member("description", p.description);
      member("required", p.required);
      close('}');
    });
  }

  template <typename T, typename Write>
  void list(const char* name, const std::vector<T>& items, Write write) {
    key(name);
    open('[');
    for (const T& item : items) {
      // The item writes its own separator too, but comma() leaves the flag set, so that second
      // call adds nothing.
      comma();
      write(item);
    }
    close(']');
  }

  void member(const char* name, const std::string& value) {
    key(name);
    text(value);
  }
  // A string literal given as the value would land here, since a pointer converts to bool before
  // it converts to std::string. Text has to be passed as a std::string.
  void member(const char* name, bool value) {
    key(name);
    raw(value ? "true" : "false");
  }
  // The name is not escaped, so it must be a plain literal without quotes or backslashes.
  void key(const char* name) {
    comma();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    first_ = true;  // the value follows without a comma
  }
  // Text read from files need not be valid UTF-8: such bytes become U+FFFD.
  void text(std::string_view value) {
    comma();
    appendJsonString(out_, value, JsonEscape::kHtmlSafe);
    first_ = false;
  }
  // For text that is already valid JSON, such as null or a number; nothing is escaped or checked.
  void raw(std::string_view value) {
    comma();
    out_ += value;
    first_ = false;
  }
  void open(char c) {
    comma();
    out_ += c;
    first_ = true;
  }
  // The closed value counts as written, even an empty one, so whatever follows it in the parent
  // gets a comma.
  void close(char c) {
    out_ += c;
    first_ = false;
  }
  // Called before anything is written at a level. For the list ["a","b"], the flag is set after
  // '[' so "a" gets no comma, writing "a" clears it, and "b" then gets one.
  void comma() {
    if (!first_) out_ += ',';
    first_ = true;
  }

  std::string& out_;
  bool first_ = true;  // nothing written yet at this level (or a key was just written)
};

}  // namespace

// Converts to UTF-8 first, so that the quick JSON reader and the parser both see the same text.
// The local string stays alive until the call returns, as both read from it.
std::expected<Spec, std::string> parseFile(const std::string& path) {
  auto bytes = detail::readFile(path);
  if (!bytes) return std::unexpected("read " + fs::path(path).filename().string() + ": " + bytes.error());
  std::string text = textAsUtf8(std::move(*bytes));
  return parseFile(path, text, JsonText::read(text));
}

std::expected<Spec, std::string> parseFile(const std::string& path, std::string_view text,
                                           std::unique_ptr<JsonText> json) {
  // A big definition becomes a tree of about a million values and is freed again.
  LargeHeapSteps steps(text.size() >= std::size_t{1} << 20);
  // The object above stands outside the try block, so it is still there when parse frees its
  // trees, whether it returns or throws.
  try {
    return parse(path, text, std::move(json));
  } catch (const std::exception& e) {
    // The JSON library reports type surprises by throwing; none may escape.
    return std::unexpected("parse " + fs::path(path).filename().string() + ": " + e.what());
  }
}

// Gives the tree as it was parsed: no Loader is involved, so references stay as written and no
// version field is needed.
std::expected<nlohmann::json, std::string> parseDocument(std::string_view text) {
  try {
    auto parsed = detail::parseText(text);
    if (!parsed) return std::unexpected(parsed.error());
    return nlohmann::json(parsed->root);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("yaml: ") + e.what());
  }
}

void appendJsonText(std::string& out, const Spec& spec) {
  // A big definition's answer runs to megabytes: room for it at once, not by doubling.
  reserveLarge(out, out.size() + textSizeHint(spec));
  SpecWriter(out).spec(spec);
}

// Goes through the text so that both forms come from one writer and cannot drift apart. Invalid
// bytes have been replaced by then, which the parser would otherwise reject.
nlohmann::json toJson(const Spec& spec) {
  std::string text;
  appendJsonText(text, spec);
  return nlohmann::json::parse(text);
}

}  // namespace vantory::openapi
