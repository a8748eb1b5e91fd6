#pragma once
// Reads one import file and decides what it is: an OpenAPI or Swagger
// definition (converted at once), a Postman collection (format v2) or a
// Postman environment or globals file (handed to the UI as text).

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "openapi/openapi.h"

namespace vantory::app {
class WindowOps;
}

namespace vantory::importfile {

struct Result {
  std::string Kind;                      // "openapi", "postman-collection" or "postman-environment"
  std::string Path;                      // as chosen or given
  std::string Content;                   // the whole file, for the Postman kinds
  std::optional<openapi::Spec> OpenAPI;  // for "openapi"
};

// Reads and classifies the file at path.
[[nodiscard]] std::expected<Result, std::string> Load(const std::string& path);

// The same, for a path the UI remembered (re-sync of an API definition).
[[nodiscard]] std::expected<Result, std::string> ImportFileAt(const std::string& path);

// Asks the window for a file, then loads it; nullopt when the user cancels.
// Without a window there is no dialog to show and the call fails.
[[nodiscard]] std::expected<std::optional<Result>, std::string> ImportFile(app::WindowOps* window);

nlohmann::json toJson(const Result& result);

}  // namespace vantory::importfile
