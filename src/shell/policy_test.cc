/*
 * Tests the navigation verdicts, the policy strings, the URI-list filter and the application ids
 * through direct function calls, without opening a window.
 */
#include "shell/policy.h"

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vantory::shell {
namespace {

// The example.com rows show that the click alone turns a refusal into opening the browser, while
// the file, javascript, data and ftp rows show that a click does not help other schemes.
TEST(Policy, TheAppPageStaysAndUserLinksGoToTheBrowser) {
  struct Case {
    const char* uri;
    bool userClick;
    Navigation want;
  } cases[] = {
      {"app://localhost/", false, Navigation::kAllow},
      {"app://localhost/assets/index.js", false, Navigation::kAllow},
      {"about:srcdoc", false, Navigation::kAllow},
      {"about:blank", false, Navigation::kAllow},
      {"app://localhost.evil/", false, Navigation::kRefuse},
      {"app://other/", false, Navigation::kRefuse},
      {"http://127.0.0.1:8080/", false, Navigation::kRefuse},
      {"https://example.com/", false, Navigation::kRefuse},
      {"https://example.com/", true, Navigation::kOpenInBrowser},
      {"http://example.com/", true, Navigation::kOpenInBrowser},
      {"file:///etc/passwd", true, Navigation::kRefuse},
      {"file:///home/ada/api.yaml", false, Navigation::kRefuse},
      {"javascript:alert(1)", true, Navigation::kRefuse},
      {"data:text/html,hi", true, Navigation::kRefuse},
      {"ftp://example.com/", true, Navigation::kRefuse},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since every row fails at the same source line.
    SCOPED_TRACE(std::string(c.uri) + (c.userClick ? " clicked" : ""));
    EXPECT_EQ(decideNavigation(c.uri, c.userClick), c.want);
  }
}

TEST(Policy, ThePageRunsOnlyItsOwnCodeAndWorkersReachNothing) {
  std::string page = contentSecurityPolicyFor("/");
  // The semicolon is part of the check: it proves that 'self' ends the list and no further script
  // source follows.
  EXPECT_NE(page.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(page.find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(page.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(page.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(contentSecurityPolicyFor("/index.html"), page);
  // The "?worker" entry checks that the query is cut before the suffix is compared.
  for (const char* script : {"/assets/worker-abc.js", "/assets/json.worker-x.js?worker", "/a.mjs"}) {
    SCOPED_TRACE(script);
    std::string worker = contentSecurityPolicyFor(script);
    EXPECT_TRUE(worker.starts_with("default-src 'none';")) << worker;
    EXPECT_EQ(worker.find("connect-src"), std::string::npos) << "falls back to default-src 'none'";
    // Rules out "http:" and "https:" alike, both of which the page's own policy lists for images.
    EXPECT_EQ(worker.find("http"), std::string::npos);
  }
}

TEST(Policy, OnlyLocalFilesOfADropAreOpened) {
  // Of the five lines two survive: "%20" is decoded to a space and the host "localhost" counts as
  // this machine, while the web link, the comment and the file on "elsewhere" are left out.
  EXPECT_EQ(localPathsOf("file:///tmp/a%20b.json\r\nhttps://example.com/x.json\r\n# a comment\r\n"
                         "file://localhost/tmp/c.yaml\r\nfile://elsewhere/tmp/d.yaml\r\n"),
            (std::vector<std::string>{"/tmp/a b.json", "/tmp/c.yaml"}));
  EXPECT_TRUE(localPathsOf("https://example.com/\r\n").empty());
  EXPECT_TRUE(localPathsOf("").empty());
}

TEST(Policy, OneApplicationIdPerDataDirectory) {
  // Equal directories give the bare id. Otherwise the suffix is the first 16 hex digits of the
  // SHA-256 of the first argument, hence the same id for the same directory and another for
  // "/tmp/y".
  EXPECT_EQ(applicationId("/home/ada/.config/Vantory", "/home/ada/.config/Vantory"), "dev.vantory.Vantory");
  std::string other = applicationId("/tmp/x/.config/Vantory", "/home/ada/.config/Vantory");
  EXPECT_TRUE(other.starts_with("dev.vantory.Vantory.Profile_")) << other;
  EXPECT_EQ(other, applicationId("/tmp/x/.config/Vantory", "/home/ada/.config/Vantory"));
  EXPECT_NE(other, applicationId("/tmp/y/.config/Vantory", "/home/ada/.config/Vantory"));
}

}  // namespace
}  // namespace vantory::shell
