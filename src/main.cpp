// Vantory: load .env, settle the cloud configuration, build App and run the window.
//   vantory [FILE...]   opens the import of each file, in the running window if there is one
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "diagnostics/build_info.h"
#include "diagnostics/log.h"
#include "diagnostics/start.h"
#include "runner/runner.h"
#include "shell/shell.h"

namespace {

constexpr const char* kUsage =
    "Usage: vantory [OPTION...] [FILE]\n"
    "       vantory run COLLECTION [OPTION...]   (see vantory run --help)\n"
    "A desktop client for composing, sending and organising HTTP API requests.\n"
    "\n"
    "  FILE         an OpenAPI or Swagger definition, or a Postman collection,\n"
    "               environment or globals file, to import\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "The log and crash reports are kept in $XDG_STATE_HOME/vantory\n"
    "(~/.local/state/vantory when XDG_STATE_HOME is not set).\n";

}  // namespace

int main(int argc, char** argv) {
  // The command-line runner needs no window and answers its own --help.
  if (argc > 1 && std::strcmp(argv[1], "run") == 0) return vantory::runner::main(argc - 1, argv + 1);
  // Answered before anything else: no window, no display, no files touched.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vantory %s\n", vantory::diagnostics::kVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  vantory::diagnostics::start();

  auto app = vantory::app::App::create();

  // The window's own switches are taken out here; GTK's and the files stay.
  vantory::shell::Options options;
  std::vector<char*> rest;
  bool filesOnly = false;  // after "--" every argument is a file
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && !filesOnly && std::strcmp(argv[i], "--automation") == 0)
      options.automation = true;
    else
      rest.push_back(argv[i]);
    if (i > 0 && std::strcmp(argv[i], "--") == 0) filesOnly = true;
  }
  rest.push_back(nullptr);

  vantory::shell::Shell shell(*app, options);
  if (auto ran = shell.run(static_cast<int>(rest.size()) - 1, rest.data()); !ran) {
    vantory::diagnostics::logError("window: " + ran.error());
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  vantory::diagnostics::logInfo("quit");
  return 0;
}
