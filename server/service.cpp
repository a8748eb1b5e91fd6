#include "server/service.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <ctime>
#include <regex>

#include <nlohmann/json.hpp>

#include "server/google_tokens.h"
#include "server/sqlite.h"

namespace vantory::cloudserver {

namespace {

using Json = nlohmann::json;

// A refusal with its status; handlers throw it and the route wrapper answers.
struct HttpError {
  int status;
  std::string message;
};

constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
constexpr std::size_t kMaxNameLength = 100;
constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordBytes = 1024;
// Failed password sign-ins per address before a pause, and the pause.
constexpr int kMaxFailedLogins = 5;
constexpr auto kLoginPause = std::chrono::minutes(15);
// Sessions unused this long end; the app then asks the user to sign in again.
constexpr auto kSessionIdleLimit = std::chrono::hours(24 * 90);

const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  password_hash TEXT,
  google_sub TEXT UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS workspaces (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  personal INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT 'null',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS members (
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  PRIMARY KEY (workspace_id, user_id)
);
CREATE TABLE IF NOT EXISTS invitations (
  id INTEGER PRIMARY KEY,
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  email TEXT NOT NULL COLLATE NOCASE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  invited_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  UNIQUE (workspace_id, email)
);
)sql";

std::string timeText(std::chrono::system_clock::time_point now) {
  auto secs = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
  return out;
}

std::string nowText() { return timeText(std::chrono::system_clock::now()); }

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool validEmail(const std::string& email) {
  static const std::regex re(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  return email.size() <= 254 && std::regex_match(email, re);
}

bool validRole(const std::string& role) { return role == "owner" || role == "editor" || role == "viewer"; }

std::string sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string hashPassword(const std::string& password, bool testingCost) {
  char out[crypto_pwhash_STRBYTES];
  auto ops = testingCost ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  auto mem = testingCost ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

Json parseBody(const httplib::Request& req) {
  Json body;
  try {
    body = req.body.empty() ? Json::object() : Json::parse(req.body);
  } catch (const std::exception&) {
    throw HttpError{400, "request body is not valid JSON"};
  }
  if (!body.is_object()) throw HttpError{400, "request body must be a JSON object"};
  return body;
}

std::string stringField(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw HttpError{400, std::string(key) + " must be a string"};
  return it->get<std::string>();
}

std::int64_t idParam(const httplib::Request& req, std::size_t index, const char* what) {
  try {
    return std::stoll(req.matches[index].str());
  } catch (const std::exception&) {
    throw HttpError{404, std::string(what) + " not found"};
  }
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, Json{{"error", message}});
}

}  // namespace

struct CloudService::Impl {
  std::unique_ptr<Database> db;
  std::mutex mu;  // one connection, one writer: every database use holds it
  std::unique_ptr<GoogleTokenVerifier> google;
  bool testingPasswordCost = false;
  // Failed password sign-ins by lower-cased address: count and start of the pause.
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::map<std::string, Failures> failures;
  std::string dummyHash;  // verified against when an e-mail is unknown, so timing tells nothing

  // --- reading records (mu held) ---

  Json userJson(std::int64_t userID) {
    auto s = db->prepare("SELECT id, email, name, avatar_url FROM users WHERE id = ?");
    s.bind(1, userID);
    if (!s.step()) throw HttpError{401, "sign in required"};
    return Json{{"id", s.integer(0)}, {"email", s.text(1)}, {"name", s.text(2)}, {"avatarUrl", s.text(3)}};
  }

  std::string userEmail(std::int64_t userID) { return userJson(userID)["email"].get<std::string>(); }

  Json workspaceJson(std::int64_t workspaceID, std::int64_t userID) {
    auto s = db->prepare(
        "SELECT w.id, w.name, w.personal, m.role, w.version, w.updated_at FROM workspaces w "
        "JOIN members m ON m.workspace_id = w.id AND m.user_id = ? WHERE w.id = ?");
    s.bind(1, userID).bind(2, workspaceID);
    if (!s.step()) throw HttpError{404, "workspace not found"};
    return Json{{"id", s.integer(0)},      {"name", s.text(1)},    {"personal", s.integer(2) != 0},
                {"role", s.text(3)},       {"version", s.integer(4)}, {"updatedAt", s.text(5)}};
  }

  Json invitationsWhere(const std::string& where, const std::function<void(Statement&)>& bind) {
    auto s = db->prepare(
        "SELECT i.id, i.workspace_id, w.name, i.email, i.role, "
        "COALESCE(NULLIF(u.name, ''), u.email, ''), i.created_at FROM invitations i "
        "JOIN workspaces w ON w.id = i.workspace_id LEFT JOIN users u ON u.id = i.invited_by WHERE " +
        where + " ORDER BY i.id");
    bind(s);
    Json list = Json::array();
    while (s.step()) {
      list.push_back(Json{{"id", s.integer(0)},    {"workspaceId", s.integer(1)}, {"workspaceName", s.text(2)},
                          {"email", s.text(3)},    {"role", s.text(4)},           {"invitedBy", s.text(5)},
                          {"createdAt", s.text(6)}});
    }
    return list;
  }

  Json invitationJson(std::int64_t invitationID) {
    auto list = invitationsWhere("i.id = ?", [&](Statement& s) { s.bind(1, invitationID); });
    if (list.empty()) throw HttpError{404, "invitation not found"};
    return list[0];
  }

  Json accountJson(std::int64_t userID) {
    Json user = userJson(userID);
    Json workspaces = Json::array();
    auto s = db->prepare(
        "SELECT w.id FROM workspaces w JOIN members m ON m.workspace_id = w.id WHERE m.user_id = ? "
        "ORDER BY w.personal DESC, w.id");
    s.bind(1, userID);
    std::vector<std::int64_t> ids;
    while (s.step()) ids.push_back(s.integer(0));
    for (auto id : ids) workspaces.push_back(workspaceJson(id, userID));
    const std::string email = user["email"];
    Json invitations = invitationsWhere("i.email = ?", [&](Statement& st) { st.bind(1, email); });
    return Json{{"user", user}, {"workspaces", workspaces}, {"invitations", invitations}};
  }

  // The caller's role in the workspace; a workspace the caller is not in does not exist for them.
  std::string requireMember(std::int64_t workspaceID, std::int64_t userID) {
    auto s = db->prepare("SELECT role FROM members WHERE workspace_id = ? AND user_id = ?");
    s.bind(1, workspaceID).bind(2, userID);
    if (!s.step()) throw HttpError{404, "workspace not found"};
    return s.text(0);
  }

  void requireOwner(std::int64_t workspaceID, std::int64_t userID, const char* what) {
    if (requireMember(workspaceID, userID) != "owner") throw HttpError{403, std::string("only owners can ") + what};
  }

  bool isPersonal(std::int64_t workspaceID) {
    auto s = db->prepare("SELECT personal FROM workspaces WHERE id = ?");
    s.bind(1, workspaceID);
    return s.step() && s.integer(0) != 0;
  }

  std::int64_t ownerCount(std::int64_t workspaceID) {
    auto s = db->prepare("SELECT COUNT(*) FROM members WHERE workspace_id = ? AND role = 'owner'");
    s.bind(1, workspaceID);
    s.step();
    return s.integer(0);
  }

  // --- sessions (mu held) ---

  std::int64_t authenticate(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
      throw HttpError{401, "sign in required"};
    const std::string hash = sha256Hex(header.substr(prefix.size()));
    auto s = db->prepare("SELECT user_id, last_used_at FROM sessions WHERE token_hash = ?");
    s.bind(1, hash);
    if (!s.step()) throw HttpError{401, "session expired"};
    std::int64_t userID = s.integer(0);
    // Same fixed-width UTC format on both sides, so text order is time order.
    if (s.text(1) < timeText(std::chrono::system_clock::now() - kSessionIdleLimit)) {
      auto drop = db->prepare("DELETE FROM sessions WHERE token_hash = ?");
      drop.bind(1, hash).run();
      throw HttpError{401, "session expired"};
    }
    auto touch = db->prepare("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?");
    touch.bind(1, nowText()).bind(2, hash).run();
    return userID;
  }

  // A new session; only the token's SHA-256 is kept, so a copy of the database signs nobody in.
  std::string createSession(std::int64_t userID, const std::string& device) {
    std::string raw(32, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string token = base64urlEncode(raw);
    auto s = db->prepare(
        "INSERT INTO sessions (token_hash, user_id, device, created_at, last_used_at) VALUES (?, ?, ?, ?, ?)");
    const std::string now = nowText();
    s.bind(1, sha256Hex(token)).bind(2, userID).bind(3, device.substr(0, 200)).bind(4, now).bind(5, now).run();
    return token;
  }

  Json signInResult(std::int64_t userID, const std::string& device) {
    Json out = accountJson(userID);
    out["token"] = createSession(userID, device);
    return out;
  }

  std::int64_t createUser(const std::string& email, const std::string& name, const std::string& avatar,
                          const std::optional<std::string>& passwordHash, const std::optional<std::string>& googleSub) {
    const std::string now = nowText();
    auto u = db->prepare(
        "INSERT INTO users (email, name, avatar_url, password_hash, google_sub, created_at) VALUES (?, ?, ?, ?, ?, ?)");
    u.bind(1, email).bind(2, name).bind(3, avatar).bind(4, passwordHash).bind(5, googleSub).bind(6, now).run();
    std::int64_t userID = db->lastInsertId();
    createWorkspace(userID, "Personal", true);
    return userID;
  }

  std::int64_t createWorkspace(std::int64_t ownerID, const std::string& name, bool personal) {
    auto w = db->prepare("INSERT INTO workspaces (name, personal, updated_at) VALUES (?, ?, ?)");
    w.bind(1, name).bind(2, static_cast<std::int64_t>(personal ? 1 : 0)).bind(3, nowText()).run();
    std::int64_t id = db->lastInsertId();
    auto m = db->prepare("INSERT INTO members (workspace_id, user_id, role) VALUES (?, ?, 'owner')");
    m.bind(1, id).bind(2, ownerID).run();
    return id;
  }

  static std::string workspaceName(const Json& body) {
    std::string name = trim(stringField(body, "name"));
    if (name.empty()) throw HttpError{400, "workspace name must not be empty"};
    if (utf8Length(name) > kMaxNameLength) throw HttpError{400, "workspace name is too long"};
    return name;
  }

  // --- handlers ---

  void registerAccount(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    const std::string email = trim(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    std::string name = trim(stringField(body, "name"));
    const std::string device = stringField(body, "device");
    if (!validEmail(email)) throw HttpError{400, "enter a valid email address"};
    if (utf8Length(password) < kMinPasswordChars) throw HttpError{400, "password must be at least 8 characters"};
    if (password.size() > kMaxPasswordBytes) throw HttpError{400, "password is too long"};
    if (utf8Length(name) > kMaxNameLength) throw HttpError{400, "name is too long"};
    const std::string hash = hashPassword(password, testingPasswordCost);  // slow on purpose: outside the lock

    std::lock_guard lock(mu);
    Transaction tx(*db);
    auto exists = db->prepare("SELECT 1 FROM users WHERE email = ?");
    exists.bind(1, email);
    if (exists.step()) throw HttpError{409, "an account with this email already exists"};
    std::int64_t userID = createUser(email, name, "", hash, std::nullopt);
    Json out = signInResult(userID, device);
    tx.commit();
    sendJson(res, 201, out);
  }

  void logIn(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    const std::string email = trim(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    const std::string device = stringField(body, "device");
    std::string key = email;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::int64_t userID = 0;
    std::string hash;
    {
      std::lock_guard lock(mu);
      auto f = failures.find(key);
      if (f != failures.end() && f->second.count >= kMaxFailedLogins) {
        if (std::chrono::steady_clock::now() - f->second.since < kLoginPause)
          throw HttpError{429, "too many failed sign-in attempts; try again in a few minutes"};
        failures.erase(f);
      }
      auto s = db->prepare("SELECT id, password_hash FROM users WHERE email = ?");
      s.bind(1, email);
      if (s.step() && !s.isNull(1)) {
        userID = s.integer(0);
        hash = s.text(1);
      }
    }
    const std::string& against = userID ? hash : dummyHash;
    bool ok = password.size() <= kMaxPasswordBytes &&
              crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
    std::lock_guard lock(mu);
    if (!userID || !ok) {
      auto& f = failures[key];
      if (++f.count == kMaxFailedLogins) f.since = std::chrono::steady_clock::now();
      throw HttpError{400, "incorrect email or password"};
    }
    failures.erase(key);
    sendJson(res, 200, signInResult(userID, device));
  }

  void googleSignIn(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    const std::string idToken = stringField(body, "idToken");
    const std::string device = stringField(body, "device");
    if (!google) throw HttpError{501, "Google sign-in is not enabled on this server"};
    auto identity = google->verify(idToken, std::time(nullptr));
    if (!identity) throw HttpError{400, "invalid Google identity token: " + identity.error()};

    std::lock_guard lock(mu);
    Transaction tx(*db);
    std::int64_t userID = 0;
    auto bySub = db->prepare("SELECT id FROM users WHERE google_sub = ?");
    bySub.bind(1, identity->subject);
    if (bySub.step()) {
      userID = bySub.integer(0);
    } else {
      // Google vouches for the address, so an account registered with it is the same person.
      auto byEmail = db->prepare("SELECT id FROM users WHERE email = ?");
      byEmail.bind(1, identity->email);
      if (byEmail.step()) {
        userID = byEmail.integer(0);
        auto link = db->prepare("UPDATE users SET google_sub = ? WHERE id = ?");
        link.bind(1, identity->subject).bind(2, userID).run();
      } else {
        userID = createUser(identity->email, identity->name, identity->picture, std::nullopt, identity->subject);
      }
    }
    auto fill = db->prepare(
        "UPDATE users SET name = CASE WHEN name = '' THEN ? ELSE name END, "
        "avatar_url = CASE WHEN ? <> '' THEN ? ELSE avatar_url END WHERE id = ?");
    fill.bind(1, identity->name).bind(2, identity->picture).bind(3, identity->picture).bind(4, userID).run();
    Json out = signInResult(userID, device);
    tx.commit();
    sendJson(res, 200, out);
  }

  void logOut(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    authenticate(req);
    auto s = db->prepare("DELETE FROM sessions WHERE token_hash = ?");
    s.bind(1, sha256Hex(req.get_header_value("Authorization").substr(7))).run();
    res.status = 204;
  }

  void me(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    sendJson(res, 200, accountJson(authenticate(req)));
  }

  void createTeamWorkspace(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    const std::string name = workspaceName(body);
    Transaction tx(*db);
    std::int64_t id = createWorkspace(userID, name, false);
    Json out = workspaceJson(id, userID);
    tx.commit();
    sendJson(res, 201, out);
  }

  void renameWorkspace(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    requireOwner(id, userID, "rename a workspace");
    const std::string name = workspaceName(body);
    auto s = db->prepare("UPDATE workspaces SET name = ? WHERE id = ?");
    s.bind(1, name).bind(2, id).run();
    res.status = 204;
  }

  void deleteWorkspace(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    requireOwner(id, userID, "delete a workspace");
    if (isPersonal(id)) throw HttpError{400, "the personal workspace cannot be deleted"};
    auto s = db->prepare("DELETE FROM workspaces WHERE id = ?");
    s.bind(1, id).run();
    res.status = 204;
  }

  void members(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    requireMember(id, userID);
    auto s = db->prepare(
        "SELECT u.id, u.email, u.name, u.avatar_url, m.role FROM members m JOIN users u ON u.id = m.user_id "
        "WHERE m.workspace_id = ? ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'editor' THEN 1 ELSE 2 END, u.id");
    s.bind(1, id);
    Json list = Json::array();
    while (s.step()) {
      list.push_back(Json{{"userId", s.integer(0)},
                          {"email", s.text(1)},
                          {"name", s.text(2)},
                          {"avatarUrl", s.text(3)},
                          {"role", s.text(4)}});
    }
    Json invitations = invitationsWhere("i.workspace_id = ?", [&](Statement& st) { st.bind(1, id); });
    sendJson(res, 200, Json{{"members", list}, {"invitations", invitations}});
  }

  std::string memberRole(std::int64_t workspaceID, std::int64_t memberID) {
    auto s = db->prepare("SELECT role FROM members WHERE workspace_id = ? AND user_id = ?");
    s.bind(1, workspaceID).bind(2, memberID);
    if (!s.step()) throw HttpError{404, "member not found"};
    return s.text(0);
  }

  void setMemberRole(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    std::int64_t memberID = idParam(req, 2, "member");
    requireOwner(id, userID, "manage members");
    const std::string role = stringField(body, "role");
    if (!validRole(role)) throw HttpError{400, "role must be owner, editor or viewer"};
    Transaction tx(*db);
    const std::string current = memberRole(id, memberID);
    if (current == "owner" && role != "owner" && ownerCount(id) <= 1)
      throw HttpError{400, "a workspace needs at least one owner"};
    auto s = db->prepare("UPDATE members SET role = ? WHERE workspace_id = ? AND user_id = ?");
    s.bind(1, role).bind(2, id).bind(3, memberID).run();
    tx.commit();
    res.status = 204;
  }

  void removeMember(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    std::int64_t memberID = idParam(req, 2, "member");
    // Anyone may leave; only owners remove others.
    if (memberID == userID) {
      requireMember(id, userID);
    } else {
      requireOwner(id, userID, "manage members");
    }
    Transaction tx(*db);
    const std::string current = memberRole(id, memberID);
    if (current == "owner" && ownerCount(id) <= 1) throw HttpError{400, "a workspace needs at least one owner"};
    auto s = db->prepare("DELETE FROM members WHERE workspace_id = ? AND user_id = ?");
    s.bind(1, id).bind(2, memberID).run();
    tx.commit();
    res.status = 204;
  }

  void invite(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    requireOwner(id, userID, "manage members");
    if (isPersonal(id)) throw HttpError{400, "a personal workspace cannot be shared"};
    const std::string email = trim(stringField(body, "email"));
    const std::string role = stringField(body, "role");
    if (!validEmail(email)) throw HttpError{400, "enter a valid email address"};
    if (!validRole(role)) throw HttpError{400, "role must be owner, editor or viewer"};
    Transaction tx(*db);
    auto member = db->prepare(
        "SELECT 1 FROM members m JOIN users u ON u.id = m.user_id WHERE m.workspace_id = ? AND u.email = ?");
    member.bind(1, id).bind(2, email);
    if (member.step()) throw HttpError{409, email + " is already a member"};
    // Inviting the same address again renews the invitation with the new role.
    auto s = db->prepare(
        "INSERT INTO invitations (workspace_id, email, role, invited_by, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (workspace_id, email) DO UPDATE SET role = excluded.role, invited_by = excluded.invited_by, "
        "created_at = excluded.created_at");
    s.bind(1, id).bind(2, email).bind(3, role).bind(4, userID).bind(5, nowText()).run();
    auto find = db->prepare("SELECT id FROM invitations WHERE workspace_id = ? AND email = ?");
    find.bind(1, id).bind(2, email);
    find.step();
    Json out = invitationJson(find.integer(0));
    tx.commit();
    sendJson(res, 201, out);
  }

  void cancelInvitation(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    std::int64_t invitationID = idParam(req, 2, "invitation");
    requireOwner(id, userID, "manage members");
    auto s = db->prepare("DELETE FROM invitations WHERE id = ? AND workspace_id = ?");
    s.bind(1, invitationID).bind(2, id).run();
    if (db->changes() == 0) throw HttpError{404, "invitation not found"};
    res.status = 204;
  }

  // The invitation if it is addressed to the caller; others' invitations do not exist for them.
  std::pair<std::int64_t, std::string> myInvitation(std::int64_t invitationID, std::int64_t userID) {
    auto s = db->prepare("SELECT workspace_id, role FROM invitations WHERE id = ? AND email = ?");
    s.bind(1, invitationID).bind(2, userEmail(userID));
    if (!s.step()) throw HttpError{404, "invitation not found"};
    return {s.integer(0), s.text(1)};
  }

  void acceptInvitation(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t invitationID = idParam(req, 1, "invitation");
    Transaction tx(*db);
    auto [workspaceID, role] = myInvitation(invitationID, userID);
    auto add = db->prepare("INSERT OR IGNORE INTO members (workspace_id, user_id, role) VALUES (?, ?, ?)");
    add.bind(1, workspaceID).bind(2, userID).bind(3, role).run();
    auto del = db->prepare("DELETE FROM invitations WHERE id = ?");
    del.bind(1, invitationID).run();
    Json out = workspaceJson(workspaceID, userID);
    tx.commit();
    sendJson(res, 200, out);
  }

  void declineInvitation(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t invitationID = idParam(req, 1, "invitation");
    myInvitation(invitationID, userID);
    auto del = db->prepare("DELETE FROM invitations WHERE id = ?");
    del.bind(1, invitationID).run();
    res.status = 204;
  }

  Json documentJson(std::int64_t workspaceID) {
    auto s = db->prepare("SELECT version, data, updated_at FROM workspaces WHERE id = ?");
    s.bind(1, workspaceID);
    if (!s.step()) throw HttpError{404, "workspace not found"};
    return Json{{"version", s.integer(0)}, {"data", Json::parse(s.text(1))}, {"updatedAt", s.text(2)}};
  }

  void getData(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    requireMember(id, userID);
    sendJson(res, 200, documentJson(id));
  }

  void putData(const httplib::Request& req, httplib::Response& res) {
    Json body = parseBody(req);
    std::lock_guard lock(mu);
    std::int64_t userID = authenticate(req);
    std::int64_t id = idParam(req, 1, "workspace");
    if (requireMember(id, userID) == "viewer") throw HttpError{403, "you have view-only access to this workspace"};
    auto base = body.find("baseVersion");
    if (base == body.end() || !base->is_number_integer()) throw HttpError{400, "baseVersion must be an integer"};
    auto data = body.find("data");
    if (data == body.end()) throw HttpError{400, "data is required"};
    Transaction tx(*db);
    Json current = documentJson(id);
    if (base->get<std::int64_t>() != current["version"].get<std::int64_t>()) {
      // Refused: the caller merges against the current document and tries again.
      current["error"] = "workspace has changed since version " + std::to_string(base->get<std::int64_t>());
      sendJson(res, 409, current);
      return;
    }
    const std::int64_t version = current["version"].get<std::int64_t>() + 1;
    const std::string now = nowText();
    auto s = db->prepare("UPDATE workspaces SET version = ?, data = ?, updated_at = ? WHERE id = ?");
    s.bind(1, version).bind(2, data->dump()).bind(3, now).bind(4, id).run();
    tx.commit();
    sendJson(res, 200, Json{{"version", version}, {"updatedAt", now}});
  }
};

std::expected<std::unique_ptr<CloudService>, std::string> CloudService::open(const ServiceOptions& options) {
  if (sodium_init() < 0) return std::unexpected("libsodium could not be initialised");
  std::unique_ptr<CloudService> svc(new CloudService());
  svc->impl_ = std::make_unique<Impl>();
  try {
    svc->impl_->db = std::make_unique<Database>(options.databasePath);
    svc->impl_->db->exec("PRAGMA journal_mode = WAL");
    svc->impl_->db->exec(kSchema);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("open database: ") + e.what());
  }
  if (!options.googleKeysFile.empty() || !options.googleClientIDs.empty()) {
    auto google = GoogleTokenVerifier::load(options.googleKeysFile, options.googleClientIDs);
    if (!google) return std::unexpected("Google sign-in: " + google.error());
    svc->impl_->google = std::move(*google);
  }
  try {
    svc->impl_->testingPasswordCost = options.testingPasswordCost;
    svc->impl_->dummyHash = hashPassword("not a password of anyone", options.testingPasswordCost);
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  return svc;
}

CloudService::~CloudService() = default;

void CloudService::install(httplib::Server& server) {
  Impl* impl = impl_.get();
  using Method = void (Impl::*)(const httplib::Request&, httplib::Response&);
  auto route = [impl](Method m) {
    return [impl, m](const httplib::Request& req, httplib::Response& res) {
      try {
        (impl->*m)(req, res);
      } catch (const HttpError& e) {
        sendError(res, e.status, e.message);
      } catch (const std::exception&) {
        sendError(res, 500, "internal server error");
      }
    };
  };
  server.set_payload_max_length(kMaxBody);
  server.Post("/v1/auth/register", route(&Impl::registerAccount));
  server.Post("/v1/auth/login", route(&Impl::logIn));
  server.Post("/v1/auth/google", route(&Impl::googleSignIn));
  server.Post("/v1/auth/logout", route(&Impl::logOut));
  server.Get("/v1/me", route(&Impl::me));
  server.Post("/v1/workspaces", route(&Impl::createTeamWorkspace));
  server.Patch(R"(/v1/workspaces/(\d+))", route(&Impl::renameWorkspace));
  server.Delete(R"(/v1/workspaces/(\d+))", route(&Impl::deleteWorkspace));
  server.Get(R"(/v1/workspaces/(\d+)/members)", route(&Impl::members));
  server.Patch(R"(/v1/workspaces/(\d+)/members/(\d+))", route(&Impl::setMemberRole));
  server.Delete(R"(/v1/workspaces/(\d+)/members/(\d+))", route(&Impl::removeMember));
  server.Post(R"(/v1/workspaces/(\d+)/invitations)", route(&Impl::invite));
  server.Delete(R"(/v1/workspaces/(\d+)/invitations/(\d+))", route(&Impl::cancelInvitation));
  server.Post(R"(/v1/invitations/(\d+)/accept)", route(&Impl::acceptInvitation));
  server.Post(R"(/v1/invitations/(\d+)/decline)", route(&Impl::declineInvitation));
  server.Get(R"(/v1/workspaces/(\d+)/data)", route(&Impl::getData));
  server.Put(R"(/v1/workspaces/(\d+)/data)", route(&Impl::putData));
  // Unknown paths and methods answer in the same JSON envelope as everything else.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) sendError(res, res.status, res.status == 404 ? "not found" : "request refused");
  });
}

std::expected<std::unique_ptr<RunningService>, std::string> RunningService::start(const ServiceOptions& options,
                                                                                  const std::string& host, int port) {
  auto service = CloudService::open(options);
  if (!service) return std::unexpected(service.error());
  std::unique_ptr<RunningService> rs(new RunningService());
  rs->service_ = std::move(*service);
  rs->service_->install(rs->server_);
  rs->host_ = host;
  if (port == 0) {
    rs->port_ = rs->server_.bind_to_any_port(host);
  } else {
    rs->port_ = rs->server_.bind_to_port(host, port) ? port : -1;
  }
  if (rs->port_ <= 0) return std::unexpected("listen on " + host + ":" + std::to_string(port) + " failed");
  RunningService* raw = rs.get();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  rs->thread_ = std::thread([raw, ended] {
    raw->server_.listen_after_bind();
    ended->store(true);
  });
  // stop() reaches only a running server, so hand it out once it runs.
  while (!rs->server_.is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!rs->server_.is_running()) return std::unexpected("the server stopped while starting");
  return rs;
}

RunningService::~RunningService() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string RunningService::url() const { return "http://" + host_ + ":" + std::to_string(port_); }

}  // namespace vantory::cloudserver
