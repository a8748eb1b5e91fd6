/*
 * Tests the sign-in from its helpers up to whole flows over real local sockets. TokenEndpoint
 * answers the token request and records the last form it got; FakeBrowser reads the authorization
 * address given to its opener and calls the loopback listener from its own thread. The flow tests
 * compare what the two ends saw, such as the redirect address and the PKCE pair. They join the
 * browser thread before they read the visits, because that thread writes the results into them.
 */
#include "cloud/google_oauth.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <clocale>
#include <map>
#include <mutex>
#include <thread>

#include "cloud/client.h"
#include "support/test_server.h"

namespace vantory::cloud {
namespace {

using Params = std::map<std::string, std::string>;

// Undoes form encoding: "st%26" gives "st&". A percent sign with fewer than two characters after
// it is kept as it is.
std::string formDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+')
      out.push_back(' ');
    else if (s[i] == '%' && i + 2 < s.size()) {
      // std::stoi throws when the first character is not a hex digit, so such an escape fails the
      // test rather than passing unnoticed.
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      // Skips the two digits; the loop's own increment passes the percent sign.
      i += 2;
    } else
      out.push_back(s[i]);
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. When a name repeats,
// the last value wins.
Params parseQuery(const std::string& query) {
  Params out;
  std::size_t start = 0;
  // The bound includes the size, so an empty last piece gets a pass and is skipped. For "a=1",
  // start goes from 0 to 4, which exceeds 3 and ends the loop.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    auto pair = query.substr(start, end - start);
    // Without "=", eq is npos: the whole piece becomes the name and the value is empty.
    auto eq = pair.find('=');
    if (!pair.empty())
      out[formDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : formDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

// A stand-in for Google's token endpoint that checks the PKCE pair.
class TokenEndpoint {
 public:
  TokenEndpoint() {
    // The handler runs on a server thread while the test reads and changes the same fields, hence
    // the lock here and in the accessors.
    server_.server().Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      form_ = parseQuery(req.body);
      contentType_ = req.get_header_value("Content-Type");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
  }
  std::string url() const { return server_.url("/token"); }
  // Sets the answer for the requests that follow; the recorded form is left alone.
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  // Returns a copy made under the lock, so a test can look up names with [] without touching the
  // shared map.
  Params form() {
    std::lock_guard lock(mu_);
    return form_;
  }
  std::string contentType() {
    std::lock_guard lock(mu_);
    return contentType_;
  }

 private:
  vantory::testing::TestServer server_;
  std::mutex mu_;
  int status_ = 200;
  // A successful answer is the default, so the tests of a working flow need no call to answer().
  std::string body_ = R"({"id_token":"google-id-token"})";
  Params form_;
  std::string contentType_;
};

TEST(GoogleOAuth, PkceAndRandomTokens) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = randomToken(), b = randomToken();
  ASSERT_TRUE(a && b);
  // 256 bits at 6 bits per character need 43 characters when there is no padding.
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  // The base64url alphabet; a "+", "/" or "=" from plain base64 would fail here.
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(GoogleOAuth, AuthorizationURLHasSortedEncodedParameters) {
  // The arguments exercise the escapes: a space becomes "+", ":" becomes %3A, "/" becomes %2F and
  // "&" becomes %26. The endpoint itself stays unescaped.
  EXPECT_EQ(authorizationUrl("https://auth.example/o", "id 1", "chal", "http://127.0.0.1:5000/callback", "st&"),
            "https://auth.example/o?client_id=id+1&code_challenge=chal&code_challenge_method=S256"
            "&prompt=select_account&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&response_type=code"
            "&scope=openid+email+profile&state=st%26");
}

TEST(GoogleOAuth, AuthorizationUrlEscapesEveryByteAboveAscii) {
  // Whatever the process locale, bytes above 0x7f are never taken for letters.
  std::setlocale(LC_ALL, "");
  // The first two high bytes form one UTF-8 letter, while the last is not valid UTF-8 at all; both
  // kinds must be escaped byte by byte.
  auto url = authorizationUrl("https://a/o", "caf\xC3\xA9 \xFF", "c", "r", "s");
  EXPECT_NE(url.find("client_id=caf%C3%A9+%FF&"), std::string::npos) << url;
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, "C");
}

// Each row is judged against the expected state "S". Rows with a wrong or missing state carry a
// valid code, which must not come back.
TEST(GoogleOAuth, EvaluatesCallbacks) {
  struct Case {
    std::string name;
    Params params;
    std::string code;
    std::optional<std::string> err;
  } cases[] = {
      {"success", {{"state", "S"}, {"code", "C"}}, "C", std::nullopt},
      {"state mismatch", {{"state", "X"}, {"code", "C"}}, "", "sign-in response did not match this request"},
      {"state missing", {{"code", "C"}}, "", "sign-in response did not match this request"},
      {"declined", {{"state", "S"}, {"error", "access_denied"}}, "", kErrSignInCancelled},
      {"other error", {{"state", "S"}, {"error", "server \"busy\""}}, "", "Google returned \"server \\\"busy\\\"\""},
      {"no code", {{"state", "S"}}, "", "Google did not return an authorization code"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = evaluateCallback(
        [&](const std::string& k) -> std::optional<std::string> {
          auto it = tc.params.find(k);
          // An absent name gives nullopt, which the state check must tell from a present value.
          return it == tc.params.end() ? std::nullopt : std::optional(it->second);
        },
        "S");
    EXPECT_EQ(r.code, tc.code);
    EXPECT_EQ(r.err, tc.err);
    // A refusal with the right state still counts as matching, because it is an answer to this
    // sign-in and may end the flow.
    EXPECT_EQ(r.matchesState, tc.params.contains("state") && tc.params.at("state") == "S");
  }
}

TEST(GoogleOAuth, CallbackPageEscapesTheMessage) {
  auto ok = callbackPage(std::nullopt);
  EXPECT_NE(ok.find("You're signed in"), std::string::npos);
  EXPECT_NE(ok.find("You can close this tab and return to Vantory."), std::string::npos);
  EXPECT_EQ(ok.find("<script"), std::string::npos);
  auto bad = callbackPage("bad <b>\"x\" & y");
  EXPECT_NE(bad.find("Sign-in failed"), std::string::npos);
  // The ampersands of the entities appear once, which shows that the message is escaped only a
  // single time.
  EXPECT_NE(bad.find("bad &lt;b&gt;&#34;x&#34; &amp; y \xE2\x80\x94 return to Vantory and try again."),
            std::string::npos);
  EXPECT_EQ(bad.find("<b>"), std::string::npos);
}

struct BrowserVisit {
  std::string query;  // what the redirect carries, with STATE replaced by the real state
  // Stays 0 when no reply arrived, so a test can tell a closed listener from an error page.
  int status = 0;
  std::string page;
};

// Plays the browser: follows the authorization address and calls back, in order.
struct FakeBrowser {
  std::vector<BrowserVisit> visits;
  Params authParams;
  std::thread thread;

  // The returned function captures this object by pointer, so the browser must outlive the signIn
  // call that uses it.
  OpenUrl opener() {
    return [this](const std::string& url) -> std::expected<void, std::string> {
      // Parsed before the thread starts, so the thread finds the parameters complete.
      authParams = parseQuery(url.substr(url.find('?') + 1));
      // The visits need their own thread: signIn begins to wait for the code only after the opener
      // returns, and a visit made here could block it.
      thread = std::thread([this] {
        const std::string redirect = authParams["redirect_uri"];
        const std::string prefix = "http://127.0.0.1:";
        auto rest = redirect.substr(prefix.size());
        int port = std::stoi(rest.substr(0, rest.find('/')));
        for (auto& v : visits) {
          auto q = v.query;
          // The state is base64url text, so it can go into the query without escaping.
          if (auto at = q.find("STATE"); at != std::string::npos) q.replace(at, 5, authParams["state"]);
          httplib::Client c("127.0.0.1", port);
          if (auto res = c.Get(("/callback?" + q).c_str())) {
            v.status = res->status;
            v.page = res->body;
          }
        }
      });
      return {};
    };
  }
  ~FakeBrowser() {
    // Destroying a thread that is still joinable ends the process; this covers a test that leaves
    // before its own join.
    if (thread.joinable()) thread.join();
  }
};

TEST(GoogleOAuth, SignInExchangesTheCodeAndIgnoresASecondCallback) {
  TokenEndpoint google;
  GoogleOAuth oauth{"client-1", "secret-1", "https://accounts.example/auth", google.url()};
  FakeBrowser browser;
  // The second visit comes after the code was delivered, so it races with the listener's shutdown.
  browser.visits = {{"state=STATE&code=the-code"}, {"state=wrong&code=other"}};
  auto token = oauth.signIn(Context::background(), browser.opener());
  browser.thread.join();
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, "google-id-token");

  EXPECT_EQ(browser.authParams["client_id"], "client-1");
  EXPECT_EQ(browser.authParams["code_challenge_method"], "S256");
  auto form = google.form();
  EXPECT_EQ(google.contentType(), "application/x-www-form-urlencoded");
  EXPECT_EQ(form["code"], "the-code");
  EXPECT_EQ(form["client_id"], "client-1");
  EXPECT_EQ(form["client_secret"], "secret-1");
  EXPECT_EQ(form["grant_type"], "authorization_code");
  // The redirect address must be identical in both requests, as the token endpoint requires.
  EXPECT_EQ(form["redirect_uri"], browser.authParams["redirect_uri"]);
  // The address carried only the hash and the form only the verifier; a match proves that both
  // come from the same draw.
  EXPECT_EQ(pkceChallenge(form["code_verifier"]), browser.authParams["code_challenge"]);

  EXPECT_EQ(browser.visits[0].status, 200);
  EXPECT_NE(browser.visits[0].page.find("You're signed in"), std::string::npos);
  // The late visit may find the listener gone; if it got through, it saw the error page.
  if (browser.visits[1].status != 0) {
    EXPECT_EQ(browser.visits[1].status, 400);
  }
}

// Failures that belong to this sign-in end the flow before any exchange. The token address is a
// port where nothing is expected to listen, so an exchange made by mistake would show up as a
// different error.
TEST(GoogleOAuth, SignInEndsWithTheCallbackFailure) {
  struct Case {
    std::string query, err;
  } cases[] = {
      {"state=STATE&error=access_denied", kErrSignInCancelled},
      {"state=STATE&error=%3Cscript%3E", "Google returned \"<script>\""},
      {"state=STATE", "Google did not return an authorization code"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    GoogleOAuth oauth{"client-1", "secret-1", "https://accounts.example/auth", "http://127.0.0.1:1/unused"};
    FakeBrowser browser;
    browser.visits = {{tc.query}};
    auto token = oauth.signIn(Context::background(), browser.opener());
    browser.thread.join();
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(), tc.err);
    // The request had the right state, so it is answered with 200 even though the page reports a
    // failure; 400 is for a foreign state.
    EXPECT_EQ(browser.visits[0].status, 200);
    EXPECT_NE(browser.visits[0].page.find("Sign-in failed"), std::string::npos);
    // The decoded error text contains a tag, which the returned message keeps but the page must
    // show escaped.
    EXPECT_EQ(browser.visits[0].page.find("<script>"), std::string::npos);
  }
}

// Any local process can call the listener: a callback with another state (or
// none) gets an error page and the flow waits on for its own redirect, or
// until its time limit.
TEST(GoogleOAuth, SignInIgnoresCallbacksOfStrangers) {
  TokenEndpoint google;
  GoogleOAuth oauth{"client-1", "secret-1", "https://accounts.example/auth", google.url()};
  FakeBrowser browser;
  // The two foreign callbacks come first, so the listener has to survive both to receive the
  // third.
  browser.visits = {{"state=wrong&code=stolen"}, {"code=stolen"}, {"state=STATE&code=the-code"}};
  auto token = oauth.signIn(Context::background(), browser.opener());
  browser.thread.join();
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, "google-id-token");
  EXPECT_EQ(google.form()["code"], "the-code");
  // Only the visits with a wrong or missing state; the third gets its own check below.
  for (int i : {0, 1}) {
    SCOPED_TRACE(browser.visits[i].query);
    EXPECT_EQ(browser.visits[i].status, 400);
    EXPECT_NE(browser.visits[i].page.find("sign-in response did not match this request"), std::string::npos);
  }
  EXPECT_EQ(browser.visits[2].status, 200);

  FakeBrowser stranger;
  stranger.visits = {{"state=wrong&code=stolen"}};
  // No valid redirect ever comes, so only the 1500 ms deadline can end this wait.
  auto timedOut =
      oauth.signIn(Context::withTimeout(Context::background(), std::chrono::milliseconds(1500)), stranger.opener());
  stranger.thread.join();
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error(), "sign-in timed out; try again");
  EXPECT_EQ(stranger.visits[0].status, 400);
}

TEST(GoogleOAuth, SignInEndsOnCancelDeadlineOrNoBrowser) {
  GoogleOAuth oauth{"client-1", "secret-1", "https://accounts.example/auth", "http://127.0.0.1:1/unused"};
  auto ctx = Context::withCancel(Context::background());
  auto cancelled = oauth.signIn(ctx, [&](const std::string&) -> std::expected<void, std::string> {
    // The context ends before signIn starts to wait, so the wait must notice a cancellation that
    // has already happened.
    ctx->cancel();  // as CancelSignIn would, while the browser is open
    return {};
  });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), kErrSignInCancelled);

  // The deadline has passed before the flow begins, yet the result must be the time-out message
  // and not the one for cancelling.
  auto expired = oauth.signIn(Context::withTimeout(Context::background(), std::chrono::seconds(0)),
                              [](const std::string&) -> std::expected<void, std::string> { return {}; });
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error(), "sign-in timed out; try again");

  // A failing opener ends the flow at once; its text follows the "open browser: " prefix.
  auto noBrowser = oauth.signIn(Context::background(), [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected("no browser is installed");
  });
  ASSERT_FALSE(noBrowser.has_value());
  EXPECT_EQ(noBrowser.error(), "open browser: no browser is installed");
}

TEST(GoogleOAuth, ExchangeFailures) {
  TokenEndpoint google;
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
       "Google token exchange failed: invalid_grant Bad Request"},
      {200, R"({"access_token":"a"})", "Google token exchange failed:  "},
      {200, "<html>", "read Google token response: "},
  };
  GoogleOAuth oauth{"client-1", "secret-1", "unused", google.url()};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    google.answer(tc.status, tc.body);
    auto r = oauth.exchange(Context::background(), "code", "verifier", "http://127.0.0.1:9/callback");
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, because the parser's own wording follows the prefix in the last
    // row.
    EXPECT_EQ(r.error().substr(0, tc.want.size()), tc.want);
  }
  GoogleOAuth offline{"client-1", "secret-1", "unused", "http://127.0.0.1:1/token"};
  auto r = offline.exchange(Context::background(), "code", "verifier", "http://127.0.0.1:9/callback");
  ASSERT_FALSE(r.has_value());
  // 16 is the length of "contact Google: " with its final space; the transfer's own message
  // follows.
  EXPECT_EQ(r.error().substr(0, 16), "contact Google: ");
}

}  // namespace
}  // namespace vantory::cloud
