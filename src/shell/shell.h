#pragma once
// The desktop window: GTK 3 with a WebKitGTK view showing the embedded UI and
// the bound object App published to the page.

#include <expected>
#include <memory>
#include <string>

#include "app/app.h"

namespace vantory::shell {

struct Options {
  // Set only when WebKitWebDriver launches the app for tests.
  bool automation = false;
};

class Shell {
 public:
  Shell(app::App& app, Options options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the window until the user quits, then cancels the calls still running
  // and waits for them. Errors describe why the window could not start.
  [[nodiscard]] std::expected<void, std::string> run();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantory::shell
