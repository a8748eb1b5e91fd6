#pragma once
// Go-style %q quoting, which the user-facing messages use for names and values.

#include <string>
#include <string_view>

namespace vantory {

// The text in double quotes; quote, backslash and control characters escaped,
// invalid UTF-8 bytes written as \x.. escapes.
std::string quote(std::string_view text);

}  // namespace vantory
