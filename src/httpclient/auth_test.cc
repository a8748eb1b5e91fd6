// Digest and AWS Signature v4 against local servers that check them the way
// real servers do: the Digest response recomputed from the password, the
// SigV4 signature recomputed with OpenSSL from what arrived.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "httpclient/httpclient.h"
#include "support/test_server.h"

namespace vantory::httpclient {
namespace {

using vantory::testing::TestServer;

// Writes two lowercase digits per byte, high half first, so 0x0a becomes "0a". The handlers
// compare digests as exact strings, so the case matters.
std::string hex(const unsigned char* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// EVP_Digest sets n to 16 for MD5, so the result has 32 characters; the buffer is sized for the
// largest digest OpenSSL offers.
std::string md5Hex(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  return hex(d, n);
}

std::string sha256Hex(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  return hex(d, sizeof d);
}

// Returns the raw 32 bytes rather than hex, because awsProtected uses one result as the key of the
// next call.
std::string hmac(const std::string& key, const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), d, &n);
  // The length is passed explicitly since a MAC can contain zero bytes, which would end a C string
  // early.
  return std::string(reinterpret_cast<const char*>(d), n);
}

// `k1="v1", k2=v2` into a map; quotes removed.
std::map<std::string, std::string> parseParams(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    std::size_t eq = text.find('=', i);
    // Leftover text without '=' ends the parse, and the pairs found so far are kept.
    if (eq == std::string_view::npos) break;
    std::string key(text.substr(i, eq - i));
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      std::size_t end = text.find('"', i + 1);
      value = std::string(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted value runs to the next comma or the end, so slashes and semicolons stay in it:
      // `Credential=a/b, Signature=c` gives "a/b" and "c".
      std::size_t end = text.find(',', i);
      if (end == std::string_view::npos) end = text.size();
      value = std::string(text.substr(i, end - i));
      i = end;
    }
    out[key] = value;
  }
  return out;
}

// Sent in the challenge and hashed into ha1, so both sides must see the same text.
constexpr const char* kRealm = "vantory-test";
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

// RFC 7616 with MD5 and qop=auth: the response the client must have computed.
void digestProtected(const httplib::Request& req, httplib::Response& res) {
  // Both refusals below go through here, so a wrong password gets the same 401 and body as a
  // request that has not answered a challenge yet.
  auto challenge = [&] {
    res.status = 401;
    res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" + kNonce +
                                           "\", algorithm=MD5");
    res.set_content("challenge", "text/plain");
  };
  std::string header = req.get_header_value("Authorization");
  if (!header.starts_with("Digest ")) return challenge();
  auto p = parseParams(std::string_view(header).substr(7));
  std::string ha1 = md5Hex(p["username"] + ":" + kRealm + ":" + "s3cret pass");
  // The method is part of the hash, so an answer computed for GET does not fit a POST to the same
  // path.
  std::string ha2 = md5Hex(req.method + ":" + p["uri"]);
  std::string expected = md5Hex(ha1 + ":" + kNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
  // ha1 is built from whatever user name arrived, so a correct password under another name would
  // still match the hash; the name needs its own check.
  if (p["nonce"] != kNonce || p["response"] != expected || p["username"] != "ada") return challenge();
  // Echoing the body shows the test whether the authenticated attempt carried it, not just the
  // first, refused one.
  res.set_content("digest ok " + req.body, "text/plain");
}

std::string uriEncode(const std::string& text) {
  std::ostringstream out;
  // The unsigned type matters: a negative char is not a valid argument for isalnum and would index
  // before the digit strings.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out << c;
    } else {
      // Uppercase digits here, unlike hex(), because the encoded query is hashed byte for byte: a
      // space must become "%20" and a slash "%2F".
      out << '%' << "0123456789ABCDEF"[c >> 4] << "0123456789ABCDEF"[c & 15];
    }
  }
  return out.str();
}

// Recomputes the AWS Signature v4 of the request from its parts and the secret key.
void awsProtected(const httplib::Request& req, httplib::Response& res) {
  // Must stay equal to `secret` in AwsSignatureVerifies, or the cases that expect 200 fail.
  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  std::string header = req.get_header_value("Authorization");
  const std::string algorithm = "AWS4-HMAC-SHA256 ";
  if (!header.starts_with(algorithm)) {
    res.status = 403;
    return;
  }
  auto p = parseParams(std::string_view(header).substr(algorithm.size()));
  std::string credential = p["Credential"];  // AKID/DATE/REGION/SERVICE/aws4_request
  std::vector<std::string> scope;
  std::stringstream parts(credential);
  for (std::string item; std::getline(parts, item, '/');) scope.push_back(item);
  if (scope.size() != 5 || scope[0] != "AKIDEXAMPLE" || scope[4] != "aws4_request") {
    res.status = 403;
    return;
  }
  std::string canonicalHeaders;
  // Rows are rebuilt in the order the client listed the names, because that order is part of what
  // was signed.
  std::stringstream signedNames(p["SignedHeaders"]);
  for (std::string name; std::getline(signedNames, name, ';');)
    canonicalHeaders += name + ":" + req.get_header_value(name) + "\n";
  std::string query;
  // req.params holds decoded values sorted by name, so they are encoded again here: `?a=1&b=x%20y`
  // arrives as "1" and "x y" and goes back to `a=1&b=x%20y`.
  for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + uriEncode(k) + "=" + uriEncode(v);
  // A hash the client stated in its header takes precedence; otherwise it is computed from the
  // body that arrived.
  std::string payloadHash =
      req.has_header("x-amz-content-sha256") ? req.get_header_value("x-amz-content-sha256") : sha256Hex(req.body);
  // canonicalHeaders already ends in a newline, so the extra one leaves an empty line between the
  // header rows and the list of signed names.
  std::string canonical = req.method + "\n" + req.path + "\n" + query + "\n" + canonicalHeaders + "\n" +
                          p["SignedHeaders"] + "\n" + payloadHash;
  std::string amzDate = req.get_header_value("x-amz-date");
  std::string scopeText = scope[1] + "/" + scope[2] + "/" + scope[3] + "/aws4_request";
  std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scopeText + "\n" + sha256Hex(canonical);
  // Read from the inside out: the secret keys the date, that result keys the region, then the
  // service, then the fixed ending. Swapping two steps gives a different key.
  std::string key = hmac(hmac(hmac(hmac("AWS4" + secret, scope[1]), scope[2]), scope[3]), "aws4_request");
  std::string signature = hmac(key, toSign);
  std::string expected = hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  if (p["Signature"] != expected) {
    res.status = 403;
    res.set_content("signature mismatch", "text/plain");
    return;
  }
  // Region, service, token and signed names are echoed so the test can see what was signed, beyond
  // the bare status.
  res.set_content("signed " + scope[2] + " " + scope[3] + " token=" + req.get_header_value("x-amz-security-token") +
                      " signed-headers=" + p["SignedHeaders"],
                  "text/plain");
}

// One server serves the whole suite. Routes are registered before start(), and the pointer is
// static because the suite hooks run without a fixture object.
class AuthServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    auto& s = server_->server();
    s.Get("/digest", digestProtected);
    s.Post("/digest", digestProtected);
    s.Get("/aws/items", awsProtected);
    s.Post("/aws/items", awsProtected);
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The token lives only for this call and is not cancelled, so an error here comes from the
  // request itself.
  static Result<Response> run(Request r) {
    CancelToken cancel;
    return send(r, cancel);
  }
  static TestServer* server_;
};

TestServer* AuthServers::server_ = nullptr;

// The 200 cases pass only if the client answers the 401 by itself. A wrong password is still a
// successful Result: send reports the server's refusal through the status, not as an error.
TEST_F(AuthServers, DigestAnswersTheChallenge) {
  struct Case {
    const char* name;
    const char* method;
    const char* password;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"get", "GET", "s3cret pass", 200, "digest ok "},
                        Case{"post keeps its body", "POST", "s3cret pass", 200, "digest ok {\"a\":1}"},
                        Case{"wrong password", "GET", "wrong", 401, "challenge"}}) {
    SCOPED_TRACE(c.name);
    Request r{.method = c.method, .url = server_->url("/digest")};
    if (std::string(c.method) == "POST") r.body = "{\"a\":1}";
    r.auth = {.type = "digest", .username = "ada", .password = c.password};
    auto res = run(r);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
}

// The cases differ in what enters the signature: a query, a body, a session token or another
// secret. The last one shows that the server does reject a signature made with the wrong key.
TEST_F(AuthServers, AwsSignatureVerifies) {
  struct Case {
    const char* name;
    const char* method;
    const char* query;
    const char* secret;
    const char* token;
    int status;
  };
  const char* secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  for (const Case& c : {Case{"get", "GET", "", secret, "", 200}, Case{"query", "GET", "?a=1&b=x%20y", secret, "", 200},
                        Case{"post with session token", "POST", "", secret, "FQoGZXIvYXdzEXAMPLE", 200},
                        Case{"wrong secret", "GET", "", "not-the-secret", "", 403}}) {
    SCOPED_TRACE(c.name);
    Request r{.method = c.method, .url = server_->url("/aws/items") + c.query};
    if (std::string(c.method) == "POST") r.body = "{\"name\":\"box\"}";
    r.headers = {{"Content-Type", "application/json"}};
    r.auth = {.type = "awsv4",
              .accessKey = "AKIDEXAMPLE",
              .secretKey = c.secret,
              .region = "eu-west-1",
              .service = "execute-api",
              .sessionToken = c.token};
    auto res = run(r);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status == 200) {
      EXPECT_TRUE(res->body.starts_with("signed eu-west-1 execute-api token=" + std::string(c.token))) << res->body;
      // The name can only match in the signed-headers part, since "token=" is followed by the
      // value alone. This proves that the token was signed, not merely sent.
      if (*c.token) {
        EXPECT_NE(res->body.find("x-amz-security-token"), std::string::npos) << res->body;
      }
    }
  }
}

TEST(Credentials, IncompleteAwsSettingsAreNamed) {
  RequestAuth aws{.type = "awsv4", .accessKey = "AK", .secretKey = "SK", .region = "us-east-1", .service = "s3"};
  EXPECT_TRUE(credentialsOf(aws));
  RequestAuth noSecret = aws;
  noSecret.secretKey = "";
  EXPECT_EQ(credentialsOf(noSecret).error(), "AWS signature: the secret key is empty");
  RequestAuth badRegion = aws;
  // A colon would add a field to the colon-separated value that credentialsOf builds for libcurl.
  badRegion.region = "us:east";
  EXPECT_EQ(credentialsOf(badRegion).error(), "AWS signature: enter a region such as us-east-1");
  // Digest with neither name nor password is no error; it simply means no credentials.
  EXPECT_EQ(credentialsOf(RequestAuth{.type = "digest"})->scheme, Credentials::Scheme::kNone);
}

}  // namespace
}  // namespace vantory::httpclient
