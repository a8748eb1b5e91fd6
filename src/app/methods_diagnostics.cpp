// The diagnostics methods: crash reports of earlier runs and the folders of the
// log and the reports. None takes a path from the page: the folders are ours.
#include "app/args.h"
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

// {folder, reports}: reports written since the previous start, newest first.
MethodResult getCrashReports(App&, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  auto atStart = diagnostics::crashReportsAtStart();
  return Json{{"folder", crashFolder().string()}, {"reports", atStart.fresh}};
}

MethodResult openCrashReportFolder(App&, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  if (auto opened = diagnostics::openFolder(crashFolder()); !opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

MethodResult openLogFolder(App&, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  auto folder = diagnostics::logDirectory();
  if (folder.empty()) folder = diagnostics::stateDirectory();
  if (auto opened = diagnostics::openFolder(folder); !opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

}  // namespace

void registerDiagnosticsMethods(MethodTable& table) {
  table.add("GetCrashReports", getCrashReports);
  table.add("OpenCrashReportFolder", openCrashReportFolder);
  table.add("OpenLogFolder", openLogFolder);
}

}  // namespace vantory::app
