// vantory-call as tests and benchmarks use it: JSON lines in, one line per finished call out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.h"

namespace {

using nlohmann::json;

// A running vantory-call with its standard input and output.
class CallProcess {
 public:
  CallProcess() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(VANTORY_CALL_BINARY, VANTORY_CALL_BINARY, nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = ::fdopen(in[1], "w");
    stdout_ = ::fdopen(out[0], "r");
  }
  ~CallProcess() {
    if (stdin_) std::fclose(stdin_);
    std::fclose(stdout_);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  void send(const json& line) { sendText(line.dump()); }
  void sendText(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdin_);
    std::fflush(stdin_);
  }
  void closeInput() {
    std::fclose(stdin_);
    stdin_ = nullptr;
  }
  json next() {
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n = ::getline(&line, &cap, stdout_);
    std::string text = n > 0 ? std::string(line, static_cast<size_t>(n)) : "";
    std::free(line);
    return text.empty() ? json() : json::parse(text);
  }

 private:
  pid_t pid_;
  FILE* stdin_;
  FILE* stdout_;
};

TEST(VantoryCall, RunsCallsConcurrentlyAndCancelsByLaterLine) {
  vantory::testing::TestServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset > 100) {
        sink.done();
        return true;
      }
      sink.write("x", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;
    });
  });
  server.server().Get("/hello",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  server.start();

  CallProcess call;
  call.send({{"id", 1}, {"method", "SendHttpRequest"}, {"args", {{{"id", "slow-1"}, {"url", server.url("/slow")}}}}});
  call.send({{"id", 2}, {"method", "SendHttpRequest"}, {"args", {{{"url", server.url("/hello")}}}}});
  call.send({{"id", 3}, {"method", "Unknown"}, {"args", json::array()}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  call.send({{"id", 4}, {"method", "CancelHttpRequest"}, {"args", {"slow-1"}}});
  call.closeInput();

  std::map<int, json> seen;
  for (int i = 0; i < 4; ++i) {
    json line = call.next();
    ASSERT_TRUE(line.is_object()) << "fewer lines than calls";
    seen[line["id"].get<int>()] = line;
  }
  EXPECT_EQ(seen[1]["error"], "request cancelled");
  EXPECT_EQ(seen[2]["result"]["body"], "hi");
  EXPECT_EQ(seen[2]["result"]["status"], 200);
  EXPECT_EQ(seen[3]["error"], "unknown method \"Unknown\"");
  EXPECT_TRUE(seen[4].contains("result"));
  EXPECT_TRUE(seen[4]["result"].is_null());
  EXPECT_TRUE(call.next().is_null()) << "exits once every call has finished";
}

TEST(VantoryCall, OddLinesGetAnErrorAndLaterLinesStillRun) {
  CallProcess call;
  // 100,000 levels deep: refused before anything is built from it.
  call.sendText("{\"id\":1,\"method\":\"CancelHttpRequest\",\"args\":[" + std::string(100000, '[') +
                std::string(100000, ']') + "]}");
  call.sendText("{\"id\":2,\"method\":\"CancelHttpRequest\",\"args\":[\"\xff\"]}");
  call.send({{"id", 3}, {"method", "CancelSignIn"}, {"args", {"extra"}}});
  call.send({{"id", 4}, {"method", "CancelHttpRequest"}, {"args", {"nobody"}}});
  call.closeInput();

  std::vector<json> lines;
  for (json line = call.next(); !line.is_null(); line = call.next()) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  std::map<std::string, json> byError;
  for (const auto& line : lines) byError[line.value("error", "")] = line;
  EXPECT_EQ(byError["JSON nested deeper than 512 levels"]["id"], nullptr);
  EXPECT_EQ(byError["input line is not JSON"]["id"], nullptr);
  EXPECT_EQ(byError["expected 0 arguments, got 1"]["id"], 3);
  EXPECT_EQ(byError[""], (json{{"id", 4}, {"result", nullptr}}));
}

TEST(VantoryCall, DescribesTheContract) {
  FILE* out = ::popen(VANTORY_CALL_BINARY " --describe", "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(out), 0);
  json contract = json::parse(text);
  EXPECT_EQ(contract["methods"].size(), 44u);  // as the method table: every bound method
  EXPECT_EQ(contract["records"]["KeyValue"], (json{{"key", "string"}, {"value", "string"}}));
}

}  // namespace
