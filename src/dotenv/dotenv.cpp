#include "dotenv/dotenv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/text.h"

namespace vantory::dotenv {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;

Result<void> applyLine(std::string_view raw) {
  std::string_view line = trim(raw);
  if (line.empty() || line.front() == '#') return {};
  if (line.starts_with("export ")) line.remove_prefix(7);
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string key(trim(line.substr(0, eq)));
  std::string_view value = trim(line.substr(eq + 1));
  if (value.size() >= 2 &&
      ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
    value = value.substr(1, value.size() - 2);
  if (std::getenv(key.c_str()) != nullptr) return {};
  if (::setenv(key.c_str(), std::string(value).c_str(), 0) != 0)
    return std::unexpected("setenv " + key + ": " + std::strerror(errno));
  return {};
}

}  // namespace

Result<void> load(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    if (errno == ENOENT) return {};
    return std::unexpected("open " + path + ": " + std::strerror(errno));
  }
  std::string line;
  int c;
  bool any = false;
  while ((c = std::fgetc(file.get())) != EOF) {
    any = true;
    if (c == '\n') {
      VANTORY_TRY_VOID(applyLine(line));
      line.clear();
      any = false;
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() + 1 > kMaxLine) return std::unexpected("read " + path + ": line too long");
  }
  if (std::ferror(file.get())) return std::unexpected("read " + path + ": " + std::strerror(errno));
  if (any) return applyLine(line);
  return {};
}

}  // namespace vantory::dotenv
