#include "common/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantory {
namespace {

TEST(Text, TrimTakesTheCharacterSet) {
  struct Case {
    std::string_view in, chars, want;
  } cases[] = {
      {"  a b \t\n", kWhitespace, "a b"},
      {"\v\fx\v", kWhitespace, "x"},
      {"\v x \v", kBlankOrLineEnd, "\v x \v"},
      {"\r\n x\t\r\n", kBlankOrLineEnd, "x"},
      {" \tv=1\r", kBlank, "v=1\r"},
      {"   ", kWhitespace, ""},
      {"", kWhitespace, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in, c.chars), c.want);
  }
}

TEST(Text, AsciiCase) {
  EXPECT_EQ(asciiLower("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
  EXPECT_EQ(asciiUpper("get"), "GET");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Info", "iNFO"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("info", "infos"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("a-b", "a_b"));
}

TEST(Text, Utf8Validation) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"plain ascii text longer than eight bytes", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},                // overlong slash
      {"\xE0\x80\xAF", false},            // overlong, three bytes
      {"\xED\xA0\x80", false},            // surrogate
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"abcdefgh\xC3", false},            // cut short after an ASCII word
      {"\x80", false},                    // lone continuation byte
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isValidUtf8(c.in), c.valid);
  }
  EXPECT_EQ(utf8SequenceLength("\xF0\x9F\x98\x80", 0), 4u);
  EXPECT_EQ(utf8Length("caf\xC3\xA9"), 4u);
}

TEST(Text, ErrnoTextStartsLowerCase) {
  EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
}

}  // namespace
}  // namespace vantory
