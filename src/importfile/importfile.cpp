#include "importfile/importfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/window_ops.h"
#include "common/json_escape.h"
#include "common/read_file.h"
#include "common/text.h"
#include "common/text_encoding.h"

#include <algorithm>

namespace vantory::importfile {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Postman publishes its collection schemas under this domain
// (https://schema.getpostman.com/json/collection/v2.1.0/collection.json).
constexpr const char* kPostmanSchemaDomain = "getpostman.com";
constexpr const char* kV1Message = "Postman collection format v1 is not supported; export the collection as v2.1";

namespace fs = std::filesystem;

std::string baseName(const std::string& path) {
  fs::path p(path);
  if (!p.has_filename()) p = p.parent_path();  // "collection/" names the folder
  return p.filename().string();
}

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
  // Insomnia: "_type" "export" with "__export_format" (v4), or "type"
  // "collection.insomnia.rest/5.0" (v5). HAR: "log" with "entries".
  std::string exportType;
  bool hasExportFormat = false;
  std::string insomniaType;
  bool harLog = false;
};

// A text member read only when it is one: other formats' members may hold anything.
std::string looseText(const OrderedJson& object, const std::string& name) {
  const OrderedJson* v = member(object, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// A text member: absent and null give "", any other type fails.
bool textMember(const OrderedJson& object, const std::string& name, std::string& out) {
  const OrderedJson* v = member(object, name);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool isInsomnia(const std::string& exportType, bool hasExportFormat, const std::string& type) {
  return (exportType == "export" && hasExportFormat) || type.starts_with("collection.insomnia.rest/");
}

// The folder a Bruno collection lives in, for a chosen folder, its
// bruno.json or one of its .bru files; empty when the path is none of these.
fs::path brunoFolder(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path;
  if (path.filename() == "bruno.json") return path.parent_path();
  if (path.extension() != ".bru") return {};
  fs::path folder = fs::absolute(path, ec).parent_path();
  // The collection's root is the nearest folder above with a bruno.json.
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (fs::is_regular_file(at / "bruno.json", ec)) return at;
    if (at == at.parent_path()) break;
  }
  return folder;
}

// Bruno collections are folders of small text files; these bound what one import reads.
constexpr std::size_t kMaxBrunoFiles = 5000;
constexpr std::size_t kMaxBrunoBytes = 64 * 1024 * 1024;

// The collection's files as one JSON text: {"name", "files": [{"path", "text"}]},
// paths relative to the folder with "/" between names. Symbolic links and
// hidden folders are not followed, so nothing outside the folder is read.
std::expected<std::string, std::string> readBruno(const fs::path& folder, const std::string& base) {
  nlohmann::json files = nlohmann::json::array();
  std::string name = folder.filename().string();
  std::size_t total = 0;
  std::error_code ec;
  if (auto config = readRegularFile((folder / "bruno.json").string())) {
    auto parsed = nlohmann::json::parse(textAsUtf8(std::move(*config)), nullptr, false);
    if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string())
      name = parsed["name"].get<std::string>();
  }
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) return std::unexpected("read " + base + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected("read " + base + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::string leaf = entry.path().filename().string();
    if (entry.is_symlink(ec)) continue;
    if (entry.is_directory(ec)) {
      if (leaf.starts_with(".") || leaf == "node_modules") it.disable_recursion_pending();
      continue;
    }
    if (entry.path().extension() != ".bru" || !entry.is_regular_file(ec)) continue;
    if (files.size() >= kMaxBrunoFiles) return std::unexpected(base + " has more than 5000 .bru files");
    auto text = readRegularFile(entry.path().string());
    if (!text) return std::unexpected("read " + leaf + ": " + text.error());
    total += text->size();
    if (total > kMaxBrunoBytes) return std::unexpected(base + " is too large for a Bruno collection");
    files.push_back(
        {{"path", entry.path().lexically_relative(folder).generic_string()}, {"text", textAsUtf8(std::move(*text))}});
  }
  if (files.empty()) return std::unexpected(base + " holds no Bruno requests (.bru files)");
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a["path"] < b["path"]; });
  return nlohmann::json{{"name", name}, {"files", std::move(files)}}.dump();
}

// Builds the document's top two levels only (deeper objects and lists stay
// empty), which is all the probe reads: a definition of tens of megabytes is
// checked without building its tree, which the definition reader builds anyway.
class ShallowReader : public nlohmann::json_sax<OrderedJson> {
 public:
  OrderedJson root;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return depth_ <= 2 ? put(std::move(v)) : true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(OrderedJson::object()); }
  bool start_array(std::size_t) override { return open(OrderedJson::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) topKey_ = k;
    if (depth_ == 2) innerKey_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where a value met at the current depth goes, or null when it is too deep to keep.
  OrderedJson* slot() {
    if (depth_ == 0) return &root;
    if (depth_ == 1) return root.is_object() ? &root[topKey_] : nullptr;
    if (depth_ == 2 && inner_ != nullptr && inner_->is_object()) return &(*inner_)[innerKey_];
    return nullptr;
  }
  bool put(OrderedJson v) {
    if (OrderedJson* at = slot()) *at = std::move(v);
    return true;
  }
  bool open(OrderedJson empty) {
    OrderedJson* at = slot();
    if (at != nullptr) *at = std::move(empty);
    if (depth_ == 1) inner_ = at;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) inner_ = nullptr;
    return true;
  }

  int depth_ = 0;
  std::string topKey_, innerKey_;
  OrderedJson* inner_ = nullptr;  // the member of the top level being read, when it is a container
};

// The top two levels, from the quick reader's parse when there is one.
std::optional<OrderedJson> topLevels(const std::string& text, const openapi::JsonText* json) {
  if (json != nullptr)
    if (auto doc = json->topLevels()) return doc;
  ShallowReader reader;
  if (!OrderedJson::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  return std::move(reader.root);
}

std::optional<Probe> probe(const std::string& text, const openapi::JsonText* json) {
  auto top = topLevels(text, json);
  if (!top) return std::nullopt;
  OrderedJson& doc = *top;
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
  p.exportType = looseText(doc, "_type");
  p.hasExportFormat = member(doc, "__export_format") != nullptr;
  p.insomniaType = looseText(doc, "type");
  if (const OrderedJson* log = member(doc, "log"); log && log->is_object())
    if (const OrderedJson* entries = member(*log, "entries"); entries && entries->is_array()) p.harLog = true;
  p.hasValues = member(doc, "values") != nullptr;
  p.hasRequests = member(doc, "requests") != nullptr;
  p.hasOrder = member(doc, "order") != nullptr;
  return p;
}

}  // namespace

Result<ImportedFile> load(const std::string& path) {
  const std::string base = baseName(path);
  if (fs::path folder = brunoFolder(path); !folder.empty()) {
    auto content = readBruno(folder, baseName(folder.string()));
    if (!content) return std::unexpected(content.error());
    return ImportedFile{"bruno", path, std::move(*content), std::nullopt};
  }
  auto bytes = readRegularFile(path);
  if (!bytes) return std::unexpected("read " + base + ": " + bytes.error());
  // Postman on Windows and some editors write a byte-order mark or UTF-16.
  std::string text = textAsUtf8(std::move(*bytes));

  // Parsed once: the probe reads the top levels, the definition reader the rest.
  auto json = openapi::JsonText::read(text);
  if (auto p = probe(text, json.get()); p && p->openapi.empty() && p->swagger.empty()) {
    if (p->hasInfo && (p->schema.find(kPostmanSchemaDomain) != std::string::npos || !p->postmanId.empty())) {
      if (p->schema.find("v1.0.0") != std::string::npos) return std::unexpected(kV1Message);
      return ImportedFile{"postman-collection", path, std::move(text), std::nullopt};
    }
    if (p->hasRequests && p->hasOrder) return std::unexpected(kV1Message);
    if (p->scope == "environment" || p->scope == "globals" || (p->hasValues && !p->hasInfo))
      return ImportedFile{"postman-environment", path, std::move(text), std::nullopt};
    if (isInsomnia(p->exportType, p->hasExportFormat, p->insomniaType))
      return ImportedFile{"insomnia", path, std::move(text), std::nullopt};
    if (p->harLog) return ImportedFile{"har", path, std::move(text), std::nullopt};
  } else if (!p && (text.find("insomnia") != std::string::npos || text.find("__export_format") != std::string::npos)) {
    // Insomnia also exports YAML; the UI reads JSON, so it gets the same tree as JSON text.
    if (auto doc = openapi::parseDocument(text); doc && doc->is_object()) {
      auto field = [&](const char* key) {
        auto it = doc->find(key);
        return it != doc->end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      if (isInsomnia(field("_type"), doc->contains("__export_format"), field("type")) && !doc->contains("openapi") &&
          !doc->contains("swagger"))
        return ImportedFile{"insomnia", path, doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            std::nullopt};
    }
  }

  auto spec = openapi::parseFile(path, text, std::move(json));
  if (!spec)
    return std::unexpected(
        base + " is not an OpenAPI/Swagger definition, Postman collection or Postman environment: " + spec.error());
  return ImportedFile{"openapi", path, "", std::move(*spec)};
}

Result<ImportedFile> importFileAt(const std::string& path) { return load(path); }

Result<std::optional<ImportedFile>> importFile(app::WindowOps* window) {
  if (window == nullptr) return std::unexpected("the file dialog needs the desktop window");
  VANTORY_TRY(auto chosen, window->openFile("Import OpenAPI, Swagger, Postman, Insomnia, HAR or Bruno file",
                                            {"API files (*.yaml, *.yml, *.json, *.har, *.bru)",
                                             {"*.yaml", "*.yml", "*.json", "*.har", "*.bru"}}));
  if (!chosen || chosen->empty()) return std::optional<ImportedFile>{};
  VANTORY_TRY(ImportedFile file, load(*chosen));
  return std::optional<ImportedFile>{std::move(file)};
}

Result<std::optional<ImportedFile>> importFolder(app::WindowOps* window) {
  if (window == nullptr) return std::unexpected("the folder dialog needs the desktop window");
  VANTORY_TRY(auto chosen, window->selectFolder("Import Bruno collection folder"));
  if (!chosen || chosen->empty()) return std::optional<ImportedFile>{};
  VANTORY_TRY(ImportedFile file, load(*chosen));
  return std::optional<ImportedFile>{std::move(file)};
}

std::string toJsonText(const ImportedFile& file) {
  std::string out;
  out.reserve(file.content.size() + 256);
  out += "{\"kind\":";
  appendJsonString(out, file.kind, JsonEscape::kHtmlSafe);
  out += ",\"path\":";
  appendJsonString(out, file.path, JsonEscape::kHtmlSafe);
  out += ",\"content\":";
  appendJsonString(out, file.content, JsonEscape::kHtmlSafe);
  out += ",\"openapi\":";
  if (file.openapi)
    openapi::appendJsonText(out, *file.openapi);
  else
    out += "null";
  out += '}';
  return out;
}

nlohmann::json toJson(const ImportedFile& file) { return nlohmann::json::parse(toJsonText(file)); }

}  // namespace vantory::importfile
