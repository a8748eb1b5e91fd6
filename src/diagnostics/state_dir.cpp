#include "diagnostics/state_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vantory::diagnostics {

std::filesystem::path stateDirectory(const GetEnv& getenv) {
  std::filesystem::path state = getenv("XDG_STATE_HOME");
  if (state.empty() || !state.is_absolute()) {
    std::filesystem::path home = getenv("HOME");
    if (home.empty()) {
      // No HOME at all (a bare service environment): the password database knows.
      if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    state = home / ".local" / "state";
  }
  return state / "vantory";
}

std::filesystem::path stateDirectory() {
  return stateDirectory([](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
}

}  // namespace vantory::diagnostics
