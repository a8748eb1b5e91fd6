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
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xF0\x9F\x98\x80";
  for (auto mode : {JsonEscape::kMinimal, JsonEscape::kHtmlSafe})
    EXPECT_EQ(nlohmann::json::parse(jsonString(all, mode)).get<std::string>(), all);
}

}  // namespace
}  // namespace vantory
