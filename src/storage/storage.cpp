#include "storage/storage.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/quote.h"
#include "common/text.h"

namespace vantory::storage {

namespace {

constexpr const char* kWorkspaceFile = "workspace.json";

std::string pathError(const char* op, const fs::path& path, int err) {
  return std::string(op) + " " + path.string() + ": " + errnoText(err);
}

// Creates dir and its missing parents with 0755; an existing directory is fine.
std::expected<void, std::string> makeDirs(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(pathError("mkdir", dir, ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = makeDirs(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    int err = errno;
    // Another writer may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(pathError("mkdir", dir, err));
  }
  return {};
}

// A whole file; found is false when it does not exist.
struct ReadResult {
  bool found = false;
  std::string text;
};

std::expected<ReadResult, std::string> readFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return ReadResult{};
    return std::unexpected(pathError("open", path, err));
  }
  ReadResult out{true, {}};
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(pathError("read", path, err));
    }
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string randomPart() {
  std::uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // getrandom cannot really fail for four bytes; the exclusive create still guards us.
    v = static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(std::rand());
  }
  return std::to_string(v);
}

bool validKey(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool examinable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::expected<Store, std::string> Store::user() {
  // Relative values of XDG_CONFIG_HOME are invalid by the XDG rules and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return Store(fs::path(xdg));
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return Store(fs::path(home) / ".config");
  return std::unexpected("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

std::expected<std::string, std::string> Store::LoadWorkspace() const {
  if (auto r = migrateLegacyDir(dir()); !r) return std::unexpected("move workspace from Dusklar: " + r.error());
  auto read = readFile(dir() / kWorkspaceFile);
  if (!read) return std::unexpected(read.error());
  return std::move(read->text);
}

std::expected<void, std::string> Store::SaveWorkspace(const std::string& text) const {
  return writeJSONFile(dir(), kWorkspaceFile, text);
}

std::expected<std::pair<fs::path, std::string>, std::string> Store::keyedPath(const std::string& key) const {
  if (!validKey(key)) return std::unexpected("invalid storage key " + quote(key));
  return std::pair{dir() / "workspaces", key + ".json"};
}

std::expected<std::string, std::string> Store::LoadFile(const std::string& key) const {
  auto where = keyedPath(key);
  if (!where) return std::unexpected(where.error());
  auto read = readFile(where->first / where->second);
  if (!read) return std::unexpected(read.error());
  return std::move(read->text);
}

std::expected<void, std::string> Store::SaveFile(const std::string& key, const std::string& text) const {
  auto where = keyedPath(key);
  if (!where) return std::unexpected(where.error());
  return writeJSONFile(where->first, where->second, text);
}

std::expected<void, std::string> Store::DeleteFile(const std::string& key) const {
  auto where = keyedPath(key);
  if (!where) return std::unexpected(where.error());
  fs::path path = where->first / where->second;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(pathError("remove", path, errno));
  return {};
}

std::expected<void, std::string> writeJSONFile(const fs::path& dir, const std::string& name, const std::string& text) {
  if (!nlohmann::json::accept(text)) return std::unexpected("workspace data is not valid JSON");
  if (auto r = makeDirs(dir); !r) return r;

  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = dir / (name + "." + randomPart() + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(pathError("open", tmp, errno));
  }
  if (fd < 0) return std::unexpected(pathError("open", dir / (name + ".*.tmp"), EEXIST));

  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(message));
  };

  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", tmp, errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the workspace, or a power
  // cut could leave an empty file in its place.
  if (::fdatasync(fd) != 0) return fail(pathError("sync", tmp, errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(pathError("close", tmp, errno));
  fs::path target = dir / name;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    return fail("rename " + tmp.string() + " " + target.string() + ": " + errnoText(err));
  }
  return {};
}

std::expected<void, std::string> migrateLegacyDir(const fs::path& dataDir) {
  if (examinable(dataDir / kWorkspaceFile)) return {};
  fs::path legacy = dataDir.parent_path() / "Dusklar";
  fs::path from = legacy / kWorkspaceFile;
  if (!examinable(from)) return {};
  if (auto r = makeDirs(dataDir); !r) return r;
  fs::path to = dataDir / kWorkspaceFile;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    return std::unexpected("rename " + from.string() + " " + to.string() + ": " + errnoText(err));
  }
  // Only succeeds when nothing else is left there; other files keep the directory.
  ::rmdir(legacy.c_str());
  return {};
}

std::expected<std::string, std::string> Dir() {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->dir().string();
}

std::expected<std::string, std::string> LoadWorkspace() {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->LoadWorkspace();
}

std::expected<void, std::string> SaveWorkspace(const std::string& text) {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->SaveWorkspace(text);
}

std::expected<std::string, std::string> LoadFile(const std::string& key) {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->LoadFile(key);
}

std::expected<void, std::string> SaveFile(const std::string& key, const std::string& text) {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->SaveFile(key, text);
}

std::expected<void, std::string> DeleteFile(const std::string& key) {
  auto store = Store::user();
  if (!store) return std::unexpected(store.error());
  return store->DeleteFile(key);
}

}  // namespace vantory::storage
