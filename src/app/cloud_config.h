#pragma once

#include <functional>
#include <string>

namespace vantory::app {

struct CloudConfig {
  std::string googleClientId;
  std::string googleClientSecret;
  std::string apiUrl;
};

// Each field is the build-time value when non-empty, else the environment variable,
// else (apiUrl only) the local default service address.
CloudConfig loadCloudConfig(const CloudConfig& buildTime, const std::function<std::string(const char*)>& getenv);

// The values fixed by the CMake cache variables of this build.
CloudConfig buildTimeCloudConfig();

}  // namespace vantory::app
