// Vantory: load .env, settle the cloud configuration, build App and run the window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/cloud_config.h"
#include "dotenv/dotenv.h"
#include "shell/shell.h"
#ifdef VANTORY_WITH_CLOUD
#include "cloud/token_store.h"
#endif

int main(int argc, char** argv) {
  // A missing or unreadable .env changes nothing.
  (void)vantory::dotenv::load(".env");

  vantory::app::App app;
  app.cloud = vantory::app::loadCloudConfig(vantory::app::buildTimeCloudConfig(), [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });

#ifdef VANTORY_WITH_CLOUD
  app.tokens = vantory::cloud::makeKeychainStore();
#endif

  vantory::shell::Options options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  if (auto ran = vantory::shell::run(app, options); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
