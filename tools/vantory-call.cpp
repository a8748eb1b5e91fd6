// JSON-lines driver of the method table, for tests and benchmarks.
//
//   {"id": 1, "method": "SendHttpRequest", "args": [{...}]}
//
// Each line runs on its own thread, exactly as the window shell runs calls, so a
// later CancelHttpRequest line cancels an earlier SendHttpRequest. One line is
// printed per finished call; the program exits once input has ended and every
// call has finished.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/method_table.h"
#include "dotenv/dotenv.h"

namespace {

using vantory::app::Json;

std::mutex outputMu;

void emit(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(outputMu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void run(vantory::app::App& app, Json call) {
  Json id = call.contains("id") ? call["id"] : Json(nullptr);
  if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) {
    emit({{"id", id}, {"error", "each line needs a string \"method\""}});
    return;
  }
  Json args = call.contains("args") ? call["args"] : Json::array();
  auto result = vantory::app::MethodTable::standard().call(app, call["method"].get<std::string>(), args);
  if (result) emit({{"id", id}, {"result", std::move(*result)}});
  else emit({{"id", id}, {"error", result.error()}});
}

}  // namespace

int main() {
  (void)vantory::dotenv::Load(".env");
  vantory::app::App app;
  app.cloud = vantory::app::loadCloudConfig(vantory::app::buildTimeCloudConfig(), [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });
  std::vector<std::thread> calls;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json call = Json::parse(line, nullptr, false);
    if (call.is_discarded()) {
      emit({{"id", nullptr}, {"error", "input line is not JSON"}});
      continue;
    }
    calls.emplace_back(run, std::ref(app), std::move(call));
  }
  for (auto& t : calls) t.join();
  return 0;
}
