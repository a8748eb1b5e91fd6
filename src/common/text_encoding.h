#pragma once
// Text files as editors and exporters write them: UTF-8 with or without a
// byte-order mark, or UTF-16 (Windows tools save collections that way).

#include <string>

namespace vantory {

// The text as UTF-8 without a byte-order mark. UTF-16 is recognised by its
// byte-order mark, or without one by the zero bytes of ASCII text in either
// byte order; unpaired surrogates become U+FFFD. Anything else is returned as
// it is.
[[nodiscard]] std::string textAsUtf8(std::string bytes);

}  // namespace vantory
