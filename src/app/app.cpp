#include "app/app.h"

#include <vector>

namespace vantory::app {

void App::cancelEverything() {
  std::vector<CancelFunction> pending;
  {
    std::lock_guard lock(mu);
    for (auto& [_, cancel] : inFlight) pending.push_back(cancel);
    if (cancelSignIn) pending.push_back(*cancelSignIn);
  }
  for (auto& cancel : pending) cancel();
}

}  // namespace vantory::app
