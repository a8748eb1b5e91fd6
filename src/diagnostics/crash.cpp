#include "diagnostics/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <typeinfo>

#include "diagnostics/build_info.h"
#include "diagnostics/log.h"
#include "diagnostics/redact.h"

namespace vantory::diagnostics {

namespace {

// Everything the handler needs is prepared before any crash: it then only
// formats into stack buffers and calls open, write, close, backtrace and
// backtrace_symbols_fd (glibc's backtrace is safe once libgcc is loaded, which
// installCrashHandler makes sure of by calling it once).

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;

char gFolder[PATH_MAX];        // the crash folder, with a trailing slash
std::atomic<long> gWriter{0};  // the thread writing a report, 0 when none
std::atomic<bool> gInstalled{false};

long currentThread() { return static_cast<long>(::syscall(SYS_gettid)); }

// A small buffered writer that never allocates.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { flush(); }
  Out& str(const char* s) {
    while (s && *s) put(*s++);
    return *this;
  }
  Out& num(std::uint64_t v, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) put('0');
    while (n > 0) put(digits[--n]);
    return *this;
  }
  Out& hex(std::uintptr_t v) {
    put('0').put('x');
    for (int shift = sizeof v * 8 - 4; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 15]);
    return *this;
  }
  Out& put(char c) {
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
    return *this;
  }
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_, buf_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buf_[512];
  std::size_t used_ = 0;
};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
  }
  return "signal";
}

const char* codeText(int sig, int code) {
  if (code == SI_USER) return "sent by kill";
  if (code == SI_TKILL) return "sent by the process itself";
  if (sig == SIGSEGV && code == SEGV_MAPERR) return "address not mapped";
  if (sig == SIGSEGV && code == SEGV_ACCERR) return "access not permitted";
  if (sig == SIGBUS && code == BUS_ADRALN) return "misaligned address";
  if (sig == SIGBUS && code == BUS_ADRERR) return "no such physical address";
  if (sig == SIGFPE && code == FPE_INTDIV) return "integer divide by zero";
  if (sig == SIGFPE && code == FPE_INTOVF) return "integer overflow";
  if (sig == SIGILL && code == ILL_ILLOPC) return "illegal opcode";
  return nullptr;
}

struct UtcTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm): pure arithmetic.
UtcTime utc(std::int64_t t) {
  std::int64_t days = t / 86400, rest = t % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y,
          m,
          d,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

// Copies the executable mappings of /proc/self/maps: with them a backtrace of
// a stripped binary can be resolved later against its debug symbols.
void writeCodeMappings(Out& out) {
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[1024];
  char line[512];
  std::size_t len = 0;
  bool overflow = false;
  auto finish = [&] {
    if (!overflow && len > 0) {
      line[len] = '\0';
      if (std::strstr(line, " r-xp ") != nullptr) out.str(line).put('\n');
    }
    len = 0;
    overflow = false;
  };
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n')
        finish();
      else if (len + 1 < sizeof line)
        line[len++] = chunk[i];
      else
        overflow = true;
    }
  }
  finish();
  ::close(fd);
}

// Writes one report; reason is "signal …" or "std::terminate …". Async-signal-safe.
void writeReport(const char* reason, int sig, const siginfo_t* info) {
  std::int64_t now = ::time(nullptr);
  UtcTime t = utc(now);
  char path[PATH_MAX + 64];
  int fd = -1;
  if (gFolder[0] != '\0') {
    // crash-YYYYMMDD-HHMMSS-PID.txt
    char name[64];
    int n = 0;
    auto add = [&](std::uint64_t v, int width) {
      char digits[24];
      int k = 0;
      do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v > 0);
      for (int i = k; i < width; ++i) name[n++] = '0';
      while (k > 0) name[n++] = digits[--k];
    };
    for (const char* p = "crash-"; *p; ++p) name[n++] = *p;
    add(static_cast<std::uint64_t>(t.year), 4), add(t.month, 2), add(t.day, 2), name[n++] = '-';
    add(t.hour, 2), add(t.minute, 2), add(t.second, 2), name[n++] = '-';
    add(static_cast<std::uint64_t>(::getpid()), 1);
    for (const char* p = ".txt"; *p; ++p) name[n++] = *p;
    name[n] = '\0';
    std::size_t folderLen = std::strlen(gFolder);
    std::memcpy(path, gFolder, folderLen);
    std::memcpy(path + folderLen, name, static_cast<std::size_t>(n) + 1);
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }

  if (fd >= 0) {
    {
      Out out(fd);
      out.str("Vantory crash report\n");
      out.str("version: ").str(kVersion).put('\n');
      out.str("reason: ").str(reason);
      if (sig != 0) {
        out.str(signalName(sig)).str(" (").num(static_cast<std::uint64_t>(sig)).put(')');
        if (info != nullptr) {
          if (const char* code = codeText(sig, info->si_code)) out.str(", ").str(code);
          // Only a fault the kernel raised (si_code > 0) has an address.
          if (info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL))
            out.str(" at ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
      }
      out.put('\n');
      out.str("time: ").num(static_cast<std::uint64_t>(t.year), 4).put('-').num(t.month, 2).put('-').num(t.day, 2);
      out.put('T').num(t.hour, 2).put(':').num(t.minute, 2).put(':').num(t.second, 2).str("Z\n");
      out.str("process: ").num(static_cast<std::uint64_t>(::getpid()));
      out.str(", thread ").num(static_cast<std::uint64_t>(currentThread())).str("\n\nbacktrace:\n");
    }
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    {
      Out out(fd);
      out.str("\nloaded code:\n");
      writeCodeMappings(out);
      out.str("\nrecent log:\n");
    }
    recentLines().writeTo(fd);
    ::fsync(fd);
    ::close(fd);
  }

  Out err(STDERR_FILENO);
  err.str("vantory: crashed (").str(reason);
  if (sig != 0) err.str(signalName(sig));
  err.put(')');
  if (fd >= 0) err.str("; report written to ").str(path);
  err.put('\n');
}

// Ends the process with sig's default action, as if no handler had run.
[[noreturn]] void dieBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// Only one thread writes a report. A second crash in that thread (inside the
// handler) gives up at once; other crashing threads wait for the first to end
// the process.
bool claimWriter() {
  long self = currentThread(), none = 0;
  if (gWriter.compare_exchange_strong(none, self)) return true;
  if (none == self) return false;
  for (;;) ::pause();
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (claimWriter()) writeReport("signal ", sig, info);
  errno = savedErrno;
  dieBy(sig);
}

[[noreturn]] void onTerminate() {
  if (!claimWriter()) dieBy(SIGABRT);
  // Not a signal context: allocating is fine here, except after bad_alloc.
  std::string reason = "std::terminate";
  try {
    if (std::exception_ptr current = std::current_exception()) {
      std::string type = "unknown type";
      if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        type = status == 0 && demangled ? demangled : info->name();
        std::free(demangled);
      }
      reason += ": uncaught exception of type " + type;
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        // An exception's text may quote a URL or a server's answer.
        reason += ": " + logSafe(e.what(), 300);
      } catch (...) {
      }
    } else {
      reason += " without an active exception";
    }
  } catch (...) {
    reason = "std::terminate";
  }
  writeReport(reason.c_str(), 0, nullptr);
  dieBy(SIGABRT);
}

struct Collected {
  std::mutex mu;
  CrashReports reports;
};

Collected& collected() {
  static Collected* instance = new Collected;
  return *instance;
}

}  // namespace

std::expected<void, std::string> installCrashHandler(const std::filesystem::path& directory) {
  if (gInstalled.exchange(true)) return {};
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected("create " + directory.string() + ": " + ec.message());
  ::chmod(directory.c_str(), 0700);
  std::string folder = directory.string();
  if (!folder.ends_with('/')) folder += '/';
  if (folder.size() >= sizeof gFolder) return std::unexpected("crash folder path too long");
  std::memcpy(gFolder, folder.c_str(), folder.size() + 1);

  // Creates the log's line buffer now: the handler must not be first to touch it.
  (void)recentLines();
  // Loads libgcc's unwinder now, so the first backtrace in a handler does not.
  void* warmUp[2];
  (void)::backtrace(warmUp, 2);

  // A stack overflow leaves no stack for the handler: give it one of its own.
  std::size_t altSize = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
  stack_t alt{};
  alt.ss_sp = std::malloc(altSize);  // kept for the life of the process
  alt.ss_size = altSize;
  if (alt.ss_sp != nullptr) ::sigaltstack(&alt, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  std::set_terminate(onTerminate);
  return {};
}

CrashReports collectCrashReports(const std::filesystem::path& directory, std::size_t keep) {
  CrashReports result{directory, {}};
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("crash-") && name.ends_with(".txt") && entry.is_regular_file(ec)) names.push_back(name);
  }
  // The names sort by time: crash-YYYYMMDD-HHMMSS-PID.txt.
  std::sort(names.begin(), names.end(), std::greater<>());
  while (names.size() > keep) {
    std::filesystem::remove(directory / names.back(), ec);
    names.pop_back();
  }

  std::set<std::string> offered;
  std::ifstream in(directory / ".offered");
  for (std::string line; std::getline(in, line);) offered.insert(line);
  for (const auto& name : names)
    if (!offered.contains(name)) result.fresh.push_back(name);

  if (!result.fresh.empty()) {
    // Temporary file and rename: a crash now leaves the old list or the new one.
    auto tmp = directory / ".offered.tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      for (const auto& name : names) out << name << '\n';
    }
    std::filesystem::rename(tmp, directory / ".offered", ec);
  }

  Collected& c = collected();
  std::lock_guard lock(c.mu);
  c.reports = result;
  return result;
}

CrashReports crashReportsAtStart() {
  Collected& c = collected();
  std::lock_guard lock(c.mu);
  return c.reports;
}

}  // namespace vantory::diagnostics
