// The diagnostics methods: crash reports of earlier runs and the folders of the
// log and the reports. None takes a path from the page: the folders are ours.
#include "app/method_table.h"
#include "diagnostics/crash.h"
#include "diagnostics/log.h"
#include "diagnostics/open_folder.h"
#include "diagnostics/state_dir.h"

namespace vantory::app {

namespace {

std::filesystem::path crashFolder() {
  auto atStart = diagnostics::crashReportsAtStart();
  return atStart.folder.empty() ? diagnostics::stateDirectory() / "crashes" : atStart.folder;
}

Answer<CrashReports> getCrashReports(App&) {
  return CrashReports{crashFolder().string(), diagnostics::crashReportsAtStart().fresh};
}

Answer<Nothing> openCrashReportFolder(App&) {
  if (auto opened = diagnostics::openFolder(crashFolder()); !opened) return std::unexpected(opened.error());
  return Nothing{};
}

Answer<Nothing> openLogFolder(App&) {
  auto folder = diagnostics::logDirectory();
  if (folder.empty()) folder = diagnostics::stateDirectory();
  if (auto opened = diagnostics::openFolder(folder); !opened) return std::unexpected(opened.error());
  return Nothing{};
}

}  // namespace

void bindDiagnosticsMethods(MethodTable& table) {
  table.bind(methods::GetCrashReports, getCrashReports);
  table.bind(methods::OpenCrashReportFolder, openCrashReportFolder);
  table.bind(methods::OpenLogFolder, openLogFolder);
}

}  // namespace vantory::app
