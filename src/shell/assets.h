#pragma once
// The UI files compiled into the binary, looked up by absolute path.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantory::shell {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-abc.js", ...
  const unsigned char* begin;
  const unsigned char* end;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

struct Asset {
  std::string_view bytes;
  const char* contentType;
};

// "/" names index.html; anything not embedded is nullopt. Query strings and
// fragments are ignored; paths are matched exactly, so "..", encoded or not,
// never reaches outside the embedded tree.
std::optional<Asset> findAsset(std::string_view path);
const char* contentTypeFor(std::string_view path);

}  // namespace vantory::shell
