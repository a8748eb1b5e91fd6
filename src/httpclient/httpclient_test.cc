// The engine against real servers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "httpclient/httpclient.h"
#include "support/capture_server.h"
#include "support/certificate.h"
#include "support/test_server.h"

namespace vantory::httpclient {
namespace {

using nlohmann::json;
using vantory::testing::TestServer;

// Echoes what arrived as JSON: method, path, query, headers (canonical, joined), body.
void echo(const httplib::Request& req, httplib::Response& res) {
  // Each name maps to an array of values, as push_back on a fresh null entry makes it an array. A
  // header that arrives once is therefore compared with a one-element list, and a repeated header
  // shows its values side by side.
  json headers = json::object();
  for (const auto& [k, v] : req.headers) {
    std::string key = canonicalHeaderKey(k);
    if (key == "Remote-Addr" || key == "Remote-Port" || key == "Local-Addr" || key == "Local-Port") continue;
    headers[key].push_back(v);
  }
  // A form field name that comes twice keeps just the last content, since the loop assigns instead
  // of appending.
  json files = json::object();
  for (const auto& [name, file] : req.files) files[name] = file.content;
  json out{{"method", req.method}, {"path", req.path}, {"headers", headers}, {"body", req.body}, {"form", files}};
  res.set_content(out.dump(), "application/json");
}

// Compresses in one deflate call, so the buffer must hold the whole result before the call starts.
std::string gzipped(const std::string& text) {
  z_stream zs{};
  // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of the zlib ones,
  // which is what Content-Encoding gzip promises.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // compressBound allows for the zlib wrapper; the extra 64 bytes leave room for the larger gzip
  // one, so Z_FINISH completes without a second call.
  std::string out(compressBound(text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// One server serves the whole suite. Its routes are set up before it starts, and the tests differ
// only in the path they ask for and the Request they build with get. The static send supplies a
// token that nobody cancels, and echoed parses what the echo routes saw, so a test can check the
// request as it arrived.
class Engine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    auto& s = server_->server();
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Delete("/echo", echo);
    s.Options("/echo", echo);
    s.Patch("/echo", echo);
    s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzipped(std::string(10000, 'z')), "text/plain");
    });
    // The second number is how many redirects remain: /redirect/302/3 leads to /redirect/302/2,
    // then /redirect/302/1, then /echo, which makes three hops. Tests of the redirect limit rely
    // on this count.
    s.Get(R"(/redirect/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int code = std::stoi(req.matches[1]);
      int left = std::stoi(req.matches[2]);
      res.status = code;
      res.set_header("Location", left > 1 ? "/redirect/" + std::to_string(code) + "/" + std::to_string(left - 1)
                                          : std::string("/echo"));
    });
    // A POST goes straight to /echo whatever the second number says, so one hop shows what became
    // of the method and the body.
    s.Post(R"(/redirect/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/echo");
    });
    s.Get("/to-other-host", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "http://localhost:" + req.get_param_value("port") + "/echo");
    });
    s.Get("/cookies-then-redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Set-Cookie", "first=1");
      res.set_header("Location", "http://localhost:" + req.get_param_value("port") + "/cookies");
    });
    // Calling set_header twice sends two Set-Cookie lines, as httplib adds a header rather than
    // replacing it.
    s.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1; Max-Age=0");
      res.set_header("Set-Cookie", "b=2; HttpOnly; Secure");
      res.set_content("ok", "text/plain");
    });
    // The sleep must stay well above the 300 ms limit that TimeLimits sets for this path.
    s.Get("/slow-headers", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    // The offset counts bytes already written, so ticks go out at 0, 5, 10, 15 and 20, and the
    // call at 25 ends the body. Five pauses of 400 ms make it last about two seconds, long enough
    // for the limit and cancel tests to strike in the middle.
    s.Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset > 20) {
          sink.done();
          return true;
        }
        sink.write("tick\n", 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return true;
      });
    });
    // With tail set, the last two bytes are the two halves of one character. For n=52428801 the
    // first half is byte 52428800, the last one kept under the cap, and the second half is cut
    // off.
    s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      std::size_t n = std::stoull(req.get_param_value("n"));
      std::string body(n, 'a');
      if (req.has_param("tail")) body.replace(n - 2, 2, "\xC3\xA9");  // é straddles the cap
      res.set_content(body, "text/plain");
    });
    s.Get("/png", [](const httplib::Request&, httplib::Response& res) {
      // The explicit length of 16 is needed because the data holds zero bytes, at which a plain C
      // string would end.
      res.set_content(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png");
    });
    s.Get("/status/599", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    s.Get("/controls", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, '\x01'), "application/octet-stream");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A request with an empty method, which is sent as GET. Redirects are followed here although
  // Request leaves them off by default; maxRedirects keeps its -1, so the default limit applies.
  static Request get(const std::string& path) {
    Request r;
    r.url = server_->url(path);
    r.followRedirects = true;
    r.verifySsl = true;
    r.timeoutMs = 10000;
    return r;
  }
  // This member hides the free function of the same name, so the call inside has to be qualified
  // or it would look for a two-argument overload in the class.
  static std::expected<Response, std::string> send(const Request& r) {
    CancelToken token;
    return httpclient::send(r, token);
  }
  // A failed send is recorded with EXPECT, since ASSERT cannot be used in a function that returns
  // a value. The caller then gets a JSON null, on which indexing still works, so the test goes on
  // to report plain mismatches.
  static json echoed(const Request& r) {
    auto res = send(r);
    EXPECT_TRUE(res) << (res ? "" : res.error());
    return res ? json::parse(res->body) : json();
  }

  static TestServer* server_;
};

TestServer* Engine::server_ = nullptr;

TEST_F(Engine, SendsMethodHeadersAndDefaults) {
  Request r = get("/echo");
  // Spaces around the method are trimmed and the letters raised to upper case before sending.
  r.method = " post ";
  r.body = "{\"a\":1}";
  // The rows cover the header rules: names are trimmed, equal names keep their values in order, a
  // row without a name is dropped, Host and Content-Length rows do not override the real values,
  // and an empty User-Agent falls back to the default one.
  r.headers = {{" x-trace ", "1"},
               {"x-trace", "2"},
               {"", "skipped"},
               {"Host", "evil.example"},
               {"Content-Length", "999"},
               {"User-Agent", ""},
               {"accept", "application/json"}};
  auto e = echoed(r);
  EXPECT_EQ(e["method"], "POST");
  EXPECT_EQ(e["body"], "{\"a\":1}");
  EXPECT_EQ(e["headers"]["X-Trace"], json({"1", "2"}));
  EXPECT_EQ(e["headers"]["User-Agent"], json({"Vantory/0.1"}));
  EXPECT_EQ(e["headers"]["Accept"], json({"application/json"}));
  EXPECT_EQ(e["headers"]["Host"][0], "127.0.0.1:" + std::to_string(server_->port()));
  // The length is that of the body, seven bytes, and not the 999 from the row.
  EXPECT_EQ(e["headers"]["Content-Length"], json({"7"}));
  EXPECT_FALSE(e["headers"].contains("Content-Type")) << "a body without a Content-Type row is sent without one";

  Request plain = get("/echo");
  plain.method = "";
  plain.headers = {{"User-Agent", "mine"}};
  auto p = echoed(plain);
  EXPECT_EQ(p["method"], "GET");
  EXPECT_EQ(p["headers"]["User-Agent"], json({"mine"}));
  EXPECT_EQ(p["headers"]["Accept"], json({"*/*"}));
}

TEST_F(Engine, MultipartFormReplacesBodyAndContentType) {
  Request r = get("/echo");
  r.method = "POST";
  r.body = "ignored";
  r.headers = {{"Content-Type", "application/json"}};
  // A quote in a field name must come out escaped, and a field with empty name and value must
  // still produce a part.
  r.formFields = {{"name", "Ada"}, {"quote\"d", "v"}, {"", ""}};
  auto e = echoed(r);
  EXPECT_EQ(e["form"]["name"], "Ada");
  // One value means that the row's application/json was replaced, not sent next to the multipart
  // type.
  EXPECT_EQ(e["headers"]["Content-Type"].size(), 1u);

  // The parsed form cannot show the exact bytes, so the same request goes to a server whose answer
  // body holds the raw request text.
  vantory::testing::CaptureServer capture;
  r.url = capture.url("/raw");
  auto sent = send(r);
  ASSERT_TRUE(sent) << sent.error();
  auto headerEnd = sent->body.find("\r\n\r\n");
  auto ctPos = sent->body.find("Content-Type: ");
  ASSERT_LT(ctPos, headerEnd);
  // The 14 is the length of "Content-Type: ", so the value runs from there to the end of its line.
  std::string ct = sent->body.substr(ctPos + 14, sent->body.find("\r\n", ctPos) - ctPos - 14);
  ASSERT_TRUE(ct.starts_with("multipart/form-data; boundary=")) << ct;
  std::string boundary = ct.substr(ct.find('=') + 1);
  // The boundary differs between requests, so the expected text is built from the one just
  // received. Each part opens with two dashes and the boundary; the last line adds two more dashes
  // to close the form.
  std::string want = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAda\r\n" + "--" +
                     boundary + "\r\nContent-Disposition: form-data; name=\"quote\\\"d\"\r\n\r\nv\r\n" + "--" +
                     boundary + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\n\r\n" + "--" + boundary +
                     "--\r\n";
  EXPECT_EQ(sent->body.substr(headerEnd + 4), want);
}

TEST_F(Engine, ResponseAssembly) {
  auto res = send(get("/cookies"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->statusText, "OK");
  EXPECT_EQ(res->contentType, "text/plain");
  EXPECT_EQ(res->bodyEncoding, "text");
  EXPECT_EQ(res->body, "ok");
  EXPECT_EQ(res->sizeBytes, 2);
  // Comparing each neighbouring pair is enough to prove the whole list sorted.
  for (std::size_t i = 1; i < res->headers.size(); ++i) EXPECT_LE(res->headers[i - 1].key, res->headers[i].key);
  ASSERT_EQ(res->cookies.size(), 2u);
  // Max-Age=0 makes a cookie expire at once; it stays in the list and is marked instead of being
  // dropped.
  EXPECT_EQ(res->cookies[0].expires, "Expired");
  // The cookie names no domain, path or lifetime, so these come from the request host, "/" and
  // "Session".
  EXPECT_EQ(res->cookies[1], (Cookie{"b", "2", "127.0.0.1", "/", "Session", true, true}));

  auto odd = send(get("/status/599"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 599);
  json j = toJson(*odd);
  EXPECT_TRUE(j["cookies"].is_null());
}

TEST_F(Engine, GzipIsDecodedTransparently) {
  auto res = send(get("/gzip"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, std::string(10000, 'z'));
  EXPECT_EQ(res->sizeBytes, 10000);
  // Both headers describe the compressed bytes, so they would contradict the decoded body and its
  // size of 10000.
  for (const auto& h : res->headers) {
    EXPECT_NE(h.key, "Content-Encoding");
    EXPECT_NE(h.key, "Content-Length");
  }
}

TEST_F(Engine, RedirectRules) {
  // 301/302/303 turn a POST into a body-less GET; 307/308 repeat method and body.
  struct Case {
    int code;
    const char* wantMethod;
    const char* wantBody;
  } cases[] = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "payload"}, {308, "POST", "payload"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Request r = get("/redirect/" + std::to_string(c.code) + "/1");
    r.method = "POST";
    r.body = "payload";
    r.headers = {{"Content-Type", "text/plain"}};
    auto e = echoed(r);
    EXPECT_EQ(e["method"], c.wantMethod);
    EXPECT_EQ(e["body"], c.wantBody);
    // After the redirect, Referer carries the URL that answered with it.
    EXPECT_EQ(e["headers"]["Referer"][0], server_->url("/redirect/" + std::to_string(c.code) + "/1"));
  }

  // Ten hops are exactly the default limit and still succeed; the eleventh gives an error instead
  // of the last redirect response.
  auto ten = send(get("/redirect/302/10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  auto eleven = send(get("/redirect/302/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), "stopped after 10 redirects");

  // Without following, the redirect itself is the result, with its status and Location left for
  // the user to see.
  Request noFollow = get("/redirect/302/1");
  noFollow.followRedirects = false;
  auto first = send(noFollow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->statusText, "Found");
  bool hasLocation = false;
  for (const auto& h : first->headers) hasLocation |= h.key == "Location" && h.value == "/echo";
  EXPECT_TRUE(hasLocation);
}

TEST_F(Engine, CredentialsDroppedOnMoveToAnotherHost) {
  // Only the host name changes here, not the machine or port, and that alone must drop
  // Authorization and Cookie while other headers travel on.
  Request r = get("/to-other-host?port=" + std::to_string(server_->port()));
  r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"X-Keep", "yes"}};
  auto e = echoed(r);
  EXPECT_FALSE(e["headers"].contains("Authorization"));
  EXPECT_FALSE(e["headers"].contains("Cookie"));
  EXPECT_EQ(e["headers"]["X-Keep"][0], "yes");

  // Two hops on the same host keep the credentials.
  Request same = get("/redirect/302/2");
  same.headers = {{"Authorization", "Bearer secret"}};
  EXPECT_EQ(echoed(same)["headers"]["Authorization"][0], "Bearer secret");
}

// Three cookies are set along the way, but two are reported: those of the final response. They
// come from localhost without a Domain, yet they show the host of the first URL.
TEST_F(Engine, CookieDomainStaysTheFirstHost) {
  auto res = send(get("/cookies-then-redirect?port=" + std::to_string(server_->port())));
  ASSERT_TRUE(res) << res.error();
  ASSERT_EQ(res->cookies.size(), 2u);
  EXPECT_EQ(res->cookies[0].domain, "127.0.0.1");
}

TEST_F(Engine, BodyCapAndEncodings) {
  auto exact = send(get("/bytes?n=52428800"));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->sizeBytes, 52428800);
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->bodyEncoding, "text");

  // One byte over the cap is cut, and sizeBytes counts what was kept, not what the server sent.
  auto over = send(get("/bytes?n=52428801"));
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->sizeBytes, 52428800);
  EXPECT_TRUE(over->truncated);
  EXPECT_EQ(over->body.size(), 52428800u);

  auto cut = send(get("/bytes?n=52428801&tail=1"));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->bodyEncoding, "base64") << "a multi-byte character cut in half is not text";

  auto controls = send(get("/controls"));
  ASSERT_TRUE(controls) << controls.error();
  EXPECT_EQ(controls->bodyEncoding, "base64") << "control characters would be escaped six-fold";
  // The size is that of the raw bytes, not of their longer Base64 text.
  EXPECT_EQ(controls->sizeBytes, 4096);

  auto png = send(get("/png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bodyEncoding, "base64");
  EXPECT_EQ(png->body, "iVBORw0KGgoAAAANSUhEUg==");
}

TEST_F(Engine, TimeLimits) {
  // The server is silent for 1500 ms, so the limit ends the wait for headers.
  Request slow = get("/slow-headers");
  slow.timeoutMs = 300;
  auto r = send(slow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request timed out after 300ms");

  // Here the first bytes arrive at once, but the body takes about two seconds: the limit covers
  // the download too, and the message shows 1000 ms as 1s.
  Request body = get("/slow-body");
  body.timeoutMs = 1000;
  r = send(body);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request timed out after 1s");
}

TEST_F(Engine, HugeTimeLimitsStillSend) {
  // The largest 64-bit value would overflow if it were added to a clock or scaled to a finer unit;
  // the other value is one above the maximum. Both must run as one day.
  for (std::int64_t ms : {std::numeric_limits<std::int64_t>::max(), kMaxTimeoutMs + 1}) {
    Request r = get("/echo");
    r.timeoutMs = ms;
    auto res = send(r);
    ASSERT_TRUE(res) << ms << ": " << res.error();
    EXPECT_EQ(res->status, 200);
  }
}

TEST_F(Engine, CancelWhileReadingAndWhileConnecting) {
  CancelToken token;
  // The task holds the token by reference, so get must return before the token goes out of scope.
  auto pending = std::async(std::launch::async, [&] { return httpclient::send(get("/slow-body"), token); });
  // After 200 ms the response is still streaming, so the cancel meets a transfer under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  token.cancel();
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request cancelled");

  // A listener that never answers keeps the TLS handshake waiting.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, which lets the system pick a free one; getsockname reads it back for the
  // URL.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 4);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  CancelToken connecting;
  Request tls;
  tls.url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  // The kernel completes the TCP connection from the listen queue although nobody calls accept, so
  // the client gets as far as its TLS greeting and waits. The socket stays open until get returns,
  // because closing it earlier would end the wait with another error.
  auto waiting = std::async(std::launch::async, [&] { return httpclient::send(tls, connecting); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  connecting.cancel();
  auto c = waiting.get();
  ::close(fd);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "request cancelled");
}

TEST_F(Engine, FailureMessages) {
  // Only the start of each message is compared, as what follows "could not connect: " is not fixed
  // here. The .invalid domain is reserved and does not resolve, and the case with a line break in
  // a header value must fail before a second header can be formed.
  struct Case {
    Request request;
    std::string prefix;
  } cases[] = {
      {{.url = ""}, "enter a request URL"},
      {{.url = "ftp://x/"}, "unsupported protocol \"ftp\": use http or https"},
      {{.method = "GE T", .url = server_->url("/echo")}, "invalid request: invalid method \"GE T\""},
      {{.url = server_->url("/echo"), .headers = {{"bad name", "x"}}}, "invalid header field name \"bad name\""},
      {{.url = server_->url("/echo"), .headers = {{"X-A", "a\r\nInjected: 1"}}},
       "invalid header field value for \"X-A\""},
      {{.url = "http://127.0.0.1:1/"}, "could not connect: "},
      {{.url = "http://nonexistent.invalid/"}, "could not resolve host \"nonexistent.invalid\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    auto r = send(c.request);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << r.error();
  }
}

TEST(EngineTls, VerificationChoice) {
  // The process id keeps test runs at the same time from sharing certificate files.
  auto dir = std::filesystem::temp_directory_path() / ("vantory-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto files = vantory::testing::makeSelfSignedCertificate(dir.string());
  TestServer tls(files.certPath, files.keyPath);
  tls.server().Get("/",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  tls.start();

  Request r{.url = tls.url("/"), .timeoutMs = 5000, .verifySsl = true};
  // Each send gets a token of its own.
  CancelToken t1, t2;
  auto verified = httpclient::send(r, t1);
  ASSERT_FALSE(verified);
  // Only the word is checked, since the rest of the message may differ between TLS libraries.
  EXPECT_NE(verified.error().find("certificate"), std::string::npos) << verified.error();
  r.verifySsl = false;
  auto insecure = httpclient::send(r, t2);
  ASSERT_TRUE(insecure) << insecure.error();
  EXPECT_EQ(insecure->body, "secure");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantory::httpclient
