#include "app/method_table.h"
#include "importfile/importfile.h"

namespace vantory::app {

namespace {

// A cancelled dialog answers null.
Answer<std::optional<importfile::Result>> importFile(App& app) { return importfile::ImportFile(app.window); }

Answer<importfile::Result> importFileAt(App&, const std::string& path) { return importfile::ImportFileAt(path); }

// The path comes from the window, never from the page: the page only asks for the next one.
Answer<std::optional<importfile::Result>> importOpenedFile(App& app) {
  std::optional<std::string> path = app.window ? app.window->takeOpenedFile() : std::nullopt;
  if (!path) return std::optional<importfile::Result>{};
  auto result = importfile::Load(*path);
  if (!result) return std::unexpected(result.error());
  return std::optional<importfile::Result>{std::move(*result)};
}

}  // namespace

void bindImportMethods(MethodTable& table) {
  table.bind(methods::ImportFile, importFile);
  table.bind(methods::ImportFileAt, importFileAt);
  table.bind(methods::ImportOpenedFile, importOpenedFile);
}

}  // namespace vantory::app
