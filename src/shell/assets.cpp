/*
 * Finds the embedded file for a request path by a linear scan, and returns a view of its bytes,
 * not a copy, with a MIME type from its extension.
 */
#include "shell/assets.h"

#include <cstring>

namespace vantory::shell {

const char* contentTypeFor(std::string_view path) {
  // The last dot counts: "/assets/index-abc.js" gives "js". Without a dot the extension is empty,
  // which matches no row and ends at the octet-stream default.
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  struct Row {
    const char* ext;
    const char* type;
  } static const rows[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const auto& r : rows)
    if (ext == r.ext) return r.type;
  return "application/octet-stream";
}

std::optional<Asset> findAsset(std::string_view path) {
  // Cutting comes before the root test, so "/?x=1" shrinks to "/" and then becomes "/index.html".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const auto& f = kEmbeddedFiles[i];
    // The null test must come first, because comparing a string_view with a null pointer is
    // undefined.
    if (f.path && path == f.path)
      return Asset{std::string_view(reinterpret_cast<const char*>(f.begin), static_cast<std::size_t>(f.end - f.begin)),
                   contentTypeFor(path)};
  }
  return std::nullopt;
}

}  // namespace vantory::shell
