// Vantory: load .env, settle the cloud configuration, build App and run the window.
//   vantory [FILE...]   opens the import of each file, in the running window if there is one
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  auto app = vantory::app::App::create();

  // The window's own switches are taken out here; GTK's and the files stay.
  vantory::shell::Options options;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    else rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);

  vantory::shell::Shell shell(*app, options);
  if (auto ran = shell.run(static_cast<int>(rest.size()) - 1, rest.data()); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
