#pragma once
// A gate in front of every JSON text that arrives from outside (the page's
// calls, vantory-call's lines): nlohmann::json copies, compares and destroys
// values recursively, so a deeply nested text would end the process on stack
// overflow. The check is a single pass over the bytes with no recursion, made
// before the text is parsed.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vantory::app {

// Far deeper than any record that crosses the bridge (a handful of levels).
inline constexpr std::size_t kMaxJsonDepth = 512;

// Fails when arrays and objects in `text` nest deeper than `limit`. Brackets
// inside strings do not count; the text need not be valid JSON otherwise.
[[nodiscard]] std::expected<void, std::string> checkJsonDepth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// A call's argument text as a JSON value: nested no deeper than kMaxJsonDepth
// and valid JSON (which includes valid UTF-8 and paired surrogate escapes).
[[nodiscard]] std::expected<nlohmann::json, std::string> parseArgumentText(std::string_view text);

}  // namespace vantory::app
