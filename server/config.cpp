/*
 * Turns settings from a file or the environment into a Config and looks for trouble in the result.
 * Both sources yield plain maps of text, filtered by one table of known keys; applyConfig then
 * converts and checks each value. Keys absent from a map leave the Config as it was, so the caller
 * sets precedence by the order in which it applies the maps. checkConfig comes last, because it
 * compares settings with each other and with the file system.
 */
#include "server/config.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/text.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vantory::cloudserver {

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. A key added here also needs a branch in applyConfig; otherwise both readers accept it and
// applyConfig then refuses it as unknown.
const std::vector<ConfigKey>& configKeys() {
  static const std::vector<ConfigKey> keys = {
      {"VANTORY_LISTEN", "address and port to listen on, e.g. 127.0.0.1:8787 or [::1]:8787"},
      {"VANTORY_DATABASE_URL", "sqlite:/path/to/cloud.db or postgresql://user@host:5432/name"},
      {"VANTORY_DATABASE_POOL", "database connections per instance (8)"},
      {"VANTORY_SQLITE_SYNC",
       "full: every commit on disk before the answer; normal: survives crashes of the"
       " process but not of the machine (full)"},
      {"VANTORY_GOOGLE_CLIENT_IDS", "OAuth client ids accepted for Google sign-in, comma-separated"},
      {"VANTORY_GOOGLE_KEYS_FILE", "Google's signing keys (JSON Web Key Set file)"},
      {"VANTORY_SMTP_URL", "smtp://host:587 (STARTTLS) or smtps://host:465; empty: mail goes to VANTORY_MAIL_DIR"},
      {"VANTORY_SMTP_USER", "SMTP user name"},
      {"VANTORY_SMTP_PASSWORD", "SMTP password"},
      {"VANTORY_MAIL_FROM", "sender of the service's mail"},
      {"VANTORY_MAIL_DIR", "directory that receives mail as files when no SMTP server is set"},
      {"VANTORY_CODE_MINUTES", "lifetime of an e-mail verification code (30)"},
      {"VANTORY_HISTORY_DEPTH", "versions of each workspace document kept (50)"},
      {"VANTORY_MAX_DOCUMENT_BYTES", "largest workspace document accepted (33554432)"},
      {"VANTORY_REQUESTS_PER_MINUTE", "requests per user per minute over all instances (1200; 0: no limit)"},
      {"VANTORY_REGISTRATIONS_PER_HOUR", "new accounts per client address per hour (30; 0: no limit)"},
      {"VANTORY_MAX_CONNECTIONS", "open connections per instance (10000)"},
      {"VANTORY_HEADER_TIMEOUT_SECONDS", "time to send a request header (10)"},
      {"VANTORY_BODY_TIMEOUT_SECONDS", "time to send a request body (60)"},
      {"VANTORY_IDLE_TIMEOUT_SECONDS", "time a kept-alive connection may wait between requests (75)"},
      {"VANTORY_WORKERS", "threads that run requests (64)"},
      {"VANTORY_IO_THREADS", "threads that move bytes (one per core)"},
      {"VANTORY_HASH_CONCURRENCY", "password hashes computed at once (one per core)"},
      {"VANTORY_TRUSTED_PROXIES", "proxy addresses whose X-Forwarded-For is believed, comma-separated"},
      {"VANTORY_ACCESS_LOG", "stderr, stdout, off, or a file to append JSON lines to (stderr)"},
      {"VANTORY_INSECURE_FAST_PASSWORD_HASHING", "1: weakest password hashing, for tests only (0)"},
  };
  return keys;
}

namespace {

bool known(const std::string& key) {
  for (const auto& k : configKeys())
    if (key == k.name) return true;
  return false;
}

// Splits at commas, spaces and tabs and drops empty items: "a, b,,c" gives a, b and c, and an
// empty value gives an empty list.
std::vector<std::string> list(const std::string& value) {
  std::vector<std::string> out;
  std::string item;
  // The added comma flushes the last item, which would otherwise be lost.
  for (char c : value + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

// Accepts a value only if all of it is a decimal number within min and max, both included.
// from_chars takes no leading blank or plus sign and reports overflow; the pointer check refuses
// trailing text such as "8x". The bounds passed by the callers also keep the casts to narrower
// types from changing the number.
Result<long long> number(const std::string& key, const std::string& value, long long min, long long max) {
  long long v = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || p != value.data() + value.size() || v < min || v > max)
    return fail(2, key + ": expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                       ", got \"" + value + "\"");
  return v;
}

}  // namespace

// Stops at the first bad line and names the file and line. Values are still unchecked text at this
// point; applyConfig judges them.
Result<std::map<std::string, std::string>> readConfigFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return fail(2, "cannot read configuration file " + path);
  std::map<std::string, std::string> out;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments count too, so the number matches what an editor shows.
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first equals sign separates, so a value such as a password or URL may contain more
    // of them.
    auto eq = t.find('=');
    if (eq == std::string::npos) return fail(2, path + ":" + std::to_string(n) + ": expected KEY=value");
    std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    // Removes one pair of matching quotes, which lets a value keep blanks at its ends. The length
    // check leaves a lone quote character as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // A misspelt key is an error here, where the line number is still known, instead of a setting
    // that silently has no effect.
    if (!known(key)) return fail(2, path + ":" + std::to_string(n) + ": unknown key " + key);
    // When a key occurs twice, the later line wins.
    out[key] = value;
  }
  return out;
}

std::map<std::string, std::string> configFromEnvironment() {
  std::map<std::string, std::string> out;
  // The array ends with a null pointer, and environ itself may be null when the environment was
  // cleared.
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    // Unlike in the file, unknown names are passed over, since the environment is full of other
    // programs' variables. A variable that is set but empty is kept and overrides the file.
    if (known(key)) out[key] = entry.substr(eq + 1);
  }
  return out;
}

// Applies the keys in the map's sorted order and stops at the first error. Values handled before
// it stay in `config`, so after a failure the object is partly updated.
Result<void> applyConfig(Config& config, const std::map<std::string, std::string>& values) {
  ServiceOptions& s = config.service;
  for (const auto& [key, value] : values) {
    if (key == "VANTORY_LISTEN") {
      // The last colon separates the port, so the colons within an IPv6 address stay in the host.
      // Its square brackets are then removed.
      auto colon = value.rfind(':');
      if (colon == std::string::npos) return fail(2, key + ": expected ADDRESS:PORT, got \"" + value + "\"");
      std::string host = value.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      config.host = host;
      // Port 0 is allowed and leaves the choice of a free port to the system.
      config.port = static_cast<int>(TRY(number(key, value.substr(colon + 1), 0, 65535)));
    } else if (key == "VANTORY_DATABASE_URL") {
      s.databaseUrl = value;
    } else if (key == "VANTORY_SQLITE_SYNC") {
      if (value != "full" && value != "normal")
        return fail(2, key + ": expected full or normal, got \"" + value + "\"");
      s.sqliteFullSync = value == "full";
    } else if (key == "VANTORY_DATABASE_POOL") {
      s.databasePool = static_cast<std::size_t>(TRY(number(key, value, 1, 1000)));
    } else if (key == "VANTORY_GOOGLE_CLIENT_IDS") {
      s.googleClientIDs = list(value);
    } else if (key == "VANTORY_GOOGLE_KEYS_FILE") {
      s.googleKeysFile = value;
    } else if (key == "VANTORY_SMTP_URL") {
      // An empty value is valid and selects mail written to a directory, so a later source can
      // switch SMTP off again.
      if (!value.empty() && !value.starts_with("smtp://") && !value.starts_with("smtps://"))
        return fail(2, key + ": expected smtp://host:port or smtps://host:port");
      s.mail.smtpUrl = value;
    } else if (key == "VANTORY_SMTP_USER") {
      s.mail.smtpUser = value;
    } else if (key == "VANTORY_SMTP_PASSWORD") {
      s.mail.smtpPassword = value;
    } else if (key == "VANTORY_MAIL_FROM") {
      // A line break in the sender could start a further header line in the mail.
      if (value.find_first_of("\r\n") != std::string::npos) return fail(2, key + ": must be one line");
      s.mail.from = value;
    } else if (key == "VANTORY_MAIL_DIR") {
      s.mail.directory = value;
    } else if (key == "VANTORY_CODE_MINUTES") {
      // The longest lifetime is one day, 1440 minutes.
      s.codeLifetime = std::chrono::minutes(TRY(number(key, value, 1, 24 * 60)));
    } else if (key == "VANTORY_HISTORY_DEPTH") {
      s.historyDepth = static_cast<int>(TRY(number(key, value, 1, 100000)));
    } else if (key == "VANTORY_MAX_DOCUMENT_BYTES") {
      // The upper bound is 2147483648 bytes, 2 GiB.
      s.maxDocumentBytes = static_cast<std::size_t>(TRY(number(key, value, 1024, 1LL << 31)));
    } else if (key == "VANTORY_REQUESTS_PER_MINUTE") {
      // Zero is within the range because it means no limit, here and for registrations below.
      s.requestsPerMinute = static_cast<int>(TRY(number(key, value, 0, 1'000'000'000)));
    } else if (key == "VANTORY_REGISTRATIONS_PER_HOUR") {
      s.registrationsPerHour = static_cast<int>(TRY(number(key, value, 0, 1'000'000'000)));
    } else if (key == "VANTORY_MAX_CONNECTIONS") {
      s.http.maxConnections = static_cast<std::size_t>(TRY(number(key, value, 1, 10'000'000)));
    } else if (key == "VANTORY_HEADER_TIMEOUT_SECONDS") {
      s.http.headerTimeout = std::chrono::seconds(TRY(number(key, value, 1, 3600)));
    } else if (key == "VANTORY_BODY_TIMEOUT_SECONDS") {
      s.http.bodyTimeout = std::chrono::seconds(TRY(number(key, value, 1, 3600)));
    } else if (key == "VANTORY_IDLE_TIMEOUT_SECONDS") {
      s.http.idleTimeout = std::chrono::seconds(TRY(number(key, value, 1, 86400)));
    } else if (key == "VANTORY_WORKERS") {
      s.http.workers = static_cast<std::size_t>(TRY(number(key, value, 1, 1024)));
    } else if (key == "VANTORY_IO_THREADS") {
      s.http.ioThreads = static_cast<std::size_t>(TRY(number(key, value, 1, 256)));
    } else if (key == "VANTORY_HASH_CONCURRENCY") {
      s.hashConcurrency = static_cast<std::size_t>(TRY(number(key, value, 1, 1024)));
    } else if (key == "VANTORY_TRUSTED_PROXIES") {
      // The list is replaced, not extended, so a later source overrides an earlier one and an
      // empty value trusts no proxy.
      s.http.trustedProxies.clear();
      for (const auto& p : list(value)) {
        // An empty result marks text that is no IP address. The normalised form is what gets
        // stored, not the spelling in the file.
        std::string a = http::normaliseAddress(p);
        if (a.empty()) return fail(2, key + ": not an IP address: " + p);
        s.http.trustedProxies.push_back(a);
      }
    } else if (key == "VANTORY_ACCESS_LOG") {
      // Empty is stored as "off", so that it is not taken for a file name.
      config.accessLog = value.empty() ? "off" : value;
    } else if (key == "VANTORY_INSECURE_FAST_PASSWORD_HASHING") {
      s.testingPasswordCost = TRY(number(key, value, 0, 1)) == 1;
    } else {
      // Both readers filter their keys, so this catches maps built in another way, and table
      // entries without a branch above.
      return fail(2, "unknown key " + key);
    }
  }
  return {};
}

// Collects every problem it finds instead of stopping at the first, and changes nothing. access()
// asks about the user running this check, so the answer holds for the service only if it runs as
// the same user.
std::vector<std::string> checkConfig(const Config& config) {
  namespace fs = std::filesystem;
  std::vector<std::string> problems;
  const ServiceOptions& s = config.service;
  // Sign-in tokens can't be checked without the signing keys.
  if (!s.googleClientIDs.empty() && s.googleKeysFile.empty())
    problems.push_back("VANTORY_GOOGLE_CLIENT_IDS is set but VANTORY_GOOGLE_KEYS_FILE is not");
  if (!s.googleKeysFile.empty() && ::access(s.googleKeysFile.c_str(), R_OK) != 0)
    problems.push_back("VANTORY_GOOGLE_KEYS_FILE: cannot read " + s.googleKeysFile);
  if (s.mail.smtpUrl.empty()) {
    fs::path dir(s.mail.directory);
    // The mail directory need not exist yet; then its parent must be writable so that it can be
    // created. A bare name such as "mail" has an empty parent, which stands for the current
    // directory.
    fs::path probe = fs::exists(dir) ? dir : dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
    if (::access(probe.c_str(), W_OK) != 0) problems.push_back("VANTORY_MAIL_DIR: cannot write to " + probe.string());
  } else if (s.mail.smtpUser.empty() != s.mail.smtpPassword.empty()) {
    // Comparing the two empty() results finds the case where exactly one of them is set.
    problems.push_back("VANTORY_SMTP_USER and VANTORY_SMTP_PASSWORD are set together or not at all");
  }
  if (s.testingPasswordCost)
    problems.push_back("VANTORY_INSECURE_FAST_PASSWORD_HASHING is on: passwords are hashed with test costs");
  const std::string url = databaseUrlOf(s);
  if (!url.starts_with("postgres")) {
    // "sqlite:data/cloud.db" gives "data/cloud.db". For a bare path without a colon, npos + 1
    // wraps to 0 and the whole text is kept.
    std::string path = url.substr(url.find(':') + 1);
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    // The directory is tested, not the file: SQLite creates the database there on first use and
    // its -wal and -shm files beside it. A missing directory is reported as well.
    if (::access(parent.c_str(), W_OK) != 0) problems.push_back("database: cannot write to " + parent.string());
  }
  return problems;
}

}  // namespace vantory::cloudserver
