#include "app/args.h"
#include "app/method_table.h"
#include "storage/storage.h"

namespace vantory::app {

namespace {

// The workspace methods forward to storage; their texts pass through untouched.

MethodResult loadWorkspace(App&, const Json& args) {
  if (auto ok = expectArgs(args, 0); !ok) return std::unexpected(ok.error());
  auto text = storage::loadWorkspace();
  if (!text) return std::unexpected(text.error());
  return Json(std::move(*text));
}

MethodResult saveWorkspace(App&, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto text = stringArg(args, 0);
  if (!text) return std::unexpected(text.error());
  if (auto saved = storage::saveWorkspace(*text); !saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

MethodResult loadWorkspaceFile(App&, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto key = stringArg(args, 0);
  if (!key) return std::unexpected(key.error());
  auto text = storage::loadFile(*key);
  if (!text) return std::unexpected(text.error());
  return Json(std::move(*text));
}

MethodResult saveWorkspaceFile(App&, const Json& args) {
  if (auto ok = expectArgs(args, 2); !ok) return std::unexpected(ok.error());
  auto key = stringArg(args, 0);
  if (!key) return std::unexpected(key.error());
  auto text = stringArg(args, 1);
  if (!text) return std::unexpected(text.error());
  if (auto saved = storage::saveFile(*key, *text); !saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

MethodResult deleteWorkspaceFile(App&, const Json& args) {
  if (auto ok = expectArgs(args, 1); !ok) return std::unexpected(ok.error());
  auto key = stringArg(args, 0);
  if (!key) return std::unexpected(key.error());
  if (auto deleted = storage::deleteFile(*key); !deleted) return std::unexpected(deleted.error());
  return Json(nullptr);
}

}  // namespace

void registerStorageMethods(MethodTable& table) {
  table.add("LoadWorkspace", loadWorkspace);
  table.add("SaveWorkspace", saveWorkspace);
  table.add("LoadWorkspaceFile", loadWorkspaceFile);
  table.add("SaveWorkspaceFile", saveWorkspaceFile);
  table.add("DeleteWorkspaceFile", deleteWorkspaceFile);
}

}  // namespace vantory::app
