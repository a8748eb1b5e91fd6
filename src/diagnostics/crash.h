#pragma once
// Crash reports, written on this machine only. A fatal signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL) or std::terminate writes crash-<UTC time>-<pid>.txt
// into the crash folder: the signal, a backtrace, the version, the loaded code
// and the recent log lines. Nothing else of the process's memory or environment
// goes in, so request data, headers and tokens cannot.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vantory::diagnostics {

// Installs the handlers; directory is made 0700 when missing. Call once, early,
// from the main thread (its alternate signal stack serves stack overflows there).
[[nodiscard]] std::expected<void, std::string> installCrashHandler(const std::filesystem::path& directory);

struct CrashReports {
  std::filesystem::path folder;
  // Reports written since the previous start offered them, newest first.
  std::vector<std::string> fresh;
};

// Finds reports not offered at an earlier start, remembers them as offered (in
// the folder's .offered file) and keeps at most `keep` reports on disk. The
// result is also kept for crashReportsAtStart().
CrashReports collectCrashReports(const std::filesystem::path& directory, std::size_t keep = 20);
// What collectCrashReports found when this process started.
CrashReports crashReportsAtStart();

}  // namespace vantory::diagnostics
