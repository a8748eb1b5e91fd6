#pragma once
// The desktop window: a GTK application with a WebKitGTK view showing the
// embedded UI and the bound object App published to the app's own page. One
// process per data directory: a second launch hands its files to the running
// window and brings it to the front.

#include <expected>
#include <memory>
#include <string>

#include "app/app.h"

namespace vantory::shell {

struct Options {
  // Set only when WebKitWebDriver launches the app for tests.
  bool automation = false;
};

// The application id for a data directory: the plain id for the user's usual
// one, a suffixed id for any other (tests, a second profile), so that only
// launches sharing their files share a window.
std::string applicationId(const std::string& configDir, const std::string& defaultConfigDir);

class Shell {
 public:
  Shell(app::App& app, Options options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the window until the user quits, then cancels the calls still running
  // and waits for them; or, when a window for these files runs already, hands
  // it the files and returns. argv holds GTK's options and the files to
  // import. Errors describe why the window could not start.
  [[nodiscard]] std::expected<void, std::string> run(int argc, char** argv);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantory::shell
