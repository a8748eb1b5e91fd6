// Files sent from disk, the protocol version and the timing breakdown, against
// a real server on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

using namespace std::string_literals;

#include "httpclient/httpclient.h"
#include "support/test_server.h"

namespace vantory::httpclient {
namespace {

namespace fs = std::filesystem;
using vantory::testing::TestServer;

// What the server last received: the raw body and the parsed multipart parts.
struct Received {
  // Handlers write on the server's threads while the test reads on its own, so both sides hold
  // this lock.
  std::mutex mu;
  std::string method;
  std::string body;
  std::string contentType;
  std::map<std::string, httplib::MultipartFormData> files;
};

// Every byte value, then pseudo-random bytes: text-unsafe content that must arrive unchanged.
std::string binaryBytes(std::size_t n) {
  // The seed is fixed, so the same size gives the same bytes in every run and a failure can be
  // repeated.
  std::string out;
  out.reserve(n);
  for (int i = 0; i < 256 && out.size() < n; ++i) out.push_back(static_cast<char>(i));
  std::mt19937 random(7);
  while (out.size() < n) out.push_back(static_cast<char>(random() & 0xff));
  return out;
}

// The server, the last received request and the path to shrink are shared by the suite, while each
// test gets an empty folder of its own and loses it in TearDown.
class Files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    auto& s = server_->server();
    auto keep = [](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(received_.mu);
      received_.method = req.method;
      received_.body = req.body;
      received_.contentType = req.get_header_value("Content-Type");
      // Parts from an earlier request would otherwise still be there and satisfy the next test.
      received_.files.clear();
      for (const auto& [name, file] : req.files) received_.files[name] = file;
      res.set_content("kept", "text/plain");
    };
    s.Post("/keep", keep);
    s.Put("/keep", keep);
    // Cuts the file being sent to a few bytes as soon as its first bytes arrive.
    s.Post("/shrink", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      bool cut = false;
      reader([&](const char*, size_t) {
        // Only the first chunk triggers the cut; by then the client has opened the file and is in
        // the middle of sending it.
        if (!cut) fs::resize_file(shrinking_, 10);
        cut = true;
        return true;
      });
      res.set_content("read", "text/plain");
    });
    // Stores nothing itself, so whatever a test then finds in received_ came from the second
    // request, to /keep.
    s.Post("/again", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/keep");
    });
    // /hop/N takes N redirects to reach /slow: /hop/2 leads to /hop/1, which leads to /slow.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      res.status = 302;
      res.set_header("Location", left > 1 ? "/hop/" + std::to_string(left - 1) : std::string("/slow"));
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Gives the first-byte phase a known lower bound for the timing test.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      res.set_content(std::string(200'000, 'x'), "text/plain");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // The process id keeps test runs at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("vantory-files-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed before its path is returned.
    // Binary mode keeps line ends as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static Request post(const std::string& path) {
    Request r;
    r.method = "POST";
    r.url = server_->url(path);
    r.followRedirects = true;
    r.timeoutMs = 20000;
    return r;
  }
  // Hides the namespace's send inside the fixture, so the call to it must be qualified.
  static Result<Response> send(const Request& r) {
    CancelToken token;
    return httpclient::send(r, token);
  }

  static TestServer* server_;
  static Received received_;
  // A test sets this before sending, because the /shrink handler reads it when the first bytes
  // arrive.
  static fs::path shrinking_;
  fs::path dir_;
};

TestServer* Files::server_ = nullptr;
Received Files::received_;
fs::path Files::shrinking_;

TEST_F(Files, BinaryBodyFileArrivesByteForByte) {
  // The extra 17 bytes leave an uneven remainder after any power-of-two block size.
  const std::string bytes = binaryBytes(3 * 1024 * 1024 + 17);
  Request r = post("/keep");
  r.method = "PUT";
  // Both are set on purpose: the file must win over the text body.
  r.body = "ignored: the file is the body";
  r.bodyFile = write("blob.bin", bytes);
  r.headers = {{"Content-Type", "application/octet-stream"}};
  auto res = send(r);
  ASSERT_TRUE(res) << res.error();
  std::lock_guard lock(received_.mu);
  EXPECT_EQ(received_.method, "PUT");
  EXPECT_EQ(received_.contentType, "application/octet-stream");
  // Sizes are compared first, and the bytes through EXPECT_TRUE, so a failure does not print
  // megabytes of binary data.
  ASSERT_EQ(received_.body.size(), bytes.size());
  EXPECT_TRUE(received_.body == bytes);
}

TEST_F(Files, FormFilesArriveByteForByteAfterTextFields) {
  const std::string image = binaryBytes(200'000);
  // The s suffix keeps the text after the NUL; as a plain C string it would end there.
  const std::string notes = "line one\r\nline two\0 with a nul"s;
  Request r = post("/keep");
  r.headers = {{"Content-Type", "application/json"}};  // replaced by the multipart type
  r.formFields = {{"title", "Holiday"}};
  r.formFiles = {{"photo", write("beach photo.png", image)}, {"notes", write("notes.txt", notes)}};
  auto res = send(r);
  ASSERT_TRUE(res) << res.error();
  std::lock_guard lock(received_.mu);
  EXPECT_TRUE(received_.contentType.starts_with("multipart/form-data; boundary=")) << received_.contentType;
  // One text field plus two files; the text field is told apart by its empty filename.
  ASSERT_EQ(received_.files.size(), 3u);
  EXPECT_EQ(received_.files["title"].content, "Holiday");
  EXPECT_EQ(received_.files["title"].filename, "");
  // Only the last component of the path is sent, with its space intact.
  EXPECT_EQ(received_.files["photo"].filename, "beach photo.png");
  EXPECT_TRUE(received_.files["photo"].content == image);
  EXPECT_EQ(received_.files["notes"].filename, "notes.txt");
  EXPECT_EQ(received_.files["notes"].content, notes);
}

// The file is sent to /again and must be read from its start once more for /keep.
TEST_F(Files, FilesGoAgainOnA307) {
  const std::string bytes = binaryBytes(100'000);
  Request r = post("/again");
  r.bodyFile = write("again.bin", bytes);
  auto res = send(r);
  ASSERT_TRUE(res) << res.error();
  std::lock_guard lock(received_.mu);
  EXPECT_EQ(received_.method, "POST");
  EXPECT_TRUE(received_.body == bytes);
}

TEST_F(Files, MissingOrUnreadableFilesFailBeforeSending) {
  const std::string missing = (dir_ / "gone.bin").string();
  struct Case {
    const char* name;
    Request request;
    std::string want;
  } cases[] = {
      {"body file", post("/keep"), "cannot read file \"" + missing + "\": no such file or directory"},
      {"form file", post("/keep"), "cannot read file \"" + missing + "\": no such file or directory"},
      {"a folder", post("/keep"), "cannot read file \"" + dir_.string() + "\": not a regular file"},
  };
  // The paths are filled in after the table is built, since each case sets a different field of
  // its request.
  cases[0].request.bodyFile = missing;
  cases[1].request.formFiles = {{"upload", missing}};
  cases[2].request.bodyFile = dir_.string();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The empty method marks "nothing arrived". The inner block releases the lock before the
      // send; otherwise a handler that was reached would wait for it.
      std::lock_guard lock(received_.mu);
      received_.method.clear();
    }
    auto res = send(c.request);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), c.want);
    std::lock_guard lock(received_.mu);
    EXPECT_EQ(received_.method, "") << "nothing reached the server";
  }
}

TEST_F(Files, AFileThatShrinksWhileSentEndsTheSend) {
  Request r = post("/shrink");
  // 16 MiB, the 16777216 in the expected message, so that much of the file is still unread when
  // the handler cuts it to 10 bytes.
  r.bodyFile = write("shrinks.bin", std::string(16 * 1024 * 1024, 's'));
  shrinking_ = r.bodyFile;
  auto res = send(r);
  ASSERT_FALSE(res);
  // How much was sent before the cut varies from run to run, so only the text around that number
  // is compared.
  const std::string want = "cannot read file \"" + r.bodyFile + "\": it became shorter while it was sent (";
  EXPECT_TRUE(res.error().starts_with(want)) << res.error();
  EXPECT_TRUE(res.error().ends_with(" of 16777216 bytes)")) << res.error();
}

TEST_F(Files, TimingPhasesAreOrderedAndAddUp) {
  Request r = post("/hop/2");
  r.method = "GET";
  auto res = send(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->httpVersion, "1.1");
  ASSERT_TRUE(res->timings);
  const Timings& t = *res->timings;
  for (std::int64_t phase : {t.redirectUs, t.dnsUs, t.connectUs, t.tlsUs, t.firstByteUs, t.downloadUs})
    EXPECT_GE(phase, 0);
  EXPECT_GT(t.redirectUs, 0) << "two redirects came first";
  EXPECT_EQ(t.tlsUs, 0) << "plain HTTP";
  EXPECT_GE(t.firstByteUs, 30'000) << "the server waits 30 ms before answering";
  // Holds exactly, not roughly, because timingsOf takes neighbouring phases from shared
  // boundaries.
  EXPECT_EQ(t.redirectUs + t.dnsUs + t.connectUs + t.tlsUs + t.firstByteUs + t.downloadUs, t.totalUs);
  // timeMs is cut to whole milliseconds, so up to 1000 microseconds may be missing from it.
  EXPECT_LE(t.totalUs, res->timeMs * 1000 + 1000);
}

TEST_F(Files, RedirectLimitAndVersionChoice) {
  Request r = post("/hop/3");
  r.method = "GET";
  // /hop/3 needs three redirects, so a limit of 2 fails and 3 is just enough.
  r.maxRedirects = 2;
  auto stopped = send(r);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stopped after 2 redirects");
  r.maxRedirects = 3;
  EXPECT_TRUE(send(r));

  r.httpVersion = "1.1";
  auto http11 = send(r);
  ASSERT_TRUE(http11) << http11.error();
  EXPECT_EQ(http11->httpVersion, "1.1");
  // Refused before anything is sent: only an empty value, "1.1" and "2" are accepted.
  r.httpVersion = "3";
  auto unknown = send(r);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "invalid request: unknown HTTP version \"3\"");
}

TEST(RequestJson, ReadsTheFileFieldsAndLimits) {
  auto r = requestFromJson(nlohmann::json::parse(R"({"url":"http://x","maxRedirects":3,"httpVersion":"2",
      "bodyFile":"/tmp/a.bin","formFiles":[{"key":"f","value":"/tmp/b.png"}]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->maxRedirects, 3);
  EXPECT_EQ(r->httpVersion, "2");
  EXPECT_EQ(r->bodyFile, "/tmp/a.bin");
  EXPECT_EQ(r->formFiles, (std::vector<KeyValue>{{"f", "/tmp/b.png"}}));
  // send later turns the -1 into its default, which keeps "absent" distinct from an explicit 0.
  EXPECT_EQ(requestFromJson(nlohmann::json::parse(R"({"url":"x"})"))->maxRedirects, -1) << "absent: the default";
  // Numbers too large for the field are clamped instead of wrapping round to a negative value,
  // which send would read as "use the default".
  EXPECT_EQ(requestFromJson(nlohmann::json::parse(R"({"maxRedirects":1e300})"))->maxRedirects, kMaxMaxRedirects);
  EXPECT_EQ(requestFromJson(nlohmann::json::parse(R"({"maxRedirects":18446744073709551615})"))->maxRedirects,
            INT64_MAX);
  // A field of the wrong type fails the whole request rather than being ignored.
  EXPECT_FALSE(requestFromJson(nlohmann::json::parse(R"({"formFiles":"x"})")));
}

}  // namespace
}  // namespace vantory::httpclient
