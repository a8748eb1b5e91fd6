#include "diagnostics/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "diagnostics/redact.h"

namespace vantory::diagnostics {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Writes all of buf, retrying short writes and interruptions. Async-signal-safe.
void writeAll(int fd, const char* buf, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf += n;
    size -= static_cast<std::size_t>(n);
  }
}

struct Logger {
  std::mutex mu;
  std::unique_ptr<LogFile> file;
  std::filesystem::path directory;
  RecentLines recent;
};

Logger& logger() {
  // Never destroyed: threads may still log while static destructors run at exit.
  static Logger* instance = new Logger;
  return *instance;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::kInfo:
      return "INFO ";
    case Level::kWarning:
      return "WARN ";
    case Level::kError:
      return "ERROR";
  }
  return "?    ";
}

}  // namespace

// ---- LogFile

LogFile::LogFile(std::filesystem::path path, std::uint64_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep) {}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> LogFile::open() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return std::unexpected("open log " + path_.filename().string() + ": " + errnoText(errno));
  struct stat st {};
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return {};
}

void LogFile::rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  auto numbered = [&](int n) {
    auto p = path_;
    p += "." + std::to_string(n);
    return p;
  };
  std::error_code ignored;
  std::filesystem::remove(numbered(keep_), ignored);
  for (int n = keep_ - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ignored);
  if (keep_ > 0)
    std::filesystem::rename(path_, numbered(1), ignored);
  else
    std::filesystem::remove(path_, ignored);
}

std::expected<void, std::string> LogFile::append(std::string_view line) {
  std::uint64_t need = line.size() + 1;
  // Another process sharing the file may have rotated it: a file that is gone
  // or smaller than we think is reopened before the size check.
  struct stat onDisk {
  }, open{};
  if (fd_ >= 0 && (::stat(path_.c_str(), &onDisk) != 0 || ::fstat(fd_, &open) != 0 || onDisk.st_ino != open.st_ino)) {
    if (auto reopened = this->open(); !reopened) return reopened;
  }
  if (fd_ >= 0 && size_ > 0 && size_ + need > maxBytes_) rotate();
  if (fd_ < 0) {
    if (auto opened = this->open(); !opened) return opened;
  }
  std::string buf;
  buf.reserve(need);
  buf.append(line);
  buf.push_back('\n');
  ssize_t n;
  do n = ::write(fd_, buf.data(), buf.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected("write log: " + errnoText(errno));
  size_ += static_cast<std::uint64_t>(n);
  return {};
}

// ---- RecentLines

void RecentLines::push(std::string_view line) {
  Slot& slot = slots_[next_.load(std::memory_order_relaxed) % kLines];
  std::size_t n = std::min(line.size(), kLineBytes);
  slot.length.store(0, std::memory_order_release);
  std::memcpy(slot.text.data(), line.data(), n);
  slot.length.store(static_cast<std::uint32_t>(n), std::memory_order_release);
  next_.fetch_add(1, std::memory_order_release);
}

void RecentLines::writeTo(int fd) const {
  std::uint64_t end = next_.load(std::memory_order_acquire);
  std::uint64_t begin = end > kLines ? end - kLines : 0;
  for (std::uint64_t i = begin; i < end; ++i) {
    const Slot& slot = slots_[i % kLines];
    std::uint32_t n = slot.length.load(std::memory_order_acquire);
    if (n == 0) continue;
    writeAll(fd, slot.text.data(), n);
    writeAll(fd, "\n", 1);
  }
}

// ---- The process log

std::string formatLine(Level level, std::string_view message) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);  // +0200 → +02:00
  std::string line(stamp, n);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(millis));
  line += frac;
  if (std::strlen(zone) == 5) line += std::string(zone, 3) + ":" + std::string(zone + 3, 2);
  line += ' ';
  line += levelName(level);
  line += ' ';
  line += message;
  return line;
}

std::expected<void, std::string> openLog(const LogOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.directory, ec);
  if (ec) return std::unexpected("create " + options.directory.string() + ": " + ec.message());
  ::chmod(options.directory.c_str(), 0700);
  auto file = std::make_unique<LogFile>(options.directory / "vantory.log", options.maxBytes, options.keep);
  if (auto opened = file->open(); !opened) return opened;
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.file = std::move(file);
  l.directory = options.directory;
  return {};
}

std::filesystem::path logDirectory() {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  return l.directory;
}

void log(Level level, std::string_view message) {
  std::string line = formatLine(level, logSafe(message));
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.recent.push(line);
  if (l.file) (void)l.file->append(line);  // a full disk must not stop the app
}

void logBridgeFailure(std::string_view method, std::string_view message) {
  std::string name(method.substr(0, 64));
  log(Level::kWarning, "bridge: " + name + " failed: " + std::string(message));
}

const RecentLines& recentLines() { return logger().recent; }

}  // namespace vantory::diagnostics
