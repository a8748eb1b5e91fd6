#pragma once
// What bound methods may ask of the window. The GTK shell implements it; tools
// without a window leave App::window null and such methods answer with an error.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantory::app {

struct FileFilter {
  std::string name;                   // e.g. "API definitions"
  std::vector<std::string> patterns;  // e.g. {"*.json", "*.yaml"}
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // Shows the open-file dialog on the main loop and waits; nullopt when cancelled.
  virtual std::expected<std::optional<std::string>, std::string> openFile(const std::string& title,
                                                                          const FileFilter& filter) = 0;
  // Shows the save-file dialog on the main loop and waits, suggesting a file
  // name and asking before replacing a file; nullopt when cancelled.
  virtual std::expected<std::optional<std::string>, std::string> saveFile(const std::string& title,
                                                                          const std::string& suggestedName) {
    (void)title;
    (void)suggestedName;
    return std::unexpected("saving files needs the window");
  }
  // Shows the select-folder dialog on the main loop and waits; nullopt when cancelled.
  virtual std::expected<std::optional<std::string>, std::string> selectFolder(const std::string& title) {
    (void)title;
    return std::unexpected("choosing folders needs the window");
  }
  // Opens an address in the user's default browser.
  virtual std::expected<void, std::string> openURL(const std::string& url) = 0;
  // Brings the window to the front.
  virtual void present() = 0;
  // The next file the user opened with the program (dropped on the window or
  // named on the command line) that the page has not imported yet; nullopt
  // when none waits. Only the user's own gesture puts a path here.
  virtual std::optional<std::string> takeOpenedFile() { return std::nullopt; }
};

}  // namespace vantory::app
