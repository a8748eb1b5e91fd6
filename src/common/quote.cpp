/*
 * Builds a double-quoted, escaped copy of a text in one pass. Each step asks utf8SequenceLength()
 * what starts at the current byte: an invalid byte becomes a hex escape, a longer sequence is
 * copied whole, and a single ASCII byte goes through the switch.
 */
#include "common/quote.h"

#include "common/text.h"

namespace vantory {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, so that the shift below gives a table index from 0 to 15 even for bytes of 0x80
    // and above.
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      // Skips one byte only, so a valid character right after a bad byte is still recognised.
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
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
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace vantory
