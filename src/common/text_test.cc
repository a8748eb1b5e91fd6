/*
 * Table-driven checks of the text helpers, each row pairing an input with its expected result. The
 * rows concentrate on edges: empty input, bytes outside ASCII, malformed sequences and positions
 * around an eight-byte step. A scoped trace prints the row's input when a check fails, so rows
 * need no names.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantory {
namespace {

// A vertical tab is trimmed by kWhitespace but kept by kBlankOrLineEnd, which tells the two sets
// apart.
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

// The bytes 0xC3 0x84 encode a capital letter outside ASCII and must come through unchanged.
TEST(Text, AsciiCase) {
  EXPECT_EQ(asciiLower("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
  EXPECT_EQ(asciiUpper("get"), "GET");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Info", "iNFO"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("info", "infos"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("a-b", "a_b"));
}

// The explicit length 10 keeps the embedded NUL and what follows it; a plain literal would end at
// "nul".
TEST(Text, Utf8Validation) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"plain ascii text longer than eight bytes", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong slash
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"abcdefgh\xC3", false},      // cut short after an ASCII word
      {"\x80", false},              // lone continuation byte
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isValidUtf8(c.in), c.valid);
  }
  EXPECT_EQ(utf8SequenceLength("\xF0\x9F\x98\x80", 0), 4u);
  // Five bytes but four code points, since 0xA9 continues the sequence begun by 0xC3.
  EXPECT_EQ(utf8Length("caf\xC3\xA9"), 4u);
}

// Tab, line feed, carriage return and 0x7F are not counted, so the third row gives 3. Malformed
// input gives no count at all, even with a control character in it.
TEST(Text, ControlCharactersInUtf8) {
  struct Case {
    std::string in;
    std::optional<std::size_t> want;
  } cases[] = {
      {"plain text, longer than a word", 0},
      {"tab\tline\nreturn\r and more words", 0},
      {std::string("nul\0 bell\a escape\x1b del\x7f", 23), 3},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x1f", 16},
      {"caf\xC3\xA9\x01 \xE2\x82\xAC\x02", 2},
      {"caf\xE9\x01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(controlCharactersInUtf8(c.in), c.want);
  }
  // Every position within a word, for each byte value below 0x80.
  for (int b = 0; b < 0x80; ++b) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string s(16, 'a');
      s[at] = static_cast<char>(b);
      bool counted = b < 0x20 && b != '\t' && b != '\n' && b != '\r';
      // ASSERT ends the test at the first mismatch instead of reporting up to 128 * 16 = 2048 of
      // them.
      ASSERT_EQ(controlCharactersInUtf8(s), counted ? 1u : 0u) << "byte " << b << " at " << at;
    }
  }
}

// Only the first letter differs from the C library's English message.
TEST(Text, ErrnoTextStartsLowerCase) { EXPECT_EQ(errnoText(ENOENT), "no such file or directory"); }

}  // namespace
}  // namespace vantory
