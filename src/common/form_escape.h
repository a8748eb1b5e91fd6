#pragma once

#include <string>

namespace vantory {

// application/x-www-form-urlencoded escaping: unreserved characters stay, blanks become '+'.
[[nodiscard]] std::string formEscape(const std::string& text);

}  // namespace vantory
