/*
 * Text helpers for ASCII case, trimming, UTF-8 and system error messages. utf8SequenceLength() is
 * the one place that decides whether a multi-byte sequence is valid; the validity check and the
 * control-character count both step over ASCII eight bytes at a time and call it where a byte has
 * its high bit set. The case helpers touch only A to Z and a to z, independent of the locale.
 */
#include "common/text.h"

#include <cstdint>
#include <cstring>

namespace vantory {

std::string_view trim(std::string_view text, std::string_view chars) {
  auto begin = text.find_first_not_of(chars);
  if (begin == std::string_view::npos) return {};
  // A kept character exists at this point, so the second search cannot fail: for "  ab " it finds
  // 3, begin is 2, and the length is 2.
  return text.substr(begin, text.find_last_not_of(chars) - begin + 1);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The caller must pass i below text.size(), since the first byte is read unchecked. A result of 0
// means no valid sequence starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if ((b & 0xE0) == 0xC0)
    n = 2, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0)
    n = 3, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0)
    n = 4, cp = b & 0x07;
  else
    return 0;
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses encodings longer than needed, surrogates and values past U+10FFFF. The bytes C0 80,
  // for instance, decode to 0, which is below 0x80 and so not allowed in two bytes.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool isValidUtf8(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t w;
      // memcpy allows an unaligned position, which a cast to a word pointer would not.
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The word loop may have consumed the text exactly, and the call below would then read past
    // its end.
    if (i >= n) break;
    std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow = ~kHigh;

// High bit of each byte set where that byte is zero; exact, no borrows.
constexpr std::uint64_t zeroBytes(std::uint64_t t) { return ~(((t & kLow) + kLow) | t) & kHigh; }

// DEL (0x7F) is not counted.
bool isCountedControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Counted controls in an ASCII word: an exact "below 0x20" per byte, less tab,
// line feed and carriage return, summed by a multiply.
std::size_t controlsInAsciiWord(std::uint64_t v) {
  // Adding 0x60 sets the high bit from 0x20 upwards: 0x1F gives 0x7F, 0x20 gives 0x80. The largest
  // sum is 0xDF, so nothing carries into the next byte.
  std::uint64_t below = ~(((v & kLow) + kOnes * (0x80 - 0x20)) | v) & kHigh;
  std::uint64_t allowed = zeroBytes(v ^ (kOnes * '\t')) | zeroBytes(v ^ (kOnes * '\n')) | zeroBytes(v ^ (kOnes * '\r'));
  // Each flag becomes a 1 in its byte, and the multiply adds all eight into the top byte; the sum
  // is at most 8 and cannot overflow it.
  return static_cast<std::size_t>((((below & ~allowed) >> 7) * kOnes) >> 56);
}

}  // namespace

std::optional<std::size_t> controlCharactersInUtf8(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size(), i = 0, controls = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & kHigh) break;
      // A quick yes/no first (it may say yes wrongly, never no wrongly): most words of text have no control.
      if ((w - kOnes * 0x20) & ~w & kHigh) controls += controlsInAsciiWord(w);
      i += 8;
    }
    if (i >= n) break;
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      controls += isCountedControl(c);
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) return std::nullopt;
    i += len;
  }
  return controls;
}

std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, so C3 A9 adds one. Validity is not checked.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string errnoText(int err) {
  // Copied into a string at once, as a later strerror() call may overwrite the text it returned.
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace vantory
