#pragma once
// The process log: a rotating file in the state directory, and the most recent
// lines in memory for crash reports. Only short facts go in: start-up, errors,
// names of failed calls with their messages. Never a body, a header, a token or
// a password; every line passes through logSafe() as a second fence.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vantory::diagnostics {

enum class Level { kInfo, kWarning, kError };

// A log file that moves itself aside when it would pass maxBytes: name → name.1
// → name.2 …, keeping `keep` old files. Appends are whole lines with O_APPEND,
// so two processes sharing the file interleave lines, not bytes.
class LogFile {
 public:
  LogFile(std::filesystem::path path, std::uint64_t maxBytes, int keep);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  [[nodiscard]] std::expected<void, std::string> open();
  // Writes one line (a newline is added). Not thread-safe; the Logger serialises.
  [[nodiscard]] std::expected<void, std::string> append(std::string_view line);
  const std::filesystem::path& path() const { return path_; }

 private:
  void rotate();

  std::filesystem::path path_;
  std::uint64_t maxBytes_;
  int keep_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The last lines logged, kept in fixed memory so that a signal handler can write
// them out without allocating or locking. A line being written while the process
// crashes may come out torn; every other line is whole.
class RecentLines {
 public:
  static constexpr std::size_t kLines = 64;
  static constexpr std::size_t kLineBytes = 256;

  void push(std::string_view line);
  // Writes the lines, oldest first, each ending in a newline. Async-signal-safe.
  void writeTo(int fd) const;

 private:
  struct Slot {
    std::atomic<std::uint32_t> length{0};
    std::array<char, kLineBytes> text{};
  };
  std::array<Slot, kLines> slots_{};
  std::atomic<std::uint64_t> next_{0};
};

struct LogOptions {
  std::filesystem::path directory;  // usually stateDirectory()
  std::uint64_t maxBytes = 1024 * 1024;
  int keep = 3;
};

// Opens vantory.log in options.directory (made 0700 if missing). Lines logged
// before this call are kept in memory only.
[[nodiscard]] std::expected<void, std::string> openLog(const LogOptions& options);
// The folder holding the log, empty before openLog.
std::filesystem::path logDirectory();

void log(Level level, std::string_view message);
inline void logInfo(std::string_view message) { log(Level::kInfo, message); }
inline void logWarning(std::string_view message) { log(Level::kWarning, message); }
inline void logError(std::string_view message) { log(Level::kError, message); }
// A bound-method call that ended in an error: its name and message, never its arguments.
void logBridgeFailure(std::string_view method, std::string_view message);

// The in-memory lines of this process, for the crash handler.
const RecentLines& recentLines();

// "2024-05-01T12:00:00.123+02:00 WARN  message": local time with its offset.
std::string formatLine(Level level, std::string_view message);

}  // namespace vantory::diagnostics
