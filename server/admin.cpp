/*
 * Runs the service's maintenance commands from a list of words: backup and restore of the
 * database, and the admin commands that list users and workspaces, verify an address or reset a
 * password. The first word picks the branch, and the admin branch goes on to the second. Backup
 * and the database check open the database without migrating it here, restore works on the file
 * path alone, and the admin commands migrate first. Failures come back as values with code 2 for a
 * wrongly typed command and 1 for one that could not be carried out.
 */
#include "server/admin.h"

#include <sodium.h>

#include <filesystem>
#include <iomanip>
#include <iostream>

#include "server/db.h"
#include "server/text.h"

namespace vantory::cloudserver::admin {

namespace {

Result<std::unique_ptr<db::Database>> openDatabase(const ServiceOptions& options) {
  db::Options o;
  o.poolSize = 2;
  o.listen = false;
  auto d = db::Database::open(databaseUrlOf(options), o);
  if (!d) return fail(1, "open database: " + d.error().detail);
  return std::move(*d);
}

// The admin queries name columns directly, so the schema is brought up to date before they run. If
// migrating fails, the handle is dropped here and the caller gets only the error.
Result<std::unique_ptr<db::Database>> openMigrated(const ServiceOptions& options) {
  auto d = TRY(openDatabase(options));
  auto m = db::migrate(*d);
  if (!m) return fail(1, m.error().message);
  return d;
}

// Matches on emailKey(email) against email_key, not on the email column that the users table
// prints. No match is an error, so callers never update with a made-up id.
Result<std::int64_t> userByEmail(db::Connection& c, const std::string& email) {
  auto r = TRY(c.query("SELECT id FROM users WHERE email_key = ?", {emailKey(email)}));
  if (r.empty()) return fail(1, "no account with the address " + email);
  return r.integer(0, 0);
}

// Reads header.size() cells from each row, so a query must select at least as many columns as the
// header names, in the same order. Two passes: the first finds each column's widest cell in bytes,
// the second prints.
void printTable(std::ostream& out, const std::vector<std::string>& header, const db::Rows& rows) {
  std::vector<std::size_t> width(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    width[c] = header[c].size();
    for (std::size_t r = 0; r < rows.size(); ++r) width[c] = std::max(width[c], rows.text(r, c).size());
  }
  // Shared by header and rows through the cell callback. With ids 7 and 120 under "ID" the width
  // is 3, and setw gets 5 to leave a two-space gap; the last column gets no gap.
  auto line = [&](auto cell) {
    for (std::size_t c = 0; c < header.size(); ++c)
      out << std::left << std::setw(static_cast<int>(width[c]) + (c + 1 < header.size() ? 2 : 0)) << cell(c);
    out << "\n";
  };
  line([&](std::size_t c) { return header[c]; });
  for (std::size_t r = 0; r < rows.size(); ++r) line([&](std::size_t c) { return rows.text(r, c); });
}

}  // namespace

// Opens without migrating, so the stored schema version can be reported next to the one this
// program knows.
Result<std::string> checkDatabase(const ServiceOptions& options) {
  auto d = TRY(openDatabase(options));
  const int version = TRY(db::schemaVersion(*d));
  std::string url = databaseUrlOf(options);
  // Never print a password of the URL.
  if (auto at = url.find('@'), scheme = url.find("://"); at != std::string::npos && scheme != std::string::npos) {
    auto colon = url.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) url = url.substr(0, colon) + ":***" + url.substr(at);
  }
  return url + " (schema version " + std::to_string(version) + ", this program " +
         std::to_string(db::newestSchemaVersion()) + ")";
}

// command must hold at least one word, as command[0] is read unchecked.
Result<void> run(const ServiceOptions& options, const std::vector<std::string>& command, std::istream& in,
                 std::ostream& out) {
  const std::string& verb = command[0];
  // Returns word i and insists that it is the last: "backup a b" fails naming b.
  auto arg = [&](std::size_t i, const char* what) -> Result<std::string> {
    if (command.size() <= i) return fail(2, verb + " needs " + what);
    if (command.size() > i + 1) return fail(2, "unexpected argument " + command[i + 1]);
    return command[i];
  };
  if (verb == "backup") {
    const std::string path = TRY(arg(1, "a destination path"));
    if (std::filesystem::exists(path)) return fail(1, path + " already exists");
    auto d = TRY(openDatabase(options));
    if (auto r = d->backup(path); !r)
      return fail(1, "backup: " + (r.error().detail.empty() ? r.error().message : r.error().detail));
    out << "backup written to " << path << "\n";
    return {};
  }
  if (verb == "restore") {
    const std::string path = TRY(arg(1, "a backup path"));
    const std::string url = databaseUrlOf(options);
    if (url.starts_with("postgres"))
      return fail(1, "restore a PostgreSQL database with pg_restore or psql (see README)");
    std::string target = url.starts_with("sqlite:") ? url.substr(7) : url;
    if (target.starts_with("//")) target = target.substr(2);
    if (auto r = db::restoreSqlite(path, target); !r)
      return fail(1, r.error().message == "internal server error" ? r.error().detail : r.error().message);
    out << "restored " << target << " from " << path << "\n";
    return {};
  }
  if (verb != "admin" || command.size() < 2)
    return fail(2, "unknown command " + verb + " (backup, restore or admin; see --help)");

  const std::string& what = command[1];
  auto d = TRY(openMigrated(options));
  auto detail = [](const Failure& f) { return f.detail.empty() ? f.message : f.detail; };
  if (what == "users") {
    if (command.size() > 2) return fail(2, "unexpected argument " + command[2]);
    // An account with neither a password hash nor a google_sub falls to the last branch and shows
    // as 'password'.
    auto rows = d->read([](db::Connection& c) {
      return c.query(
          "SELECT u.id, u.email, CASE WHEN u.email_verified = 1 THEN 'yes' ELSE 'no' END, u.name, "
          "CASE WHEN u.password_hash IS NOT NULL AND u.google_sub IS NOT NULL THEN 'password, google' "
          "WHEN u.google_sub IS NOT NULL THEN 'google' ELSE 'password' END, u.created_at, "
          "(SELECT COUNT(*) FROM members m WHERE m.user_id = u.id) FROM users u ORDER BY u.id");
    });
    if (!rows) return fail(1, detail(rows.error()));
    printTable(out, {"ID", "EMAIL", "VERIFIED", "NAME", "SIGN-IN", "CREATED", "WORKSPACES"}, *rows);
    return {};
  }
  if (what == "workspaces") {
    if (command.size() > 2) return fail(2, "unexpected argument " + command[2]);
    // With several owners the one with the lowest user id is shown. COALESCE gives an empty owner
    // or 0 bytes where no row matches.
    auto rows = d->read([](db::Connection& c) {
      return c.query(
          "SELECT w.id, w.name, CASE WHEN w.personal = 1 THEN 'personal' ELSE 'team' END, w.version, "
          "(SELECT COUNT(*) FROM members m WHERE m.workspace_id = w.id), "
          "COALESCE((SELECT u.email FROM members m JOIN users u ON u.id = m.user_id WHERE m.workspace_id = w.id "
          "AND m.role = 'owner' ORDER BY u.id LIMIT 1), ''), "
          "COALESCE((SELECT length(d.data) FROM workspace_documents d WHERE d.workspace_id = w.id), 0), w.updated_at "
          "FROM workspaces w "
          "ORDER BY w.id");
    });
    if (!rows) return fail(1, detail(rows.error()));
    printTable(out, {"ID", "NAME", "KIND", "VERSION", "MEMBERS", "OWNER", "BYTES", "UPDATED"}, *rows);
    return {};
  }
  if (what == "verify") {
    if (command.size() != 3) return fail(2, "admin verify needs an e-mail address");
    auto r = d->write([&](db::Connection& c) -> Result<void> {
      const std::int64_t id = TRY(userByEmail(c, command[2]));
      TRY(c.exec("UPDATE users SET email_verified = 1 WHERE id = ?", {id}));
      // Codes still pending for the account have no more use once it is verified.
      TRY(c.exec("DELETE FROM verification_codes WHERE user_id = ?", {id}));
      return {};
    });
    if (!r) return fail(1, detail(r.error()));
    out << command[2] << " is verified\n";
    return {};
  }
  if (what == "reset-password") {
    if (command.size() != 3) return fail(2, "admin reset-password needs an e-mail address");
    std::string password;
    // The password comes from the input stream, not the command words. At end of input it stays
    // empty and fails the length check below.
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (utf8Length(password) < 8) return fail(1, "password must be at least 8 characters");
    if (password.size() > 1024) return fail(1, "password is too long");
    if (sodium_init() < 0) return fail(1, "libsodium could not be initialised");
    char hash[crypto_pwhash_STRBYTES];
    auto ops = options.testingPasswordCost ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    auto mem = options.testingPasswordCost ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Done before the write starts, so the deliberately slow hash does not hold it up. The result
    // is a NUL-terminated string carrying its own salt and cost settings, which is why
    // string_view(hash) stores it whole.
    if (crypto_pwhash_str(hash, password.data(), password.size(), ops, mem) != 0)
      return fail(1, "password hashing ran out of memory");
    auto r = d->write([&](db::Connection& c) -> Result<void> {
      const std::int64_t id = TRY(userByEmail(c, command[2]));
      TRY(c.exec("UPDATE users SET password_hash = ? WHERE id = ?", {std::string_view(hash), id}));
      // Whoever knew the old password is signed out everywhere.
      TRY(c.exec("DELETE FROM sessions WHERE user_id = ?", {id}));
      return {};
    });
    if (!r) return fail(1, detail(r.error()));
    out << "password of " << command[2] << " reset; its sessions are signed out\n";
    return {};
  }
  return fail(2, "unknown admin command " + what + " (users, workspaces, verify, reset-password)");
}

}  // namespace vantory::cloudserver::admin
