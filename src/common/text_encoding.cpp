/*
 * Converts a text's bytes to UTF-8, choosing the route from the first two to four bytes. A UTF-16
 * text is read one 16-bit unit at a time, and each resulting code point is re-encoded and appended
 * to a new string. Nothing is reported as an error: damaged UTF-16 yields replacement characters,
 * and unrecognised bytes pass through unchecked.
 */
#include "common/text_encoding.h"

#include <cstdint>

namespace vantory {

namespace {

// cp must be at most 0x10FFFF and no surrogate, as neither is tested here. For 0xE9 the two-byte
// branch gives 0xC3 0xA9.
void appendUtf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string fromUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
  auto unit = [&](std::size_t i) -> std::uint32_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  std::string out;
  out.reserve(bytes.size() / 2);
  std::size_t i = start;
  for (; i + 1 < bytes.size(); i += 2) {
    std::uint32_t u = unit(i);
    // A pair needs four bytes, so i + 3 is checked before the second unit is read. 0xD83D 0xDE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is consumed; the one after it is decoded normally in the next round.
    appendUtf8(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, out);
  }
  if (i < bytes.size()) appendUtf8(0xFFFD, out);  // an odd last byte
  return out;
}

bool startsWith(const std::string& s, const char* prefix, std::size_t n) { return s.compare(0, n, prefix, n) == 0; }

}  // namespace

std::string textAsUtf8(std::string bytes) {
  if (startsWith(bytes, "\xEF\xBB\xBF", 3)) return bytes.substr(3);
  if (startsWith(bytes, "\xFF\xFE", 2)) return fromUtf16(bytes, 2, false);
  if (startsWith(bytes, "\xFE\xFF", 2)) return fromUtf16(bytes, 2, true);
  // No mark: JSON and YAML begin with ASCII, which UTF-16 writes with a zero byte.
  if (bytes.size() >= 4 && bytes.size() % 2 == 0) {
    if (bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0) return fromUtf16(bytes, 0, false);
    if (bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0) return fromUtf16(bytes, 0, true);
  }
  return bytes;
}

}  // namespace vantory
