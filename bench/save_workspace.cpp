// SaveWorkspace of a large workspace through the method table, as the window
// runs it: the bridge message's argument text decoded, then the call on the
// local lane of the worker pool until its answer (the file renamed and synced).
// Prints JSON with the milliseconds of each run.
//   XDG_CONFIG_HOME=/var/tmp/x save-workspace workspace.json 10
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/json_depth.h"
#include "app/method_table.h"
#include "app/worker_pool.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DOCUMENT N\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string argsText = vantory::app::Json::array({content.str()}).dump();
  const int n = std::atoi(argv[2]);
  vantory::app::App app;
  const auto& table = vantory::app::MethodTable::standard();
  vantory::app::CallPool pool;
  std::vector<double> decodeMs, callMs;
  for (int i = 0; i < n; ++i) {
    std::promise<vantory::app::TextResult> answered;
    auto answer = answered.get_future();
    double decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    bool queued = pool.trySubmit(*table.lane("SaveWorkspace"), [&] {
      auto args = vantory::app::parseArgumentText(argsText);
      decoded = msSince(start);
      answered.set_value(args ? table.callText(app, "SaveWorkspace", *args)
                              : vantory::app::TextResult(std::unexpected(args.error())));
    });
    if (!queued) return 1;
    auto result = answer.get();
    callMs.push_back(msSince(start));
    decodeMs.push_back(decoded);
    if (!result) {
      std::fprintf(stderr, "save %d failed: %s\n", i, result.error().c_str());
      return 1;
    }
  }
  pool.close();
  auto list = [](const std::vector<double>& xs) {
    std::string out = "[";
    for (double x : xs) out += (out.size() > 1 ? "," : "") + std::to_string(static_cast<int>(x * 10) / 10.0);
    return out + "]";
  };
  std::printf("{\"bytes\":%zu,\"decodeMs\":%s,\"callMs\":%s}\n", content.str().size(), list(decodeMs).c_str(),
              list(callMs).c_str());
  return 0;
}
