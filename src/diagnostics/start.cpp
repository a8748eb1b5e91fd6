#include "diagnostics/start.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "diagnostics/build_info.h"
#include "diagnostics/crash.h"
#include "diagnostics/log.h"
#include "diagnostics/open_folder.h"
#include "diagnostics/state_dir.h"

namespace vantory::diagnostics {

void start() {
  auto state = stateDirectory();
  auto crashes = state / "crashes";
  if (auto installed = installCrashHandler(crashes); !installed)
    std::fprintf(stderr, "vantory: crash reports are off: %s\n", installed.error().c_str());
  if (auto opened = openLog({state}); !opened)
    std::fprintf(stderr, "vantory: the log is off: %s\n", opened.error().c_str());
  logGLibWarnings();
  logInfo("vantory " + std::string(kVersion) + " starting, process " + std::to_string(::getpid()));
  auto reports = collectCrashReports(crashes);
  if (!reports.fresh.empty())
    logInfo("crash reports since the last start: " + std::to_string(reports.fresh.size()) + ", newest " +
            reports.fresh.front());
}

}  // namespace vantory::diagnostics
