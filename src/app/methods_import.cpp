#include "app/method_table.h"
#include "importfile/importfile.h"

namespace vantory::app {

namespace {

// A cancelled dialog answers null.
Answer<std::optional<importfile::ImportedFile>> importFile(App& app) { return importfile::importFile(app.window); }

Answer<std::optional<importfile::ImportedFile>> importFolder(App& app) { return importfile::importFolder(app.window); }

Answer<importfile::ImportedFile> importFileAt(App&, const std::string& path) { return importfile::importFileAt(path); }

// The path comes from the window, never from the page: the page only asks for the next one.
Answer<std::optional<importfile::ImportedFile>> importOpenedFile(App& app) {
  std::optional<std::string> path = app.window ? app.window->takeOpenedFile() : std::nullopt;
  if (!path) return std::optional<importfile::ImportedFile>{};
  auto result = importfile::importFileAt(*path);
  if (!result) return std::unexpected(result.error());
  return std::optional<importfile::ImportedFile>{std::move(*result)};
}

}  // namespace

void bindImportMethods(MethodTable& table) {
  table.bind(methods::ImportFile, importFile);
  table.bind(methods::ImportFolder, importFolder);
  table.bind(methods::ImportFileAt, importFileAt);
  table.bind(methods::ImportOpenedFile, importOpenedFile);
}

}  // namespace vantory::app
