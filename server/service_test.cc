#include "server/service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include <httplib.h>

#include "cloud/client.h"
#include "server/test_google.h"

namespace vantory::cloudserver {
namespace {

using cloud::Client;
using cloud::Context;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kClientID = "vantory-test.apps.example";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vantory-cloud-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    start();
  }
  void TearDown() override {
    service_.reset();
    fs::remove_all(dir_);
  }
  void start() {
    ServiceOptions options;
    options.databasePath = (dir_ / "cloud.db").string();
    options.googleKeysFile = google_->keysFile();
    options.googleClientIDs = {kClientID};
    options.testingPasswordCost = true;
    auto s = RunningService::start(options);
    ASSERT_TRUE(s.has_value()) << s.error();
    service_ = std::move(*s);
  }
  Client anonymous() const { return Client(service_->url(), ""); }
  Client as(const std::string& token) const { return Client(service_->url(), token); }
  // Registers and returns the session token.
  std::string registerUser(const std::string& email, const std::string& name) {
    auto r = anonymous().registerWithPassword(ctx(), email, "correct horse", name, "test (linux)");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? r->token : "";
  }
  static Context::Ptr ctx() { return Context::background(); }

  // One RSA key for the suite: making it is the slowest step of these tests.
  static void SetUpTestSuite() {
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
  static inline fs::path keyDir_;
  static inline testing::TestGoogle* google_ = nullptr;
  std::unique_ptr<RunningService> service_;
};

template <typename T>
std::string errorOf(const cloud::Result<T>& r) {
  return r ? std::string("<no error>") : r.error();
}

TEST_F(ServiceTest, RegisterLogInAndLogOut) {
  auto reg = anonymous().registerWithPassword(ctx(), " ann@example.com ", "correct horse", "Ann", "laptop (linux)");
  ASSERT_TRUE(reg.has_value()) << reg.error();
  EXPECT_EQ(reg->token.size(), 43u);
  ASSERT_TRUE(reg->account.user);
  EXPECT_EQ(reg->account.user->email, "ann@example.com");
  EXPECT_EQ(reg->account.user->name, "Ann");
  ASSERT_TRUE(reg->account.workspaces);
  ASSERT_EQ(reg->account.workspaces->size(), 1u);
  EXPECT_TRUE(reg->account.workspaces->at(0).personal);
  EXPECT_EQ(reg->account.workspaces->at(0).role, "owner");
  ASSERT_TRUE(reg->account.invitations);
  EXPECT_TRUE(reg->account.invitations->empty());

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

  auto second = anonymous().logInWithPassword(ctx(), "Ann@Example.com", "correct horse", "desktop (linux)");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(second->token, reg->token);
  EXPECT_EQ(second->account.user->id, reg->account.user->id);

  // Logging out revokes only that session.
  ASSERT_TRUE(as(reg->token).logout(ctx()).has_value());
  EXPECT_EQ(errorOf(as(reg->token).me(ctx())), cloud::kErrSessionExpired);
  EXPECT_EQ(errorOf(as(reg->token).logout(ctx())), cloud::kErrSessionExpired);
  EXPECT_TRUE(as(second->token).me(ctx()).has_value());
  EXPECT_EQ(errorOf(anonymous().me(ctx())), cloud::kErrSessionExpired);
  EXPECT_EQ(errorOf(as("made-up").me(ctx())), cloud::kErrSessionExpired);
}

TEST_F(ServiceTest, PausesPasswordGuessing) {
  registerUser("ann@example.com", "Ann");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(errorOf(anonymous().logInWithPassword(ctx(), "ann@example.com", "guess " + std::to_string(i), "d")),
              "incorrect email or password");
  // Even the right password waits out the pause.
  EXPECT_EQ(errorOf(anonymous().logInWithPassword(ctx(), "ANN@example.com", "correct horse", "d")),
            "too many failed sign-in attempts; try again in a few minutes");
  EXPECT_TRUE(anonymous().logInWithPassword(ctx(), "bob@example.com", "x", "d").error() ==
              "incorrect email or password");
}

TEST_F(ServiceTest, RefusesMalformedRequests) {
  httplib::Client raw("127.0.0.1", service_->port());
  const std::string token = registerUser("ann@example.com", "Ann");
  const auto personal = as(token).me(ctx())->workspaces->at(0).id;
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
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
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    httplib::Result res = tc.method == "POST" ? raw.Post(tc.path.c_str(), auth, tc.body, "application/json")
                          : tc.method == "PUT" ? raw.Put(tc.path.c_str(), auth, tc.body, "application/json")
                                               : raw.Get(tc.path.c_str(), auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status);
    EXPECT_EQ(json::parse(res->body).value("error", ""), tc.error) << res->body;
  }
}

TEST_F(ServiceTest, StoresOnlyHashesAndSurvivesARestart) {
  const std::string token = registerUser("ann@example.com", "Ann");
  auto team = as(token).createWorkspace(ctx(), "Team");
  ASSERT_TRUE(team.has_value()) << team.error();
  ASSERT_TRUE(as(token).saveWorkspaceData(ctx(), team->id, 0, R"({"schema":1})").has_value());
  service_.reset();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(scalar("SELECT token_hash FROM sessions").size(), 64u);
  EXPECT_EQ(scalar(("SELECT COUNT(*) FROM sessions WHERE token_hash = '" + token + "'").c_str()), "0");
  EXPECT_EQ(scalar("SELECT substr(password_hash, 1, 10) FROM users"), "$argon2id$");
  sqlite3_close(db);

  start();
  auto data = as(token).workspaceData(ctx(), team->id);
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->version, 1);
  EXPECT_EQ(data->data, json({{"schema", 1}}));
}

TEST_F(ServiceTest, TeamWorkspaceRolesInvitationsAndVersions) {
  const std::string ann = registerUser("ann@example.com", "Ann");
  const std::string bob = registerUser("bob@example.com", "Bob");
  const std::string carol = registerUser("carol@example.com", "");
  auto A = as(ann), B = as(bob), C = as(carol);

  auto team = A.createWorkspace(ctx(), "  Team  ");
  ASSERT_TRUE(team.has_value()) << team.error();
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
  EXPECT_EQ(errorOf(C.acceptInvitation(ctx(), invBob->id)), "invitation not found");
  auto joined = B.acceptInvitation(ctx(), invBob->id);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  EXPECT_EQ(joined->role, "editor");
  EXPECT_EQ(errorOf(A.invite(ctx(), id, "BOB@example.com", "viewer")), "BOB@example.com is already a member");

  auto invCarol = A.invite(ctx(), id, "carol@example.com", "editor");
  ASSERT_TRUE(invCarol.has_value());
  ASSERT_TRUE(C.declineInvitation(ctx(), invCarol->id).has_value());
  EXPECT_TRUE(C.me(ctx())->invitations->empty());
  invCarol = A.invite(ctx(), id, "carol@example.com", "editor");
  auto renewed = A.invite(ctx(), id, "carol@example.com", "viewer");
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(renewed->id, invCarol->id);
  EXPECT_EQ(renewed->role, "viewer");
  ASSERT_TRUE(C.acceptInvitation(ctx(), renewed->id).has_value());

  auto invDave = A.invite(ctx(), id, "dave@example.com", "viewer");
  ASSERT_TRUE(invDave.has_value());
  auto members = A.members(ctx(), id);
  ASSERT_TRUE(members && members->members && members->invitations);
  ASSERT_EQ(members->members->size(), 3u);
  EXPECT_EQ(members->members->at(0).role, "owner");
  EXPECT_EQ(members->members->at(1).email, "bob@example.com");
  EXPECT_EQ(members->members->at(2).role, "viewer");
  ASSERT_EQ(members->invitations->size(), 1u);
  EXPECT_EQ(errorOf(B.cancelInvitation(ctx(), id, invDave->id)), "only owners can manage members");
  ASSERT_TRUE(A.cancelInvitation(ctx(), id, invDave->id).has_value());
  EXPECT_TRUE(A.members(ctx(), id)->invitations->empty());

  // The versioned document.
  auto empty = C.workspaceData(ctx(), id);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->version, 0);
  EXPECT_TRUE(empty->data.is_null());
  auto v1 = A.saveWorkspaceData(ctx(), id, 0, R"({"schema":1,"by":"ann"})");
  ASSERT_TRUE(v1.has_value()) << v1.error();
  EXPECT_EQ(v1->version, 1);
  EXPECT_FALSE(v1->conflict);
  auto v2 = B.saveWorkspaceData(ctx(), id, 1, R"({"schema":1,"by":"bob"})");
  ASSERT_TRUE(v2.has_value()) << v2.error();
  EXPECT_EQ(v2->version, 2);
  auto stale = A.saveWorkspaceData(ctx(), id, 1, R"({"schema":1,"by":"ann again"})");
  ASSERT_TRUE(stale.has_value()) << stale.error();
  EXPECT_TRUE(stale->conflict);
  ASSERT_TRUE(stale->remote);
  EXPECT_EQ(stale->remote->version, 2);
  EXPECT_EQ(stale->remote->data, json({{"schema", 1}, {"by", "bob"}}));
  EXPECT_EQ(stale->remote->updatedAt, v2->updatedAt);

  // Roles are enforced on every call.
  struct Refusal {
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
  ASSERT_TRUE(A.setMemberRole(ctx(), id, carolID, "editor").has_value());
  EXPECT_TRUE(C.saveWorkspaceData(ctx(), id, 2, R"({"schema":1,"by":"carol"})").has_value());
  ASSERT_TRUE(A.renameWorkspace(ctx(), id, "Renamed").has_value());
  EXPECT_EQ(B.me(ctx())->workspaces->at(1).name, "Renamed");
  ASSERT_TRUE(A.removeMember(ctx(), id, carolID).has_value());
  EXPECT_EQ(errorOf(C.workspaceData(ctx(), id)), "workspace not found");
  ASSERT_TRUE(B.removeMember(ctx(), id, B.me(ctx())->user->id).has_value());
  EXPECT_EQ(B.me(ctx())->workspaces->size(), 1u);
  ASSERT_TRUE(A.deleteWorkspace(ctx(), id).has_value());
  EXPECT_EQ(errorOf(A.workspaceData(ctx(), id)), "workspace not found");
}

TEST_F(ServiceTest, GoogleSignInChecksTheIdentityToken) {
  const std::string annToken = registerUser("ann@example.com", "Ann");
  auto g = [&](const json& claims, const std::string& alg = "RS256") {
    return anonymous().signIn(ctx(), google_->sign(claims, alg), "laptop (linux)");
  };
  // A verified Google address joins the account registered with it.
  auto ann = g(testing::TestGoogle::claims(kClientID, "sub-ann", "ann@example.com", "Ann G"));
  ASSERT_TRUE(ann.has_value()) << ann.error();
  EXPECT_EQ(ann->account.user->id, as(annToken).me(ctx())->user->id);
  EXPECT_EQ(ann->account.user->name, "Ann");
  EXPECT_EQ(ann->account.user->avatarUrl, "https://pictures.example/sub-ann.png");

  auto newcomer = g(testing::TestGoogle::claims(kClientID, "sub-zed", "zed@example.com", "Zed"));
  ASSERT_TRUE(newcomer.has_value()) << newcomer.error();
  EXPECT_EQ(newcomer->account.user->name, "Zed");
  EXPECT_EQ(newcomer->account.workspaces->size(), 1u);
  auto again = g(testing::TestGoogle::claims(kClientID, "sub-zed", "zed@example.com", "Zed"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->account.user->id, newcomer->account.user->id);

  auto claims = [&] { return testing::TestGoogle::claims(kClientID, "sub-x", "x@example.com"); };
  auto withField = [&](const char* key, json value) {
    auto c = claims();
    c[key] = std::move(value);
    return c;
  };
  testing::TestGoogle stranger(dir_, "test-key");  // same key id, another key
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
      {"forged", anonymous().signIn(ctx(), stranger.sign(claims()), "d"), "invalid Google identity token: bad signature"},
      {"garbage", anonymous().signIn(ctx(), "not-a-token", "d"), "invalid Google identity token: not a JSON Web Token"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(errorOf(tc.got), tc.want);
  }
}

TEST(Service, GoogleSignInOffWithoutKeys) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-nogoogle-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ServiceOptions options;
  options.databasePath = (dir / "cloud.db").string();
  auto s = RunningService::start(options);
  ASSERT_TRUE(s.has_value()) << s.error();
  auto r = Client((*s)->url(), "").signIn(Context::background(), "x.y.z", "d");
  EXPECT_EQ(errorOf(r), "Google sign-in is not enabled on this server");
  s->reset();

  options.googleKeysFile = (dir / "missing.json").string();
  options.googleClientIDs = {"id"};
  auto bad = RunningService::start(options);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("missing.json"), std::string::npos);
  fs::remove_all(dir);
}

TEST(ServerProgram, ServesOnAFreePortUntilTerminated) {
  auto dir = fs::temp_directory_path() / ("vantory-cloud-program-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string db = (dir / "cloud.db").string();
    execl(VANTORY_CLOUD_SERVER_BIN, VANTORY_CLOUD_SERVER_BIN, "--port", "0", "--db", db.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  close(out[0]);
  const std::string prefix = "Vantory cloud service listening on ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  const std::string url = line.substr(prefix.size());
  EXPECT_EQ(url.substr(0, 17), "http://127.0.0.1:");
  EXPECT_EQ(errorOf(Client(url, "").me(Context::background())), cloud::kErrSessionExpired);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(dir / "cloud.db"));
  fs::remove_all(dir);

  EXPECT_NE(std::system(VANTORY_CLOUD_SERVER_BIN " --bogus >/dev/null 2>&1"), 0);
}

}  // namespace
}  // namespace vantory::cloudserver
