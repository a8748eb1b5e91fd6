// Vantory: load .env, settle the cloud configuration, build App and run the window.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  auto app = vantory::app::App::create();

  vantory::shell::Options options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  vantory::shell::Shell shell(*app, options);
  if (auto ran = shell.run(); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
