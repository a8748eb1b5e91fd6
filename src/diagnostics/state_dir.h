#pragma once
// Where Vantory keeps what it writes about itself: the log and crash reports.

#include <filesystem>
#include <functional>
#include <string>

namespace vantory::diagnostics {

using GetEnv = std::function<std::string(const char* name)>;

// $XDG_STATE_HOME/vantory, else ~/.local/state/vantory. A relative
// XDG_STATE_HOME is ignored, as the base directory rules ask.
std::filesystem::path stateDirectory(const GetEnv& getenv);
// The same from the process environment.
std::filesystem::path stateDirectory();

}  // namespace vantory::diagnostics
