#include "storage/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "common/quote.h"
#include "common/read_file.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace vantory::storage {

namespace {

constexpr const char* kWorkspaceFile = "workspace.json";
constexpr const char* kKeyedDir = "workspaces";
constexpr const char* kLockFile = ".lock";
// A temporary file this old whose writer holds no lock on it was left by a
// writer that died; a younger one may belong to a writer about to lock it.
constexpr auto kStaleTemporaryAge = std::chrono::seconds(2);

std::string pathError(std::string_view op, const fs::path& path, int err) {
  return withContext(std::string(op) + " " + path.string(), errnoText(err));
}

// Creates dir and its missing parents with 0755; an existing directory is fine.
Result<void> makeDirs(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(pathError("mkdir", dir, ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) VANTORY_TRY_VOID(makeDirs(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0755) != 0) {
    int err = errno;
    // Another writer may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(pathError("mkdir", dir, err));
  }
  return {};
}

// The keyed directory must be a directory of its own: a symbolic link there
// would send reads and writes somewhere else.
Result<void> makeKeyedDir(const fs::path& dir) {
  VANTORY_TRY_VOID(makeDirs(dir));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(pathError("mkdir", dir, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(pathError("mkdir", dir, ENOTDIR));
  return {};
}

// Opens one name inside an open directory without following a symbolic link
// (which fails with ELOOP).
int openBelow(int dirFd, const char* name, int flags) { return ::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC); }

// One of our own files: dir/parts..., where dir may be reached through links
// (the user's configuration directory often is) but nothing below it may be a
// link, a device, a pipe or larger than kMaxStoredFileBytes. nullopt when it
// does not exist.
Result<std::optional<std::string>> readOwnFile(const fs::path& dir, std::initializer_list<const char*> parts) {
  fs::path path = dir;
  for (const char* part : parts) path /= part;
  UniqueFd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(pathError("open", dir, errno));
  }
  std::size_t left = parts.size();
  for (const char* part : parts) {
    bool last = --left == 0;
    UniqueFd next(openBelow(at.get(), part, last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY));
    if (!next) {
      int err = errno;
      if (err == ENOENT) return std::nullopt;
      const std::string where = "read " + path.string();
      struct stat st {};
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(at.get(), part, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return std::unexpected(withContext(where, std::string(part) + " is a symbolic link"));
        return std::unexpected(withContext(where, std::string(part) + " is not a directory"));
      }
      return std::unexpected(pathError("open", path, err));
    }
    at = std::move(next);
  }
  VANTORY_TRY(std::string text, readOpenFile(at.get(), kMaxStoredFileBytes), "read " + path.string());
  return text;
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

bool pathExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Makes a rename or an unlink in dir durable.
Result<void> syncDir(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return std::unexpected(pathError("sync", dir, errno));
  return {};
}

// "name.<digits>.tmp": the temporary files writeJsonFile makes.
bool isTemporaryName(std::string_view name) {
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size() || dot == 0) return false;
  for (char c : name.substr(dot + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes the temporary files of writers that died (a kill during a save).
// A live writer holds a lock on its temporary file from just after creating it
// until it is renamed, so an old file nobody locks is garbage.
void sweepTemporaries(const fs::path& dir) {
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return;
  DIR* listing = ::fdopendir(::dup(dirFd.get()));
  if (!listing) return;
  const auto now = std::chrono::system_clock::now();
  while (dirent* entry = ::readdir(listing)) {
    if (!isTemporaryName(entry->d_name)) continue;
    UniqueFd fd(openBelow(dirFd.get(), entry->d_name, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified < kStaleTemporaryAge) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(dirFd.get(), entry->d_name, 0);
  }
  ::closedir(listing);
}

// An exclusive lock on dir/.lock for moving the legacy document; other threads
// and other processes wait for it. Released when the descriptor closes.
Result<UniqueFd> lockDir(const fs::path& dir) {
  fs::path path = dir / kLockFile;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(pathError("open", path, errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(pathError("lock", path, errno));
  }
  return fd;
}

Result<void> checkDocument(const std::string& text) {
  if (!nlohmann::json::accept(text)) return std::unexpected("workspace data is not valid JSON");
  // What cannot be read back must not replace what can.
  if (text.size() > kMaxStoredFileBytes)
    return std::unexpected("workspace data is too large (over " + std::to_string(kMaxStoredFileBytes >> 20) + " MiB)");
  return {};
}

// Writes text through a temporary file renamed over dir/name; beforeRename, when
// given, runs after the data is synced and can still refuse the rename.
Result<void> writeCheckedFile(const fs::path& dir, const std::string& name, const std::string& text,
                              const std::function<Result<void>()>& beforeRename = {}) {
  VANTORY_TRY_VOID(makeDirs(dir));

  fs::path tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tmp = dir / (name + "." + randomPart() + ".tmp");
    fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) return std::unexpected(pathError("open", tmp, errno));
  }
  if (!fd) return std::unexpected(pathError("open", dir / (name + ".*.tmp"), EEXIST));
  // Held until the rename: tells the sweep at start that this file is in use.
  ::flock(fd.get(), LOCK_EX);

  auto fail = [&](std::string message) -> Result<void> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(message));
  };

  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", tmp, errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the workspace, or a power
  // cut could leave an empty file in its place.
  if (::fdatasync(fd.get()) != 0) return fail(pathError("sync", tmp, errno));
  if (beforeRename) {
    if (auto ok = beforeRename(); !ok) return fail(std::move(ok.error()));
  }
  fs::path target = dir / name;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    return fail("rename " + tmp.string() + " " + target.string() + ": " + errnoText(err));
  }
  if (fd.close() != 0) return std::unexpected(pathError("close", target, errno));
  // And the rename itself must survive a power cut.
  return syncDir(dir);
}

// Checks the document while it is written and synced: the check is work for the
// processor, the sync a wait for the disk, so a save takes the longer of the two
// instead of their sum. Nothing replaces the target unless the check passed, and
// a failed check is reported before any failure of the write.
Result<void> checkAndWriteFile(const fs::path& dir, const std::string& name, const std::string& text) {
  // What is refused anyway is not written first, and a refused first save
  // leaves no directory behind.
  if (text.size() > kMaxStoredFileBytes || !pathExists(dir)) {
    VANTORY_TRY_VOID(checkDocument(text));
    return writeCheckedFile(dir, name, text);
  }
  auto check = std::async(std::launch::async, [&text] { return checkDocument(text); });
  auto written = writeCheckedFile(dir, name, text, [&] { return check.get(); });
  if (!written && check.valid()) {
    if (auto checked = check.get(); !checked) return checked;
  }
  return written;
}

}  // namespace

Result<Store> Store::forCurrentUser() {
  // Relative values of XDG_CONFIG_HOME are invalid by the XDG rules and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return Store(fs::path(xdg));
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return Store(fs::path(home) / ".config");
  return std::unexpected("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

Result<std::string> Store::loadWorkspace() const {
  VANTORY_TRY_VOID(migrateLegacyDir(dir()), "move workspace from Dusklar");
  // The workspace is loaded once at start: the moment to clear what a killed save left.
  sweepTemporaries(dir());
  sweepTemporaries(dir() / kKeyedDir);
  VANTORY_TRY(auto text, readOwnFile(dir(), {kWorkspaceFile}));
  return text.value_or("");
}

Result<void> Store::saveWorkspace(const std::string& text) const { return writeJsonFile(dir(), kWorkspaceFile, text); }

Result<std::pair<fs::path, std::string>> Store::keyedPath(const std::string& key) const {
  if (!validKey(key)) return std::unexpected("invalid storage key " + quote(key));
  return std::pair{dir() / kKeyedDir, key + ".json"};
}

Result<std::string> Store::loadFile(const std::string& key) const {
  VANTORY_TRY(auto where, keyedPath(key));
  VANTORY_TRY(auto text, readOwnFile(dir(), {kKeyedDir, where.second.c_str()}));
  return text.value_or("");
}

Result<void> Store::saveFile(const std::string& key, const std::string& text) const {
  VANTORY_TRY(auto where, keyedPath(key));
  VANTORY_TRY_VOID(checkDocument(text));
  VANTORY_TRY_VOID(makeKeyedDir(where.first));
  return writeCheckedFile(where.first, where.second, text);
}

Result<void> Store::deleteFile(const std::string& key) const {
  VANTORY_TRY(auto where, keyedPath(key));
  fs::path path = where.first / where.second;
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(pathError("remove", path, errno));
  }
  return syncDir(where.first);
}

Result<void> writeJsonFile(const fs::path& dir, const std::string& name, const std::string& text) {
  return checkAndWriteFile(dir, name, text);
}

Result<void> migrateLegacyDir(const fs::path& dataDir) {
  const fs::path to = dataDir / kWorkspaceFile;
  const fs::path legacy = dataDir.parent_path() / "Dusklar";
  const fs::path from = legacy / kWorkspaceFile;
  if (pathExists(to) || !pathExists(from)) return {};
  VANTORY_TRY_VOID(makeDirs(dataDir));

  // Two first loads at once (two windows, or threads of one) move the file once.
  VANTORY_TRY(UniqueFd lock, lockDir(dataDir));
  if (pathExists(to) || !pathExists(from)) return {};
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(pathError("stat", from, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(withContext(from.string(), "not a regular file"));
  // The old program wrote 0644; the workspace holds secrets, so it becomes 0600 like every file we write.
  if (::chmod(from.c_str(), 0600) != 0) return std::unexpected(pathError("chmod", from, errno));
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    return std::unexpected("rename " + from.string() + " " + to.string() + ": " + errnoText(err));
  }
  VANTORY_TRY_VOID(syncDir(dataDir));
  // Only succeeds when nothing else is left there; other files keep the directory.
  ::rmdir(legacy.c_str());
  return {};
}

Result<std::string> dataDir() {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.dir().string();
}

Result<std::string> loadWorkspace() {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.loadWorkspace();
}

Result<void> saveWorkspace(const std::string& text) {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.saveWorkspace(text);
}

Result<std::string> loadFile(const std::string& key) {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.loadFile(key);
}

Result<void> saveFile(const std::string& key, const std::string& text) {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.saveFile(key, text);
}

Result<void> deleteFile(const std::string& key) {
  VANTORY_TRY(Store store, Store::forCurrentUser());
  return store.deleteFile(key);
}

}  // namespace vantory::storage
