// `vantory run` in-process against a loopback server: a Postman collection with
// collection variables, an environment file, a CSV data file, scripts that use
// bundled libraries and pm.sendRequest, and every reporter; the JUnit file is
// checked against its schema with xmllint.

#include "runner/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/test_server.h"

namespace vantory::runner {
namespace {

namespace fs = std::filesystem;

// One command line and the exact message it should produce. The arguments exclude the leading
// "run", as parseArguments expects.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // empty: parses
};

// Checks parsing alone, without an engine or any files: names such as c.json need not exist. Both
// spellings of a value, "--env=e.json" and "--globals g.json", appear in the second row.
TEST(RunnerArguments, Table) {
  const ArgumentCase cases[] = {
      {"file only", {"c.json"}, ""},
      {"every option",
       {"c.json", "--folder", "F",      "--env=e.json", "--globals", "g.json",      "--iterations",
        "3",      "--data",   "d.csv",  "--delay",      "0",         "--reporters", "cli,json,junit",
        "--out",  "o",        "--bail", "--insecure",   "--timeout", "500"},
       ""},
      {"options before the file", {"--bail", "c.json"}, ""},
      {"help without a file", {"--help"}, ""},
      {"no file", {"--bail"}, "name the collection or workspace file to run"},
      {"two files", {"a.json", "b.json"}, "more than one collection file: \"a.json\" and \"b.json\""},
      {"unknown option", {"c.json", "--color"}, "unknown option: --color"},
      {"missing value", {"c.json", "--env"}, "option --env needs a value"},
      {"bad number",
       {"c.json", "--iterations", "0"},
       "option --iterations needs a whole number of at least 1, not \"0\""},
      {"negative delay", {"c.json", "--delay", "-5"}, "option --delay needs a whole number of at least 0, not \"-5\""},
      {"bad reporter",
       {"c.json", "--reporters", "cli,html"},
       "unknown reporter \"html\": choose from cli, json, junit"},
      {"flag with a value", {"c.json", "--bail=yes"}, "option --bail takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseArguments(c.args);
    if (c.error.empty()) {
      // The conditional keeps error() from being called on a successful result while the failure
      // message is put together.
      EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  // Reuses the "every option" row by its position, so that row has to stay second in the table.
  // The checks then follow values through optionsJson: the text "3" must arrive as the number 3,
  // and "cli,json,junit" as an array of three names.
  auto all = parseArguments(cases[1].args);
  ASSERT_TRUE(all);
  auto json = nlohmann::json::parse(optionsJson(*all));
  EXPECT_EQ(json["iterations"], 3);
  EXPECT_EQ(json["env"], "e.json");
  EXPECT_EQ(json["reporters"], nlohmann::json::array({"cli", "json", "junit"}));
  EXPECT_EQ(json["timeoutMs"], 500);
  EXPECT_TRUE(json["insecure"].get<bool>());
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A file that can't be opened gives an empty string, so a missing report shows up as a failed
// check or a JSON parse error in the test that reads it.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `vantory run ARGS` in this process with standard output and error captured.
Outcome runCli(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "run");
  std::vector<char*> argv;
  // The pointers refer to the strings inside args, so args must not change from here on. The
  // closing null follows the convention for argv and isn't counted in the argc passed to main.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Text already buffered belongs to the test program; unflushed, it would end up in the captured
  // files.
  std::fflush(stdout);
  std::fflush(stderr);
  // The redirection works on descriptors 1 and 2 rather than on the C++ streams, because the code
  // under test writes through stdio and asks isatty about the descriptors. The copies kept here
  // let the test's own output be restored.
  int savedOut = dup(1), savedErr = dup(2);
  // Truncated on opening, so a second runCli in the same test doesn't read the first one's output.
  int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  int status = main(static_cast<int>(args.size()), argv.data());
  // Whatever main left in the stdio buffers must go to the files before the descriptors are
  // switched back.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(out);
  close(err);
  close(savedOut);
  close(savedErr);
  return {status, readAll(dir / "stdout"), readAll(dir / "stderr")};
}

// Gives each test a directory of its own, named after the process and the test so that tests
// running side by side don't collide, and a loopback server whose answers let the collection's
// scripts prove that values were carried along.
class RunnerCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantory-run-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto& s = server_.server();
    // The token and the cookie are derived from the user in the body: "ada" gets the token t-ada
    // and the cookie session=s-ada. A body that isn't an object counts as an empty user.
    s.Post("/login", [](const httplib::Request& req, httplib::Response& res) {
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      std::string user = body.is_object() ? body.value("user", "") : "";
      res.set_header("Set-Cookie", "session=s-" + user + "; Path=/; HttpOnly");
      res.set_content(nlohmann::json{{"token", "t-" + user}}.dump(), "application/json");
    });
    s.Get(R"(/users/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      // rfind with position 0 is a prefix test. A request without a token from /login gets 401 and
      // an empty object, so the checks on id, sig and q fail if the login script didn't pass its
      // token on.
      if (req.get_header_value("Authorization").rfind("Bearer t-", 0) != 0) {
        res.status = 401;
        res.set_content("{}", "application/json");
        return;
      }
      // Echoes what the pre-request script added, the X-Sig header and the q parameter, so the
      // test script can check them from the response.
      res.set_content(
          nlohmann::json{
              {"id", req.matches[1]}, {"sig", req.get_header_value("X-Sig")}, {"q", req.get_param_value("q")}}
              .dump(),
          "application/json");
    });
    // The target of the script's own pm.sendRequest call.
    s.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server_.start();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // file before the path is returned.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  // Builds a collection of a Login request and a folder holding Get user. Login's test stores the
  // token in the environment, and Get user sends it as its bearer token. The pre-request script
  // signs the user name, adds q from {{env_q}} and keeps the /ping answer in a variable. The
  // caller supplies the tests of Get user, where that variable can be checked. The base variable
  // already ends in a slash, hence "{{base}}login".
  std::string collection(const std::string& userTests) {
    nlohmann::json c = {
        {"info",
         {{"name", "Shop API"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"variable", {{{"key", "base"}, {"value", server_.url("/")}}}},
        {"item",
         {{{"name", "Login"},
           {"event",
            {{{"listen", "test"},
              {"script",
               {{"exec",
                 {"pm.test('logged in', () => pm.response.to.have.status(200));",
                  "pm.test('cookie', () => pm.expect(pm.cookies.get('session')).to.equal('s-' + "
                  "pm.iterationData.get('user')));",
                  "pm.environment.set('token', pm.response.json().token);"}}}}}}},
           {"request",
            {{"method", "POST"},
             {"url", {{"raw", "{{base}}login"}}},
             {"header", {{{"key", "Content-Type"}, {"value", "application/json"}}}},
             {"body", {{"mode", "raw"}, {"raw", "{\"user\":\"{{user}}\"}"}}}}}},
          {{"name", "Users"},
           {"item",
            {{{"name", "Get user"},
              {"event",
               {{{"listen", "prerequest"},
                 {"script",
                  {{"exec",
                    {"const CryptoJS = require('crypto-js');",
                     "pm.request.headers.upsert({ key: 'X-Sig', value: "
                     "CryptoJS.MD5(pm.iterationData.get('user')).toString() });",
                     "pm.request.url.query.add({ key: 'q', value: '{{env_q}}' });",
                     "const pong = await pm.sendRequest(pm.variables.replaceIn('{{base}}ping'));",
                     "pm.variables.set('pong', pong.text());"}}}}},
                {{"listen", "test"}, {"script", {{"exec", {userTests}}}}}}},
              {"request",
               {{"method", "GET"},
                {"url", {{"raw", "{{base}}users/{{user}}"}}},
                {"auth", {{"type", "bearer"}, {"bearer", {{{"key", "token"}, {"value", "{{token}}"}}}}}}}}}}}}}}};
    return c.dump(2);
  }

  fs::path dir_;
  testing::TestServer server_;
};

TEST_F(RunnerCli, RunsACollectionWithDataScriptsAndEveryReporter) {
  auto file =
      write("shop.postman_collection.json",
            collection("const _ = require('lodash');\n"
                       "pm.test('user', () => pm.response.to.have.jsonBody('id', pm.iterationData.get('user')));\n"
                       "pm.test('signed', () => pm.expect(_.size(pm.response.json().sig)).to.equal(32));\n"
                       "pm.test('query', () => pm.response.to.have.jsonBody('q', 'from-env'));\n"
                       "pm.test('pong', () => pm.expect(pm.variables.get('pong')).to.equal('pong'));"));
  auto env = write("env.json", R"({"name":"Local","values":[{"key":"env_q","value":"from-env","enabled":true}]})");
  // The first line names the column, so there are two data rows and, with no --iterations given,
  // two iterations.
  auto data = write("users.csv", "user\nada\nbob\n");
  auto out = dir_ / "reports";
  auto run = runCli(dir_, {file.string(), "--env", env.string(), "--data", data.string(), "--reporters",
                           "cli,json,junit", "--out", out.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Shop API"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Iteration 2/2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("✓ signed"), std::string::npos) << run.out;
  // Standard output is a regular file here, so isTerminal reports false and the reporter must
  // leave out colours.
  EXPECT_EQ(run.out.find("\x1b"), std::string::npos) << "no control codes when not on a terminal";

  auto report = nlohmann::json::parse(readAll(out / "vantory-report.json"));
  EXPECT_EQ(report["totals"]["iterations"], 2);
  // Two iterations of two requests. The /ping calls made by the script are not counted; they would
  // bring the total to 6.
  EXPECT_EQ(report["totals"]["requests"], 4);
  // Login has 2 tests and Get user 4, so 6 in each of 2 iterations.
  EXPECT_EQ(report["totals"]["tests"], 12);
  EXPECT_EQ(report["totals"]["failedTests"], 0) << report["failures"].dump(2);
  // The environment holds the last value written, and bob is the second row.
  EXPECT_EQ(report["variables"]["environment"]["token"], "t-bob");

  std::string junit = (out / "vantory-junit.xml").string();
  ASSERT_TRUE(fs::exists(junit));
  // The schema path comes in as a macro from the build, and xmllint must be on the PATH. The
  // quotes keep paths with spaces whole, and an exit status of 0 means the report matches the
  // schema.
  std::string check = "xmllint --noout --schema '" + std::string(VANTORY_JUNIT_XSD) + "' '" + junit + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << readAll(junit);
}

TEST_F(RunnerCli, FailsOnAFailedTestOrARequestErrorAndStopsWithBail) {
  auto file = write("shop.json", collection("pm.test('always', () => pm.expect(1).to.equal(2));"));
  auto data = write("users.json", R"([{"user":"ada"},{"user":"bob"}])");
  auto run = runCli(
      dir_, {file.string(), "--data", data.string(), "--bail", "--reporters", "json", "--out", (dir_ / "r").string()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  auto report = nlohmann::json::parse(readAll(dir_ / "r" / "vantory-report.json"));
  EXPECT_EQ(report["stop"], "bailed");
  // The test of Get user fails in the first iteration, so ada's Login and Get user are the only
  // requests sent. Without --bail, bob's two would follow and make 4.
  EXPECT_EQ(report["totals"]["requests"], 2);

  auto unreachable =
      write("down.json", R"({"info":{"name":"Down"},"item":[{"name":"x","request":"http://127.0.0.1:1/"}]})");
  auto down = runCli(dir_, {unreachable.string()});
  EXPECT_EQ(down.status, 1);
  EXPECT_NE(down.out.find("✗"), std::string::npos) << down.out;
}

// Each case must end with status 2 and explain itself on standard error. The messages are matched
// as fragments, since the full text may include the temporary directory's path. The last row is
// turned down by parseArguments, before a Host is created.
TEST_F(RunnerCli, ExplainsInputItCannotUse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  auto notJson = write("bad.json", "{nope");
  auto v1 = write("v1.json", R"({"info":{"name":"Old"},"requests":[]})");
  auto ok = write("ok.json", R"({"info":{"name":"Ok"},"item":[]})");
  const Case cases[] = {
      {"missing file", {(dir_ / "missing.json").string()}, "missing.json: no such file or directory"},
      {"not JSON", {notJson.string()}, "bad.json: not valid JSON"},
      {"a v1 collection", {v1.string()}, "Postman v1 collections are not supported"},
      {"an unknown folder", {ok.string(), "--folder", "Nope"}, "no collection or folder named \"Nope\""},
      {"a bad option", {ok.string(), "--iterations", "x"}, "option --iterations needs a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = runCli(dir_, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  auto help = runCli(dir_, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Help goes to standard output with status 0, unlike the errors above. "Exit status" isn't an
  // option but stands in the list to check that the help text covers the return codes too.
  for (const char* option : {"--folder", "--env", "--globals", "--iterations", "--data", "--delay", "--reporters",
                             "--out", "--bail", "--insecure", "--timeout", "Exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace vantory::runner
