// Files of this device through the window's dialogs: choosing a file to send,
// and saving a response body with its bytes exactly as received.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "app/method_table.h"
#include "common/quote.h"
#include "common/text.h"

namespace vantory::app {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return asciiLower(std::strerror(error)); }

Answer<std::optional<FileInfo>> chooseFile(App& app, const std::string& title) {
  if (!app.window) return std::unexpected("choosing a file needs the window");
  auto chosen = app.window->openFile(title.empty() ? "Choose a file" : title, FileFilter{"All files", {"*"}});
  if (!chosen) return std::unexpected(chosen.error());
  if (!chosen->has_value()) return std::optional<FileInfo>{};
  const std::string& path = **chosen;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected("cannot read file " + quote(path) + ": " + asciiLower(ec.message()));
  return FileInfo{.path = path, .name = fs::path(path).filename().string(), .size = static_cast<std::int64_t>(size)};
}

// Standard Base64 back to bytes; nullopt when the text is not Base64.
std::optional<std::string> fromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Writes the bytes to path through a temporary file beside it and a rename,
// so a failed write never leaves half a file where the user asked for one.
std::expected<void, std::string> writeAtomically(const fs::path& path, const std::string& bytes) {
  const std::string name = quote(path.string());
  std::random_device random;
  fs::path temp = path;
  temp += ".vantory-" + std::to_string(random()) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("cannot write file " + name + ": " + reason(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  int failure = 0;
  while (left > 0) {
    ssize_t wrote = ::write(fd, data, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      failure = errno;
      break;
    }
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return std::unexpected("cannot write file " + name + ": " + reason(failure));
  }
  return {};
}

constexpr std::size_t kMaxTitleLength = 200;

Answer<std::optional<std::string>> saveResponseToFile(App& app, const std::string& suggestedName,
                                                      const std::string& body, const std::string& encoding,
                                                      const std::string& title) {
  if (encoding != "text" && encoding != "base64") return std::unexpected("encoding must be \"text\" or \"base64\"");
  bool oneLine = std::ranges::none_of(title, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (!oneLine || title.size() > kMaxTitleLength)
    return std::unexpected("the dialog title must be one line of at most " + std::to_string(kMaxTitleLength) +
                           " bytes");
  std::optional<std::string> decoded;
  if (encoding == "base64") {
    decoded = fromBase64(body);
    if (!decoded) return std::unexpected("the response body is not valid Base64");
  }
  if (!app.window) return std::unexpected("saving files needs the window");
  std::string name = fs::path(suggestedName).filename().string();
  auto chosen = app.window->saveFile(title.empty() ? "Save response" : title, name.empty() ? "response" : name);
  if (!chosen) return std::unexpected(chosen.error());
  if (!chosen->has_value()) return std::optional<std::string>{};
  // A text body holds the bytes received: the backend sent it as text only when they were valid UTF-8.
  auto written = writeAtomically(**chosen, decoded ? *decoded : body);
  if (!written) return std::unexpected(written.error());
  return std::optional<std::string>{**chosen};
}

}  // namespace

void bindFileMethods(MethodTable& table) {
  table.bind(methods::ChooseFile, chooseFile);
  table.bind(methods::SaveResponseToFile, saveResponseToFile);
}

}  // namespace vantory::app
