#pragma once
// The one bound object of the window: configuration, the session token store,
// the requests in flight and the window operations some methods need.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/cloud_config.h"
#include "app/window_ops.h"

namespace vantory::cloud {
class Context;
class EventStream;
class TokenStore;
}  // namespace vantory::cloud

namespace vantory::app {

// Cancels one piece of work in progress; safe to call from any thread, more than once.
using CancelFunction = std::function<void()>;

struct App {
  // The App of a running program (the window or vantory-call): loads .env from
  // the working directory (a missing or unreadable file changes nothing), then
  // settles the cloud configuration from the build and the environment, and
  // keeps the session token in the keychain.
  static std::unique_ptr<App> create();

  // An App with nothing configured and no token store, for tests.
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Set by the window once it exists and cleared when it closes; null under vantory-call.
  WindowOps* window = nullptr;
  CloudConfig cloud;
  std::shared_ptr<cloud::TokenStore> tokens;
  // Parent of every cloud call, so that quitting ends them; null in a build without the cloud.
  std::shared_ptr<cloud::Context> cloudContext;

  // Guards inFlight and cancelSignIn only; never held across I/O.
  std::mutex mu;
  std::map<std::string, CancelFunction> inFlight;
  std::optional<CancelFunction> cancelSignIn;
  // The service's live updates for the stored session, opened by the first WaitCloudEvents.
  std::shared_ptr<cloud::EventStream> cloudEvents;

  // Called when the application quits: every request, sign-in and cloud call
  // still in flight is cancelled.
  void cancelEverything();
};

}  // namespace vantory::app
