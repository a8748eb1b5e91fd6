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
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/method_table.h"
#include "dotenv/dotenv.h"
#ifdef VANTORY_WITH_CLOUD
#include "cloud/token_store.h"
#endif

namespace {

using vantory::app::Json;

std::mutex outputMu;

// Writes one output line made of pieces, so a big result is never copied into a line first.
void emitText(std::initializer_list<std::string_view> pieces) {
  std::lock_guard lock(outputMu);
  for (auto piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void emit(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  emitText({text});
}
void run(vantory::app::App& app, Json call) {
  Json id = call.contains("id") ? call["id"] : Json(nullptr);
  if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) {
    emit({{"id", id}, {"error", "each line needs a string \"method\""}});
    return;
  }
  Json args = call.contains("args") ? call["args"] : Json::array();
  auto result = vantory::app::MethodTable::standard().callText(app, call["method"].get<std::string>(), args);
  if (!result) {
    emit({{"id", id}, {"error", result.error()}});
    return;
  }
  // The result is JSON text already; splice it in rather than parse it again.
  std::string prefix = "{\"id\":" + id.dump() + ",\"result\":";
  emitText({prefix, *result, "}"});
}

}  // namespace

int main() {
  (void)vantory::dotenv::load(".env");
  vantory::app::App app;
  app.cloud = vantory::app::loadCloudConfig(vantory::app::buildTimeCloudConfig(), [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });
#ifdef VANTORY_WITH_CLOUD
  app.tokens = vantory::cloud::makeKeychainStore();
#endif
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
