#pragma once
// Loads KEY=value lines from a file into the process environment without
// overriding variables that are already set.

#include <string>

#include "common/result.h"

namespace vantory::dotenv {

// A missing file is success. Quotes around a value are removed; nothing else
// is interpreted. A line longer than 64 KiB stops reading with an error.
[[nodiscard]] Result<void> load(const std::string& path);

}  // namespace vantory::dotenv
