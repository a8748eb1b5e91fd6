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
class TokenStore;
}

namespace vantory::app {

// Cancels one piece of work in progress; safe to call from any thread, more than once.
using CancelFunction = std::function<void()>;

struct App {
  // Set once by the shell's start-up callback; null under vantory-call.
  WindowOps* window = nullptr;
  CloudConfig cloud;
  std::shared_ptr<cloud::TokenStore> tokens;

  // Guards inFlight and cancelSignIn only; never held across I/O.
  std::mutex mu;
  std::map<std::string, CancelFunction> inFlight;
  std::optional<CancelFunction> cancelSignIn;

  // Set when the application quits: every request still in flight is cancelled.
  void cancelEverything();
};

}  // namespace vantory::app
