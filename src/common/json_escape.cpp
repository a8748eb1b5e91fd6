/*
 * Writes text as JSON string literals, either appended to an output string or by rewriting a
 * buffer in place. Both ways test eight bytes at a time and drop to single bytes for a short rest
 * or where something needs escaping. The appending way copies plain runs whole and escapes between
 * them. The in-place way first counts the escaped length, then fills the buffer from the end
 * backwards, so its two passes must agree on the length of each byte's escape.
 */
#include "common/json_escape.h"

#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace vantory {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Subtracting 1 from a zero byte borrows into its high bit, and ~v drops bytes that had that bit
// already. The borrow can also mark the byte above a zero (0x0100 marks both), so the result
// answers whether, not where.
constexpr std::uint64_t hasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }
// The product repeats c in all eight bytes, and the XOR turns each byte equal to c into zero.
constexpr std::uint64_t hasByte(std::uint64_t v, char c) {
  return hasZeroByte(v ^ (kOnes * static_cast<unsigned char>(c)));
}

// Must agree with the word test in skipPlainBytes. HTML-safe mode stops at each byte from 0x80 up,
// so that its UTF-8 sequence can be examined.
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
    // The first term finds control bytes: 0x0A - 0x20 wraps to 0xEA with the high bit set, while
    // 0x41 - 0x20 gives 0x21 without it.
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

// Minimal mode copies bytes from 0x80 up unchecked; HTML-safe mode replaces malformed UTF-8.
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
        // Only one byte is consumed, so the scan resumes at the next and can still find a valid
        // sequence there.
        out += "\\ufffd";
        ++p;
      } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                 (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, which JSON allows raw but older JavaScript
        // takes as line ends inside a string.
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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        appendUnicodeEscape(out, c);  // other control characters, and <, >, & when HTML-safe
    }
  }
  out.push_back('"');
}

namespace {

// The bytes kMinimal escapes: quotes, backslashes and control characters.
bool wordNeedsEscape(std::uint64_t v) {
  return (((v - kOnes * 0x20) & ~v & kHigh) | hasByte(v, '"') | hasByte(v, '\\')) != 0;
}

// Must equal the number of characters writeEscapeBackwards writes for c, or the text would not end
// up exactly between its quotes.
std::size_t minimalEscapeLength(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
  return c < 0x20 ? 6 : 1;
}

// Writes the escape of c so that it ends just before w; returns its start.
char* writeEscapeBackwards(char* w, unsigned char c) {
  switch (c) {
    case '"':
      *--w = '"';
      break;
    case '\\':
      *--w = '\\';
      break;
    case '\b':
      *--w = 'b';
      break;
    case '\f':
      *--w = 'f';
      break;
    case '\n':
      *--w = 'n';
      break;
    case '\r':
      *--w = 'r';
      break;
    case '\t':
      *--w = 't';
      break;
    default:
      // A plain byte returns here, before the backslash that the escapes share is added.
      if (c >= 0x20) {
        *--w = static_cast<char>(c);
        return w;
      }
      *--w = kHex[c & 0xF];
      *--w = kHex[(c >> 4) & 0xF];
      *--w = '0';
      *--w = '0';
      *--w = 'u';
  }
  *--w = '\\';
  return w;
}

}  // namespace

// With prefix {"k": and suffix }, the buffer a"b has an escaped length of 4 and a total of 5 + 1 +
// 4 + 1 + 1 = 12. The prefix and suffix must not point into buffer, which is overwritten and may
// be reallocated.
void wrapJsonStringInPlace(std::string& buffer, std::string_view prefix, std::string_view suffix) {
  const std::size_t n = buffer.size();
  std::size_t escaped = 0;
  {
    const char* p = buffer.data();
    const char* end = p + n;
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      if (wordNeedsEscape(v))
        for (int i = 0; i < 8; ++i) escaped += minimalEscapeLength(static_cast<unsigned char>(p[i]));
      else
        escaped += 8;
      p += 8;
    }
    for (; p < end; ++p) escaped += minimalEscapeLength(static_cast<unsigned char>(*p));
  }
  const std::size_t total = prefix.size() + 1 + escaped + 1 + suffix.size();
  // The total is at least n + 2, so all the old bytes are still at the front of data when the
  // callback starts.
  buffer.resize_and_overwrite(total, [&](char* data, std::size_t) {
    // The escape of byte i ends at or after i + prefix + 1: writing from the
    // end backwards never reaches a byte not yet read.
    char* w = data + prefix.size() + 1 + escaped;
    const char* r = data + n;
    while (r - data >= 8) {
      std::uint64_t v;
      std::memcpy(&v, r - 8, 8);
      // The word is already held in v, so storing it is correct even where source and target
      // overlap.
      if (!wordNeedsEscape(v)) {
        r -= 8;
        w -= 8;
        std::memcpy(w, &v, 8);
        continue;
      }
      for (int i = 0; i < 8; ++i) w = writeEscapeBackwards(w, static_cast<unsigned char>(*--r));
    }
    while (r > data) w = writeEscapeBackwards(w, static_cast<unsigned char>(*--r));
    // The prefix goes in after the loops, because until then its place holds input not yet read.
    std::memcpy(data, prefix.data(), prefix.size());
    data[prefix.size()] = '"';
    char* tail = data + prefix.size() + 1 + escaped;
    *tail++ = '"';
    std::memcpy(tail, suffix.data(), suffix.size());
    return total;
  });
}

std::string jsonString(std::string_view text, JsonEscape mode) {
  std::string out;
  // Room for the text and its quotes; escapes make the string grow further.
  out.reserve(text.size() + 2);
  appendJsonString(out, text, mode);
  return out;
}

}  // namespace vantory
