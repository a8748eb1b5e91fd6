/*
 * Settles the cloud settings field by field, so one may come from the build and another from the
 * environment. The lookup is passed in, which lets a caller replace the real environment.
 */
#include "app/cloud_config.h"

namespace vantory::app {

namespace {

// Order is priority; when all are empty the result is empty too.
std::string firstNonEmpty(std::initializer_list<std::string> candidates) {
  for (const auto& c : candidates)
    if (!c.empty()) return c;
  return {};
}

}  // namespace

CloudConfig loadCloudConfig(const CloudConfig& buildTime, const std::function<std::string(const char*)>& getenv) {
  return CloudConfig{
      .googleClientId = firstNonEmpty({buildTime.googleClientId, getenv("GOOGLE_CLIENT_ID")}),
      .googleClientSecret = firstNonEmpty({buildTime.googleClientSecret, getenv("GOOGLE_CLIENT_SECRET")}),
      .apiUrl = firstNonEmpty({buildTime.apiUrl, getenv("VANTORY_API_URL"), "http://127.0.0.1:8787"}),
  };
}

CloudConfig buildTimeCloudConfig() {
  return CloudConfig{
      .googleClientId = VANTORY_BUILD_GOOGLE_CLIENT_ID,
      .googleClientSecret = VANTORY_BUILD_GOOGLE_CLIENT_SECRET,
      .apiUrl = VANTORY_BUILD_API_URL,
  };
}

}  // namespace vantory::app
