#pragma once
// Reads a file without trusting it: regular files only, a bounded size, and a
// pipe or device never blocks the read. Imports use it for the file the user
// named (or a definition refers to); storage for its own files.

#include <cstddef>
#include <string>

#include "common/result.h"

namespace vantory {

// Import files run to tens of megabytes; anything far beyond is not one.
inline constexpr std::size_t kMaxImportFileBytes = 512 * 1024 * 1024;

// The whole of an open file, which stays open. The cause in lower case when it
// is not a regular file ("not a regular file", "is a directory") or holds more
// than maxBytes ("file too large (over 256 MiB)"), also when it grows while read.
// Open the file with O_NONBLOCK: a FIFO would otherwise block in open().
[[nodiscard]] Result<std::string> readOpenFile(int fd, std::size_t maxBytes);

// The file's bytes, or the cause ("no such file or directory", "not a regular
// file", "file too large (over 512 MiB)").
[[nodiscard]] Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes = kMaxImportFileBytes);

}  // namespace vantory
