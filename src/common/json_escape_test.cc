/*
 * These tests hold the JSON string writers against three references: hand-written literals for
 * both modes, the nlohmann parser reading the output back, and the appending writer as the model
 * for the in-place one. The last comparison only proves the two agree, so the first two tests are
 * what pin down the format itself.
 */
#include "common/json_escape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantory {
namespace {

TEST(JsonEscape, Modes) {
  struct Case {
    std::string in;
    std::string minimal, htmlSafe;
  } cases[] = {
      {"plain", "\"plain\"", "\"plain\""},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\b\f\n\r\t\x01\x1f", R"("\b\f\n\r\t\u0001\u001f")", R"("\b\f\n\r\t\u0001\u001f")"},
      {"<a href='x'>&</a>", "\"<a href='x'>&</a>\"", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "\"line\xE2\x80\xA8sep\xE2\x80\xA9\"", R"("line\u2028sep\u2029")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"bad\xFF\xC3", "\"bad\xFF\xC3\"", R"("bad\ufffd\ufffd")"},
      {"long run of plain bytes then a \"quote\" and more", R"("long run of plain bytes then a \"quote\" and more")",
       R"("long run of plain bytes then a \"quote\" and more")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(jsonString(c.in), c.minimal);
    EXPECT_EQ(jsonString(c.in, JsonEscape::kHtmlSafe), c.htmlSafe);
  }
}

TEST(JsonEscape, ReadsBackAsTheSameText) {
  std::string all;
  // The run starts at NUL, so the text also shows that length, not a terminator, decides where the
  // input ends.
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xF0\x9F\x98\x80";
  for (auto mode : {JsonEscape::kMinimal, JsonEscape::kHtmlSafe})
    EXPECT_EQ(nlohmann::json::parse(jsonString(all, mode)).get<std::string>(), all);
}

}  // namespace
}  // namespace vantory

namespace vantory {
namespace {

// Escaping in place runs backwards a word at a time; every kind of byte at every
// position of a word, and long plain runs, must give what appendJsonString gives.
TEST(JsonEscape, InPlaceMatchesAppend) {
  std::vector<std::string> texts = {"", "a", "\"", "\\", "\x01", "plain text", std::string(1000, 'x')};
  const std::string specials = "\"\\\b\f\n\r\t\x01\x1f";
  // Each text is 21 bytes long, and the special byte moves through positions 0 to 16, which covers
  // every offset in an eight-byte word counted from either end.
  for (char special : specials)
    for (std::size_t at = 0; at < 17; ++at) texts.push_back(std::string(at, 'a') + special + std::string(20 - at, 'b'));
  texts.push_back("{\"name\":\"caf\xc3\xa9 \xe2\x82\xac\",\"tab\":\"\t\"}\n");
  std::string mixed;
  // The test for 97 comes first, so index 0 and shared multiples such as 8633 give a quote, not a
  // line feed.
  for (int i = 0; i < 100000; ++i)
    mixed.push_back(i % 97 == 0 ? '"' : i % 89 == 0 ? '\n' : static_cast<char>('a' + i % 26));
  texts.push_back(mixed);
  for (const auto& text : texts) {
    std::string expected = "{\"body\":";
    appendJsonString(expected, text);
    expected += ",\"status\":200}";
    // A copy, because the call overwrites its buffer and the original is still needed for the
    // failure message.
    std::string buffer = text;
    wrapJsonStringInPlace(buffer, "{\"body\":", ",\"status\":200}");
    EXPECT_EQ(buffer, expected) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace vantory
