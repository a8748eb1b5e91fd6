#include "app/json_depth.h"

namespace vantory::app {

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
  if (auto shallow = checkJsonDepth(text); !shallow) return std::unexpected(shallow.error());
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("arguments are not valid JSON");
  return value;
}

}  // namespace vantory::app
