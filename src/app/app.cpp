/*
 * Sets up the application object and cancels its work on quitting. create() loads .env before the
 * cloud configuration reads the environment; the plain constructor skips both.
 */
#include "app/app.h"

#include <cstdlib>
#include <vector>

#include "dotenv/dotenv.h"
#ifdef VANTORY_WITH_CLOUD
#include "cloud/context.h"
#include "cloud/token_store.h"
#endif

namespace vantory::app {

App::App() {
#ifdef VANTORY_WITH_CLOUD
  cloudContext = cloud::Context::background();
#endif
}

App::~App() = default;

std::unique_ptr<App> App::create() {
  (void)dotenv::load(".env");
  auto app = std::make_unique<App>();
  app->cloud = loadCloudConfig(buildTimeCloudConfig(), [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
#ifdef VANTORY_WITH_CLOUD
  app->tokens = cloud::makeKeychainStore();
#endif
  return app;
}

void App::cancelEverything() {
  // Callbacks are copied under the lock and run after its release, because one that took mu itself
  // would deadlock.
  std::vector<CancelFunction> pending;
  {
    std::lock_guard lock(mu);
    for (auto& [_, cancel] : inFlight) pending.push_back(cancel);
    if (cancelSignIn && *cancelSignIn) pending.push_back(*cancelSignIn);
  }
  for (auto& cancel : pending) cancel();
#ifdef VANTORY_WITH_CLOUD
  if (cloudContext) cloudContext->cancel();
#endif
}

}  // namespace vantory::app
