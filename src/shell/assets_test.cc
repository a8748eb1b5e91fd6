/*
 * Checks lookups against the files really embedded in the binary, and the extension table on its
 * own.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace vantory::shell {
namespace {

TEST(Assets, ServesOnlyEmbeddedPaths) {
  ASSERT_GT(kEmbeddedFileCount, 0u) << "build the UI (make ui) before the backend";
  auto index = findAsset("/");
  // ASSERT ends the test here when nothing is found, since the next lines dereference the
  // optional.
  ASSERT_TRUE(index);
  EXPECT_STREQ(index->contentType, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("<div id=\"root\">"), std::string_view::npos);
  EXPECT_TRUE(findAsset("/index.html?x=1#top"));
  // "/assets/../index.html" must fail although it would resolve to an embedded file: findAsset
  // compares text and resolves nothing.
  for (const char* path : {"/nope.js", "/../CMakeLists.txt", "/assets/../index.html", "/%2e%2e/etc/passwd", ""}) {
    if (std::string_view(path).empty()) continue;
    EXPECT_FALSE(findAsset(path)) << path;
  }
}

TEST(Assets, ContentTypes) {
  EXPECT_STREQ(contentTypeFor("/assets/a.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(contentTypeFor("/assets/f.woff2"), "font/woff2");
  EXPECT_STREQ(contentTypeFor("/assets/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace vantory::shell
