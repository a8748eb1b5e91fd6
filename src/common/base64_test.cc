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
    std::string inPlace = c.in;
    base64InPlace(inPlace);
    EXPECT_EQ(inPlace, c.standard);
  }
}

// Encoding in place works backwards in chunks; lengths around a chunk's end and
// with each remainder must give what the copying encoder gives.
TEST(Base64, InPlaceMatchesCopyAcrossChunks) {
  for (std::size_t size : {1u, 2u, 3u, 49151u, 49152u, 49153u, 98304u, 98306u, 1000001u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    std::string expected = base64(bytes);
    base64InPlace(bytes);
    EXPECT_EQ(bytes, expected) << size;
  }
}

}  // namespace
}  // namespace vantory
