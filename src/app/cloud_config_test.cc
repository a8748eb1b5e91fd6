/*
 * Checks the order in which cloud settings are chosen, using a table of cases and a map in place
 * of the process environment, so the machine's own variables cannot affect the result.
 */
#include "app/cloud_config.h"

#include <gtest/gtest.h>

#include <map>

namespace vantory::app {
namespace {

TEST(CloudConfig, BuildValueWinsThenEnvironmentThenDefault) {
  // Each case gives the build values, the environment and the expected outcome; its name appears
  // in failure messages through SCOPED_TRACE.
  struct Case {
    const char* name;
    CloudConfig build;
    std::map<std::string, std::string> env;
    CloudConfig want;
  } cases[] = {
      {"nothing set", {}, {}, {"", "", "http://127.0.0.1:8787"}},
      {"environment",
       {},
       {{"GOOGLE_CLIENT_ID", "id-env"}, {"GOOGLE_CLIENT_SECRET", "s-env"}, {"VANTORY_API_URL", "https://api.env"}},
       {"id-env", "s-env", "https://api.env"}},
      {"build wins",
       {"id-build", "s-build", "https://api.build"},
       {{"GOOGLE_CLIENT_ID", "id-env"}, {"GOOGLE_CLIENT_SECRET", "s-env"}, {"VANTORY_API_URL", "https://api.env"}},
       {"id-build", "s-build", "https://api.build"}},
      {"empty environment value falls through", {}, {{"VANTORY_API_URL", ""}}, {"", "", "http://127.0.0.1:8787"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = loadCloudConfig(c.build, [&](const char* k) {
      // A missing variable reads as empty, the same answer App::create gives for an unset one.
      auto it = c.env.find(k);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got.googleClientId, c.want.googleClientId);
    EXPECT_EQ(got.googleClientSecret, c.want.googleClientSecret);
    EXPECT_EQ(got.apiUrl, c.want.apiUrl);
  }
}

}  // namespace
}  // namespace vantory::app
