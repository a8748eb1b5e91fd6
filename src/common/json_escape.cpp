#include "common/json_escape.h"

#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace vantory {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

constexpr std::uint64_t hasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }
constexpr std::uint64_t hasByte(std::uint64_t v, char c) {
  return hasZeroByte(v ^ (kOnes * static_cast<unsigned char>(c)));
}

bool plainByte(unsigned char c, bool html) {
  if (c < 0x20 || c == '"' || c == '\\') return false;
  return !html || (c < 0x80 && c != '<' && c != '>' && c != '&');
}

// First byte at or after p that needs attention, or end. Eight bytes a step:
// a word-wide yes/no test, and on a yes the byte loop finds which one.
const char* skipPlainBytes(const char* p, const char* end, bool html) {
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    std::uint64_t stop = ((v - kOnes * 0x20) & ~v & kHigh) | hasByte(v, '"') | hasByte(v, '\\');
    if (html) stop |= (v & kHigh) | hasByte(v, '<') | hasByte(v, '>') | hasByte(v, '&');
    if (stop) break;
    p += 8;
  }
  while (p < end && plainByte(static_cast<unsigned char>(*p), html)) ++p;
  return p;
}

void appendUnicodeEscape(std::string& out, unsigned c) {
  out += "\\u";
  out.push_back(kHex[(c >> 12) & 0xF]);
  out.push_back(kHex[(c >> 8) & 0xF]);
  out.push_back(kHex[(c >> 4) & 0xF]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonEscape mode) {
  const bool html = mode == JsonEscape::kHtmlSafe;
  out.push_back('"');
  const char* begin = text.data();
  const char* p = begin;
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    p = skipPlainBytes(p, end, html);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {  // only in HTML-safe mode
      std::size_t len = utf8SequenceLength(text, static_cast<std::size_t>(p - begin));
      if (len == 0) {
        out += "\\ufffd";
        ++p;
      } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                 (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        out += static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
      } else {
        out.append(p, len);
        p += len;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: appendUnicodeEscape(out, c);  // other control characters, and <, >, & when HTML-safe
    }
  }
  out.push_back('"');
}

std::string jsonString(std::string_view text, JsonEscape mode) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(out, text, mode);
  return out;
}

}  // namespace vantory
