#pragma once
// `vantory run`: runs a collection from the command line, without a window.
// The collection runner and the script sandbox are the UI's own TypeScript,
// bundled for the command line and run on JavaScriptCore; HTTP goes through
// the same engine as the app's (httpclient).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantory::runner {

struct Options {
  std::string file;
  std::optional<std::string> folder;
  std::optional<std::string> env;
  std::optional<std::string> globals;
  std::optional<std::int64_t> iterations;
  std::optional<std::string> data;
  std::int64_t delayMs = 0;
  std::vector<std::string> reporters{"cli"};
  std::string out = "vantory-reports";
  bool bail = false;
  bool insecure = false;
  std::int64_t timeoutMs = 30'000;
  bool help = false;
};

// Reads the arguments after "run"; a message for the user when they make no sense.
[[nodiscard]] std::expected<Options, std::string> parseArguments(const std::vector<std::string>& args);

// The text of `vantory run --help`.
std::string usage();

// The options as the bundled runner reads them (JSON).
std::string optionsJson(const Options& options);

// Runs `vantory run` with argv[0] = "run"; returns the process's exit status:
// 0 all passed, 1 a test failed or a request errored, 2 bad arguments or input,
// 130 interrupted.
int main(int argc, char** argv);

}  // namespace vantory::runner
