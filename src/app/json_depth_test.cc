#include "app/json_depth.h"

#include <gtest/gtest.h>

namespace vantory::app {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string siblings(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i ? ",[[]]" : "[[]]";
  return out + "]";
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"at the limit", nested(kMaxJsonDepth), true},
      {"one level over", nested(kMaxJsonDepth + 1), false},
      {"objects count too", "[" + std::string(kMaxJsonDepth, '{') + "]", false},
      {"brackets in a string", "[\"" + std::string(100000, '[') + "\"]", true},
      {"an escaped quote keeps the string open", R"(["\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true},
      {"an escaped backslash closes it", "[\"\\\\\"" + std::string(kMaxJsonDepth, '[') + "]", false},
      {"siblings do not add up", siblings(1000), true},
      {"100,000 deep", nested(100000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = checkJsonDepth(c.text);
    EXPECT_EQ(checked.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(checked.error(), "JSON nested deeper than 512 levels");
    }
  }
}

TEST(JsonDepth, ArgumentTextIsShallowValidJson) {
  EXPECT_EQ(parseArgumentText(R"(["a", 1])").value(), nlohmann::json::array({"a", 1}));
  EXPECT_EQ(parseArgumentText(nested(100000)).error(), "JSON nested deeper than 512 levels");
  EXPECT_EQ(parseArgumentText("[\"\xff\"]").error(), "arguments are not valid JSON");
  EXPECT_EQ(parseArgumentText(R"(["\ud800"])").error(), "arguments are not valid JSON");
  EXPECT_EQ(parseArgumentText("[1,").error(), "arguments are not valid JSON");
}

}  // namespace
}  // namespace vantory::app
