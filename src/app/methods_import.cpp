#include "app/method_table.h"
#include "importfile/importfile.h"

namespace vantory::app {

namespace {

// A cancelled dialog answers null.
Answer<std::optional<importfile::ImportedFile>> importFile(App& app) { return importfile::importFile(app.window); }

Answer<importfile::ImportedFile> importFileAt(App&, const std::string& path) { return importfile::importFileAt(path); }

}  // namespace

void bindImportMethods(MethodTable& table) {
  table.bind(methods::ImportFile, importFile);
  table.bind(methods::ImportFileAt, importFileAt);
}

}  // namespace vantory::app
