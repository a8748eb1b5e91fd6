#pragma once
// Small text helpers of the service: times, addresses, UTF-8 lengths.

#include <chrono>
#include <string>
#include <string_view>

namespace vantory::cloudserver {

// RFC 3339 UTC with milliseconds, fixed width, so that text order is time order.
[[nodiscard]] std::string timeText(std::chrono::system_clock::time_point t);
[[nodiscard]] std::string nowText();

[[nodiscard]] std::string trim(std::string_view s);
[[nodiscard]] std::size_t utf8Length(std::string_view s);
// At most `bytes` bytes of `s`, never cutting a character in two.
[[nodiscard]] std::string utf8Prefix(std::string_view s, std::size_t bytes);

// A plausible e-mail address of at most 254 bytes.
[[nodiscard]] bool validEmail(std::string_view email);
// The key an address is compared by: trimmed, ASCII letters in lower case.
[[nodiscard]] std::string emailKey(std::string_view email);

}  // namespace vantory::cloudserver
