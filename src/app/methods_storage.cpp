/*
 * Exposes the storage functions for the workspace document and its keyed files as callable
 * methods. Each call goes straight through to storage and keeps no state in App; loads return
 * storage's result as it is, while saves and deletes pass through one converter first.
 */
#include "app/method_table.h"
#include "storage/storage.h"

namespace vantory::app {

namespace {

// The workspace methods forward to storage; their texts pass through untouched.

Answer<Nothing> done(const std::expected<void, std::string>& result) {
  // An expected<void> has no value to answer with, so success becomes Nothing and the error text
  // is kept.
  if (!result) return std::unexpected(result.error());
  return Nothing{};
}

Answer<std::string> loadWorkspace(App&) { return storage::loadWorkspace(); }

Answer<Nothing> saveWorkspace(App&, const std::string& text) { return done(storage::saveWorkspace(text)); }

Answer<std::string> loadWorkspaceFile(App&, const std::string& key) { return storage::loadFile(key); }

Answer<Nothing> saveWorkspaceFile(App&, const std::string& key, const std::string& text) {
  return done(storage::saveFile(key, text));
}

Answer<Nothing> deleteWorkspaceFile(App&, const std::string& key) { return done(storage::deleteFile(key)); }

}  // namespace

void bindStorageMethods(MethodTable& table) {
  table.bind(methods::LoadWorkspace, loadWorkspace);
  table.bind(methods::SaveWorkspace, saveWorkspace);
  table.bind(methods::LoadWorkspaceFile, loadWorkspaceFile);
  table.bind(methods::SaveWorkspaceFile, saveWorkspaceFile);
  table.bind(methods::DeleteWorkspaceFile, deleteWorkspaceFile);
}

}  // namespace vantory::app
