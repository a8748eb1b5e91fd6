// libFuzzer target for the definition reader: the YAML/JSON parser, the
// "$ref" resolver (within the document and to the relative files beside it)
// and the conversion to the flat record, plus the JSON encoder the record's
// bodies are written with.
//
// Each input is written as a file next to a copy of testdata/refs, so inputs
// that name "shared.yaml" or "models/paths.yaml" follow real file references.
// Crashes, sanitizer reports, escaped exceptions and the invariant checks
// below are findings, among them any JSON text the quick reader (simdjson)
// reads differently from the JSON library.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "openapi/document.h"
#include "openapi/openapi.h"

namespace {

namespace fs = std::filesystem;
namespace oa = vantory::openapi;
namespace detail = vantory::openapi::detail;

fs::path g_dir;
fs::path g_input;

void removeWorkDir() {
  std::error_code ec;
  if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "openapi_fuzz: %s\n", what);
  std::abort();
}

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0, n = s.size(); i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    std::uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

bool allTextValid(const detail::Json& v) {
  if (v.is_string()) return validUtf8(v.get_ref<const std::string&>());
  if (v.is_array()) {
    for (const auto& item : v)
      if (!allTextValid(item)) return false;
  } else if (v.is_object()) {
    for (const auto& [key, item] : v.items())
      if (!validUtf8(key) || !allTextValid(item)) return false;
  }
  return true;
}

// Text the encoder wrote must read back as the same value. Broken UTF-8 is
// written as U+FFFD by design, so only trees of valid text are compared.
void checkRoundTrip(const detail::Json& value) {
  if (!allTextValid(value)) return;
  auto text = detail::encodeJSON(value);
  if (!text) return;  // NaN or infinity: refused by design
  // Read back with the JSON library itself: parseText sends a document whose
  // "openapi" is a number down the YAML route, which limits keys to 1024 characters.
  auto back = detail::Json::parse(*text, nullptr, false);
  if (back.is_discarded()) {
    std::fprintf(stderr, "text: %s\n", text->c_str());
    finding("encodeJSON output does not parse");
  }
  if (back != value) {
    std::fprintf(stderr, "difference: %s\n",
                 detail::Json::diff(value, back).dump(-1, ' ', false, detail::Json::error_handler_t::replace).c_str());
    finding("encodeJSON output reads back as a different value");
  }
}

// The quick reader (simdjson) must give the JSON library's own tree, or
// stand aside: the import probe trusts that whatever it takes, the JSON
// library takes too.
void checkQuickReader(std::string_view text) {
  auto quick = oa::JsonText::read(text);
  if (!quick) return;
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto slow = detail::Json::parse(body, nullptr, false);
  if (slow.is_discarded()) finding("the quick reader takes JSON the JSON library refuses");
  auto tree = quick->tree();
  if (tree && *tree != slow) {
    std::fprintf(stderr, "difference: %s\n",
                 detail::Json::diff(slow, *tree).dump(-1, ' ', false, detail::Json::error_handler_t::replace).c_str());
    finding("the quick reader reads JSON differently from the JSON library");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vantory-openapi-fuzz-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_dir = tmpl;
  std::atexit(removeWorkDir);
  std::error_code ec;
  fs::copy(fs::path(VANTORY_OPENAPI_TESTDATA) / "refs", g_dir, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "copy testdata/refs: %s\n", ec.message().c_str());
    std::exit(2);
  }
  g_input = g_dir / "input.yaml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  checkQuickReader(text);

  // The reader alone, on memory, with the encoder round trip.
  try {
    if (auto parsed = detail::parseText(text)) checkRoundTrip(parsed->root);
  } catch (...) {
    // parseText's callers catch the JSON library's type errors; the reader
    // itself promises an error value, never an exception.
    finding("parseText threw");
  }

  // The whole import as the app runs it. parseFile never throws.
  {
    std::ofstream out(g_input, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) finding("cannot write the input file");
  }
  auto spec = oa::parseFile(g_input.string());
  if (spec) {
    for (const auto& op : spec->operations) {
      // A webhook's path is its name; its key says where it came from.
      const std::string key = op.method + (op.webhook ? " webhooks/" : " ") + op.path;
      if (op.key != key) finding("operation key differs from method and path");
      if (op.body && op.body->mode.empty()) finding("body without a mode");
    }
    // The record must be serialisable as the UI receives it.
    (void)oa::toJson(*spec).dump(-1, ' ', false, detail::Json::error_handler_t::replace);
  } else if (spec.error().empty()) {
    finding("import failed without a message");
  }
  return 0;
}
