// openapi-check: imports OpenAPI/Swagger definitions the way the app does and
// checks each against an independent count of its operations.
//
//   openapi-check [--definitions-only] [--import-only] [--reference TSV] [--repeat N] FILE...
//
// --reference names the counts of a reference parser, one line per file:
// "FILE<TAB>paths<TAB>webhooks" (the (path, method) pairs after dereferencing,
// and the webhook operations), or "FILE<TAB>ERROR<TAB>message" when the
// reference refused the file. A file found there is checked against those
// counts instead of the raw count, and counts as refused alike when both fail.
//
// For every file it prints the import result, the number of operations the
// import produced, the number of (path, method) pairs counted straight from
// the raw document (read with nlohmann-json or yaml-cpp directly, path items
// given by "$ref" followed), and the fastest import time over N runs.
// --definitions-only skips files without a top-level "openapi" or "swagger"
// member (package manifests and the like). --import-only leaves out the raw
// count (and so imports every file named), so that timings and peak memory
// are the import's alone. Exits 1 when any definition fails
// to import or its counts differ.

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "openapi/openapi.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const char* const kMethods[] = {"get", "put", "post", "delete", "options", "head", "patch"};

// ---- raw reading, independent of the package's reader ---------------------

// A YAML node as a loose tree: scalars stay text, which is all the count needs.
Json fromYaml(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      Json out = Json::object();
      for (const auto& kv : node) out[kv.first.Scalar()] = fromYaml(kv.second);
      return out;
    }
    case YAML::NodeType::Sequence: {
      Json out = Json::array();
      for (const auto& item : node) out.push_back(fromYaml(item));
      return out;
    }
    case YAML::NodeType::Scalar:
      return node.Scalar();
    default:
      return nullptr;
  }
}

std::optional<Json> readRaw(const fs::path& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open";
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto ext = path.extension().string();
  try {
    if (ext == ".json") return Json::parse(text);
    return fromYaml(YAML::Load(text));
  } catch (const std::exception& e) {
    why = e.what();
    return std::nullopt;
  }
}

// Loaded raw documents, by absolute path, for path items given by reference.
class RawDocs {
 public:
  const Json* get(const fs::path& path) {
    auto key = fs::weakly_canonical(path).string();
    if (auto it = docs_.find(key); it != docs_.end()) return it->second.get();
    std::string why;
    auto doc = readRaw(key, why);
    if (!doc) return nullptr;
    return (docs_[key] = std::make_unique<Json>(std::move(*doc))).get();
  }

 private:
  std::map<std::string, std::unique_ptr<Json>> docs_;
};

std::string unescapePointer(std::string token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '%' && i + 2 < token.size() && std::isxdigit(static_cast<unsigned char>(token[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(token[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(token.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out.push_back(token[i + 1] == '0' ? '~' : '/');
      ++i;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

// Follows "$ref" on a path item (a JSON Pointer, a relative file, or both).
const Json* followPathItem(RawDocs& docs, const fs::path& docPath, const Json* item, int hops = 0) {
  if (!item->is_object() || hops > 16) return item;
  auto ref = item->find("$ref");
  if (ref == item->end() || !ref->is_string()) return item;
  std::string s = ref->get<std::string>();
  auto hash = s.find('#');
  std::string file = s.substr(0, hash);
  std::string fragment = hash == std::string::npos ? "" : s.substr(hash + 1);
  fs::path target = file.empty() ? docPath : docPath.parent_path() / file;
  const Json* cur = docs.get(target);
  if (cur == nullptr) return nullptr;
  std::stringstream parts(fragment);
  std::string token;
  std::getline(parts, token, '/');  // the empty part before the first '/'
  while (std::getline(parts, token, '/')) {
    token = unescapePointer(token);
    if (cur->is_object()) {
      auto it = cur->find(token);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      std::size_t i = std::strtoul(token.c_str(), nullptr, 10);
      if (i >= cur->size()) return nullptr;
      cur = &(*cur)[i];
    } else {
      return nullptr;
    }
  }
  return followPathItem(docs, target, cur, hops + 1);
}

struct RawCount {
  bool definition = false;
  std::size_t operations = 0;
};

std::optional<RawCount> countRaw(const fs::path& path, std::string& why) {
  RawDocs docs;
  const Json* root = docs.get(path);
  if (root == nullptr) {
    readRaw(path, why);
    return std::nullopt;
  }
  RawCount out;
  out.definition = root->is_object() && (root->contains("openapi") || root->contains("swagger"));
  if (!out.definition) return out;
  auto paths = root->find("paths");
  if (paths == root->end() || !paths->is_object()) return out;
  // Swagger 2.0 path items by reference are not followed by the importer.
  const bool follow = root->contains("openapi");
  for (const auto& [_, raw] : paths->items()) {
    const Json* item = follow ? followPathItem(docs, fs::absolute(path), &raw) : &raw;
    if (item == nullptr || !item->is_object()) continue;
    for (const char* m : kMethods)
      if (auto op = item->find(m); op != item->end() && op->is_object()) ++out.operations;
  }
  return out;
}

struct Reference {
  bool refused = false;
  std::size_t paths = 0;
  std::size_t webhooks = 0;
  std::string message;
};

std::map<std::string, Reference> readReference(const std::string& path) {
  std::map<std::string, Reference> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto a = line.find('\t');
    auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    Reference r;
    std::string count = line.substr(a + 1, b - a - 1);
    if (count == "ERROR") {
      r.refused = true;
      r.message = line.substr(b + 1);
    } else {
      r.paths = std::strtoul(count.c_str(), nullptr, 10);
      r.webhooks = std::strtoul(line.c_str() + b + 1, nullptr, 10);
    }
    out[line.substr(0, a)] = r;
  }
  return out;
}

std::string humanSize(std::uintmax_t bytes) {
  char buf[32];
  if (bytes >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  else
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  bool definitionsOnly = false;
  bool importOnly = false;
  int repeat = 1;
  std::map<std::string, Reference> reference;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--definitions-only") {
      definitionsOnly = true;
    } else if (a == "--import-only") {
      importOnly = true;
    } else if (a == "--reference" && i + 1 < argc) {
      reference = readReference(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-h" || a == "--help" || a.starts_with("--")) {
      std::fprintf(stderr, "usage: openapi-check [--definitions-only] [--import-only] [--repeat N] FILE...\n");
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: openapi-check [--definitions-only] [--import-only] [--repeat N] FILE...\n");
    return 2;
  }

  int checked = 0, failed = 0, skipped = 0, refused = 0;
  for (const auto& file : files) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    std::string why;
    std::optional<RawCount> raw;
    if (!importOnly) raw = countRaw(file, why);
    if (definitionsOnly && !importOnly && (!raw || !raw->definition)) {
      ++skipped;
      continue;
    }
    ++checked;
    double best = 0;
    std::optional<std::size_t> imported;
    std::size_t webhooks = 0;
    std::string error;
    for (int r = 0; r < repeat; ++r) {
      auto start = std::chrono::steady_clock::now();
      auto spec = vantory::openapi::parseFile(file);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (r == 0 || ms < best) best = ms;
      if (!spec) {
        error = spec.error();
        break;
      }
      imported = spec->operations.size();
      webhooks = 0;
      for (const auto& op : spec->operations) webhooks += op.webhook ? 1 : 0;
    }
    auto ref = reference.find(file);
    if (ref != reference.end()) {
      const Reference& r = ref->second;
      if (r.refused && !imported) {
        ++refused;
        std::printf("ok    %s (%s): refused, as by the reference (%s): %s\n", file.c_str(), humanSize(size).c_str(),
                    r.message.c_str(), error.c_str());
      } else if (r.refused) {
        ++failed;
        std::printf("FAIL  %s (%s): %zu operations imported, the reference refused it: %s\n", file.c_str(),
                    humanSize(size).c_str(), *imported, r.message.c_str());
      } else if (!imported) {
        ++failed;
        std::printf("FAIL  %s (%s): import failed: %s\n", file.c_str(), humanSize(size).c_str(), error.c_str());
      } else if (*imported - webhooks != r.paths || webhooks != r.webhooks) {
        ++failed;
        std::printf("FAIL  %s (%s): %zu operations and %zu webhooks imported, the reference has %zu and %zu\n",
                    file.c_str(), humanSize(size).c_str(), *imported - webhooks, webhooks, r.paths, r.webhooks);
      } else {
        std::printf("ok    %s (%s): %zu operations, %zu webhooks, as the reference; import %.1f ms\n", file.c_str(),
                    humanSize(size).c_str(), *imported - webhooks, webhooks, best);
      }
      std::fflush(stdout);
      continue;
    }
    if (!imported) {
      ++failed;
      std::printf("FAIL  %s (%s): import failed: %s\n", file.c_str(), humanSize(size).c_str(), error.c_str());
    } else if (importOnly) {
      std::printf("ok    %s (%s): %zu operations, import %.1f ms\n", file.c_str(), humanSize(size).c_str(), *imported,
                  best);
    } else if (!raw) {
      ++failed;
      std::printf("FAIL  %s (%s): imported %zu operations but the raw read failed: %s\n", file.c_str(),
                  humanSize(size).c_str(), *imported, why.c_str());
    } else if (*imported != raw->operations) {
      ++failed;
      std::printf("FAIL  %s (%s): %zu operations imported, %zu (path, method) pairs in the document\n", file.c_str(),
                  humanSize(size).c_str(), *imported, raw->operations);
    } else {
      std::printf("ok    %s (%s): %zu operations, import %.1f ms\n", file.c_str(), humanSize(size).c_str(), *imported,
                  best);
    }
    std::fflush(stdout);
  }
  std::printf("%d checked, %d failed, %d skipped, %d refused as by the reference\n", checked, failed, skipped, refused);
  return failed == 0 ? 0 : 1;
}
