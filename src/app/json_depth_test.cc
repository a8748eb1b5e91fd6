/*
 * Checks the nesting limit and the argument parser built on it. Generated bracket runs probe the
 * depth counter on both sides of the limit, and short texts pin the error messages. A last table
 * runs each text through both parseArgumentText and nlohmann's parser, and the two must agree on
 * acceptance and on the value.
 */
#include "app/json_depth.h"

#include <gtest/gtest.h>

namespace vantory::app {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Wide but shallow: siblings(2) is "[[[]],[[]]]", which never goes past depth 3 however large the
// count, so a counter that forgot to decrement would fail on it.
std::string siblings(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i ? ",[[]]" : "[[]]";
  return out + "]";
}

// The check only counts brackets, so several texts are deliberately not valid JSON. In the escaped
// backslash case the string ends after its one backslash, so the opening bracket plus 512 more
// reach 513, one over the limit.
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
  // The second byte is not a quote, so the single-string decoder declines and the depth check
  // answers before the recursive parser sees the text.
  EXPECT_EQ(parseArgumentText(nested(100000)).error(), "JSON nested deeper than 512 levels");
  EXPECT_EQ(parseArgumentText("[\"\xff\"]").error(), "arguments are not valid JSON");
  EXPECT_EQ(parseArgumentText(R"(["\ud800"])").error(), "arguments are not valid JSON");
  EXPECT_EQ(parseArgumentText("[1,").error(), "arguments are not valid JSON");
}

// One string argument takes a faster decoder; it must agree with the general
// parser on every text, including the ones either rejects.
TEST(JsonDepth, SingleStringArgumentDecodesAsTheParserDoes) {
  const std::string cases[] = {
      R"(["plain"])",
      R"( [ "spaced" ] )",
      R"(["quote \" backslash \\ slash \/ \b\f\n\r\t"])",
      R"(["\u00e9\u4e2d\ud83d\ude00"])",
      "[\"caf\xc3\xa9 \xf0\x9f\x98\x80\"]",
      R"(["{\"collections\":[{\"id\":\"a\"}]}"])",
      R"([""])",
      R"(["\ud800"])",
      R"(["\udc00x"])",
      R"(["\ud800\u0041"])",
      R"(["\u12G4"])",
      R"(["\x"])",
      "[\"tab\tinside\"]",
      "[\"\xff\"]",
      "[\"\xc3\"]",
      R"(["unterminated)",
      R"(["a"] x)",
      R"(["a",])",
      R"(["a","b"])",
      R"(["a\)",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto general = nlohmann::json::parse(text, nullptr, false);
    auto decoded = parseArgumentText(text);
    // Every text here is shallow, so the depth check cannot be what makes the two differ.
    ASSERT_EQ(decoded.has_value(), !general.is_discarded());
    if (decoded) EXPECT_EQ(*decoded, general);
  }
}

}  // namespace
}  // namespace vantory::app
