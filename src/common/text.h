#pragma once
// Small text helpers every package needs: trimming, ASCII case, UTF-8 checks
// and the wording of system errors.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantory {

// The characters C's isspace() accepts.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";
// Blanks and line ends: what surrounds a header line or a form value.
inline constexpr std::string_view kBlankOrLineEnd = " \t\r\n";
// Space and tab only (HTTP's optional white space).
inline constexpr std::string_view kBlank = " \t";

// text without leading and trailing characters from `chars`. The view points
// into text: keep the text alive while the view is used.
[[nodiscard]] std::string_view trim(std::string_view text, std::string_view chars = kWhitespace);

[[nodiscard]] std::string asciiLower(std::string_view text);
[[nodiscard]] std::string asciiUpper(std::string_view text);
[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and code points above
// U+10FFFF are not well formed). i must be below text.size().
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// True when all of text is well-formed UTF-8. Runs of ASCII go eight bytes a
// step: response bodies of 50 MiB pass through here.
[[nodiscard]] bool isValidUtf8(std::string_view text);

// Number of code points in well-formed UTF-8 (bytes that do not continue a sequence).
[[nodiscard]] std::size_t utf8Length(std::string_view text);

// strerror(err) with a lower-case first letter, to read as the tail of a message.
[[nodiscard]] std::string errnoText(int err);

}  // namespace vantory
