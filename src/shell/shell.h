#pragma once
// The desktop window: GTK 3 with a WebKitGTK view showing the embedded UI and
// the bound object App published to the page.

#include <expected>
#include <string>

#include "app/app.h"

namespace vantory::shell {

struct Options {
  // Set only when WebKitWebDriver launches the app for tests.
  bool automation = false;
};

// Runs the window until the user quits. Errors describe why the shell could not start.
std::expected<void, std::string> run(app::App& app, const Options& options);

}  // namespace vantory::shell
