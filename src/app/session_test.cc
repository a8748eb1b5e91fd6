// The cloud bound methods of App, end to end: the method table, a token store in
// memory, the reference service, and a stand-in for Google's token endpoint.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/method_table.h"
#include "cloud/client.h"
#include "cloud/token_store.h"
#include "server/service.h"
#include "server/test_google.h"

namespace vantory::app {
namespace {

namespace fs = std::filesystem;
using cloudserver::RunningService;
using cloudserver::ServiceOptions;
using cloudserver::testing::TestGoogle;

// The same value goes to the service's accepted client IDs, the claims of the identity token and
// the app's cloud settings; Google sign-in needs all three to agree.
constexpr const char* kClientID = "vantory-desktop.apps.example";

// Holds the session token in memory and can be told to fail. An empty string means no session. The
// mutex is there because some tests make calls from two threads; tests read the fields directly
// once those calls are over.
class MemoryTokens : public cloud::TokenStore {
 public:
  vantory::Result<std::string> load() override {
    std::lock_guard lock(mu);
    // Counted before the error check, so failed reads count too and a test can show that the store
    // was not touched at all.
    ++loads;
    if (loadError) return std::unexpected(*loadError);
    return token;
  }
  vantory::Result<void> save(const std::string& t) override {
    std::lock_guard lock(mu);
    // A failing save returns before the assignment, so the earlier token stays.
    if (saveError) return std::unexpected(*saveError);
    token = t;
    return {};
  }
  vantory::Result<void> remove() override {
    std::lock_guard lock(mu);
    token.clear();
    return {};
  }
  std::mutex mu;
  std::string token;
  int loads = 0;
  std::optional<std::string> loadError, saveError;
};

// Decodes the query of an address into a map. When a key is repeated, the first value met is kept,
// since emplace does not overwrite.
std::map<std::string, std::string> queryOf(const std::string& url) {
  std::map<std::string, std::string> out;
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(url.find('?') + 1), params);
  for (auto& [k, v] : params) out.emplace(k, v);
  return out;
}

// The window: opening an address runs whatever the test queued for that call.
class FakeWindow : public WindowOps {
 public:
  std::expected<std::optional<std::string>, std::string> openFile(const std::string&, const FileFilter&) override {
    return std::unexpected("no dialogs here");
  }
  std::expected<void, std::string> openURL(const std::string& url) override {
    std::function<void(const std::string&)> action;
    {
      std::lock_guard lock(mu);
      if (actions.empty()) return std::unexpected("no browser");
      // The action is taken out under the lock but run after it is released. approve() locks the
      // same mutex, and an action may lead to a further openURL, so holding it here would
      // deadlock. Each call uses up one action, in the order queued.
      action = std::move(actions.front());
      actions.pop_front();
    }
    action(url);
    return {};
  }
  void present() override { ++presented; }

  // Plays the browser: Google redirects back with a code.
  std::function<void(const std::string&)> approve() {
    // The redirect is sent from a thread of its own so that openURL can return and the sign-in can
    // go on to wait for it. The query is parsed first and copied into the thread, because `url` is
    // a reference that may not outlive this call.
    return [this](const std::string& url) {
      auto q = queryOf(url);
      std::lock_guard lock(mu);
      browsers.emplace_back([q] {
        httplib::Client c("127.0.0.1", std::stoi(q.at("redirect_uri").substr(17)));
        c.Get(("/callback?code=approved&state=" + q.at("state")).c_str());
      });
    };
  }

  ~FakeWindow() override {
    // Destroying a thread that is still joinable would end the process.
    for (auto& browser : browsers) browser.join();
  }

  std::mutex mu;
  std::deque<std::function<void(const std::string&)>> actions;
  std::atomic<int> presented{0};
  std::vector<std::thread> browsers;
};

// Starts a fresh service, token endpoint, token store and window for every test, while the Google
// signing keys are shared by the suite. Tests drive the app through call() and inspect tokens_ and
// window_ for the side effects.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name gives each one its own database and mail folder, so accounts made in one do
    // not exist in the next.
    dir_ = fs::temp_directory_path() / ("vantory-session-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ServiceOptions options;
    options.databasePath = (dir_ / "cloud.db").string();
    options.googleKeysFile = google_->keysFile();
    options.googleClientIDs = {kClientID};
    options.testingPasswordCost = true;
    auto s = RunningService::start(options);
    ASSERT_TRUE(s.has_value()) << s.error();
    service_ = std::move(*s);

    // Google's token endpoint: answers every code with a signed identity token.
    tokenEndpoint_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      // "approved" is the code that FakeWindow::approve() sends; any other code, or a wrong client
      // secret, gets the error reply.
      if (req.get_param_value("code") != "approved" || req.get_param_value("client_secret") != "shh") {
        res.status = 400;
        res.set_content(R"({"error":"invalid_grant","error_description":"Bad Request"})", "application/json");
        return;
      }
      auto claims = TestGoogle::claims(kClientID, "sub-gina", "gina@example.com", "Gina");
      res.set_content(nlohmann::json{{"id_token", google_->sign(claims)}}.dump(), "application/json");
    });
    tokenEndpoint_.set_keep_alive_timeout(1);  // the client keeps connections; the join at the end waits this long
    // Binding before the thread starts makes the port known here, and the loop below waits until
    // the server listens, so neither a sign-in nor the stop in TearDown can come too early.
    int port = tokenEndpoint_.bind_to_any_port("127.0.0.1");
    tokenThread_ = std::thread([this] { tokenEndpoint_.listen_after_bind(); });
    while (!tokenEndpoint_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The environment belongs to the whole process, so each SetUp overwrites the address with its
    // own port.
    setenv("VANTORY_GOOGLE_TOKEN_URL", ("http://127.0.0.1:" + std::to_string(port) + "/token").c_str(), 1);
    // Nothing fetches this address; the window only reads the query that the app appends to it.
    setenv("VANTORY_GOOGLE_AUTH_URL", "https://accounts.example/auth", 1);

    // The trailing slash is deliberate: GetAccount reports the address as given, while the error
    // for an unreachable server names it without the slash.
    app_.cloud = {kClientID, "shh", service_->url() + "/"};
    app_.tokens = tokens_;
    app_.window = &window_;
  }
  void TearDown() override {
    // listen_after_bind returns once the server is stopped, so the stop has to come before the
    // join. Likewise the service goes before the folder that holds its database.
    tokenEndpoint_.stop();
    tokenThread_.join();
    service_.reset();
    fs::remove_all(dir_);
  }
  // Arguments travel as one JSON array, and a braced list becomes one: {1, "T"} is passed as
  // [1,"T"].
  MethodResult call(const std::string& method, nlohmann::json args = nlohmann::json::array()) {
    return MethodTable::standard().call(app_, method, args);
  }
  // A success turns into text that shows the result, so a comparison with an expected error fails
  // and prints what came back instead.
  std::string errorOf(const MethodResult& r) { return r ? "<no error: " + r->dump() + ">" : r.error(); }
  // Uses EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure
  // the caller gets a null JSON value.
  nlohmann::json signUp(const std::string& email) {
    auto r = call("RegisterWithPassword", {email, "correct horse", "Ann"});
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : nlohmann::json();
  }

  // Runs once before the first test. Each test's service is pointed at the keys file of this
  // object, which also signs the identity tokens, so both must stay in place until the last test
  // is over.
  static void SetUpTestSuite() {
    keyDir_ = fs::temp_directory_path() / ("vantory-session-keys-" + std::to_string(getpid()));
    fs::create_directories(keyDir_);
    google_ = new TestGoogle(keyDir_);
  }
  static void TearDownTestSuite() {
    delete google_;
    google_ = nullptr;
    fs::remove_all(keyDir_);
  }

  fs::path dir_;
  static inline fs::path keyDir_;
  static inline TestGoogle* google_ = nullptr;
  std::unique_ptr<RunningService> service_;
  httplib::Server tokenEndpoint_;
  std::thread tokenThread_;
  std::shared_ptr<MemoryTokens> tokens_ = std::make_shared<MemoryTokens>();
  FakeWindow window_;
  // Declared last and so destroyed first, while the window it points to still exists.
  App app_;
};

TEST_F(SessionTest, ConfigurationDecidesWhatIsOffered) {
  auto state = call("GetAccount");
  ASSERT_TRUE(state.has_value()) << state.error();
  // The whole object is compared, so an added or missing key fails as well as a wrong value.
  EXPECT_EQ(*state, (nlohmann::json{{"configured", true},
                                    {"googleConfigured", true},
                                    {"signedIn", false},
                                    {"apiUrl", service_->url() + "/"},
                                    {"user", nullptr},
                                    {"workspaces", nullptr},
                                    {"invitations", nullptr}}));

  // An empty client ID turns off Google sign-in alone; the empty service address set further down
  // turns off password sign-in and registration too.
  app_.cloud.googleClientId = "";
  EXPECT_EQ(errorOf(call("SignInWithGoogle")), "Google sign-in is not configured for this build");
  EXPECT_FALSE(call("GetAccount")->at("googleConfigured").get<bool>());
  app_.cloud = {kClientID, "shh", ""};
  EXPECT_EQ(errorOf(call("SignInWithGoogle")), "Google sign-in is not configured for this build");
  EXPECT_EQ(errorOf(call("SignInWithPassword", {"a@b.co", "12345678"})), "sign-in is not configured for this build");
  EXPECT_EQ(errorOf(call("RegisterWithPassword", {"a@b.co", "12345678", "A"})),
            "sign-in is not configured for this build");
  auto off = call("GetAccount");
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->at("configured").get<bool>());
}

// The arguments are well formed, so each call gets as far as the token check and the empty store
// is what stops it.
TEST_F(SessionTest, SessionCallsNeedAStoredToken) {
  struct Case {
    const char* method;
    nlohmann::json args;
  } cases[] = {
      {"PullWorkspace", {1}},
      {"PushWorkspace", {1, 0, "{}"}},
      {"CreateWorkspace", {"T"}},
      {"RenameWorkspace", {1, "T"}},
      {"DeleteWorkspace", {1}},
      {"WorkspaceMembers", {1}},
      {"SetMemberRole", {1, 2, "viewer"}},
      {"RemoveMember", {1, 2}},
      {"InviteMember", {1, "a@b.co", "viewer"}},
      {"CancelInvitation", {1, 2}},
      {"AcceptInvitation", {1}},
      {"DeclineInvitation", {1}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method);
    EXPECT_EQ(errorOf(call(tc.method, tc.args)), cloud::kErrSessionExpired);
  }
  // A store that cannot be read is reported as such, not as an expired session. The error stays
  // set for the rest of the test, so the two later messages also show that those checks come
  // before the token is read.
  tokens_->loadError = "the keyring is locked";
  EXPECT_EQ(errorOf(call("CreateWorkspace", {"T"})), "read session from Keychain: the keyring is locked");
  EXPECT_EQ(errorOf(call("GetAccount")), "read session from Keychain: the keyring is locked");
  // A broken document is refused before the keychain is read.
  int loads = tokens_->loads;
  EXPECT_EQ(errorOf(call("PushWorkspace", {1, 0, "{not json"})), "workspace data is not valid JSON");
  EXPECT_EQ(tokens_->loads, loads);
  EXPECT_EQ(errorOf(call("PullWorkspace", {"one"})), "argument 1 must be an integer");
}

TEST_F(SessionTest, PasswordSessionFromRegistrationToSignOut) {
  auto state = signUp("ann@example.com");
  EXPECT_TRUE(state["signedIn"].get<bool>());
  EXPECT_EQ(state["user"]["email"], "ann@example.com");
  EXPECT_EQ(state["workspaces"].size(), 1u);
  // The session token stays on the native side and is not part of what the page receives.
  EXPECT_FALSE(state.contains("token"));
  const std::string token = tokens_->token;
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(window_.presented.load(), 1);
  EXPECT_TRUE(call("GetAccount")->at("signedIn").get<bool>());

  auto ws = call("CreateWorkspace", {"Team"});
  ASSERT_TRUE(ws.has_value()) << ws.error();
  const auto id = ws->at("id").get<std::int64_t>();
  EXPECT_EQ(ws->at("role"), "owner");
  // The second argument is the version the change is based on: 0 for a workspace without data, and
  // the push makes version 1.
  auto pushed = call("PushWorkspace", {id, 0, R"({"schema":1,"requests":[]})"});
  ASSERT_TRUE(pushed.has_value()) << pushed.error();
  EXPECT_EQ(pushed->at("version"), 1);
  EXPECT_TRUE(pushed->at("remote").is_null());
  // Based on 0 again although the service is at 1. A conflict is a successful reply that carries
  // the stored document, and the pull below shows that version 1 was left as it was.
  auto conflict = call("PushWorkspace", {id, 0, R"({"schema":1})"});
  ASSERT_TRUE(conflict.has_value());
  EXPECT_TRUE(conflict->at("conflict").get<bool>());
  EXPECT_EQ(conflict->at("remote")["data"], (nlohmann::json{{"schema", 1}, {"requests", nlohmann::json::array()}}));
  auto pulled = call("PullWorkspace", {id});
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(pulled->at("version"), 1);
  EXPECT_TRUE(call("RenameWorkspace", {id, "Renamed"})->is_null());
  auto inv = call("InviteMember", {id, "bob@example.com", "editor"});
  ASSERT_TRUE(inv.has_value()) << inv.error();
  auto members = call("WorkspaceMembers", {id});
  ASSERT_TRUE(members.has_value());
  // An invitation does not make a member: the owner is still the one member, and bob is listed
  // under invitations.
  EXPECT_EQ(members->at("members").size(), 1u);
  EXPECT_EQ(members->at("invitations").size(), 1u);
  EXPECT_TRUE(call("CancelInvitation", {id, inv->at("id")})->is_null());
  // Ann is the sole owner, so she can be neither removed nor given a lesser role.
  EXPECT_EQ(errorOf(call("RemoveMember", {id, state["user"]["id"]})), "a workspace needs at least one owner");
  EXPECT_EQ(errorOf(call("SetMemberRole", {id, state["user"]["id"], "viewer"})),
            "a workspace needs at least one owner");
  EXPECT_EQ(errorOf(call("AcceptInvitation", {999})), "invitation not found");
  EXPECT_EQ(errorOf(call("DeclineInvitation", {999})), "invitation not found");
  EXPECT_TRUE(call("DeleteWorkspace", {id})->is_null());

  // A failed sign-in leaves the stored session alone.
  EXPECT_EQ(errorOf(call("SignInWithPassword", {"ann@example.com", "wrong horse"})), "incorrect email or password");
  EXPECT_EQ(tokens_->token, token);

  ASSERT_TRUE(call("SignOut").has_value());
  EXPECT_EQ(tokens_->token, "");
  EXPECT_FALSE(call("GetAccount")->at("signedIn").get<bool>());
  // The service forgot the session too.
  EXPECT_EQ(cloud::Client(service_->url(), token).me(cloud::Context::background()).error(), cloud::kErrSessionExpired);

  auto again = call("SignInWithPassword", {"ann@example.com", "correct horse"});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_NE(tokens_->token, token);
}

// The newest verification code the service wrote to its mail directory for `email`.
std::string mailedCode(const fs::path& mailDir, const std::string& email) {
  static const std::regex codeLine(R"(verification code is (\d{6}))");
  std::string best, bestName;
  // With the error code, a missing mail directory gives an empty loop and an empty result instead
  // of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(mailDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".eml")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string mail = text.str();
    std::smatch m;
    // The address is matched together with its line end, so a longer address that starts the same
    // does not count.
    if (mail.find("To: " + email + "\r\n") == std::string::npos || !std::regex_search(mail, m, codeLine)) continue;
    // Newest means greatest in string order, which holds only while the file names sort by time:
    // "9.eml" would beat "10.eml".
    if (name > bestName) {
      bestName = name;
      best = m[1];
    }
  }
  return best;
}

TEST_F(SessionTest, VerificationVersionHistoryAndPullsThatCarryTheVersion) {
  auto state = signUp("ann@example.com");
  EXPECT_FALSE(state["user"]["emailVerified"].get<bool>());
  // A new code only a minute after the last: the service says so in its own words.
  EXPECT_FALSE(errorOf(call("ResendVerification")).empty());
  EXPECT_EQ(errorOf(call("VerifyEmail", {"000000"})), "invalid or expired code");
  const std::string code = mailedCode(dir_ / "mail", "ann@example.com");
  ASSERT_EQ(code.size(), 6u);
  auto verified = call("VerifyEmail", {code});
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_TRUE(verified->at("signedIn").get<bool>());
  EXPECT_TRUE(verified->at("user")["emailVerified"].get<bool>());
  EXPECT_TRUE(call("GetAccount")->at("user")["emailVerified"].get<bool>());

  const auto id = call("CreateWorkspace", {"Team"})->at("id").get<std::int64_t>();
  // Each push names the version before it: 0 gives 1, then 1 gives 2.
  ASSERT_EQ(call("PushWorkspace", {id, 0, R"({"schema":1,"n":1})"})->at("version"), 1);
  ASSERT_EQ(call("PushWorkspace", {id, 1, R"({"schema":1,"n":2})"})->at("version"), 2);
  // Only a newer document travels.
  auto same = call("PullWorkspaceIfChanged", {id, 2});
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_TRUE(same->is_null());
  // The caller says it holds version 1 and the service is at 2, so the document comes along; with
  // 2 in hand the answer above was null.
  auto newer = call("PullWorkspaceIfChanged", {id, 1});
  ASSERT_TRUE(newer.has_value()) << newer.error();
  EXPECT_EQ(newer->at("version"), 2);
  EXPECT_EQ(newer->at("data")["n"], 2);

  auto versions = call("WorkspaceVersions", {id});
  ASSERT_TRUE(versions.has_value()) << versions.error();
  ASSERT_GE(versions->at("versions").size(), 2u);
  // The list starts with the newest version.
  EXPECT_EQ(versions->at("versions")[0]["version"], 2);
  EXPECT_EQ(versions->at("versions")[0]["authorEmail"], "ann@example.com");
  // Restoring does not rewind the count: the content of version 1 is stored again as version 3, so
  // `n` is 1 while the history keeps growing.
  auto restored = call("RestoreWorkspaceVersion", {id, 1});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(restored->at("version"), 3);
  EXPECT_EQ(restored->at("data")["n"], 1);
  EXPECT_FALSE(errorOf(call("RestoreWorkspaceVersion", {id, 99})).empty());
}

TEST_F(SessionTest, LiveUpdatesReachAWaitingPage) {
  signUp("ann@example.com");
  ASSERT_TRUE(call("VerifyEmail", {mailedCode(dir_ / "mail", "ann@example.com")}).has_value());
  const auto id = call("CreateWorkspace", {"Team"})->at("id").get<std::int64_t>();
  // The first wait opens the stream; its opening is an event of its own.
  auto opened = call("WaitCloudEvents", {0});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_FALSE(opened->at("events").empty());
  EXPECT_EQ(opened->at("events")[0]["kind"], "connected");
  const auto next = opened->at("next").get<std::int64_t>();

  // The delay gives the main thread time to be inside its wait when the push arrives. `next` is
  // the position after the opening events, so that wait is not answered with them again.
  std::thread pusher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)call("PushWorkspace", {id, 0, R"({"schema":1})"});
  });
  auto pushed = call("WaitCloudEvents", {next});
  // Joined before the assertions: a failed ASSERT leaves the test at once, and destroying a
  // joinable thread would end the process.
  pusher.join();
  ASSERT_TRUE(pushed.has_value()) << pushed.error();
  ASSERT_FALSE(pushed->at("events").empty());
  const auto& event = pushed->at("events")[0];
  EXPECT_EQ(event["kind"], "workspace");
  EXPECT_EQ(event["workspaceId"], id);
  EXPECT_EQ(event["version"], 1);
  EXPECT_GT(pushed->at("next").get<std::int64_t>(), next);

  ASSERT_TRUE(call("SignOut").has_value());
  EXPECT_EQ(errorOf(call("WaitCloudEvents", {0})), cloud::kErrSessionExpired);
}

TEST_F(SessionTest, ExpiredAndUnreachableSessions) {
  signUp("ann@example.com");
  const std::string token = tokens_->token;
  // Ends the session at the service behind the app's back, so the app still holds a token that no
  // longer works.
  ASSERT_TRUE(cloud::Client(service_->url(), token).logout(cloud::Context::background()));
  auto state = call("GetAccount");
  ASSERT_TRUE(state.has_value()) << state.error();
  // GetAccount treats the refused token as signed out, not as an error, and drops it from the
  // store.
  EXPECT_FALSE(state->at("signedIn").get<bool>());
  EXPECT_EQ(tokens_->token, "");

  signUp("bob@example.com");
  // Copied first, because the service object is gone when the message is compared.
  const std::string url = service_->url();
  service_.reset();
  EXPECT_EQ(errorOf(call("GetAccount")), "Vantory server is not reachable at " + url);
  // An unreachable server says nothing about the session, so the token is kept. Signing out still
  // works offline and clears it.
  EXPECT_NE(tokens_->token, "");
  ASSERT_TRUE(call("SignOut").has_value());
  EXPECT_EQ(tokens_->token, "");
}

// The account is created at the service, but without a stored token the call has to report
// failure.
TEST_F(SessionTest, SavingTheSessionCanFail) {
  tokens_->saveError = "the keyring refused";
  EXPECT_EQ(errorOf(call("RegisterWithPassword", {"ann@example.com", "correct horse", "Ann"})),
            "save session to Keychain: the keyring refused");
}

TEST_F(SessionTest, GoogleSignInThroughTheBrowser) {
  // Queued before the call, since openURL fails when it finds no action.
  window_.actions.push_back(window_.approve());
  auto state = call("SignInWithGoogle");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_TRUE(state->at("signedIn").get<bool>());
  EXPECT_EQ(state->at("user")["email"], "gina@example.com");
  EXPECT_EQ(state->at("user")["name"], "Gina");
  EXPECT_EQ(tokens_->token.size(), 43u);
  EXPECT_EQ(window_.presented.load(), 1);
  // A late CancelSignIn finds only the spent sign-in.
  EXPECT_TRUE(call("CancelSignIn")->is_null());
}

TEST_F(SessionTest, GoogleSignInEndsWhenCancelledOrReplaced) {
  // Cancels from inside openURL, before any redirect has been sent.
  window_.actions.push_back([this](const std::string&) { call("CancelSignIn"); });
  EXPECT_EQ(errorOf(call("SignInWithGoogle")), cloud::kErrSignInCancelled);

  // A second sign-in started while the first waits cancels the first.
  MethodResult second;
  std::thread secondThread;
  // Two actions for two sign-ins: the first openURL takes this one and starts the second sign-in
  // on another thread, whose own openURL then takes approve(). The first call thus ends as
  // cancelled and the second succeeds.
  window_.actions.push_back(
      [&](const std::string&) { secondThread = std::thread([&] { second = call("SignInWithGoogle"); }); });
  window_.actions.push_back(window_.approve());
  EXPECT_EQ(errorOf(call("SignInWithGoogle")), cloud::kErrSignInCancelled);
  // `second` is written by that thread, so it may be read only after the join.
  secondThread.join();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->at("signedIn").get<bool>());

  app_.window = nullptr;
  EXPECT_EQ(errorOf(call("SignInWithGoogle")), "open browser: opening the browser needs the application window");
}

}  // namespace
}  // namespace vantory::app
