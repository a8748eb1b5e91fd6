#pragma once
// Reads one import file and decides what it is: an OpenAPI or Swagger
// definition (converted at once), a Postman collection (format v2) or a
// Postman environment or globals file (handed to the UI as text).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"
#include "openapi/openapi.h"

namespace vantory::app {
class WindowOps;
}

namespace vantory::importfile {

struct ImportedFile {
  std::string kind;     // "openapi", "postman-collection", "postman-environment", "insomnia", "har", "bruno"
  std::string path;     // as chosen or given
  std::string content;  // the whole file, for the Postman kinds
  std::optional<openapi::Spec> openapi;  // for "openapi"
};

// Reads and classifies the file at path.
[[nodiscard]] Result<ImportedFile> load(const std::string& path);

// The same, for a path the UI remembered (re-sync of an API definition).
[[nodiscard]] Result<ImportedFile> importFileAt(const std::string& path);

// Asks the window for a file, then loads it; nullopt when the user cancels.
// Without a window there is no dialog to show and the call fails.
[[nodiscard]] Result<std::optional<ImportedFile>> importFile(app::WindowOps* window);

// Asks the window for a folder (a Bruno collection), then loads it; nullopt
// when the user cancels. A folder that holds no collection fails with why.
[[nodiscard]] Result<std::optional<ImportedFile>> importFolder(app::WindowOps* window);

// The answer as JSON text, written directly (a definition's record runs to megabytes).
[[nodiscard]] std::string toJsonText(const ImportedFile& file);
[[nodiscard]] nlohmann::json toJson(const ImportedFile& file);

}  // namespace vantory::importfile
