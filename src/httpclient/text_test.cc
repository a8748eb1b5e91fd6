/*
 * Checks the client's pure conversions with fixed inputs, without opening a connection: URL
 * clean-up, text forms, cookie parsing and the JSON form of requests and responses. Most tests
 * walk a table of inputs and expected results, tagging failures with the case at hand. The current
 * time is passed in where cookies need it, so results do not depend on the clock. The JSON text
 * writer is instead compared byte for byte with the library's own dump of the same response.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "httpclient/httpclient.h"

namespace vantory::httpclient {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in Cookie's own namespace;
// inside the unnamed namespace below it would not be found. It makes a failed cookie comparison
// show readable fields.
void PrintTo(const Cookie& c, std::ostream* os) {
  *os << c.name << "=" << c.value << " domain=" << c.domain << " path=" << c.path << " expires=" << c.expires
      << " httpOnly=" << c.httpOnly << " secure=" << c.secure;
}

namespace {

using namespace std::chrono;

TEST(NormalizeUrl, Cases) {
  struct Case {
    std::string in, want, error;
  } cases[] = {
      {"example.com/a", "http://example.com/a", ""},
      {"  HTTPS://Example.COM/x?q=1  ", "https://Example.COM/x?q=1", ""},
      {"", "", "enter a request URL"},
      {"   ", "", "enter a request URL"},
      {"ftp://files.example.com/", "", "unsupported protocol \"ftp\": use http or https"},
      {"http://", "", "invalid URL \"http://\": missing host"},
      {"localhost:8080/path?next=http://x", "", "unsupported protocol \"localhost\": use http or https"},
      {"http://h/a b", "http://h/a%20b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = normalizeUrl(c.in);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences the result, which is only
      // valid when it holds a value.
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Both the space in the host and the port above 65535 are invalid, so only the message's prefix
  // is checked and not which of the two is reported.
  auto bad = normalizeUrl("http://exa mple.com:99999/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid URL: ")) << bad.error();
}

TEST(Text, DurationsLikeGo) {
  struct Case {
    long long ms;
    const char* want;
  } cases[] = {{5000, "5s"},   {10000, "10s"},      {30000, "30s"},       {60000, "1m0s"}, {1500, "1.5s"},
               {500, "500ms"}, {3600000, "1h0m0s"}, {90061, "1m30.061s"}, {1, "1ms"}};
  // The milliseconds go into the failure message because a wrong text alone would not identify the
  // input.
  for (const auto& c : cases) EXPECT_EQ(formatDuration(milliseconds(c.ms)), c.want) << c.ms;
}

// "bad key" contains a space, so it is not a token and must come back unchanged instead of as "Bad
// key".
TEST(Text, CanonicalHeaderKey) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"content-type", "Content-Type"},
               {"X-API-KEY", "X-Api-Key"},
               {"accept", "Accept"},
               {"bad key", "bad key"},
               {"x_y", "X_y"},
               {"www-authenticate", "Www-Authenticate"}};
  for (const auto& c : cases) EXPECT_EQ(canonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(Text, ReasonPhrases) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(418), "I'm a teapot");
  EXPECT_EQ(reasonPhrase(299), "");
}

TEST(Cookies, Variants) {
  // A fixed present makes Max-Age checkable: 60 seconds later is 22:14:20, the expiry expected for
  // cookie c.
  auto now = system_clock::from_time_t(1'700'000'000);  // Tue, 14 Nov 2023 22:13:20 GMT
  auto got = parseSetCookies(
      {
          "a=1",
          "b=2; Max-Age=0; Path=/x; Domain=example.org; Secure; HttpOnly",
          "c=3; Max-Age=60",
          "d=4; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
          "e=5; expires=Wed, 21-Oct-2015 07:28:00 GMT; max-age=-1",
          "f=\"quoted\"; Expires=not a date",
          "bad name=1",
          "g=bad\\value",
          "=nameless",
      },
      "api.test", now);
  // Max-Age wins over Expires, so e is "Expired" despite its date, while the unreadable date of f
  // leaves it a session cookie. The last three inputs yield nothing: a space in the name, a
  // backslash in the value, and an empty name. Comparing whole vectors also checks order and
  // count.
  std::vector<Cookie> want = {
      {"a", "1", "api.test", "/", "Session", false, false},
      {"b", "2", "example.org", "/x", "Expired", true, true},
      {"c", "3", "api.test", "/", "Tue, 14 Nov 2023 22:14:20 GMT", false, false},
      {"d", "4", "api.test", "/", "Wed, 21 Oct 2015 07:28:00 GMT", false, false},
      {"e", "5", "api.test", "/", "Expired", false, false},
      {"f", "quoted", "api.test", "/", "Session", false, false},
  };
  EXPECT_EQ(got, want);
}

// Time limits of any size or precision decode without overflow and stay in 1 ms … one day.
}  // namespace
}  // namespace vantory::httpclient

namespace vantory::httpclient {
namespace {

TEST(Json, TextFormMatchesTheJsonLibrary) {
  // The body mixes quotes, a backslash, short escapes, a bare control character and two-byte
  // UTF-8, so several escaping paths run in one string.
  Response plain{
      .status = 200, .statusText = "OK", .body = "{\"a\":\"q\\\"\"}\n\t\x01 caf\xC3\xA9", .bodyEncoding = "text"};
  Response full = plain;
  full.headers = {{"Content-Type", "text/plain"}, {"X-Odd", "bad\xFF"}};
  full.cookies = {{"a", "1", "h", "/", "Session", true, false}};
  full.truncated = true;
  full.sizeBytes = 52428800;
  for (const auto& r : {plain, full, Response{}}) {
    // The replace handler is needed because one header holds the byte 0xFF, which is invalid
    // UTF-8; the default strict handler would throw.
    EXPECT_EQ(toJsonText(r), toJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

TEST(Json, BodyEscapesEveryPositionWithinAWord) {
  // The body is scanned a word at a time: put each byte that needs escaping
  // (and a few that do not) at every offset, after plain ASCII or UTF-8 text.
  for (std::string prefix : {"", "caf\xC3\xA9", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"}) {
    // The harmless characters sit right beside the ones to escape: space after 0x1f, '!' and '#'
    // around the quote, '[' and ']' around the backslash. An off-by-one in a range check therefore
    // shows up.
    for (char c : {'\x00', '\x1f', '"', '\\', '\n', ' ', '\x7f', '!', '#', '[', ']'}) {
      // Lengths up to 20 cover a run shorter than an eight-byte word as well as two full words
      // with a four-byte tail. The prefixes of 0, 5 and 9 bytes shift where the run starts.
      for (std::size_t len = 1; len <= 20; ++len) {
        for (std::size_t at = 0; at < len; ++at) {
          Response r{.status = 200, .bodyEncoding = "text"};
          r.body = prefix + std::string(len, 'a');
          // Adding the prefix size keeps the replaced byte inside the ASCII run, so a multi-byte
          // character is never split.
          r.body[prefix.size() + at] = c;
          ASSERT_EQ(toJsonText(r), toJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
              << "byte " << int(c) << " at " << at << " of " << len;
        }
      }
    }
  }
}

// Time limits of any size or precision decode without overflow and stay in 1 ms … one day.
TEST(Json, TimeLimitsAreClamped) {
  // decoded is what requestFromJson stores, effective what effectiveTimeoutMs makes of it.
  // Fractions round up, so 0.4 becomes 1 and not 0, which would select the default. The last two
  // values are the largest signed and unsigned 64-bit integers.
  struct Case {
    nlohmann::json value;
    std::int64_t decoded, effective;
  } cases[] = {
      {1500, 1500, 1500},
      {nullptr, 0, kDefaultTimeoutMs},
      {0, 0, kDefaultTimeoutMs},
      {-5, -5, kDefaultTimeoutMs},
      {0.4, 1, 1},
      {2500.2, 2501, 2501},
      {-1e300, 0, kDefaultTimeoutMs},
      {1e300, kMaxTimeoutMs, kMaxTimeoutMs},
      {9223372036854775807LL, kMaxTimeoutMs, kMaxTimeoutMs},
      {18446744073709551615ULL, kMaxTimeoutMs, kMaxTimeoutMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto r = requestFromJson({{"url", "http://x/"}, {"timeoutMs", c.value}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->timeoutMs, c.decoded);
    EXPECT_EQ(effectiveTimeoutMs(r->timeoutMs), c.effective);
  }
  // Null counts as unset above, but other non-numbers are errors, even a string of digits.
  for (const auto& bad : {nlohmann::json("5000"), nlohmann::json(true), nlohmann::json::object()}) {
    auto r = requestFromJson({{"timeoutMs", bad}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "request.timeoutMs must be a number");
  }
}

// Control characters cost six bytes each in a JSON string; a body with many
// of them goes as Base64 instead.
TEST(Json, BodyEncodingByContent) {
  // Spreads the control characters evenly: 1000 and 10 give a step of 100, hence positions 0 to
  // 900. controls must not exceed size, or the step becomes 0 and the writes all land on the first
  // byte.
  auto withControls = [](std::size_t size, std::size_t controls) {
    std::string body(size, 'a');
    for (std::size_t i = 0; i < controls; ++i) body[i * (size / controls)] = '\x01';
    return body;
  };
  // The limit is inclusive: 10 in 1000 stays text and 11 does not. Newlines, tabs and carriage
  // returns do not count, as they have two-byte escapes.
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"plain text", "hello, world", "text"},
      {"empty", "", "text"},
      {"lines and tabs", std::string(1000, '\n') + std::string(1000, '\t') + std::string(1000, '\r'), "text"},
      {"1% control characters", withControls(1000, 10), "text"},
      {"just over 1%", withControls(1000, 11), "base64"},
      {"invalid UTF-8", "caf\xE9", "base64"},
      {"50 MiB of control characters", std::string(kMaxBodyBytes, '\x02'), "base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodyEncodingFor(c.body), c.want);
  }
}

}  // namespace
}  // namespace vantory::httpclient
