/*
 * Formats times and cleans, measures and checks short texts. The functions share no state, and the
 * byte-level ones work on UTF-8 without validating it.
 */
#include "server/text.h"

#include <ctime>

namespace vantory::cloudserver {

std::string timeText(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::system_clock::to_time_t(t);
  // The seconds format has no fraction, so milliseconds are taken separately: 1500 ms after the
  // epoch gives 1970-01-01T00:00:01.500Z.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
  return out;
}

std::string nowText() { return timeText(std::chrono::system_clock::now()); }

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes look like 10xxxxxx; counting the others counts code points, so the two
  // bytes of é add 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string utf8Prefix(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return std::string(s);
  // Steps back while the first byte cut off is a continuation byte: "aé" limited to 2 bytes
  // becomes "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

bool validEmail(std::string_view email) {
  // local@domain.tld: no spaces or control characters, one @, a dot in the domain.
  if (email.empty() || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  for (unsigned char c : email)
    if (c <= ' ' || c == 0x7f) return false;
  std::string_view domain = email.substr(at + 1);
  auto dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

std::string emailKey(std::string_view email) {
  std::string key = trim(email);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace vantory::cloudserver
