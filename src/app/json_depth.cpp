#include "app/json_depth.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/text.h"

namespace vantory::app {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a plain run inside a JSON string: the quote, the backslash
// and the control characters JSON does not allow unescaped.
constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A call whose only argument is one string, `["…"]`, decoded without the
// general parser: saving a workspace sends the whole document this way, and
// nlohmann's lexer takes it a byte at a time. Anything this does not handle
// itself (another shape, a bad escape, a lone surrogate, bad UTF-8) gives
// nullopt, and the general parser decides, with its usual error.
std::optional<std::string> decodeSingleStringArray(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i >= text.size() || text[i] != '[') return std::nullopt;
  ++i;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  ++i;
  std::string out;
  out.reserve(text.size() - i);
  for (;;) {
    const std::size_t run = i;
    while (i < text.size() && !kStopsRun[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + run, i - run);
    if (i >= text.size() || static_cast<unsigned char>(text[i]) < 0x20) return std::nullopt;
    if (text[i] == '"') break;
    // A backslash.
    if (++i >= text.size()) return std::nullopt;
    switch (text[i++]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = hex4(text, i);
        if (!unit) return std::nullopt;
        i += 4;
        std::uint32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
          auto low = hex4(text, i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        appendUtf8(out, cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  ++i;  // the closing quote
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i >= text.size() || text[i] != ']') return std::nullopt;
  ++i;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i != text.size() || !isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace

std::expected<void, std::string> checkJsonDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return std::unexpected("JSON nested deeper than " + std::to_string(limit) + " levels");
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

std::expected<nlohmann::json, std::string> parseArgumentText(std::string_view text) {
  if (auto single = decodeSingleStringArray(text)) {
    auto args = nlohmann::json::array();
    args.push_back(nlohmann::json(std::move(*single)));  // moved, not copied: it can be megabytes
    return args;
  }
  if (auto shallow = checkJsonDepth(text); !shallow) return std::unexpected(shallow.error());
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("arguments are not valid JSON");
  return value;
}

}  // namespace vantory::app
