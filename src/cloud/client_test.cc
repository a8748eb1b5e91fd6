/*
 * Drives a real Client against a loopback HTTP server and checks both directions: the request that
 * goes out and the value or error text that comes back. A typical test sets the canned answer on
 * FakeService, makes the call, then compares the result or reads the recorded request with seen.
 * The answer stays in force until it is replaced, and just the latest request is kept, so seen
 * must be read before the next call. The last test leaves the network aside and checks how
 * cancellation and deadlines travel between contexts.
 */
#include "cloud/client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>

#include "support/test_server.h"

namespace vantory::cloud {
namespace {

// A loopback server that records each request and answers with whatever the
// test has set: the service misbehaving in the ways the client must survive.
class FakeService {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
  };
  struct Seen {
    std::string method, path, body, contentType, authorization;
    bool hasAuthorization = false;
  };

  FakeService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test thread calls answer and seen, so one
      // mutex covers both the recorded request and the answer.
      std::lock_guard lock(mu_);
      seen_ = {req.method,
               req.path,
               req.body,
               req.get_header_value("Content-Type"),
               req.get_header_value("Authorization"),
               req.has_header("Authorization")};
      res.status = answer_.status;
      if (!answer_.body.empty() || answer_.status != 204) res.set_content(answer_.body, answer_.contentType);
    };
    auto& s = server_.server();
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    server_.start();
  }
  std::string url() const { return server_.url(""); }
  void answer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  Seen seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  vantory::testing::TestServer server_;
  std::mutex mu_;
  Answer answer_;
  Seen seen_;
};

Context::Ptr bg() { return Context::background(); }

// A table test: a new endpoint needs a row with the call, its method, its path and its body.
// Bodies are compared as parsed JSON, so key order and spacing don't matter here;
// SaveWorkspaceDataSendsTheDocumentVerbatim checks the exact bytes.
TEST(Client, SendsEachEndpointWithItsMethodPathAndBody) {
  FakeService svc;
  Client c(svc.url(), "tok");
  struct Case {
    std::string name;
    std::function<void()> run;
    std::string method, path;
    Json body;  // null for none
  } cases[] = {
      {"SignIn", [&] { (void)c.signIn(bg(), "idt", "dev"); }, "POST", "/v1/auth/google",
       Json{{"idToken", "idt"}, {"device", "dev"}}},
      {"Register", [&] { (void)c.registerWithPassword(bg(), "a@b.co", "pw", "Ann", "dev"); }, "POST",
       "/v1/auth/register", Json{{"email", "a@b.co"}, {"password", "pw"}, {"name", "Ann"}, {"device", "dev"}}},
      {"LogIn", [&] { (void)c.logInWithPassword(bg(), "a@b.co", "pw", "dev"); }, "POST", "/v1/auth/login",
       Json{{"email", "a@b.co"}, {"password", "pw"}, {"device", "dev"}}},
      {"Me", [&] { (void)c.me(bg()); }, "GET", "/v1/me", nullptr},
      {"Logout", [&] { (void)c.logout(bg()); }, "POST", "/v1/auth/logout", nullptr},
      {"Create", [&] { (void)c.createWorkspace(bg(), "Team"); }, "POST", "/v1/workspaces", Json{{"name", "Team"}}},
      {"Rename", [&] { (void)c.renameWorkspace(bg(), 7, "New"); }, "PATCH", "/v1/workspaces/7", Json{{"name", "New"}}},
      {"Delete", [&] { (void)c.deleteWorkspace(bg(), 7); }, "DELETE", "/v1/workspaces/7", nullptr},
      {"Members", [&] { (void)c.members(bg(), 7); }, "GET", "/v1/workspaces/7/members", nullptr},
      {"SetRole", [&] { (void)c.setMemberRole(bg(), 7, 9, "viewer"); }, "PATCH", "/v1/workspaces/7/members/9",
       Json{{"role", "viewer"}}},
      {"RemoveMember", [&] { (void)c.removeMember(bg(), 7, 9); }, "DELETE", "/v1/workspaces/7/members/9", nullptr},
      {"Invite", [&] { (void)c.invite(bg(), 7, "x@y.io", "editor"); }, "POST", "/v1/workspaces/7/invitations",
       Json{{"email", "x@y.io"}, {"role", "editor"}}},
      {"CancelInvitation", [&] { (void)c.cancelInvitation(bg(), 7, 3); }, "DELETE", "/v1/workspaces/7/invitations/3",
       nullptr},
      {"Accept", [&] { (void)c.acceptInvitation(bg(), 3); }, "POST", "/v1/invitations/3/accept", nullptr},
      {"Decline", [&] { (void)c.declineInvitation(bg(), 3); }, "POST", "/v1/invitations/3/decline", nullptr},
      {"Data", [&] { (void)c.workspaceData(bg(), 7); }, "GET", "/v1/workspaces/7/data", nullptr},
      {"Save", [&] { (void)c.saveWorkspaceData(bg(), 7, 4, R"({"schema":1,"x":[1,2]})"); }, "PUT",
       "/v1/workspaces/7/data", Json{{"baseVersion", 4}, {"data", {{"schema", 1}, {"x", {1, 2}}}}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // With 204 no body is decoded, so one answer serves all the rows and the results can be
    // ignored.
    svc.answer({204, ""});
    tc.run();
    auto seen = svc.seen();
    EXPECT_EQ(seen.method, tc.method);
    EXPECT_EQ(seen.path, tc.path);
    EXPECT_EQ(seen.contentType, "application/json");
    EXPECT_EQ(seen.authorization, "Bearer tok");
    // A null body in the row stands for no body at all, so the request must be empty, not the JSON
    // text null.
    if (tc.body.is_null()) {
      EXPECT_EQ(seen.body, "");
    } else {
      EXPECT_EQ(Json::parse(seen.body), tc.body);
    }
  }
}

TEST(Client, TrimsTrailingSlashesAndOmitsAuthorizationWithoutToken) {
  FakeService svc;
  Client c(svc.url() + "///", "");
  EXPECT_EQ(c.baseUrl(), svc.url());
  svc.answer({204, ""});
  ASSERT_TRUE(c.deleteWorkspace(bg(), 1).has_value());
  auto seen = svc.seen();
  EXPECT_EQ(seen.path, "/v1/workspaces/1");
  EXPECT_FALSE(seen.hasAuthorization);
  EXPECT_EQ(seen.contentType, "application/json");
}

// Rows pair a raw answer with the error text expected from the call. Beside the one success they
// cover a successful status whose body can't be decoded, an error status whose text comes from the
// service, and an error status whose text the client supplies.
TEST(Client, MapsAnswersToErrors) {
  FakeService svc;
  Client c(svc.url(), "tok");
  struct Case {
    std::string name;
    FakeService::Answer answer;
    std::function<std::optional<std::string>()> run;  // the error, if any
    std::string wantPrefix;                           // "" for success
  } cases[] = {
      {"204 leaves the record empty",
       {204, ""},
       [&]() -> std::optional<std::string> {
         // The call succeeds with an Account whose user is absent, so a caller can't take success
         // to mean that a user is there. The same empty body under 200 is a parse error.
         auto r = c.me(bg());
         if (!r) return r.error();
         EXPECT_FALSE(r->user.has_value());
         return std::nullopt;
       },
       ""},
      {"empty 200 body",
       {200, ""},
       [&] {
         auto r = c.me(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       "unexpected server response: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input"},
      {"wrong type",
       {200, R"({"user":{"id":"seven"}})"},
       [&] {
         auto r = c.me(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       "unexpected server response: cannot read string into field \"id\""},
      {"bad time",
       {200, R"({"id":1,"updatedAt":"yesterday"})"},
       [&] {
         auto r = c.createWorkspace(bg(), "x");
         return r ? std::nullopt : std::optional(r.error());
       },
       "unexpected server response: field \"updatedAt\" is not an RFC 3339 time"},
      {"error envelope",
       {500, R"({"error":"database is on fire"})"},
       [&] {
         auto r = c.me(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       "database is on fire"},
      {"html 502",
       {502, "<html><body>Bad gateway</body></html>", "text/html"},
       [&] {
         // The body is not JSON, so the text falls back to the status code and its standard
         // phrase, and none of the HTML gets into the error.
         auto r = c.me(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       "server error: 502 Bad Gateway"},
      {"envelope without text",
       {503, R"({"error":""})"},
       [&] {
         auto r = c.me(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       "server error: 503 Service Unavailable"},
      {"401 on logout",
       {401, R"({"error":"ignored"})"},
       [&] {
         auto r = c.logout(bg());
         return r ? std::nullopt : std::optional(r.error());
       },
       kErrSessionExpired},
      {"409 elsewhere is an error",
       {409, R"({"error":"already a member"})"},
       [&] {
         auto r = c.invite(bg(), 1, "a@b.c", "viewer");
         return r ? std::nullopt : std::optional(r.error());
       },
       "already a member"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    svc.answer(tc.answer);
    auto err = tc.run();
    if (tc.wantPrefix.empty()) {
      EXPECT_FALSE(err.has_value()) << *err;
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->substr(0, tc.wantPrefix.size()), tc.wantPrefix) << *err;
      // Texts that start with "unexpected" are compared by prefix alone, since their tail may
      // quote the parser's wording. The others must match in full, so "database is on fire" with
      // anything appended fails.
      if (tc.wantPrefix.find("unexpected") != 0 && tc.wantPrefix.find("field") == std::string::npos) {
        EXPECT_EQ(*err, tc.wantPrefix);
      }
    }
  }
}

// Both calls must treat 401 like another error status: the service's reason if there is one, else
// the status and its phrase. An empty 401 therefore gives "server error: 401 Unauthorized" and not
// kErrSessionExpired.
TEST(Client, SignInAndRegistrationTellTheServicesReason) {
  FakeService svc;
  Client anonymous(svc.url(), "");
  struct Case {
    std::string name;
    FakeService::Answer answer;
    std::string want;
  } cases[] = {
      {"401 with a reason", {401, R"({"error":"incorrect email or password"})"}, "incorrect email or password"},
      {"403 with a reason", {403, R"({"error":"this account is disabled"})"}, "this account is disabled"},
      {"401 without one", {401, ""}, "server error: 401 Unauthorized"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    svc.answer(tc.answer);
    auto login = anonymous.logInWithPassword(bg(), "a@b.co", "password1", "dev");
    ASSERT_FALSE(login.has_value());
    EXPECT_EQ(login.error(), tc.want);
    svc.answer(tc.answer);
    auto registration = anonymous.registerWithPassword(bg(), "a@b.co", "password1", "A", "dev");
    ASSERT_FALSE(registration.has_value());
    EXPECT_EQ(registration.error(), tc.want);
  }
  // Any other call answered 401 has lost its session, with a token or without.
  svc.answer({401, R"({"error":"sign in required"})"});
  EXPECT_EQ(anonymous.me(bg()).error(), kErrSessionExpired);
}

TEST(Client, DecodesRecordsIgnoringUnknownKeys) {
  FakeService svc;
  Client c(svc.url(), "tok");
  // The body holds an unknown key, extra, and loose words after the closing brace. The call must
  // still succeed, so decoding has to skip the key and stop at the end of the first JSON value.
  svc.answer({200, R"({"token":"t1","extra":true,"user":{"id":5,"email":"a@b.co","name":"Ann"},
      "workspaces":[{"id":2,"name":"Personal","personal":true,"role":"owner","version":3,
                     "updatedAt":"2024-05-01T12:00:00Z"}]} trailing words)"});
  auto r = c.logInWithPassword(bg(), "a@b.co", "pw", "dev");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->token, "t1");
  ASSERT_TRUE(r->account.user);
  EXPECT_EQ(r->account.user->id, 5);
  // avatarUrl and invitations are both missing from the answer but end up differently: the missing
  // string becomes empty, the missing list stays absent.
  EXPECT_EQ(r->account.user->avatarUrl, "");
  ASSERT_TRUE(r->account.workspaces);
  EXPECT_EQ(r->account.workspaces->at(0).version, 3);
  EXPECT_FALSE(r->account.invitations.has_value());
  Json out = r->account;
  EXPECT_TRUE(out["invitations"].is_null());
  EXPECT_EQ(out["user"]["avatarUrl"], "");
}

TEST(Client, SaveWorkspaceDataTurns409IntoAConflict) {
  FakeService svc;
  Client c(svc.url(), "tok");
  svc.answer({409, R"({"version":7,"data":{"schema":1,"name":"remote"},"updatedAt":"2024-05-01T12:00:00Z"})"});
  // The save is based on version 6 while the service answers with 7. The call succeeds with
  // conflict set and the newer document in remote; the result's own version and updatedAt stay at
  // zero because nothing was saved.
  auto conflict = c.saveWorkspaceData(bg(), 1, 6, R"({"schema":1})");
  ASSERT_TRUE(conflict.has_value()) << conflict.error();
  EXPECT_TRUE(conflict->conflict);
  EXPECT_EQ(conflict->version, 0);
  EXPECT_EQ(conflict->updatedAt, kZeroTime);
  ASSERT_TRUE(conflict->remote);
  EXPECT_EQ(conflict->remote->version, 7);
  EXPECT_EQ(conflict->remote->data, (Json{{"schema", 1}, {"name", "remote"}}));

  svc.answer({200, R"({"version":8,"updatedAt":"2024-05-01T12:00:01Z","data":{"ignored":true}})"});
  auto saved = c.saveWorkspaceData(bg(), 1, 7, R"({"schema":1})");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(saved->conflict);
  EXPECT_EQ(saved->version, 8);
  EXPECT_EQ(saved->updatedAt, "2024-05-01T12:00:01Z");
  EXPECT_FALSE(saved->remote);
  Json out = *saved;
  EXPECT_TRUE(out["remote"].is_null());
}

TEST(Client, SaveWorkspaceDataSendsTheDocumentVerbatim) {
  FakeService svc;
  Client c(svc.url(), "tok");
  svc.answer({200, R"({"version":5,"updatedAt":"2024-05-01T12:00:01Z"})"});
  ASSERT_TRUE(c.saveWorkspaceData(bg(), 3, 4, R"( {"f":1.50, "x" : [1,2]} )").has_value());
  // The text goes in byte for byte, with the spaces at both ends and 1.50 as written; parsing and
  // encoding it again would give 1.5 and drop the spacing.
  EXPECT_EQ(svc.seen().body, R"({"baseVersion":4,"data": {"f":1.50, "x" : [1,2]} })");
  // The fake still answers 200, so this error has to come from a check in the client itself.
  auto bad = c.saveWorkspaceData(bg(), 3, 4, "{not json");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "workspace data is not valid JSON");
}

TEST(Client, UnreachableAndCancelledCallsNameTheService) {
  std::string url;
  {
    FakeService gone;  // take a free port, then close it
    url = gone.url();
  }
  Client c(url + "/", "tok");
  auto r = c.me(bg());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Vantory server is not reachable at " + url);

  FakeService svc;
  // This service is up, and the context is cancelled before the call. The text is the same as for
  // a dead service, so a caller that needs to tell them apart must ask the context.
  auto ctx = Context::withCancel(bg());
  ctx->cancel();
  auto cancelled = Client(svc.url(), "tok").me(ctx);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "Vantory server is not reachable at " + svc.url());
}

TEST(Context, CancelReachesChildrenAndDeadlinesEnd) {
  auto parent = Context::withCancel(Context::background());
  auto child = Context::withTimeout(parent, std::chrono::hours(1));
  bool called = false;
  // The callback runs on the cancelling thread inside cancel, so called can be a plain bool and is
  // already set when parent->cancel() returns.
  child->onCancel([&] { called = true; });
  EXPECT_EQ(child->state(), Context::State::kActive);
  parent->cancel();
  EXPECT_TRUE(called);
  EXPECT_EQ(child->state(), Context::State::kCancelled);

  // A timeout of zero puts the deadline at the moment of creation. state compares with >=, so the
  // context has ended even if the clock has not moved since.
  auto expired = Context::withTimeout(Context::background(), std::chrono::seconds(0));
  EXPECT_EQ(expired->state(), Context::State::kDeadlineExceeded);
}

}  // namespace
}  // namespace vantory::cloud
