#pragma once
// Small text helpers every package needs: trimming, ASCII case, UTF-8 checks
// and the wording of system errors.

#include <cstddef>
#include <optional>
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

// ASCII classes that do not change with the process locale (GTK sets it from
// the environment, and <cctype> would then take some bytes above 0x7f as letters).
[[nodiscard]] constexpr bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
[[nodiscard]] constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }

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

// For well-formed UTF-8, how many C0 control characters it holds other than
// tab, line feed and carriage return; nullopt when it is not well formed. One
// pass of eight bytes a step, for deciding how a response body travels.
[[nodiscard]] std::optional<std::size_t> controlCharactersInUtf8(std::string_view text);

// Number of code points in well-formed UTF-8 (bytes that do not continue a sequence).
[[nodiscard]] std::size_t utf8Length(std::string_view text);

// strerror(err) with a lower-case first letter, to read as the tail of a message.
[[nodiscard]] std::string errnoText(int err);

}  // namespace vantory
