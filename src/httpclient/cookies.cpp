// Set-Cookie parsing: the cookie's own attributes as the server sent them,
// with the domain and path defaults of the first requested URL.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

namespace {

// Printable ASCII without quote, semicolon and backslash; space and comma are accepted. The
// unsigned type keeps bytes from 0x80 up above the range instead of negative.
bool validValueByte(unsigned char b) { return b >= 0x20 && b < 0x7f && b != '"' && b != ';' && b != '\\'; }

// The cookie's value loses one pair of surrounding quotes, attribute values do
// not; nullopt when a byte is not allowed.
std::optional<std::string> cookieValue(std::string_view raw, bool stripQuotes) {
  // A lone quote is too short to be a pair, so it stays and is refused by the byte check.
  if (stripQuotes && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  for (unsigned char b : raw)
    if (!validValueByte(b)) return std::nullopt;
  return std::string(raw);
}

// Counts from 0, as tm_mon does, and is case-sensitive; -1 means unknown.
int monthIndex(std::string_view m) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (m == months[i]) return i;
  return -1;
}

// RFC 1123 dates, also with hyphens between day, month and year; the zone is
// taken as UTC, which is what servers send.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view s) {
  // The widths in the formats, 3 and 5 letters, leave room for the terminating zero in these
  // buffers.
  char wd[8]{}, mon[8]{}, zone[8]{};
  int day, year, hh, mm, ss;
  std::string text(s);
  int n = 0;
  // Accepts "Wed, 21 Oct 2026 07:28:00 GMT" and "Wed, 21-Oct-2026 07:28:00 GMT". %n does not count
  // towards the 8 and stores how far the match got.
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %5[A-Za-z]%n", wd, &day, mon, &year, &hh,
                  &mm, &ss, zone, &n) != 8 &&
      std::sscanf(text.c_str(), "%3[A-Za-z], %2d-%3[A-Za-z]-%4d %2d:%2d:%2d %5[A-Za-z]%n", wd, &day, mon, &year, &hh,
                  &mm, &ss, zone, &n) != 8)
    return std::nullopt;
  // Text after the zone makes the string longer than the match, and the date is refused.
  if (static_cast<std::size_t>(n) != text.size()) return std::nullopt;
  int month = monthIndex(mon);
  // A two-digit year such as 94 is read as the year 94 and fails the lower bound. Second 60 allows
  // for a leap second.
  if (month < 0 || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60 || year < 1601) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  // timegm reads the fields as UTC; mktime would shift them by the local zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The first part must be a usable name=value, or the whole cookie is dropped. A bad attribute
// costs only that attribute, and of repeated ones the later usually replaces the earlier.
std::optional<Cookie> parseOne(std::string_view line, const std::string& defaultDomain,
                               std::chrono::system_clock::time_point now) {
  std::vector<std::string_view> parts;
  while (true) {
    auto semi = line.find(';');
    parts.push_back(trim(line.substr(0, semi), kBlank));
    if (semi == std::string_view::npos) break;
    line.remove_prefix(semi + 1);
  }
  if (parts.empty() || parts[0].empty()) return std::nullopt;
  // Only the first '=' separates, so "id=a=b" has the value "a=b".
  auto eq = parts[0].find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string name(trim(parts[0].substr(0, eq), kBlank));
  if (!isToken(name)) return std::nullopt;
  auto value = cookieValue(trim(parts[0].substr(eq + 1), kBlank), true);
  if (!value) return std::nullopt;

  Cookie c{.name = name, .value = *value};
  std::optional<long long> maxAge;
  std::optional<std::chrono::system_clock::time_point> expires;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    auto aeq = parts[i].find('=');
    // Without '=' the whole part is the name, which is how "Secure" and "HttpOnly" arrive.
    std::string attr = asciiLower(trim(parts[i].substr(0, aeq), kBlank));
    std::string_view rawVal =
        aeq == std::string_view::npos ? std::string_view() : trim(parts[i].substr(aeq + 1), kBlank);
    auto val = cookieValue(rawVal, false);
    if (!val) continue;
    if (attr == "secure")
      c.secure = true;
    else if (attr == "httponly")
      c.httpOnly = true;
    else if (attr == "domain")
      c.domain = *val;
    else if (attr == "path")
      c.path = *val;
    else if (attr == "max-age") {
      if (val->empty()) continue;
      char* end = nullptr;
      long long secs = std::strtoll(val->c_str(), &end, 10);
      // The whole value must be a number without leading zeros: "3600" counts, "60s" and "060" are
      // skipped.
      if (*end != '\0' || (secs != 0 && (*val)[0] == '0')) continue;
      maxAge = secs;
    } else if (attr == "expires") {
      // A date that cannot be read leaves no expiry, even if an earlier Expires was good.
      expires = parseCookieDate(*val);
    }
  }
  if (c.domain.empty()) c.domain = defaultDomain;
  if (c.path.empty()) c.path = "/";
  // Max-Age wins over Expires whatever their order. Zero or less gives "Expired", while an Expires
  // in the past is still shown as its date.
  if (maxAge)
    c.expires = *maxAge <= 0 ? "Expired" : httpDate(now + std::chrono::seconds(*maxAge));
  else if (expires)
    c.expires = httpDate(*expires);
  else
    c.expires = "Session";
  return c;
}

}  // namespace

// A line that cannot be parsed is left out without affecting the others; order and duplicates are
// kept.
std::vector<Cookie> parseSetCookies(const std::vector<std::string>& setCookieValues, const std::string& defaultDomain,
                                    std::chrono::system_clock::time_point now) {
  std::vector<Cookie> out;
  for (const auto& line : setCookieValues)
    if (auto c = parseOne(line, defaultDomain, now)) out.push_back(std::move(*c));
  return out;
}

}  // namespace vantory::httpclient
