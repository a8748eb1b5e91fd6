#include "common/base64.h"

#include <gtest/gtest.h>

namespace vantory {
namespace {

TEST(Base64, BothAlphabets) {
  struct Case {
    std::string in, standard, url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\x01", 2), "AAE=", "AAE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64(c.in), c.standard);
    EXPECT_EQ(base64Url(c.in), c.url);
  }
}

}  // namespace
}  // namespace vantory
