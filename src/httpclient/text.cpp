// Text forms the engine reports: header names, durations, dates, reason phrases.
#include <cstdio>
#include <ctime>

#include "httpclient/httpclient.h"
#include "httpclient/transport.h"

namespace vantory::httpclient {

namespace {

// Taking an unsigned char makes bytes from 0x80 up compare above 'z', so UTF-8 text falls through
// to the default and is refused. The explicit ASCII ranges keep the answer independent of the C
// locale, unlike isalnum.
bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Go's %v of a float seconds value: shortest decimal, no trailing zeros.
std::string trimZeros(std::string s) {
  // Without this guard a whole number would lose zeros that count: "10" would become "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point goes only after the zeros behind it: "5.000" becomes "5." and then "5", while
  // "1.500" stops at "1.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// An empty string is not a token, and a single disallowed byte, such as a space or a colon,
// rejects the whole string.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// Gives names one spelling whatever the sender's case, so onHeader and transfer can compare keys
// with plain == against "Content-Length" or "Content-Encoding".
std::string canonicalHeaderKey(const std::string& key) {
  // A name that is not a valid token is left exactly as written.
  if (!isToken(key)) return key;
  std::string out = key;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    // Only a hyphen starts a new word. "X-API-KEY" becomes "X-Api-Key", but "x_y" becomes "X_y"
    // because the underscore leaves the flag false.
    upper = c == '-';
  }
  return out;
}

std::string formatDuration(std::chrono::milliseconds d) {
  long long ms = d.count();
  // Zero must be handled before the sub-second branch, which would give "0ms".
  if (ms == 0) return "0s";
  std::string sign;
  // The sign is set aside so that the divisions and remainders below work on a positive count; it
  // is put back in front of the result.
  if (ms < 0) sign = "-", ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  long long h = ms / 3'600'000;
  // Minutes wrap at 60 while hours have no upper limit, so a day and an hour reads as 25h. For
  // 90061 ms this gives h = 0, m = 1 and sMs = 30061, hence "1m30.061s".
  long long m = (ms / 60'000) % 60;
  long long sMs = ms % 60'000;
  char secs[32];
  // The padding to three digits keeps the value right: 61 ms must print as ".061", since ".61"
  // would mean 610 ms.
  std::snprintf(secs, sizeof secs, "%lld.%03lld", sMs / 1000, sMs % 1000);
  std::string s = trimZeros(secs) + "s";
  // Once there are hours, the minutes are printed even when zero, so 3600000 ms gives "1h0m0s".
  if (h > 0) return sign + std::to_string(h) + "h" + std::to_string(m) + "m" + s;
  if (m > 0) return sign + std::to_string(m) + "m" + s;
  return sign + s;
}

std::string httpDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r writes into the local tm rather than a shared static one, so concurrent calls do not
  // disturb each other.
  gmtime_r(&tt, &tm);
  // Both tables are indexed directly by tm fields that count from zero, with Sunday and January
  // first, so their order must not change. Fixed English names keep the date independent of the
  // locale, which strftime would not.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Some phrases keep older standard wording, such as "Request Entity Too Large" for 413. Callers
// may depend on the exact text.
std::string reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // An unlisted code, such as 299 or 306, yields an empty string rather than an error.
    default:
      return "";
  }
}

}  // namespace vantory::httpclient
