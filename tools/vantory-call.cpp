// JSON-lines driver of the method table, for tests and benchmarks.
//
//   {"id": 1, "method": "SendHttpRequest", "args": [{...}]}
//
// Each call runs on the worker pool the window uses, lane by lane, so a later
// CancelHttpRequest line cancels an earlier SendHttpRequest. One line is printed
// per finished call; the program exits once input has ended and every call has
// finished.
//
//   vantory-call --describe    prints the bound methods' contract as JSON
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/describe.h"
#include "app/json_depth.h"
#include "app/method_table.h"
#include "app/worker_pool.h"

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

void emit(const Json& line) { emitText({vantory::app::jsonText(line)}); }

void run(vantory::app::App& app, const Json& id, const std::string& method, const Json& args) {
  auto result = vantory::app::MethodTable::standard().callText(app, method, args);
  if (!result) {
    emit({{"id", id}, {"error", result.error()}});
    return;
  }
  // The result is JSON text already; splice it in rather than parse it again.
  std::string prefix = "{\"id\":" + vantory::app::jsonText(id) + ",\"result\":";
  emitText({prefix, *result, "}"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--describe") == 0) {
    std::printf("%s\n", vantory::app::describeContract().dump(2).c_str());
    return 0;
  }
  auto app = vantory::app::App::create();
  const auto& table = vantory::app::MethodTable::standard();
  vantory::app::CallPool pool;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (auto shallow = vantory::app::checkJsonDepth(line); !shallow) {
      emit({{"id", nullptr}, {"error", shallow.error()}});
      continue;
    }
    Json call = Json::parse(line, nullptr, false);
    if (call.is_discarded()) {
      emit({{"id", nullptr}, {"error", "input line is not JSON"}});
      continue;
    }
    Json id = call.is_object() && call.contains("id") ? call["id"] : Json(nullptr);
    if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) {
      emit({{"id", id}, {"error", "each line needs a string \"method\""}});
      continue;
    }
    std::string method = call["method"].get<std::string>();
    auto job = [&app = *app, id = std::move(id), method,
                args = call.contains("args") ? std::move(call["args"]) : Json::array()] { run(app, id, method, args); };
    // Unknown names run anywhere: they answer at once.
    auto lane = table.lane(method).value_or(vantory::app::Lane::kControl);
    // Waiting for room holds back the reading of input, never a call in progress.
    if (!pool.submit(lane, std::move(job))) break;
  }
  pool.close();
  return 0;
}
