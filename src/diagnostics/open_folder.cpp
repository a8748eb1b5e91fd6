#include "diagnostics/open_folder.h"

#include <gio/gio.h>

#include "diagnostics/log.h"

namespace vantory::diagnostics {

std::expected<void, std::string> openFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("open folder: " + ec.message());
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::string message = error ? error->message : "no file manager is available";
    g_clear_error(&error);
    g_free(uri);
    logWarning("open folder: " + message);
    return std::unexpected("open folder: " + message);
  }
  g_free(uri);
  return {};
}

void logGLibWarnings() {
  g_log_set_default_handler(
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
          std::string line = std::string(domain ? domain : "glib") + ": " + (message ? message : "");
          log(level & G_LOG_LEVEL_WARNING ? Level::kWarning : Level::kError, line);
        }
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
}

}  // namespace vantory::diagnostics
