// Sequential GETs through the method table, the way the window shell runs a
// call: the argument text decoded, the call on the network lane of the worker
// pool, the answer encoded as text. Prints the total milliseconds for N calls.
//   method-table-gets http://127.0.0.1:PORT/small 1000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "app/app.h"
#include "app/json_depth.h"
#include "app/method_table.h"
#include "app/worker_pool.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL N\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int n = std::atoi(argv[2]);
  vantory::app::App app;
  const auto& table = vantory::app::MethodTable::standard();
  vantory::app::CallPool pool;
  const std::string argsText =
      vantory::app::Json::array({{{"url", url}, {"timeoutMs", 5000}, {"followRedirects", true}, {"verifySsl", true}}})
          .dump();

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::promise<vantory::app::TextResult> answered;
    auto answer = answered.get_future();
    bool queued = pool.trySubmit(*table.lane("SendHttpRequest"), [&] {
      auto args = vantory::app::parseArgumentText(argsText);
      answered.set_value(args ? table.callText(app, "SendHttpRequest", *args)
                              : vantory::app::TextResult(std::unexpected(args.error())));
    });
    if (!queued) return 1;
    auto result = answer.get();
    if (!result || result->find("\"status\":200") == std::string::npos) {
      std::fprintf(stderr, "call %d failed: %s\n", i, result ? result->substr(0, 200).c_str() : result.error().c_str());
      return 1;
    }
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", ms);
  pool.close();
  return 0;
}
