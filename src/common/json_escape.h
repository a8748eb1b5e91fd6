#pragma once
// Writing text as a JSON string literal without building a JSON value: the
// response body (up to 50 MiB) and documents written in a fixed member order.

#include <string>
#include <string_view>

namespace vantory {

enum class JsonEscape {
  // Quotes, backslashes and control characters only; every other byte is
  // copied. For text known to be valid UTF-8.
  kMinimal,
  // As Go's encoding/json writes strings: also <, > and & as \u003c, \u003e,
  // \u0026, U+2028 and U+2029 escaped, and each byte that is not part of valid
  // UTF-8 replaced by \ufffd. The output is safe inside HTML and JavaScript.
  kHtmlSafe,
};

// Appends text to out as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text, JsonEscape mode = JsonEscape::kMinimal);

// Replaces the text in `buffer` (valid UTF-8) with prefix, its JSON string
// literal (kMinimal, quotes included) and suffix, in the same buffer: escaping
// runs backwards from the end, so a 50 MiB body never exists twice. The buffer
// grows only when its capacity is short of the result.
void wrapJsonStringInPlace(std::string& buffer, std::string_view prefix, std::string_view suffix);

// The JSON string literal of text.
[[nodiscard]] std::string jsonString(std::string_view text, JsonEscape mode = JsonEscape::kMinimal);

}  // namespace vantory
