// The service suite, run on every set-up: SQLite in process, PostgreSQL in
// process, and two instances on PostgreSQL behind nginx (see testing/harness.h).

#include "server/service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <httplib.h>

#include "cloud/client.h"
#include "server/test_google.h"
#include "server/testing/harness.h"

namespace vantory::cloudserver {
namespace {

using cloud::Client;
using cloud::Context;
using nlohmann::json;
namespace fs = std::filesystem;

// The audience shared by both sides of Google sign-in: SetUp gives it to the service as the one
// accepted client ID, and the tests put it into the tokens they sign. If the two differed, valid
// tokens would be refused with "wrong audience".
constexpr const char* kClientID = "vantory-test.apps.example";

// Runs each test once per set-up named by the parameter. A test gets its own directory and a fresh
// backend_, talks to it over HTTP through cloud::Client, and uses raw() where the status, a header
// or the plain JSON matters. scalar() and execute() on the backend reach the database directly, to
// check what is stored or to move times into the past. Only the Google key is shared between
// tests.
class ServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does, with
    // dir_ empty and backend_ null. TearDown has to cope with both.
    if (auto why = testing::unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterised test contains a slash, as in "RegisterLogInAndLogOut/sqlite",
    // which would turn into a nested path. It becomes "RegisterLogInAndLogOut-sqlite".
    for (char& c : name)
      if (c == '/') c = '-';
    dir_ = fs::temp_directory_path() / ("vantory-cloud-" + std::to_string(getpid()) + "-" + name);
    // Process ids come round again, so a directory left by a killed run may have this very name.
    // Clearing it keeps an old database from being opened as the new one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ServiceOptions options;
    options.databasePath = (dir_ / "cloud.db").string();
    options.googleKeysFile = google_->keysFile();
    options.googleClientIDs = {kClientID};
    options.testingPasswordCost = true;
    options.mail.directory = (dir_ / "mail").string();
    options.historyDepth = historyDepth_;
    backend_ = std::make_unique<testing::Backend>(GetParam(), options, dir_);
    start();
  }
  // The backend goes first, since it was given paths inside dir_. The path is empty when SetUp
  // skipped the test, and then there is nothing to delete.
  void TearDown() override {
    backend_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Kept apart from SetUp so that a test can call it again after backend_->stop() to restart on
  // the same data. It returns void because ASSERT_EQ needs that; a fatal failure here during SetUp
  // keeps the test body from running.
  void start() {
    auto failure = backend_->start();
    ASSERT_EQ(failure, "");
  }
  // An empty token stands for a caller without a session, as needed for registering and signing
  // in.
  Client anonymous() const { return Client(backend_->url(), ""); }
  Client as(const std::string& token) const { return Client(backend_->url(), token); }
  // Registers, verifies the address with the mailed code and returns the session token.
  std::string registerUser(const std::string& email, const std::string& name) {
    std::string token = registerUnverified(email, name);
    // latestCode stands in for the user reading the mail, so registration has to come first. The
    // result is checked with EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    auto r = verify(token, backend_->latestCode(email));
    EXPECT_EQ(r.status, 200) << r.body;
    return token;
  }
  // Gives every account the same password, which later log-ins in the tests repeat. A failed
  // registration is reported and yields an empty token, so the calls that follow run without a
  // session.
  std::string registerUnverified(const std::string& email, const std::string& name) {
    auto r = anonymous().registerWithPassword(ctx(), email, "correct horse", name, "test (linux)");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? r->token : "";
  }
  static Context::Ptr ctx() { return Context::background(); }

  // A status of 0 means that no HTTP response arrived at all; no real response carries it.
  struct Raw {
    int status = 0;
    std::string body;
    httplib::Headers headers;
  };
  // Sends a request without cloud::Client, which turns answers into values or error texts. Any
  // method other than GET, PUT or POST is sent as DELETE, and the body is used for PUT and POST
  // only.
  Raw raw(const std::string& method, const std::string& path, const std::string& token, const std::string& body = "",
          httplib::Headers extra = {}) {
    httplib::Client c("127.0.0.1", backend_->port());
    c.set_read_timeout(30, 0);
    // The headers were taken by value, so this changes a copy. With an empty token the
    // Authorization header is left out altogether rather than sent blank.
    if (!token.empty()) extra.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET"    ? c.Get(path.c_str(), extra)
                        : method == "PUT"  ? c.Put(path.c_str(), extra, body, "application/json")
                        : method == "POST" ? c.Post(path.c_str(), extra, body, "application/json")
                                           : c.Delete(path.c_str(), extra);
    if (!r) return {};
    return {r->status, r->body, r->headers};
  }
  Raw verify(const std::string& token, const std::string& code) {
    return raw("POST", "/v1/auth/verify", token, json{{"code", code}}.dump());
  }

  // One RSA key for the suite: making it is the slowest step of these tests.
  static void SetUpTestSuite() {
    // The key has a directory of its own because dir_ is emptied and removed around each test,
    // while the key must last for the whole suite. googletest runs this before the first SetUp,
    // which reads google_ without a null check.
    keyDir_ = fs::temp_directory_path() / ("vantory-cloud-keys-" + std::to_string(getpid()));
    fs::create_directories(keyDir_);
    google_ = new testing::TestGoogle(keyDir_);
  }
  static void TearDownTestSuite() {
    delete google_;
    google_ = nullptr;
    fs::remove_all(keyDir_);
  }

  fs::path dir_;
  // How many versions of a document the service keeps here, instead of the default 50, so that
  // five saves are enough to push some out. KeepsRecentVersionsAndRestoresOne expects exactly this
  // many entries and must change with it.
  int historyDepth_ = 3;
  static inline fs::path keyDir_;
  static inline testing::TestGoogle* google_ = nullptr;
  std::unique_ptr<testing::Backend> backend_;
};

// Gives the error text, or a marker when the call succeeded. A call that should have been refused
// then shows up as a readable mismatch, and error() is not asked of a result that holds a value.
template <typename T>
std::string errorOf(const cloud::Result<T>& r) {
  return r ? std::string("<no error>") : r.error();
}

// Follows one account through its sessions: registering opens the first, logging in opens a
// second, and each stands on its own until it is logged out.
TEST_P(ServiceTest, RegisterLogInAndLogOut) {
  // The spaces around the address are deliberate: the account must come back with the trimmed
  // form.
  auto reg = anonymous().registerWithPassword(ctx(), " ann@example.com ", "correct horse", "Ann", "laptop (linux)");
  ASSERT_TRUE(reg.has_value()) << reg.error();
  EXPECT_EQ(reg->token.size(), 43u);
  ASSERT_TRUE(reg->account.user);
  EXPECT_EQ(reg->account.user->email, "ann@example.com");
  EXPECT_EQ(reg->account.user->name, "Ann");
  ASSERT_TRUE(reg->account.workspaces);
  ASSERT_EQ(reg->account.workspaces->size(), 1u);
  // Registering also creates a personal workspace with the new user as its owner, so an account
  // starts with one workspace rather than none.
  EXPECT_TRUE(reg->account.workspaces->at(0).personal);
  EXPECT_EQ(reg->account.workspaces->at(0).role, "owner");
  ASSERT_TRUE(reg->account.invitations);
  EXPECT_TRUE(reg->account.invitations->empty());

  // The calls run while the array is being filled, from top to bottom; the loop afterwards only
  // compares. "taken" differs from the registered address in case alone, and "short password" has
  // seven characters, one below the limit. A wrong password and an unknown address must give the
  // same text, so that the answer does not tell which addresses have accounts.
  struct Case {
    std::string name;
    cloud::Result<cloud::SignInResult> got;
    std::string want;
  } cases[] = {
      {"taken", anonymous().registerWithPassword(ctx(), "ANN@example.com", "another pw", "", "d"),
       "an account with this email already exists"},
      {"bad email", anonymous().registerWithPassword(ctx(), "ann@example", "correct horse", "", "d"),
       "enter a valid email address"},
      {"short password", anonymous().registerWithPassword(ctx(), "bob@example.com", "1234567", "", "d"),
       "password must be at least 8 characters"},
      {"wrong password", anonymous().logInWithPassword(ctx(), "ann@example.com", "wrong horse", "d"),
       "incorrect email or password"},
      {"unknown email", anonymous().logInWithPassword(ctx(), "nobody@example.com", "correct horse", "d"),
       "incorrect email or password"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(errorOf(tc.got), tc.want);
  }

  // The address is matched without regard to case. The second log-in gets a token of its own for
  // the same user id and leaves the first one valid.
  auto second = anonymous().logInWithPassword(ctx(), "Ann@Example.com", "correct horse", "desktop (linux)");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(second->token, reg->token);
  EXPECT_EQ(second->account.user->id, reg->account.user->id);

  // Logging out revokes only that session.
  ASSERT_TRUE(as(reg->token).logout(ctx()).has_value());
  // A revoked token, no token and a token that was never issued all give the same error. Logging
  // out twice is therefore an error as well, not a silent success.
  EXPECT_EQ(errorOf(as(reg->token).me(ctx())), cloud::kErrSessionExpired);
  EXPECT_EQ(errorOf(as(reg->token).logout(ctx())), cloud::kErrSessionExpired);
  EXPECT_TRUE(as(second->token).me(ctx()).has_value());
  EXPECT_EQ(errorOf(anonymous().me(ctx())), cloud::kErrSessionExpired);
  EXPECT_EQ(errorOf(as("made-up").me(ctx())), cloud::kErrSessionExpired);
}

// Five wrong passwords get the usual answer, and the sixth attempt is refused whatever it
// contains. The attempt uses another spelling of the address, so the failures must be counted
// without regard to case.
TEST_P(ServiceTest, PausesPasswordGuessing) {
  registerUser("ann@example.com", "Ann");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(errorOf(anonymous().logInWithPassword(ctx(), "ann@example.com", "guess " + std::to_string(i), "d")),
              "incorrect email or password");
  // Even the right password waits out the pause.
  EXPECT_EQ(errorOf(anonymous().logInWithPassword(ctx(), "ANN@example.com", "correct horse", "d")),
            "too many failed sign-in attempts; try again in a few minutes");
  // Another address tried from the same client still gets the ordinary answer: the pause belongs
  // to the address under attempt, not to the caller.
  EXPECT_TRUE(anonymous().logInWithPassword(ctx(), "bob@example.com", "x", "d").error() ==
              "incorrect email or password");
}

// Each request is broken in one way and must get both the right status and the exact message,
// since clients show that text to users.
TEST_P(ServiceTest, RefusesMalformedRequests) {
  // A plain HTTP client is needed because the bodies are malformed on purpose. Within this test
  // the name hides the fixture's raw().
  httplib::Client raw("127.0.0.1", backend_->port());
  const std::string token = registerUser("ann@example.com", "Ann");
  // The PUT cases aim at a workspace that Ann owns, so a refusal can only be about the body and
  // not about access.
  const auto personal = as(token).me(ctx())->workspaces->at(0).id;
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  // "huge id" has twenty digits and exceeds the largest unsigned 64-bit number,
  // 18446744073709551615; it must read as an unknown workspace, not as a fault or a wrapped id.
  // "too deep" is valid JSON of 600 nested arrays, and its message shows that depth is judged
  // before the check for an object.
  struct Case {
    std::string name, method, path, body;
    int status;
    std::string error;
  } cases[] = {
      {"not json", "POST", "/v1/auth/login", "{nope", 400, "request body is not valid JSON"},
      {"not an object", "POST", "/v1/workspaces", "[1]", 400, "request body must be a JSON object"},
      {"wrong type", "POST", "/v1/workspaces", R"({"name":5})", 400, "name must be a string"},
      {"no base version", "PUT", "/v1/workspaces/" + std::to_string(personal) + "/data", R"({"data":{}})", 400,
       "baseVersion must be an integer"},
      {"no data", "PUT", "/v1/workspaces/" + std::to_string(personal) + "/data", R"({"baseVersion":0})", 400,
       "data is required"},
      {"huge id", "GET", "/v1/workspaces/99999999999999999999/data", "", 404, "workspace not found"},
      {"unknown path", "GET", "/v1/nothing", "", 404, "not found"},
      {"too deep", "POST", "/v1/workspaces", std::string(600, '[') + std::string(600, ']'), 400,
       "request body is nested too deeply"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    httplib::Result res = tc.method == "POST"  ? raw.Post(tc.path.c_str(), auth, tc.body, "application/json")
                          : tc.method == "PUT" ? raw.Put(tc.path.c_str(), auth, tc.body, "application/json")
                                               : raw.Get(tc.path.c_str(), auth);
    // Stops here when there was no response, because the next lines dereference it.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status);
    EXPECT_EQ(json::parse(res->body).value("error", ""), tc.error) << res->body;
  }
}

// Looks into the database with the service stopped, then starts it again on the same data. With
// one account and one session, each query for a column has a single row to return.
TEST_P(ServiceTest, StoresOnlyHashesAndSurvivesARestart) {
  const std::string token = registerUser("ann@example.com", "Ann");
  auto team = as(token).createWorkspace(ctx(), "Team");
  ASSERT_TRUE(team.has_value()) << team.error();
  ASSERT_TRUE(as(token).saveWorkspaceData(ctx(), team->id, 0, R"({"schema":1})").has_value());
  backend_->stop();

  // The stored value has 64 characters where a token has 43, so it cannot be the token itself. The
  // next query confirms that no row holds the token in the clear.
  EXPECT_EQ(backend_->scalar("SELECT token_hash FROM sessions").size(), 64u);
  EXPECT_EQ(backend_->scalar("SELECT COUNT(*) FROM sessions WHERE token_hash = '" + token + "'"), "0");
  // The ten characters are the marker that opens an encoded Argon2id hash, so the column holds
  // neither the password nor another kind of hash.
  EXPECT_EQ(backend_->scalar("SELECT substr(password_hash, 1, 10) FROM users"), "$argon2id$");
  EXPECT_EQ(backend_->scalar("SELECT COUNT(*) FROM verification_codes"), "0");  // used codes are gone

  // The old token is used again without a new log-in. That works only because sessions, like
  // documents, are in the database and not in the memory of the stopped process.
  start();
  auto data = as(token).workspaceData(ctx(), team->id);
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->version, 1);
  EXPECT_EQ(data->data, json({{"schema", 1}}));
}

// One continuous story in which each part builds on the one before. Ann owns the team, Bob joins
// as editor and Carol as viewer; the document goes from version 0 to 1 by Ann, 2 by Bob and 3 by
// Carol. Moving a step changes the roles or the base versions that later steps count on.
TEST_P(ServiceTest, TeamWorkspaceRolesInvitationsAndVersions) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string bob = registerUser("bob@example.com", "Bob");
  const std::string carol = registerUser("carol@example.com", "");
  auto A = as(ann), B = as(bob), C = as(carol);

  auto team = A.createWorkspace(ctx(), "  Team  ");
  ASSERT_TRUE(team.has_value()) << team.error();
  // The name is stored without its outer spaces. Version 0 below means that nothing has been saved
  // yet.
  EXPECT_EQ(team->name, "Team");
  EXPECT_FALSE(team->personal);
  EXPECT_EQ(team->role, "owner");
  EXPECT_EQ(team->version, 0);
  const auto id = team->id;

  // Invitations: accepted, declined, renewed, cancelled.
  auto invBob = A.invite(ctx(), id, "bob@example.com", "editor");
  ASSERT_TRUE(invBob.has_value()) << invBob.error();
  EXPECT_EQ(invBob->workspaceName, "Team");
  EXPECT_EQ(invBob->invitedBy, "Ann");
  auto bobMe = B.me(ctx());
  ASSERT_TRUE(bobMe && bobMe->invitations);
  ASSERT_EQ(bobMe->invitations->size(), 1u);
  EXPECT_EQ(bobMe->invitations->at(0).id, invBob->id);
  // An invitation belongs to the address it was sent to. Carol is told that it does not exist,
  // rather than that it is not hers, and it stays open for Bob.
  EXPECT_EQ(errorOf(C.acceptInvitation(ctx(), invBob->id)), "invitation not found");
  auto joined = B.acceptInvitation(ctx(), invBob->id);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  EXPECT_EQ(joined->role, "editor");
  // Membership is checked without regard to case, while the message repeats the address as it was
  // typed.
  EXPECT_EQ(errorOf(A.invite(ctx(), id, "BOB@example.com", "viewer")), "BOB@example.com is already a member");

  auto invCarol = A.invite(ctx(), id, "carol@example.com", "editor");
  ASSERT_TRUE(invCarol.has_value());
  // Declining removes the invitation from Carol's list but does not bar her: the next invitation
  // to the same address is accepted by the service.
  ASSERT_TRUE(C.declineInvitation(ctx(), invCarol->id).has_value());
  EXPECT_TRUE(C.me(ctx())->invitations->empty());
  invCarol = A.invite(ctx(), id, "carol@example.com", "editor");
  // Inviting an address whose invitation is still open changes that invitation instead of adding
  // another. The id stays and the role goes from editor to viewer, so Carol joins as a viewer.
  auto renewed = A.invite(ctx(), id, "carol@example.com", "viewer");
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(renewed->id, invCarol->id);
  EXPECT_EQ(renewed->role, "viewer");
  ASSERT_TRUE(C.acceptInvitation(ctx(), renewed->id).has_value());

  // Dave has no account. Invitations go to addresses, so this one simply stays open and appears in
  // the list beside the three members.
  auto invDave = A.invite(ctx(), id, "dave@example.com", "viewer");
  ASSERT_TRUE(invDave.has_value());
  auto members = A.members(ctx(), id);
  ASSERT_TRUE(members && members->members && members->invitations);
  ASSERT_EQ(members->members->size(), 3u);
  // The indexes rely on the order of the answer: Ann, then Bob, then Carol.
  EXPECT_EQ(members->members->at(0).role, "owner");
  EXPECT_EQ(members->members->at(1).email, "bob@example.com");
  EXPECT_EQ(members->members->at(2).role, "viewer");
  ASSERT_EQ(members->invitations->size(), 1u);
  // The refusal must also leave the invitation in place, as Ann cancels the same one next.
  EXPECT_EQ(errorOf(B.cancelInvitation(ctx(), id, invDave->id)), "only owners can manage members");
  ASSERT_TRUE(A.cancelInvitation(ctx(), id, invDave->id).has_value());
  EXPECT_TRUE(A.members(ctx(), id)->invitations->empty());

  // The versioned document.
  auto empty = C.workspaceData(ctx(), id);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  // A workspace that was never saved answers with version 0 and null data, not with an error. A
  // first save therefore names 0 as its base. Carol reads it here, which a viewer may do.
  EXPECT_EQ(empty->version, 0);
  EXPECT_TRUE(empty->data.is_null());
  // A save names the version it was made from. When that is still the current one, the document is
  // replaced and the version goes up by one, here from 0 to 1.
  auto v1 = A.saveWorkspaceData(ctx(), id, 0, R"({"schema":1,"by":"ann"})");
  ASSERT_TRUE(v1.has_value()) << v1.error();
  EXPECT_EQ(v1->version, 1);
  EXPECT_FALSE(v1->conflict);
  auto v2 = B.saveWorkspaceData(ctx(), id, 1, R"({"schema":1,"by":"bob"})");
  ASSERT_TRUE(v2.has_value()) << v2.error();
  EXPECT_EQ(v2->version, 2);
  // Ann still builds on version 1 although Bob has made version 2. A stale save is not an error:
  // the call succeeds with conflict set, stores nothing, and hands back the current document so
  // that the client can merge and try again from version 2.
  auto stale = A.saveWorkspaceData(ctx(), id, 1, R"({"schema":1,"by":"ann again"})");
  ASSERT_TRUE(stale.has_value()) << stale.error();
  EXPECT_TRUE(stale->conflict);
  ASSERT_TRUE(stale->remote);
  EXPECT_EQ(stale->remote->version, 2);
  EXPECT_EQ(stale->remote->data, json({{"schema", 1}, {"by", "bob"}}));
  EXPECT_EQ(stale->remote->updatedAt, v2->updatedAt);

  // Roles are enforced on every call.
  struct Refusal {
    // got is filled in while the array is built, so all the calls have been made before the first
    // comparison. The viewer's push names the current version 2, which leaves the role as the only
    // ground for refusing it. "last owner" works because Ann is the sole owner, and the stranger
    // is told "not found", so she cannot learn that the workspace exists.
    std::string name, got, want;
  } refusals[] = {
      {"viewer push", errorOf(C.saveWorkspaceData(ctx(), id, 2, "{}")), "you have view-only access to this workspace"},
      {"editor sets a role", errorOf(B.setMemberRole(ctx(), id, C.me(ctx())->user->id, "editor")),
       "only owners can manage members"},
      {"editor removes a member", errorOf(B.removeMember(ctx(), id, C.me(ctx())->user->id)),
       "only owners can manage members"},
      {"editor invites", errorOf(B.invite(ctx(), id, "eve@example.com", "viewer")), "only owners can manage members"},
      {"editor renames", errorOf(B.renameWorkspace(ctx(), id, "Mine")), "only owners can rename a workspace"},
      {"viewer deletes", errorOf(C.deleteWorkspace(ctx(), id)), "only owners can delete a workspace"},
      {"bad role", errorOf(A.setMemberRole(ctx(), id, B.me(ctx())->user->id, "admin")),
       "role must be owner, editor or viewer"},
      {"last owner", errorOf(A.setMemberRole(ctx(), id, A.me(ctx())->user->id, "editor")),
       "a workspace needs at least one owner"},
      {"stranger reads", errorOf(as(registerUser("eve@example.com", "Eve")).workspaceData(ctx(), id)),
       "workspace not found"},
      {"share personal", errorOf(A.invite(ctx(), A.me(ctx())->workspaces->at(0).id, "bob@example.com", "viewer")),
       "a personal workspace cannot be shared"},
      {"delete personal", errorOf(A.deleteWorkspace(ctx(), A.me(ctx())->workspaces->at(0).id)),
       "the personal workspace cannot be deleted"},
      {"empty name", errorOf(A.renameWorkspace(ctx(), id, "  ")), "workspace name must not be empty"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }

  // Owners change roles, rename, remove; members may leave.
  const auto carolID = C.me(ctx())->user->id;
  // The new role applies to Carol's existing session at once: her next save, made from version 2,
  // no longer meets the view-only refusal.
  ASSERT_TRUE(A.setMemberRole(ctx(), id, carolID, "editor").has_value());
  EXPECT_TRUE(C.saveWorkspaceData(ctx(), id, 2, R"({"schema":1,"by":"carol"})").has_value());
  ASSERT_TRUE(A.renameWorkspace(ctx(), id, "Renamed").has_value());
  // Index 1, because Bob's personal workspace comes first.
  EXPECT_EQ(B.me(ctx())->workspaces->at(1).name, "Renamed");
  ASSERT_TRUE(A.removeMember(ctx(), id, carolID).has_value());
  // Once removed, Carol gets the same answer as someone who was never a member.
  EXPECT_EQ(errorOf(C.workspaceData(ctx(), id)), "workspace not found");
  // A removed member can neither pull nor push.
  EXPECT_EQ(errorOf(C.saveWorkspaceData(ctx(), id, 3, "{}")), "workspace not found");
  // Bob is only an editor and was refused when he tried to remove Carol, but he may remove
  // himself. That leaves him with just his personal workspace.
  ASSERT_TRUE(B.removeMember(ctx(), id, B.me(ctx())->user->id).has_value());
  EXPECT_EQ(B.me(ctx())->workspaces->size(), 1u);
  ASSERT_TRUE(A.deleteWorkspace(ctx(), id).has_value());
  EXPECT_EQ(errorOf(A.workspaceData(ctx(), id)), "workspace not found");
}

// First the accepted ways in: joining an existing account, making a new one and coming back to it.
// Then tokens that are each wrong in one respect.
TEST_P(ServiceTest, GoogleSignInChecksTheIdentityToken) {
  const std::string annToken = registerUser("ann@example.com", "Ann");
  // Signs the claims with the suite's key, whose public half the service loaded in SetUp, and
  // signs in with the result. alg is a parameter so that one case can claim another algorithm.
  auto g = [&](const json& claims, const std::string& alg = "RS256") {
    return anonymous().signIn(ctx(), google_->sign(claims, alg), "laptop (linux)");
  };
  // A verified Google address joins the account registered (and verified) with it.
  auto ann = g(testing::TestGoogle::claims(kClientID, "sub-ann", "ann@example.com", "Ann G"));
  ASSERT_TRUE(ann.has_value()) << ann.error();
  // The same user id shows that the accounts were joined, not doubled. The name given at
  // registration wins over "Ann G", while the picture, which the account lacked, is taken from the
  // token.
  EXPECT_EQ(ann->account.user->id, as(annToken).me(ctx())->user->id);
  EXPECT_EQ(ann->account.user->name, "Ann");
  EXPECT_EQ(ann->account.user->avatarUrl, "https://pictures.example/sub-ann.png");
  // The password survives the joining because Ann had proved that the address is hers.
  // GoogleTakesOverAnUnverifiedAccount covers the opposite case.
  EXPECT_TRUE(anonymous().logInWithPassword(ctx(), "ann@example.com", "correct horse", "d").has_value());

  // An address without an account gets one, complete with a personal workspace. Signing in again
  // with the same subject must find that account instead of making a second.
  auto newcomer = g(testing::TestGoogle::claims(kClientID, "sub-zed", "zed@example.com", "Zed"));
  ASSERT_TRUE(newcomer.has_value()) << newcomer.error();
  EXPECT_EQ(newcomer->account.user->name, "Zed");
  EXPECT_EQ(newcomer->account.workspaces->size(), 1u);
  auto again = g(testing::TestGoogle::claims(kClientID, "sub-zed", "zed@example.com", "Zed"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->account.user->id, newcomer->account.user->id);
  EXPECT_EQ(json::parse(raw("GET", "/v1/me", again->token).body)["user"]["emailVerified"], true);

  // Every bad token starts from valid claims and changes one field, so the message can be traced
  // to that field alone.
  auto claims = [&] { return testing::TestGoogle::claims(kClientID, "sub-x", "x@example.com"); };
  auto withField = [&](const char* key, json value) {
    auto c = claims();
    c[key] = std::move(value);
    return c;
  };
  // Its files go to dir_, apart from the key file the service reads, so the service keeps checking
  // against the suite's key. The claims are valid and the key id matches; only the signature can
  // give the token away.
  testing::TestGoogle stranger(dir_, "test-key");  // same key id, another key
  // "expired" lies a full hour in the past, which leaves room for clocks that differ a little.
  // Each text names the check that failed, so a token refused for another reason fails the case.
  struct Case {
    std::string name;
    cloud::Result<cloud::SignInResult> got;
    std::string want;
  } cases[] = {
      {"audience", g(withField("aud", "someone-else")), "invalid Google identity token: wrong audience"},
      {"issuer", g(withField("iss", "https://evil.example")), "invalid Google identity token: wrong issuer"},
      {"expired", g(withField("exp", std::time(nullptr) - 3600)), "invalid Google identity token: token has expired"},
      {"unverified", g(withField("email_verified", false)),
       "invalid Google identity token: token carries no verified email address"},
      {"algorithm", g(claims(), "HS256"), "invalid Google identity token: unsupported signing algorithm"},
      {"forged", anonymous().signIn(ctx(), stranger.sign(claims()), "d"),
       "invalid Google identity token: bad signature"},
      {"garbage", anonymous().signIn(ctx(), "not-a-token", "d"), "invalid Google identity token: not a JSON Web Token"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(errorOf(tc.got), tc.want);
  }
}

// Someone registers an address they do not hold; its owner then signs in with Google.
TEST_P(ServiceTest, GoogleTakesOverAnUnverifiedAccount) {
  const std::string squatter = registerUnverified("kim@example.com", "Not Kim");
  auto kim = anonymous().signIn(
      ctx(), google_->sign(testing::TestGoogle::claims(kClientID, "sub-kim", "kim@example.com", "Kim")), "d");
  ASSERT_TRUE(kim.has_value()) << kim.error();
  // Taking over ends the sessions opened by whoever registered the address, and the next check
  // shows that the password chosen then no longer works. Without both, that person would keep
  // access to an account that is now Kim's.
  EXPECT_EQ(errorOf(as(squatter).me(ctx())), cloud::kErrSessionExpired);
  EXPECT_EQ(errorOf(anonymous().logInWithPassword(ctx(), "kim@example.com", "correct horse", "d")),
            "incorrect email or password");
  EXPECT_EQ(json::parse(raw("GET", "/v1/me", kim->token).body)["user"]["emailVerified"], true);
}

// Follows an unverified account until its address is confirmed. Until then the user may work in
// the personal workspace but cannot see or answer invitations, since anyone could have registered
// with that address.
TEST_P(ServiceTest, UnverifiedAccountsSeeNoInvitations) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string bob = registerUnverified("bob@example.com", "Bob");
  auto team = as(ann).createWorkspace(ctx(), "Team");
  ASSERT_TRUE(team.has_value());
  // Inviting works although Bob's address is unverified. The invitation waits and appears once he
  // has proved the address.
  auto inv = as(ann).invite(ctx(), team->id, "bob@example.com", "editor");
  ASSERT_TRUE(inv.has_value()) << inv.error();

  // Signed in and at home in their own workspace, but blind to invitations.
  auto me = raw("GET", "/v1/me", bob);
  EXPECT_EQ(json::parse(me.body)["invitations"], json::array());
  EXPECT_EQ(json::parse(me.body)["user"]["emailVerified"], false);
  const auto personal = as(bob).me(ctx())->workspaces->at(0).id;
  EXPECT_TRUE(as(bob).saveWorkspaceData(ctx(), personal, 0, "{}").has_value());
  // Bob knows the real id and the invitation is for his address, so the answer is 403 with the
  // reason, not 404. Declining is barred too, or a stranger could turn invitations away.
  for (const char* verb : {"accept", "decline"}) {
    auto r = raw("POST", "/v1/invitations/" + std::to_string(inv->id) + "/" + verb, bob);
    EXPECT_EQ(r.status, 403) << verb;
    EXPECT_EQ(json::parse(r.body)["error"], "verify your e-mail address first");
  }

  // Codes: wrong ones count, five wrong tries end a code, a new one is sent at most once a minute.
  const std::string first = backend_->latestCode("bob@example.com");
  ASSERT_EQ(first.size(), 6u);
  // The wrong code must differ from the mailed one even in the rare case that the mailed one is
  // 000000; then 000001 is used.
  const std::string wrong = first == "000000" ? "000001" : "000000";
  // Each of the five wrong tries gets the ordinary answer. The limit shows only afterwards, when
  // the right code is refused as well.
  for (int i = 0; i < 5; ++i) {
    auto r = verify(bob, wrong);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(json::parse(r.body)["error"], "invalid or expired code");
  }
  EXPECT_EQ(verify(bob, first).status, 400);  // spent by the wrong tries
  // Moves the last mailing into the past instead of waiting out the minute between mails.
  // execute() returns an empty text on success.
  EXPECT_EQ(backend_->execute("UPDATE verification_codes SET sent_at = '2000-01-01T00:00:00.000Z'"), "");
  EXPECT_EQ(raw("POST", "/v1/auth/verify/resend", bob).status, 204);
  // The resend just above set the time of the last mail anew, so a second one straight after it is
  // turned away with 429.
  auto soon = raw("POST", "/v1/auth/verify/resend", bob);
  EXPECT_EQ(soon.status, 429);
  EXPECT_FALSE(json::parse(soon.body)["error"].get<std::string>().empty());
  const std::string second = backend_->latestCode("bob@example.com");
  ASSERT_EQ(second.size(), 6u);

  // An expired code is refused; a fresh one works once.
  EXPECT_EQ(backend_->execute("UPDATE verification_codes SET expires_at = '2000-01-01T00:00:00.000Z'"), "");
  EXPECT_EQ(verify(bob, second).status, 400);
  // The minute counts from the second code, even though that code has expired. The time has to be
  // moved back again before a third can be sent.
  EXPECT_EQ(backend_->execute("UPDATE verification_codes SET sent_at = '2000-01-01T00:00:00.000Z'"), "");
  ASSERT_EQ(raw("POST", "/v1/auth/verify/resend", bob).status, 204);
  const std::string third = backend_->latestCode("bob@example.com");
  auto ok = verify(bob, third);
  ASSERT_EQ(ok.status, 200) << ok.body;
  // The answer to a successful verification already carries the updated account, so the waiting
  // invitation shows up without another request.
  EXPECT_EQ(json::parse(ok.body)["user"]["emailVerified"], true);
  ASSERT_EQ(json::parse(ok.body)["invitations"].size(), 1u);
  EXPECT_EQ(verify(bob, third).status, 400);  // single use
  EXPECT_TRUE(as(bob).acceptInvitation(ctx(), inv->id).has_value());
}

// The history has two limits to show: who may use it, and how far back it goes.
TEST_P(ServiceTest, KeepsRecentVersionsAndRestoresOne) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string bob = registerUser("bob@example.com", "Bob");
  auto team = as(ann).createWorkspace(ctx(), "Team");
  ASSERT_TRUE(team.has_value());
  const auto id = team->id;
  auto inv = as(ann).invite(ctx(), id, "bob@example.com", "viewer");
  ASSERT_TRUE(as(bob).acceptInvitation(ctx(), inv->id).has_value());
  // The loop variable is the base version, so the saves make versions 1 to 5, and version n holds
  // {"v": n}. With three kept, 5, 4 and 3 remain.
  for (int v = 0; v < 5; ++v)
    ASSERT_TRUE(as(ann).saveWorkspaceData(ctx(), id, v, json{{"v", v + 1}}.dump()).has_value());

  const std::string base = "/v1/workspaces/" + std::to_string(id);
  auto list = raw("GET", base + "/versions", bob);
  ASSERT_EQ(list.status, 200) << list.body;
  auto versions = json::parse(list.body)["versions"];
  ASSERT_EQ(versions.size(), 3u);  // the kept depth in this suite
  // The newest version comes first. Bob, a viewer, is allowed to read this list.
  EXPECT_EQ(versions[0]["version"], 5);
  EXPECT_EQ(versions[2]["version"], 3);
  EXPECT_EQ(versions[0]["authorEmail"], "ann@example.com");
  EXPECT_EQ(versions[0]["authorName"], "Ann");
  EXPECT_EQ(versions[0]["authorId"], as(ann).me(ctx())->user->id);

  EXPECT_EQ(raw("POST", base + "/versions/3/restore", bob).status, 403);  // viewers only look
  EXPECT_EQ(raw("POST", base + "/versions/1/restore", ann).status, 404);  // no longer kept
  auto restored = raw("POST", base + "/versions/3/restore", ann);
  ASSERT_EQ(restored.status, 200) << restored.body;
  // Restoring does not turn the counter back. The content of version 3 is saved as a new version
  // 6, so a client that holds version 5 sees a newer document and the versions in between stay in
  // order.
  EXPECT_EQ(json::parse(restored.body)["version"], 6);
  EXPECT_EQ(json::parse(restored.body)["data"], json({{"v", 3}}));
  auto now = as(bob).workspaceData(ctx(), id);
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->version, 6);
  EXPECT_EQ(now->data, json({{"v", 3}}));
  EXPECT_EQ(json::parse(raw("GET", base + "/versions", bob).body)["versions"][0]["version"], 6);
  // Someone outside the workspace gets 404, whereas Bob, a member without the right to restore,
  // got 403 above.
  EXPECT_EQ(
      raw("GET", "/v1/workspaces/" + std::to_string(id) + "/versions", registerUser("eve@example.com", "")).status,
      404);
}

// A client that already holds the current version should not have to download the document again.
TEST_P(ServiceTest, PullsAnswerNotModifiedForTheKnownVersion) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const auto id = as(ann).me(ctx())->workspaces->at(0).id;
  ASSERT_TRUE(as(ann).saveWorkspaceData(ctx(), id, 0, R"({"a":1})").has_value());
  const std::string path = "/v1/workspaces/" + std::to_string(id) + "/data";
  auto full = raw("GET", path, ann);
  EXPECT_EQ(full.status, 200);
  // The tag is the version number in double quotes; the quotes belong to the value and have to be
  // sent back with it.
  EXPECT_EQ(full.headers.find("ETag")->second, "\"1\"");
  auto same = raw("GET", path, ann, "", {{"If-None-Match", "\"1\""}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  ASSERT_TRUE(as(ann).saveWorkspaceData(ctx(), id, 1, R"({"a":2})").has_value());
  // The same header as before, but the document is now at version 2, so the full answer comes
  // back.
  auto newer = raw("GET", path, ann, "", {{"If-None-Match", "\"1\""}});
  EXPECT_EQ(newer.status, 200);
  EXPECT_EQ(json::parse(newer.body)["data"], json({{"a", 2}}));
}

// Recording every use would mean a database write for each request. Three requests in quick
// succession must therefore leave the stored time as it was.
TEST_P(ServiceTest, TouchesSessionsAtMostOnceAMinute) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string before = backend_->scalar("SELECT last_used_at FROM sessions");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(as(ann).me(ctx()).has_value());
  EXPECT_EQ(backend_->scalar("SELECT last_used_at FROM sessions"), before);
  EXPECT_EQ(backend_->execute("UPDATE sessions SET last_used_at = '2000-01-01T00:00:00.000Z'"),
            "");  // long idle: ended
  // The idle limit is applied when the token is next used, so changing the stored time is enough
  // to end the session.
  EXPECT_EQ(errorOf(as(ann).me(ctx())), cloud::kErrSessionExpired);
}

// Bob reads the stream on a thread of his own while Ann acts on the main one. The two promises
// carry the moments that matter: the stream is open, and the workspace event has arrived.
TEST_P(ServiceTest, StreamsEventsToMembers) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string bob = registerUser("bob@example.com", "Bob");
  auto team = as(ann).createWorkspace(ctx(), "Team");
  ASSERT_TRUE(team.has_value());

  // Bob listens; on the cluster the stream and the writes may well be on different instances.
  std::promise<void> open;
  std::promise<std::string> seen;
  auto opened = open.get_future();
  auto got = seen.get_future();
  std::atomic<bool> done{false};
  // The GET call returns only when the stream ends, so it cannot run on the main thread. The
  // lambda uses the promises and done by reference, which is why the test joins it before they go
  // out of scope.
  std::thread listener([&] {
    httplib::Client c("127.0.0.1", backend_->port());
    c.set_read_timeout(20, 0);
    std::string text;
    bool isOpen = false, settled = false;
    c.Get("/v1/events", {{"Authorization", "Bearer " + bob}, {"Accept", "text/event-stream"}},
          [&](const char* data, size_t n) {
            // A chunk may end in the middle of an event, so the searches run over everything
            // received so far and not over the latest piece.
            text.append(data, n);
            // The "retry:" field is taken as the sign that the stream is up. Ann must not act
            // before it, or her events could pass before Bob listens. The flag matters because a
            // promise accepts a value only once and a second set_value throws.
            if (!isOpen && text.find("retry:") != std::string::npos) {
              isOpen = true;
              open.set_value();
            }
            if (text.find("event: workspace") != std::string::npos && !settled) {
              settled = true;
              seen.set_value(text);
            }
            // Returning false makes the client library drop the connection, which ends the
            // otherwise endless GET.
            return !done.load() && !settled;
          });
    // If the stream ended early, the promises are fulfilled all the same. The main thread then
    // goes on and fails with the text received so far, instead of waiting out its 15 seconds.
    if (!isOpen) open.set_value();
    if (!settled) seen.set_value(text);
  });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  // The invitation causes the account event for Bob. Accepting makes him a member, and only then
  // can the save reach him as a workspace event.
  auto inv = as(ann).invite(ctx(), team->id, "bob@example.com", "editor");
  ASSERT_TRUE(as(bob).acceptInvitation(ctx(), inv->id).has_value());
  ASSERT_TRUE(as(ann).saveWorkspaceData(ctx(), team->id, 0, "{}").has_value());
  ASSERT_EQ(got.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  const std::string text = got.get();
  done = true;
  listener.join();
  // The expected texts list the fields in alphabetical order, since nlohmann::json writes object
  // keys sorted. The comparison is by text, so a field added to an event would break it.
  EXPECT_NE(text.find("event: account\ndata: {\"kind\":\"invitation\",\"workspaceId\":" + std::to_string(team->id)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("event: workspace\ndata: {\"by\":" + std::to_string(as(ann).me(ctx())->user->id) +
                      ",\"version\":1,\"workspaceId\":" + std::to_string(team->id) + "}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nid: "), std::string::npos);
  EXPECT_EQ(raw("GET", "/v1/events", "").status, 401);
}

// Both probes are sent without a token, as a load balancer would send them.
TEST_P(ServiceTest, AnswersHealthAndReadiness) {
  auto health = raw("GET", "/healthz", "");
  EXPECT_EQ(health.status, 200);
  auto ready = raw("GET", "/readyz", "");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(json::parse(ready.body)["status"], "ready");
}

// The values are the set-up names that testing::unavailable and Backend receive. The last argument
// puts them into the test names, giving endings such as "/sqlite" instead of "/0".
INSTANTIATE_TEST_SUITE_P(Engines, ServiceTest, ::testing::Values("sqlite", "postgresql", "cluster"),
                         [](const auto& info) { return info.param; });

// Runs without the fixture because the fixture always supplies Google keys.
TEST(Service, GoogleSignInOffWithoutKeys) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-nogoogle-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ServiceOptions options;
  options.databasePath = (dir / "cloud.db").string();
  auto s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  // The answer speaks of the server and not of the token, so the switch is checked before the
  // token is read.
  auto r = Client((*s)->url(), "").signIn(Context::background(), "x.y.z", "d");
  EXPECT_EQ(errorOf(r), "Google sign-in is not enabled on this server");
  // Resets the pointer inside the result, which destroys the service and stops it. The next start
  // uses the same database file.
  s->reset();

  // With both options set, Google sign-in counts as enabled, so a missing key file has to stop the
  // start. The message names the file, so the operator can see what to mend.
  options.googleKeysFile = (dir / "missing.json").string();
  options.googleClientIDs = {"id"};
  auto bad = RunningService::start(options);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("missing.json"), std::string::npos);
  fs::remove_all(dir);
}

// A database made by the service before schema versions existed is upgraded at start.
TEST(Service, UpgradesADatabaseOfTheFirstSchema) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-upgrade-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "cloud.db").string();
  {
    // Builds the old database with SQLite alone and closes it before the service starts, so the
    // service meets the tables just as the SQL file defines them.
    std::ifstream in(std::string(VANTORY_SERVER_SOURCE_DIR) + "/testdata/cloud-schema1.sql");
    std::stringstream sql;
    sql << in.rdbuf();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  ServiceOptions options;
  options.databasePath = path;
  options.mail.directory = (dir / "mail").string();
  auto s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  Client anon((*s)->url(), "");
  // The account comes from the SQL file, so this log-in shows that the password hashes of the old
  // database are still accepted.
  auto ann = anon.logInWithPassword(Context::background(), "ann@example.com", "correct horse", "d");
  ASSERT_TRUE(ann.has_value()) << ann.error();
  ASSERT_EQ(ann->account.workspaces->size(), 2u);
  EXPECT_EQ(ann->account.workspaces->at(1).name, "Team");
  EXPECT_EQ(ann->account.workspaces->at(1).version, 2);
  Client A((*s)->url(), ann->token);
  // The workspace id comes from the SQL file as well; ids must survive the upgrade, as clients
  // remember them.
  auto data = A.workspaceData(Context::background(), 3);
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->data, json({{"schema", 1}, {"by", "bob"}}));
  auto members = A.members(Context::background(), 3);
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(members->members->size(), 2u);
  ASSERT_EQ(members->invitations->size(), 1u);
  EXPECT_EQ(members->invitations->at(0).email, "carol@example.com");
  // The current document is the first entry of its history; pushes go on from it.
  auto pushed = A.saveWorkspaceData(Context::background(), 3, 2, R"({"schema":1,"by":"ann"})");
  ASSERT_TRUE(pushed.has_value()) << pushed.error();
  EXPECT_EQ(pushed->version, 3);
  // Stops the service before the file is opened directly, so that the query sees its finished
  // work.
  s->reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT (SELECT version FROM schema_version) || ' ' || (SELECT COUNT(*) FROM workspace_versions)",
                     -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The first 3 is the schema version after the upgrade. The second is the number of history rows
  // and includes the one made by the push above.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "3 3");
  sqlite3_finalize(st);
  sqlite3_close(db);
  fs::remove_all(dir);
}

// One JSON line per request, with who and how long, never a secret.
TEST(Service, LogsEachRequestWithoutSecrets) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-log-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The callback is called from the service's threads, hence the lock. It refers to mu and lines,
  // which are declared before the service and so outlive it.
  std::mutex mu;
  std::vector<std::string> lines;
  ServiceOptions options;
  options.databasePath = (dir / "cloud.db").string();
  options.mail.directory = (dir / "mail").string();
  options.testingPasswordCost = true;
  options.accessLog = [&](const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  };
  auto s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  auto reg = Client((*s)->url(), "")
                 .registerWithPassword(Context::background(), "ann@example.com", "secret horse", "Ann", "d");
  ASSERT_TRUE(reg.has_value());
  ASSERT_TRUE(Client((*s)->url(), reg->token).me(Context::background()).has_value());
  // Once the service has stopped, no thread can add a line, so lines is read below without the
  // lock.
  s->reset();
  // Registering and asking for the account are two requests, so there are two lines in that order,
  // and index 1 is the request for the account.
  ASSERT_EQ(lines.size(), 2u);
  auto me = json::parse(lines[1]);
  EXPECT_EQ(me["method"], "GET");
  EXPECT_EQ(me["path"], "/v1/me");
  EXPECT_EQ(me["status"], 200);
  EXPECT_EQ(me["userId"], reg->account.user->id);
  EXPECT_TRUE(me["durationMs"].is_number());
  EXPECT_TRUE(me["time"].is_string());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(reg->token), std::string::npos);
    EXPECT_EQ(line.find("secret horse"), std::string::npos);
  }
  fs::remove_all(dir);
}

// The operator's commands on the program: admin, backup, restore, --check-config.
TEST(ServerProgram, BacksUpRestoresAndAdministers) {
  // The order matters: the backup is taken at document version 1 and before the password is reset.
  // After the restore, the old password and the old document must both be back.
  auto dir = fs::temp_directory_path() / ("vantory-cloud-admin-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "cloud.db").string();
  ServiceOptions options;
  options.databasePath = db;
  options.mail.directory = (dir / "mail").string();
  options.testingPasswordCost = true;
  auto s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  auto reg = Client((*s)->url(), "")
                 .registerWithPassword(Context::background(), "ann@example.com", "correct horse", "Ann", "d");
  ASSERT_TRUE(reg.has_value());
  const auto personal = reg->account.workspaces->at(0).id;
  ASSERT_TRUE(Client((*s)->url(), reg->token).saveWorkspaceData(Context::background(), personal, 0, R"({"v":1})"));

  // Runs the program on the test's database and returns its exit status with everything it
  // printed, errors included. The environment variable matches testingPasswordCost. Input becomes
  // one line on standard input, in single quotes for the shell, so it must not contain any itself.
  // In a pipeline the shell reports the status of the last command, which is the program.
  auto run = [&](const std::string& args, const std::string& input = "") {
    const std::string out = (dir / "out.txt").string();
    std::string cmd = std::string("env VANTORY_INSECURE_FAST_PASSWORD_HASHING=1 ") + VANTORY_CLOUD_SERVER_BIN +
                      " --db " + db + " " + args + " > " + out + " 2>&1";
    if (!input.empty()) cmd = "printf '%s\\n' '" + input + "' | " + cmd;
    int status = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return std::pair{WEXITSTATUS(status), text.str()};
  };
  // Beside the running service.
  auto [backupStatus, backupOut] = run("backup " + (dir / "backup.db").string());
  EXPECT_EQ(backupStatus, 0) << backupOut;
  // The backup holds password hashes and all documents, so only its owner may read or write it.
  // The mask leaves just the ordinary permission bits for the comparison.
  EXPECT_EQ(fs::status(dir / "backup.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto [usersStatus, users] = run("admin users");
  EXPECT_EQ(usersStatus, 0) << users;
  EXPECT_NE(users.find("ann@example.com"), std::string::npos);
  EXPECT_NE(users.find(" no "), std::string::npos) << users;  // not verified yet
  EXPECT_EQ(run("admin verify ann@example.com").first, 0);
  EXPECT_NE(run("admin users").second.find(" yes "), std::string::npos);
  // The new password goes in through standard input and not as an argument, since arguments can be
  // seen in the process list.
  auto [resetStatus, resetOut] = run("admin reset-password ann@example.com", "new horse battery");
  EXPECT_EQ(resetStatus, 0) << resetOut;
  // A reset also ends the sessions opened under the old password, so whoever held one has to sign
  // in again.
  EXPECT_EQ(errorOf(Client((*s)->url(), reg->token).me(Context::background())), cloud::kErrSessionExpired);
  EXPECT_TRUE(
      Client((*s)->url(), "").logInWithPassword(Context::background(), "ann@example.com", "new horse battery", "d"));
  auto [missingStatus, missing] = run("admin verify nobody@example.com");
  EXPECT_NE(missingStatus, 0);
  EXPECT_NE(missing.find("no account with the address nobody@example.com"), std::string::npos);
  auto [workspacesStatus, workspaces] = run("admin workspaces");
  EXPECT_NE(workspaces.find("Personal"), std::string::npos) << workspaces;
  EXPECT_NE(run("--check-config").first, 0);  // test-cost password hashing is a problem to report
  // The same check without the environment variable must pass, which shows that the variable
  // caused the failure above and not the configuration.
  EXPECT_EQ(WEXITSTATUS(std::system(
                (std::string(VANTORY_CLOUD_SERVER_BIN) + " --db " + db + " --check-config >/dev/null").c_str())),
            0);

  // A later change, then the backup restored with the service stopped.
  auto again =
      Client((*s)->url(), "").logInWithPassword(Context::background(), "ann@example.com", "new horse battery", "d");
  ASSERT_TRUE(again.has_value());
  ASSERT_TRUE(Client((*s)->url(), again->token).saveWorkspaceData(Context::background(), personal, 1, R"({"v":2})"));
  s->reset();
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the restore reads it.
  std::ofstream(dir / "garbage.db") << "not a database";
  EXPECT_NE(run("restore " + (dir / "garbage.db").string()).first, 0);
  auto [restoreStatus, restoreOut] = run("restore " + (dir / "backup.db").string());
  EXPECT_EQ(restoreStatus, 0) << restoreOut;
  s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  // The backup was made before the reset, so the first password is valid again.
  auto old = Client((*s)->url(), "").logInWithPassword(Context::background(), "ann@example.com", "correct horse", "d");
  ASSERT_TRUE(old.has_value()) << old.error();
  auto data = Client((*s)->url(), old->token).workspaceData(Context::background(), personal);
  ASSERT_TRUE(data.has_value());
  // The save that made version 2 came after the backup and is gone, number included.
  EXPECT_EQ(data->version, 1);
  EXPECT_EQ(data->data, json({{"v", 1}}));
  s->reset();
  fs::remove_all(dir);
}

// Runs the real program as a child process: it must announce its address, answer a request and end
// in good order on SIGTERM.
TEST(ServerProgram, ServesOnAFreePortUntilTerminated) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-program-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // From here on, what the program prints goes into the pipe. Both original descriptors can then
    // be closed, as the copy on standard output is the one it writes to.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string db = (dir / "cloud.db").string();
    // Port 0 lets the system choose a free port, so test runs do not collide. The real port is
    // known only from the line the program prints.
    execl(VANTORY_CLOUD_SERVER_BIN, VANTORY_CLOUD_SERVER_BIN, "--port", "0", "--db", db.c_str(), nullptr);
    // Reached only if the program could not be started. _exit skips the exit handlers and buffers
    // that the child copied from the test process; 127 is the shell's status for a command that
    // was not found.
    _exit(127);
  }
  // As long as the parent held the writing end, the read loop would never see the end of the
  // stream, and a child that died early would leave the test hanging.
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  close(out[0]);
  const std::string prefix = "Vantory cloud service listening on ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  const std::string url = line.substr(prefix.size());
  // 17 is the length of the expected start: 7 characters for the scheme, 9 for the loopback
  // address and 1 for the colon. The port after it varies.
  EXPECT_EQ(url.substr(0, 17), "http://127.0.0.1:");
  // A refusal for lack of a session is enough here: only a running service can give that answer.
  EXPECT_EQ(errorOf(Client(url, "").me(Context::background())), cloud::kErrSessionExpired);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // WIFEXITED is false for a process killed by the signal itself, so this demands that the program
  // caught SIGTERM and returned 0. waitpid also lets the database file be checked and removed
  // after the program has ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(dir / "cloud.db"));
  fs::remove_all(dir);

  // An unknown option must end the program with an error rather than be ignored, or a mistyped
  // setting would go unnoticed.
  EXPECT_NE(std::system(VANTORY_CLOUD_SERVER_BIN " --bogus >/dev/null 2>&1"), 0);
}

}  // namespace
}  // namespace vantory::cloudserver
