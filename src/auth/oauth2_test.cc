// The OAuth 2.0 grants against a small authorization server on 127.0.0.1 that
// checks what a real one checks: client credentials, the PKCE verifier, the
// redirect address, the refresh token. The "browser" follows its redirect.
#include "auth/oauth2.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "support/test_server.h"

namespace vantory::auth {
namespace {

using nlohmann::json;
using vantory::testing::TestServer;

// PKCE's S256 transform: the 32 raw digest bytes are base64url-encoded, not their hex text. The
// token endpoint recomputes this from the verifier and compares it with the challenge saved at
// /authorize.
std::string s256(const std::string& verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  return base64Url(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

// Plays both endpoints of the provider. /authorize stores what it was asked under a new code, and
// /token looks that code up and compares. The handlers capture this and run on the server's
// threads, so the object must stay in place while it serves.
class AuthorizationServer {
 public:
  AuthorizationServer() {
    auto& s = server_.server();
    s.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      // A missing code_challenge is let through here; it is refused only when the code is
      // exchanged.
      if (req.get_param_value("response_type") != "code" || req.get_param_value("client_id") != "vantory-app") {
        res.status = 400;
        return;
      }
      // Guards the counter and the code map, which /token also reads from another request's
      // thread.
      std::lock_guard lock(mu_);
      std::string code = "code-" + std::to_string(++issued_);
      codes_[code] = {req.get_param_value("code_challenge"), req.get_param_value("redirect_uri"),
                      req.get_param_value("scope")};
      lastScope_ = req.get_param_value("scope");
      res.status = 302;
      // The state goes back exactly as it came in, which is how the listener tells its own flow
      // from a foreign one.
      res.set_header("Location",
                     req.get_param_value("redirect_uri") + "?code=" + code + "&state=" + req.get_param_value("state"));
    });
    s.Post("/token", [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  struct Grant {
    std::string challenge, redirectUri, scope;
  };
  // The tests expect both fields in the final message, as in "invalid_grant: refused by the test
  // server". The status is 400 even for invalid_client.
  static void fail(httplib::Response& res, const std::string& error) {
    res.status = 400;
    res.set_content(json{{"error", error}, {"error_description", "refused by the test server"}}.dump(),
                    "application/json");
  }
  void token(const httplib::Request& req, httplib::Response& res) {
    // The client id and secret must be form-encoded before they are joined and base64-encoded: the
    // é of the secret becomes %C3%A9 and its space becomes +.
    if (req.get_header_value("Authorization") != "Basic " + base64("vantory-app:s%C3%A9cret+1")) {
      return fail(res, "invalid_client");
    }
    std::string grant = req.get_param_value("grant_type");
    // Starts without a scope or a refresh token; each grant adds what it gives. Only the code
    // grant returns a scope.
    json answer{{"token_type", "Bearer"}, {"expires_in", 3600}};
    std::lock_guard lock(mu_);
    if (grant == "authorization_code") {
      auto it = codes_.find(req.get_param_value("code"));
      if (it == codes_.end()) return fail(res, "invalid_grant");
      // Copied because the erase below destroys the map's entry. The code is spent before the
      // checks, so a failed exchange uses it up too.
      Grant g = it->second;
      codes_.erase(it);  // a code is good once
      if (g.redirectUri != req.get_param_value("redirect_uri")) return fail(res, "invalid_grant");
      // An empty challenge is refused, so the code grant succeeds here only when the client uses
      // PKCE.
      if (g.challenge.empty() || s256(req.get_param_value("code_verifier")) != g.challenge)
        return fail(res, "invalid_grant");
      answer["access_token"] = "at-code";
      answer["refresh_token"] = "rt-1";
      answer["scope"] = g.scope;
    } else if (grant == "client_credentials") {
      answer["access_token"] = "at-client";
    } else if (grant == "password") {
      if (req.get_param_value("username") != "ada" || req.get_param_value("password") != "lovelace")
        return fail(res, "invalid_grant");
      answer["access_token"] = "at-password";
      answer["refresh_token"] = "rt-1";
    } else if (grant == "refresh_token") {
      // The answer carries no new refresh token, which makes the client keep "rt-1".
      if (req.get_param_value("refresh_token") != "rt-1") return fail(res, "invalid_grant");
      answer["access_token"] = "at-refreshed";
    } else {
      return fail(res, "unsupported_grant_type");
    }
    res.set_content(answer.dump(), "application/json");
  }

  TestServer server_;
  std::mutex mu_;
  int issued_ = 0;
  std::map<std::string, Grant> codes_;
  std::string lastScope_;
};

// A browser that follows the authorization server's redirect back to the app,
// after first sending the listener a stranger's callback when asked to. The
// redirect is followed on a thread of `followers`, joined when the test ends.
OpenUrl browser(bool strangerFirst, int* strangerStatus, std::vector<std::jthread>* followers) {
  // The pointers are captured by value, so the caller's int and vector must outlive the returned
  // function.
  return [=](const std::string& url) -> Result<void> {
    auto split = [](const std::string& full) {
      auto slash = full.find('/', full.find("//") + 2);
      return std::pair{full.substr(0, slash), full.substr(slash)};
    };
    auto [origin, path] = split(url);
    httplib::Client client(origin);
    // httplib does not follow redirects by default, so the 302 and its Location can be read here.
    auto answer = client.Get(path);
    if (!answer || answer->status != 302) return std::unexpected("authorization page failed");
    auto [appOrigin, callback] = split(answer->get_header_value("Location"));
    httplib::Client app(appOrigin);
    if (strangerFirst) {
      // Keeps the real code and changes only the state, so a refusal can come from nothing but the
      // state. It runs to its end before the genuine callback is sent.
      auto forged = app.Get(callback.substr(0, callback.find("&state=")) + "&state=forged");
      *strangerStatus = forged ? forged->status : -1;
    }
    // Runs on its own thread so that open can return to the grant without waiting for the page.
    // The strings are captured by value because the locals end with this call.
    followers->emplace_back([appOrigin, callback] { httplib::Client(appOrigin).Get(callback); });
    return {};
  };
}

// One set of settings serves the three grants; the user name and password matter only to the
// password grant. The secret has a non-ASCII letter and a space so that wrong encoding is caught.
OAuth2Config configFor(const AuthorizationServer& server, const std::string& grant) {
  OAuth2Config c;
  c.grantType = grant;
  c.authUrl = server.url("/authorize");
  c.tokenUrl = server.url("/token");
  c.clientId = "vantory-app";
  // Split in two because a hex escape takes as many hex digits as follow: \xA9 directly before the
  // c of "cret" would be read as \xA9c.
  c.clientSecret =
      "s\xC3\xA9"
      "cret 1";
  c.scope = "read write";
  c.username = "ada";
  c.password = "lovelace";
  return c;
}

TEST(OAuth2, GrantsGetTokens) {
  AuthorizationServer server;
  struct Case {
    const char* grant;
    const char* accessToken;
    bool refreshable;
  };
  for (const Case& c : {Case{"authorization_code", "at-code", true}, Case{"client_credentials", "at-client", false},
                        Case{"password", "at-password", true}}) {
    SCOPED_TRACE(c.grant);
    int stranger = 0;
    // Declared inside the loop and after the server, so each case's callback thread is joined
    // before the next case starts and before the server goes away.
    std::vector<std::jthread> followers;
    auto token =
        requestToken(configFor(server, c.grant), cloud::Context::background(), browser(false, &stranger, &followers));
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->accessToken, c.accessToken);
    EXPECT_EQ(token->tokenType, "Bearer");
    // The server names a scope only for the code grant, so in the other two cases the requested
    // scope has to stand in.
    EXPECT_EQ(token->scope, "read write");
    EXPECT_EQ(token->expiresAt - token->obtainedAt, 3600);
    EXPECT_EQ(detailsOf(*token).refreshable, c.refreshable);
    EXPECT_FALSE(detailsOf(*token).expired);
  }
}

TEST(OAuth2, ForeignStateIsRefusedAndTheFlowWaitsForItsOwn) {
  AuthorizationServer server;
  int stranger = 0;
  std::vector<std::jthread> followers;
  auto token = requestToken(configFor(server, "authorization_code"), cloud::Context::background(),
                            browser(true, &stranger, &followers));
  EXPECT_EQ(stranger, 400);
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->accessToken, "at-code");

  // Only a stranger's callback: nothing is accepted, and the wait ends with the deadline.
  auto onlyStranger = [&](const std::string& url) -> Result<void> {
    // 13 is the length of "redirect_uri=". The value is still percent-encoded as a query parameter
    // and is decoded by hand below.
    std::string redirect = url.substr(url.find("redirect_uri=") + 13);
    redirect = redirect.substr(0, redirect.find('&'));
    std::string decoded;
    for (std::size_t i = 0; i < redirect.size(); ++i) {
      if (redirect[i] == '%') {
        // Turns the two hex digits after % into one byte, so "%3A" becomes ':'. The i += 2 and the
        // loop's own step together pass the three characters.
        decoded.push_back(static_cast<char>(std::stoi(redirect.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        decoded.push_back(redirect[i]);
      }
    }
    auto slash = decoded.find('/', 7);
    auto forged = httplib::Client(decoded.substr(0, slash)).Get(decoded.substr(slash) + "?code=stolen&state=forged");
    stranger = forged ? forged->status : -1;
    return {};
  };
  // Reset so that the 400 checked below can only come from the second flow.
  stranger = 0;
  auto refused = requestToken(configFor(server, "authorization_code"),
                              cloud::Context::withTimeout(cloud::Context::background(), std::chrono::milliseconds(500)),
                              onlyStranger);
  EXPECT_EQ(stranger, 400);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "authorization timed out; try again");
}

TEST(OAuth2, ServerErrorsAreReported) {
  AuthorizationServer server;
  auto config = configFor(server, "password");
  config.password = "wrong";
  // No browser function is given: the password grant must finish without one, since calling an
  // empty std::function throws.
  auto token = requestToken(config, cloud::Context::background(), nullptr);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "token request failed: invalid_grant: refused by the test server");
  // The password is still wrong, but the server checks the client first, so the error changes to
  // invalid_client.
  config.clientSecret = "other";
  EXPECT_EQ(requestToken(config, cloud::Context::background(), nullptr).error(),
            "token request failed: invalid_client: refused by the test server");
}

TEST(OAuth2, ExpiredTokenIsRefreshedAtSend) {
  AuthorizationServer server;
  auto vault = memoryVault();
  auto config = configFor(server, "password");
  // Expires at second 1000 of Unix time, long past, while "rt-1" is the refresh token the server
  // accepts.
  OAuth2Token old{.accessToken = "at-old",
                  .refreshToken = "rt-1",
                  .tokenType = "Bearer",
                  .scope = "read write",
                  .expiresAt = 1000,
                  .obtainedAt = 900};
  ASSERT_TRUE(vault->save(tokenKey(config), old));

  struct Case {
    const char* addTo;
    const char* url;
    const char* wantUrl;
    const char* wantHeader;
  };
  // The first case leaves the refreshed token in the vault, good for an hour, and the second
  // expects the same one. In the query case the parameter joins with & and goes before #top.
  for (const Case& c :
       {Case{"header", "http://api.test/x", "http://api.test/x", "Bearer at-refreshed"},
        Case{"query", "http://api.test/x?a=1#top", "http://api.test/x?a=1&access_token=at-refreshed#top", ""}}) {
    SCOPED_TRACE(c.addTo);
    // Changing addTo must not change tokenKey, or the second case and the load after the loop
    // would miss the saved token.
    config.addTo = c.addTo;
    json settings;
    to_json(settings, config);
    // The lower-case stale header must be replaced rather than joined by a second one, hence the
    // size check of 1 below.
    httpclient::Request request{.url = c.url, .headers = {{"authorization", "stale"}}};
    request.auth = {.type = "oauth2", .oauth2 = settings};
    auto applied = applyStoredToken(request, *vault, cloud::Context::background());
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(request.url, c.wantUrl);
    EXPECT_EQ(request.auth.type, "");
    if (*c.wantHeader) {
      ASSERT_EQ(request.headers.size(), 1u);
      EXPECT_EQ(request.headers[0].value, c.wantHeader);
    }
  }
  auto stored = vault->load(tokenKey(config));
  // The first test is for the load having worked, the second for a token being there.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->accessToken, "at-refreshed");
  EXPECT_EQ((*stored)->refreshToken, "rt-1");  // the server sent none: the old one stays

  // Another client's settings have no token yet.
  config.clientId = "someone-else";
  json settings;
  to_json(settings, config);
  httpclient::Request request{.url = "http://api.test/"};
  request.auth = {.type = "oauth2", .oauth2 = settings};
  EXPECT_EQ(applyStoredToken(request, *vault, cloud::Context::background()).error(),
            "no OAuth 2.0 access token yet: choose Get New Access Token");
}

TEST(OAuth2, SettingsDecodeAndNameOneToken) {
  auto c = configFromJson(json{{"grantType", "client_credentials"}, {"tokenUrl", "https://x/token"}});
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->addTo, "header");
  EXPECT_TRUE(c->usePkce);
  EXPECT_EQ(configFromJson(json{{"grantType", "implicit"}}).error(),
            "oauth2.grantType must be authorization_code, client_credentials or password");
  EXPECT_EQ(configFromJson(json{{"scope", 3}}).error(), "oauth2.scope must be a string");
  OAuth2Config a = *c, b = *c;
  // The key must survive a new secret but differ for another scope, so the two comparisons go
  // opposite ways.
  b.clientSecret = "changed";  // the secret does not name the token
  EXPECT_EQ(tokenKey(a), tokenKey(b));
  b.scope = "more";
  EXPECT_NE(tokenKey(a), tokenKey(b));
}

// The page the browser shows after the redirect speaks of authorization, not
// of signing in, and never echoes what the redirect carried unescaped.
TEST(OAuth2, RedirectPageWordsTheOutcome) {
  auto listener = cloud::LoopbackRedirect::start("S", redirectWording());
  ASSERT_TRUE(listener) << listener.error();
  const std::string uri = (*listener)->redirectUri();
  httplib::Client browser(uri.substr(0, uri.find("/callback")));
  struct Case {
    const char* query;
    int status;
    std::vector<std::string> shown;
  };
  // The order matters: the forged redirect must not end the flow, the error does end it, and the
  // later good code still gets its page but changes nothing.
  const Case cases[] = {
      {"state=forged&code=C",
       400,
       {"Authorization failed", "the redirect does not belong to this authorization request"}},
      {"state=S&error=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
       200,
       {"Authorization failed",
        "the authorization server returned &#34;&lt;script&gt;alert(1)&lt;/script&gt;&#34; \xE2\x80\x94 return to "
        "Vantory and try again."}},
      {"state=S&code=C", 200, {"Authorization complete", "You can close this tab and return to Vantory."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = browser.Get(std::string("/callback?") + c.query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
    for (const auto& text : c.shown) EXPECT_NE(page->body.find(text), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    EXPECT_EQ(page->body.find("signed in"), std::string::npos);
  }
  // Only the first redirect with this flow's state counts: the error above.
  auto code = (*listener)->awaitCode(cloud::Context::background());
  // The message keeps the server's raw text; escaping belongs to the HTML page alone, where the
  // same quotes appear as &#34;.
  EXPECT_EQ(code.error(), "the authorization server returned \"<script>alert(1)</script>\"");
}

// The real keyring, only inside scripts/with-keyring.
TEST(OAuth2, KeyringKeepsTokens) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* keyring = std::getenv("VANTORY_TEST_KEYRING");
  // Both variables must be set and not empty, so an ordinary run writes nothing to the session's
  // keyring.
  if (!bus || !*bus || !keyring || !*keyring) GTEST_SKIP() << "run under scripts/with-keyring";
  auto vault = keyringVault();
  // The process id keeps runs that go on at the same time from touching each other's item.
  const std::string key = "test-" + std::to_string(::getpid());
  OAuth2Token token{.accessToken = "at", .refreshToken = "rt", .tokenType = "Bearer", .expiresAt = 42};
  ASSERT_TRUE(vault->save(key, token));
  auto loaded = vault->load(key);
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error());
  EXPECT_EQ((*loaded)->refreshToken, "rt");
  EXPECT_EQ((*loaded)->expiresAt, 42);
  ASSERT_TRUE(vault->remove(key));
  // The star unwraps the Result, so what is tested is that the optional inside is empty after the
  // removal.
  EXPECT_FALSE(*vault->load(key));
}

}  // namespace
}  // namespace vantory::auth
