#pragma once
// Bounds on JSON the service accepts. nlohmann's parser is iterative, but
// writing a document out (dump) recurses once per level: a document nested
// 100,000 deep would overflow the stack. Bodies are measured before parsing.

#include <cstddef>
#include <string_view>

namespace vantory::cloudserver {

// Deep enough for any workspace (folders nest a few levels per folder).
inline constexpr int kMaxJsonDepth = 512;

// Whether no array or object in `text` nests deeper than `limit`; strings
// (and the brackets inside them) are skipped. Does not validate otherwise.
[[nodiscard]] bool jsonDepthWithin(std::string_view text, int limit);

}  // namespace vantory::cloudserver
