#include "app/method_table.h"
#include "importfile/importfile.h"

namespace vantory::app {

namespace {

// A cancelled dialog answers null.
Answer<std::optional<importfile::Result>> importFile(App& app) { return importfile::ImportFile(app.window); }

Answer<importfile::Result> importFileAt(App&, const std::string& path) { return importfile::ImportFileAt(path); }

}  // namespace

void bindImportMethods(MethodTable& table) {
  table.bind(methods::ImportFile, importFile);
  table.bind(methods::ImportFileAt, importFileAt);
}

}  // namespace vantory::app
