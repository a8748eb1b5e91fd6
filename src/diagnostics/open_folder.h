#pragma once
// Shows a folder of ours in the user's file manager.

#include <expected>
#include <filesystem>
#include <string>

namespace vantory::diagnostics {

// Creates the folder if needed and opens it with the default handler for
// file:// URIs (GIO's choice, as the desktop's "Open" does). Errors read
// "open folder: <cause>".
[[nodiscard]] std::expected<void, std::string> openFolder(const std::filesystem::path& folder);

// Sends GLib's warnings and criticals (GTK's and WebKit's among them) to the log
// as well as to standard error.
void logGLibWarnings();

}  // namespace vantory::diagnostics
