/*
 * Turns definition text into a JSON tree, follows "$ref" references between and within files, and
 * writes trees back as JSON text. parseText tries the JSON route for text that opens with "{" and
 * otherwise, or when that route gives nothing, converts YAML into the same kind of tree. A Loader
 * owns the parsed documents; Nodes are plain pointers into their trees, so they last only as long
 * as the tree they point into. addRoot comes first, because it sets the folder that file
 * references may not leave. resolveAll then reports the first broken reference it meets and fills
 * the cache that deref uses when a Node is read member by member.
 */
#include "openapi/document.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/json_escape.h"
#include "common/quote.h"
#include "common/read_file.h"
#include "common/text_encoding.h"

namespace vantory::openapi::detail {

namespace {

// Deeper nesting than this is never a real definition; refusing it keeps every
// recursive walk (ours and the JSON library's copies) well inside the stack.
constexpr int kMaxDepth = 1000;
// Definitions run to tens of megabytes; anything far beyond is not one.

struct ReadError {
  // Thrown from any depth of YamlConverter's recursion; parseYaml catches it and returns the
  // message as its error.
  std::string message;
};

// ---- YAML ----------------------------------------------------------------

bool isOneOf(const std::string& s, std::initializer_list<const char*> options) {
  for (const char* o : options)
    if (s == o) return true;
  return false;
}

// Empty text gives false, so a lone "-" or "0x" is not taken for a number once its prefix is gone.
// For base 8 the exclusive bound is '8', which refuses "0o18".
bool allDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                         : (c >= '0' && c < static_cast<char>('0' + base));
    if (!ok) return false;
  }
  return true;
}

// Reads an optional sign, then decimal, 0x or 0o digits; a plain leading zero stays decimal, so
// "010" is 10. Values that fit are stored signed, and only those above the signed maximum, such as
// 9223372036854775808, as unsigned. Text that is not an integer gives nullopt, and resolvePlain
// goes on to parseFloat.
std::optional<Json> parseInteger(const std::string& s) {
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.starts_with("0x")) {
    base = 16;
    v.remove_prefix(2);
  } else if (v.starts_with("0o")) {
    base = 8;
    v.remove_prefix(2);
  }
  if (!allDigits(v, base)) return std::nullopt;
  std::uint64_t u = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), u, base);
  if (ec == std::errc() && p == v.data() + v.size()) {
    if (!negative) {
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Json(static_cast<std::int64_t>(u));
      return Json(u);
    }
    // A negative magnitude may be one larger than the signed maximum, which admits
    // -9223372036854775808. The negation is done unsigned, where wrapping is defined: for "-5", 0
    // - 5 wraps to 2^64 - 5, and the cast makes that -5.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return Json(static_cast<std::int64_t>(0 - u));
  }
  // Too large for 64 bits: keep the magnitude as a floating-point number.
  if (base != 10) return std::nullopt;
  return Json(std::strtod(s.c_str(), nullptr));
}

// Checks the whole text against the grammar before calling strtod, which alone would accept "nan"
// or "infinity" and would stop quietly after "1.2" in "1.2.3".
std::optional<Json> parseFloat(const std::string& s) {
  if (isOneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
    return Json(std::numeric_limits<double>::infinity());
  if (isOneOf(s, {"-.inf", "-.Inf", "-.INF"})) return Json(-std::numeric_limits<double>::infinity());
  if (isOneOf(s, {".nan", ".NaN", ".NAN"})) return Json(std::numeric_limits<double>::quiet_NaN());
  // [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++intDigits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++fracDigits;
  }
  // "1." and ".5" pass with digits on one side of the point; a lone "." does not.
  if (intDigits == 0 && fracDigits == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  // Leftover characters mean the scalar is no number: "3.0.1" stops at its second point and
  // "2024-01-01" at its first hyphen, so both stay strings.
  if (i != n) return std::nullopt;
  return Json(std::strtod(s.c_str(), nullptr));
}

// The YAML 1.2 core schema for untagged plain scalars.
Json resolvePlain(const std::string& s) {
  if (isOneOf(s, {"", "~", "null", "Null", "NULL"})) return nullptr;
  if (isOneOf(s, {"true", "True", "TRUE"})) return true;
  if (isOneOf(s, {"false", "False", "FALSE"})) return false;
  // Integers are tried before floats because parseFloat would also accept "5" and turn it into a
  // floating-point value.
  if (auto i = parseInteger(s)) return *i;
  if (auto f = parseFloat(s)) return *f;
  return s;
}

// yaml-cpp gives untagged plain scalars the tag "?" and quoted ones "!", so true becomes a boolean
// while "true" in quotes stays text. An explicit bool, int or float tag only allows the text to be
// resolved; if that yields a string, the text is kept rather than refused.
Json scalarValue(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  if (tag == "?") return resolvePlain(text);
  if (tag == "tag:yaml.org,2002:null") return nullptr;
  if (tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") {
    Json v = resolvePlain(text);
    if (!v.is_string()) return v;
  }
  return text;
}

// Copies a yaml-cpp node tree into Json. One converter serves one document, since its budget is
// shared by the whole recursion and never refilled.
class YamlConverter {
 public:
  explicit YamlConverter(std::size_t budget) : budget_(budget) {}

  Json convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDepth) throw ReadError{"yaml: the document is nested too deeply"};
    // Aliases are shared nodes; expanding them must not blow up (the "billion laughs").
    if (budget_ == 0) throw ReadError{"yaml: the document expands to too many values"};
    // Each visit costs one, including repeated visits to the same aliased node, so the budget
    // limits the size of the expanded tree and not that of the source.
    --budget_;
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        return scalarValue(node);
      case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node) out.push_back(convert(item, depth + 1));
        return out;
      }
      case YAML::NodeType::Map: {
        Json out = Json::object();
        std::vector<YAML::Node> merges;
        for (const auto& entry : node) {
          const YAML::Node& key = entry.first;
          // Only a plain << asks for a merge; a quoted "<<" has another tag and becomes an
          // ordinary member. Merges are set aside until the loop ends, so that explicit members
          // win even when they are written after the merge.
          if (key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<") {
            merges.push_back(entry.second);
            continue;
          }
          out[keyText(key)] = convert(entry.second, depth + 1);
        }
        // Merge keys: explicit members win, then earlier merged mappings.
        for (const auto& merge : merges) {
          // A merge value is one mapping or a list of mappings; anything else in it is ignored.
          // For {<<: [{a: 1}, {a: 2, b: 3}], b: 4}, b is already 4, the first source gives a = 1,
          // and the second adds nothing.
          std::vector<YAML::Node> sources;
          if (merge.IsMap()) sources.push_back(merge);
          if (merge.IsSequence())
            for (const auto& item : merge)
              if (item.IsMap()) sources.push_back(item);
          for (const auto& source : sources)
            for (const auto& entry : source) {
              std::string k = keyText(entry.first);
              if (!out.contains(k)) out[k] = convert(entry.second, depth + 1);
            }
        }
        return out;
      }
      default:
        return nullptr;
    }
  }

 private:
  // JSON member names must be strings, so a scalar key keeps its source text: an unquoted 200
  // under responses becomes "200". A null key becomes the empty name, and a sequence or mapping
  // used as a key is written out in flow style.
  static std::string keyText(const YAML::Node& key) {
    if (key.IsScalar()) return key.Scalar();
    if (key.IsNull()) return "";
    YAML::Emitter out;
    out << YAML::Flow << key;
    return out.c_str();
  }

  std::size_t budget_;
};

std::string yamlMessage(const YAML::Exception& e) {
  // yaml-cpp counts lines and columns from zero, hence the + 1 below; errors without a position
  // leave it out.
  if (e.mark.is_null()) return "yaml: " + e.msg;
  return "yaml: line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1) + ": " +
         e.msg;
}

// Returns the scalar as written instead of its resolved value, because swagger: 2.0 would
// otherwise become a number and lose its ".0". An absent or null member gives an empty string, and
// a list or mapping is an error.
std::expected<std::string, std::string> versionText(const YAML::Node& root, const char* name) {
  YAML::Node v = root[name];
  if (!v || v.IsNull()) return std::string();
  if (!v.IsScalar()) return std::unexpected(std::string("yaml: the \"") + name + "\" member is not a text");
  return v.Scalar();
}

std::expected<Parsed, std::string> parseYaml(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Parsed out;
    // Empty text or a lone null succeeds with a default Parsed, whereas any other top level that
    // is not a mapping is an error.
    if (!root || root.IsNull()) return out;
    if (!root.IsMap()) return std::unexpected("yaml: the top level is not a mapping");
    auto openapi = versionText(root, "openapi");
    if (!openapi) return std::unexpected(openapi.error());
    auto swagger = versionText(root, "swagger");
    if (!swagger) return std::unexpected(swagger.error());
    out.openapi = *openapi;
    out.swagger = *swagger;
    if (YAML::Node info = root["info"]; info.IsMap()) {
      YAML::Node version = info["version"];
      // The tree holds an unquoted version: 1.10 as the number 1.1, so its source text is kept
      // beside the tree. Quoted versions, and plain ones such as 1.2.3, are strings already and
      // leave infoVersion unset.
      if (version.IsScalar() && version.Tag() == "?" && scalarValue(version).is_number())
        out.infoVersion = version.Scalar();
    }
    // Allows at least a million values and, for larger texts, two for each byte, so the limit
    // grows with the document.
    YamlConverter converter(std::max<std::size_t>(1'000'000, text.size() * 2));
    out.root = converter.convert(root, 0);
    return out;
  } catch (const YAML::Exception& e) {
    return std::unexpected(yamlMessage(e));
  } catch (const ReadError& e) {
    return std::unexpected(e.message);
  }
}

// ---- JSON ----------------------------------------------------------------

// The deepest bracket nesting outside strings, scanning no further than needed.
bool nestedTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character too, so that \" does not end the string and brackets after it
      // are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// Takes the two version members out of a JSON tree and then moves the tree into the result.
// nullopt means that the YAML route should read the text instead; an absent or null version just
// leaves its field empty.
std::optional<Parsed> versions(Json root) {
  if (!root.is_object()) return std::nullopt;
  Parsed out;
  for (auto [name, field] : {std::pair{"openapi", &out.openapi}, std::pair{"swagger", &out.swagger}}) {
    auto it = root.find(name);
    if (it == root.end() || it->is_null()) continue;
    if (it->is_string())
      *field = it->get<std::string>();
    else
      return std::nullopt;  // a number such as 2.0 is read by the YAML route, which keeps its text
  }
  out.root = std::move(root);
  return out;
}

// Uses the tree of an existing JsonText when it can supply one, else parses the text directly.
// Failure carries no message, because parseText answers it by trying YAML, whose error is the one
// reported.
std::optional<Parsed> parseJson(std::string_view text, std::unique_ptr<JsonText> json) {
  if (json != nullptr) {
    auto root = json->tree();
    json.reset();  // its buffers are as large as the text, several times over
    if (root) return versions(std::move(*root));
  }
  if (nestedTooDeeply(text)) return std::nullopt;
  Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return std::nullopt;
  return versions(std::move(root));
}

// ---- references ----------------------------------------------------------

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool hasScheme(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  for (char c : ref.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// Follows a JSON pointer whose percent-encoding is already decoded. An empty pointer names the
// root, and the result points into root's tree without copying. For "/paths/~1users~1{id}" the
// tokens are "paths" and "/users/{id}".
std::expected<const Json*, std::string> walkPointer(const Json& root, const std::string& pointer) {
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return std::unexpected("the fragment is not a JSON pointer");
  const Json* cur = &root;
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = pointer.find('/', pos);
    std::string token = pointer.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    std::string name;
    for (std::size_t i = 0; i < token.size(); ++i) {
      // Both escapes are undone in a single pass, so "~01" becomes "~1" and is not decoded again
      // into "/".
      if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
        name.push_back(token[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        name.push_back(token[i]);
      }
    }
    const Json* next = nullptr;
    if (cur->is_object()) {
      auto it = cur->find(name);
      // Array elements are reached by decimal index; an index that overflows or lies past the end
      // leaves next null and is reported like a missing member.
      if (it != cur->end()) next = &*it;
    } else if (cur->is_array() && !name.empty() && allDigits(name, 10)) {
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
      if (ec == std::errc() && index < cur->size()) next = &(*cur)[index];
    }
    if (next == nullptr) return std::unexpected("nothing at " + quote(pointer));
    cur = next;
    if (slash == std::string::npos) return cur;
    pos = slash + 1;
  }
}

// Where a walk stands: keys of an ordinary object have meaning; in a map of
// names (properties, paths, components …) every member is a value; example
// objects carry literal data that is never resolved.
enum class Place { Object, Names, Examples, Example };

// Keys whose members are named by the definition's author. resolveAll treats each such member as a
// value, so a property that happens to be called "default" or "example" is still walked.
bool isNameMap(const std::string& key) {
  static const std::unordered_set<std::string> names = {
      "properties",    "patternProperties", "definitions",      "$defs",     "schemas",   "parameters", "responses",
      "requestBodies", "headers",           "securitySchemes",  "links",     "callbacks", "paths",      "content",
      "encoding",      "variables",         "dependentSchemas", "pathItems", "webhooks"};
  return names.contains(key);
}

// Members whose content is data, where a "$ref" is only text. The test applies to ordinary objects
// alone; inside a map of names the same words are just names.
bool isLiteral(const std::string& key) {
  return key == "example" || key == "default" || key == "enum" || key == "const" || key.starts_with("x-");
}

}  // namespace

std::expected<std::string, std::string> readFile(const fs::path& path) { return readRegularFile(path.string()); }

// A leading byte-order mark is dropped first, as it would hide the opening "{". Text that starts
// with "{" but fails as JSON may still be a YAML flow mapping, so it falls through to parseYaml.
// Only that route sets infoVersion.
std::expected<Parsed, std::string> parseText(std::string_view text, std::unique_ptr<JsonText> json) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '{') {
    if (json == nullptr) json = JsonText::read(text);
    if (auto parsed = parseJson(text, std::move(json))) return std::move(*parsed);
  }
  return parseYaml(text);
}

// A missing key, or a value that is no object, gives an empty Node with the same doc, so lookups
// can be chained and tested once at the end.
Node Node::operator[](std::string_view key) const {
  if (value == nullptr || !value->is_object()) return {doc, nullptr};
  auto it = value->find(key);
  if (it == value->end()) return {doc, nullptr};
  return child(*it);
}

// Hands out the target in place of a reference object, so code reading through Nodes does not
// handle "$ref" itself. A reference that cannot be resolved yields an empty Node.
Node Node::child(const Json& inside) const {
  Node n{doc, &inside};
  if (doc == nullptr || doc->loader == nullptr || !inside.is_object()) return n;
  return doc->loader->deref(n);
}

namespace {

// weakly_canonical accepts a path whose last parts do not exist and resolves symbolic links in the
// part that does. Different spellings of one file therefore share a key in docs_, and a link is
// judged by where it leads.
fs::path canonicalOrNormal(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path).lexically_normal() : out;
}

// Whether `path` lies in `folder` or below it (both canonical).
bool isInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of "a/b/"
    // Whole path components are compared, so "/work/api-old/x.yaml" is not inside "/work/api", as
    // a comparison of string prefixes would claim.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

Loader::~Loader() {
  // Freeing a big definition's tree takes about as long as converting it:
  // its components and definitions are freed on a second thread meanwhile.
  std::vector<Json> bulk;
  for (auto& [path, doc] : docs_) {
    if (!doc->root.is_object()) continue;
    for (const char* name : {"components", "definitions"})
      if (auto it = doc->root.find(name); it != doc->root.end() && it->is_object() && !it->empty())
        bulk.push_back(std::move(*it));
  }
  if (bulk.empty()) return;
  // The moved subtrees no longer belong to docs_, so the two threads free separate values. helper
  // is declared after bulk and so is destroyed, and joined, before it.
  std::jthread helper([&bulk] { bulk.clear(); });
  resolved_.clear();
  docs_.clear();
}

// The Doc sits on the heap, so pointers to it and into its tree stay valid while docs_ grows.
// Adding the same path again would destroy the earlier Doc.
const Doc* Loader::add(const fs::path& canonical, Json root) {
  auto doc = std::make_unique<Doc>(Doc{canonical, std::move(root), this});
  const Doc* out = doc.get();
  docs_[canonical.string()] = std::move(doc);
  return out;
}

const Doc* Loader::addRoot(const fs::path& path, Json root) {
  fs::path canonical = canonicalOrNormal(path);
  // This folder bounds file references from every document, also from those loaded later out of
  // subfolders.
  folder_ = canonical.parent_path();
  return add(canonical, std::move(root));
}

void Loader::replaceRoot(const Doc* doc, Json root) {
  const_cast<Doc*>(doc)->root = std::move(root);
  // The cache's keys and values point into the tree just replaced. The Doc keeps its address, but
  // Nodes taken from the old tree must not be used after this call.
  resolved_.clear();
}

// Turns the part before "#" into a canonical path, relative to the folder of the document holding
// the reference, not that of the root. With no file part the answer is that document itself.
std::expected<fs::path, std::string> Loader::fileOf(const Doc* from, const std::string& ref) const {
  std::string file = ref.substr(0, ref.find('#'));
  if (file.empty()) return from->path;
  if (hasScheme(file) || file[0] == '/') return std::unexpected("only relative file references are supported");
  // Decoded first, so that "%2e%2e/" climbs like "../" and is caught like it.
  fs::path target = canonicalOrNormal(from->path.parent_path() / percentDecode(file));
  // Also catches a path that only becomes absolute by decoding: "%2Fetc/x" passes the test for a
  // leading "/", and joining it then discards the folder on the left.
  if (!isInside(target, folder_)) return std::unexpected("the file is outside the folder of the definition");
  return target;
}

// Reads a file at most once after it has loaded, keyed by canonical path. Failures are not
// remembered, so another reference to the same file tries again.
std::expected<const Doc*, std::string> Loader::load(const fs::path& path) {
  auto it = docs_.find(path.string());
  if (it != docs_.end()) return it->second.get();
  std::string base = path.filename().string();
  auto text = readFile(path);
  if (!text) return std::unexpected("read " + base + ": " + text.error());
  auto parsed = parseText(textAsUtf8(std::move(*text)));
  if (!parsed) return std::unexpected(base + " is not valid YAML or JSON: " + parsed.error());
  return add(path, std::move(parsed->root));
}

// Resolves one hop only; the result may itself be a reference. Relative to a.yaml, "b.yaml#/x"
// loads b.yaml and walks "/x" there, while "#/x" stays in a.yaml, and a reference without a
// fragment gives the whole document.
std::expected<Node, std::string> Loader::resolve(const Doc* from, const std::string& ref) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("resolve reference " + quote(ref) + " in " + from->path.filename().string() + ": " + why);
  };
  auto hash = ref.find('#');
  std::string fragment = hash == std::string::npos ? "" : percentDecode(ref.substr(hash + 1));
  const Doc* doc = from;
  if (hash != 0) {
    auto target = fileOf(from, ref);
    if (!target) return fail(target.error());
    if (*target != from->path) {
      auto loaded = load(*target);
      if (!loaded) return fail(loaded.error());
      doc = *loaded;
    }
  }
  auto value = walkPointer(doc->root, fragment);
  if (!value) return fail(value.error());
  return Node{doc, *value};
}

Node Loader::deref(Node node) {
  // Follows a chain of references, with the hop limit ending one that loops. Each hop is cached
  // under the address of its reference object, failures as an empty Node, so a broken reference is
  // looked up once and its message is dropped here; resolveAll is what reports it.
  for (int hops = 0; hops < 64; ++hops) {
    if (!node || !node->is_object()) return node;
    auto it = node->find("$ref");
    if (it == node->end() || !it->is_string()) return node;
    auto cached = resolved_.find(node.value);
    if (cached == resolved_.end()) {
      auto r = resolve(node.doc, it->get<std::string>());
      cached = resolved_.emplace(node.value, r ? *r : Node{}).first;
    }
    node = cached->second;
  }
  return {};
}

// Walks the document and whatever its references reach, using an explicit stack instead of
// recursion, and returns the first failure.
std::expected<void, std::string> Loader::resolveAll(const Doc* doc) {
  struct Visit {
    Node node;
    Place place;
    bool target = false;  // reached through a reference
  };
  std::vector<Visit> stack{{Node{doc, &doc->root}, Place::Object}};
  // Only the targets of references are remembered, which is what stops
  // cycles: the rest is a tree whose nodes are met once each anyway, and the
  // set stays small on big documents.
  std::unordered_set<const Json*> walked;
  while (!stack.empty()) {
    // Copied before pop_back, which destroys the stack's own entry.
    auto [node, place, target] = stack.back();
    stack.pop_back();
    // Take a schema N whose property refers back to N. N is walked once as part of the tree, then
    // once as a target and remembered; its reference pushes N a third time, and that visit ends
    // here.
    if (!node || (!walked.empty() && walked.contains(node.value))) continue;
    if (target) walked.insert(node.value);
    const Json& v = *node;
    if (v.is_array()) {
      if (place == Place::Object)
        for (const auto& item : v) stack.push_back({Node{node.doc, &item}, Place::Object, false});
      continue;
    }
    if (!v.is_object()) continue;
    // In a map of names, "$ref" is merely a member's name and is not followed.
    if (place == Place::Object || place == Place::Example) {
      auto ref = v.find("$ref");
      if (ref != v.end() && ref->is_string()) {
        // Follow the chain hop by hop so that a broken link reports its own error.
        Node cur = node;
        std::unordered_set<const Json*> chain;
        while (cur && cur->is_object() && cur->contains("$ref") && (*cur)["$ref"].is_string()) {
          // Meeting the same reference object twice means that the chain a to b to a never reaches
          // a value. Recursion through a real schema is allowed, because the chain ends at that
          // schema.
          if (!chain.insert(cur.value).second)
            return std::unexpected("reference " + quote((*cur)["$ref"].get<std::string>()) +
                                   " is part of a reference cycle");
          auto next = resolve(cur.doc, (*cur)["$ref"].get<std::string>());
          if (!next) return std::unexpected(next.error());
          // Lets later deref calls find this hop without resolving it again.
          resolved_[cur.value] = *next;
          cur = *next;
        }
        // The target takes over the place of its reference, so one reached from an example stays
        // literal.
        stack.push_back({cur, place, true});
        continue;
      }
    }
    for (const auto& [key, child] : v.items()) {
      Node c{node.doc, &child};
      switch (place) {
        case Place::Names:
          stack.push_back({c, Place::Object, false});
          break;
        case Place::Examples:
          stack.push_back({c, Place::Example, false});
          break;
        case Place::Example:
          break;  // summary, description, value: all literal
        case Place::Object:
          if (isLiteral(key)) break;
          if (key == "examples") {
            if (child.is_object()) stack.push_back({c, Place::Examples, false});
          } else if (isNameMap(key) && child.is_object()) {
            stack.push_back({c, Place::Names, false});
          } else {
            stack.push_back({c, Place::Object, false});
          }
          break;
      }
    }
  }
  return {};
}

// ---- encoding ------------------------------------------------------------

namespace {

// JSON has no infinity or NaN, which YAML's .inf and .nan can bring into a tree, so those fail.
// Other values get the shortest digits that read back the same: 2.0 is written as "2", 1e21 as
// "1e+21".
bool encodeFloat(double d, std::string& out) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  r = std::to_chars(buf, buf + sizeof buf, d, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // e-07 becomes e-7, as the usual JSON encoders write it.
  auto e = s.find("e-0");
  // Drops the zero only when the exponent's two digits end the text: in "1e-07", e is 1 and e + 4
  // equals the size 5, which leaves "1e-7".
  if (e != std::string::npos && e + 4 == s.size()) s.erase(e + 2, 1);
  out += s;
  return true;
}

// Appends to out as it recurses, so after a false return out holds an unfinished text that must be
// thrown away. An indent of zero or less writes everything on one line. With indent 2, {"a":[1]}
// puts "a" after two spaces and 1 after four.
bool encodeValue(const Json& v, int indent, int level, std::string& out) {
  auto newline = [&](int lvl) {
    if (indent <= 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return true;
    case Json::value_t::number_float:
      return encodeFloat(v.get<double>(), out);
    case Json::value_t::string:
      appendJsonString(out, v.get_ref<const std::string&>(), JsonEscape::kHtmlSafe);
      return true;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return true;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(level + 1);
        if (!encodeValue(item, indent, level + 1, out)) return false;
      }
      newline(level);
      out.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return true;
      }
      out.push_back('{');
      bool first = true;
      // nlohmann::json keeps members in a std::map: byte order already.
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(level + 1);
        appendJsonString(out, key, JsonEscape::kHtmlSafe);
        out += indent > 0 ? ": " : ":";
        if (!encodeValue(item, indent, level + 1, out)) return false;
      }
      newline(level);
      out.push_back('}');
      return true;
    }
    default:
      // Binary and discarded values have no JSON form.
      return false;
  }
}

}  // namespace

// Gives nullopt if a single value anywhere in the tree cannot be written, so callers never see
// partial text.
std::optional<std::string> encodeJSON(const Json& value, int indent) {
  std::string out;
  if (!encodeValue(value, indent, 0, out)) return std::nullopt;
  return out;
}

}  // namespace vantory::openapi::detail
