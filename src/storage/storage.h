#pragma once
// The data directory and its files: the personal workspace document and the
// keyed per-workspace files. The backend stores the texts and never reads them
// beyond checking that they are JSON; every write is atomic.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "common/result.h"

namespace vantory::storage {

namespace fs = std::filesystem;

// The largest document read or written. Workspaces of ten thousand requests
// take a few megabytes; a file far beyond that is not one of ours (a link to
// /dev/zero, a runaway write) and must not exhaust memory at start.
inline constexpr std::size_t kMaxStoredFileBytes = 256 * 1024 * 1024;

// One data directory under a configuration root. The free functions below use
// the user's root; tests build a Store on a temporary one.
class Store {
 public:
  // root is the parent of the data directory ("Vantory") and of the legacy one ("Dusklar").
  explicit Store(fs::path root) : root_(std::move(root)) {}

  // The store under $XDG_CONFIG_HOME, else ~/.config.
  [[nodiscard]] static Result<Store> forCurrentUser();

  [[nodiscard]] fs::path dir() const { return root_ / "Vantory"; }
  [[nodiscard]] fs::path legacyDir() const { return root_ / "Dusklar"; }

  // Moves a legacy document over first and removes the temporary files of
  // saves that were killed; a missing file reads as "". Reads refuse anything
  // below dir() that is not a regular file (links, pipes, devices) and files
  // over kMaxStoredFileBytes.
  [[nodiscard]] Result<std::string> loadWorkspace() const;
  [[nodiscard]] Result<void> saveWorkspace(const std::string& text) const;
  [[nodiscard]] Result<std::string> loadFile(const std::string& key) const;
  [[nodiscard]] Result<void> saveFile(const std::string& key, const std::string& text) const;
  // Deleting a missing file is no error.
  [[nodiscard]] Result<void> deleteFile(const std::string& key) const;

  // The directory and file name for a key matching ^[a-z0-9-]{1,64}$.
  [[nodiscard]] Result<std::pair<fs::path, std::string>> keyedPath(const std::string& key) const;

 private:
  fs::path root_;
};

// The data directory of the current user.
[[nodiscard]] Result<std::string> dataDir();
[[nodiscard]] Result<std::string> loadWorkspace();
[[nodiscard]] Result<void> saveWorkspace(const std::string& text);
[[nodiscard]] Result<std::string> loadFile(const std::string& key);
[[nodiscard]] Result<void> saveFile(const std::string& key, const std::string& text);
[[nodiscard]] Result<void> deleteFile(const std::string& key);

// Checks that text is JSON, then writes dir/name through a temporary file
// "name.<n>.tmp" (created exclusively, 0600, locked while written) renamed over
// the target, and syncs the directory. The previous file stays intact on any
// failure; the temporary remains only when the process is killed, until the
// next loadWorkspace removes it.
[[nodiscard]] Result<void> writeJsonFile(const fs::path& dir, const std::string& name, const std::string& text);

// Moves workspace.json (made 0600) from the sibling "Dusklar" directory into
// dataDir when dataDir has none, and removes the legacy directory if that
// leaves it empty. Concurrent calls, also from other processes, move it once:
// they take a lock on dataDir/.lock.
[[nodiscard]] Result<void> migrateLegacyDir(const fs::path& dataDir);

}  // namespace vantory::storage
