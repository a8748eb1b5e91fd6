#include "common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/large_buffer.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace vantory {

namespace {

std::string tooLarge(std::size_t maxBytes) {
  return "file too large (over " + std::to_string(maxBytes / (1024 * 1024)) + " MiB)";
}

}  // namespace

Result<std::string> readOpenFile(int fd, std::size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errnoText(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errnoText(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return std::unexpected(tooLarge(maxBytes));
  std::string out;
  // A little room past the end lets block-wise parsers (simdjson) read the
  // text where it is instead of copying it.
  const auto expected = static_cast<std::size_t>(st.st_size);
  reserveLarge(out, expected + 64);
  // The size stat gave is read straight into the string; a file that grows
  // meanwhile is read on below, one that shrinks ends where it ends.
  int failure = 0;
  out.resize_and_overwrite(expected, [&](char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = ::read(fd, data + got, size - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  });
  if (failure != 0) return std::unexpected(errnoText(failure));
  if (out.size() < expected) return out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errnoText(errno));
    }
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) return std::unexpected(tooLarge(maxBytes));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the type check then
  // refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(errnoText(errno));
  return readOpenFile(fd.get(), maxBytes);
}

}  // namespace vantory
