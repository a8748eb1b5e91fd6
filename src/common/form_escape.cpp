/*
 * Escapes text byte by byte, so a multi-byte UTF-8 character gives one %XX per byte (C3 A9 becomes
 * %C3%A9), and a literal plus becomes %2B to stay distinct from a blank.
 */
#include "common/form_escape.h"

#include "common/text.h"

namespace vantory {

std::string formEscape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (isAsciiAlnum(static_cast<char>(ch)) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else if (ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

}  // namespace vantory
