#pragma once
// Reads a file the user named (or a definition refers to) without trusting it:
// regular files only, bounded size, and a pipe or device never blocks the read.

#include <cstddef>
#include <expected>
#include <string>

namespace vantory {

// Import files run to tens of megabytes; anything far beyond is not one.
inline constexpr std::size_t kMaxImportFileBytes = 512 * 1024 * 1024;

// The file's bytes, or the cause in lower case ("no such file or directory",
// "not a regular file", "file too large").
std::expected<std::string, std::string> readRegularFile(const std::string& path);

}  // namespace vantory
