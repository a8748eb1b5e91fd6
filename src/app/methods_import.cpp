#include "app/args.h"
#include "app/method_table.h"
#include "importfile/importfile.h"

namespace vantory::app {

namespace {

MethodResult importFile(App& app, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  auto result = importfile::importFile(app.window);
  if (!result) return std::unexpected(result.error());
  if (!*result) return Json(nullptr);  // the dialog was cancelled
  return importfile::toJson(**result);
}

MethodResult importFileAt(App&, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto path = stringArg(args, 0);
  if (!path) return std::unexpected(path.error());
  auto result = importfile::importFileAt(*path);
  if (!result) return std::unexpected(result.error());
  return importfile::toJson(*result);
}

}  // namespace

void registerImportMethods(MethodTable& table) {
  table.add("ImportFile", importFile);
  table.add("ImportFileAt", importFileAt);
}

}  // namespace vantory::app
