/*
 * Compares quoted output with literals for plain, escaped, multi-byte and invalid input.
 */
#include "common/quote.h"

#include <gtest/gtest.h>

namespace vantory {
namespace {

TEST(Quote, EscapesLikeGo) {
  // The NUL case gives its length, 5, because a bare literal would stop at the NUL.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ftp", "\"ftp\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\\xff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

}  // namespace
}  // namespace vantory
