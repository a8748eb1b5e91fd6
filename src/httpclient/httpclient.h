#pragma once
// Executes one request of the user's on the shared transport and reports the
// response the way the response viewer needs it.

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "httpclient/transport.h"

namespace vantory::httpclient {

// Authorization the backend applies at send. Bearer, Basic and API keys come
// as plain header rows; these need the backend: Digest and AWS Signature v4
// are libcurl's, and an OAuth 2.0 token is read from the keyring (the app
// turns it into a header or a query parameter before send).
struct RequestAuth {
  std::string type;  // "" (none), "digest", "awsv4" or "oauth2"
  std::string username;
  std::string password;
  std::string accessKey;
  std::string secretKey;
  std::string region;
  std::string service;
  std::string sessionToken;
  // OAuth 2.0: the grant whose stored token is sent, and where it goes.
  nlohmann::json oauth2;
  bool operator==(const RequestAuth&) const = default;
};

struct Request {
  std::string id;
  std::string method;
  std::string url;
  std::vector<KeyValue> headers;
  std::string body;
  std::vector<KeyValue> formFields;
  // The time limit of the whole exchange, redirects included. 0 (or less)
  // means kDefaultTimeoutMs; anything above kMaxTimeoutMs counts as that.
  std::int64_t timeoutMs = 0;
  bool followRedirects = false;
  bool verifySsl = true;
  // Redirects followed at most, up to kMaxMaxRedirects; negative means kDefaultMaxRedirects.
  std::int64_t maxRedirects = -1;
  // "1.1" keeps to HTTP/1.1, "2" asks for HTTP/2 also over plain HTTP; empty
  // uses HTTP/2 when the server offers it during the TLS handshake.
  std::string httpVersion;
  // A file sent as the whole body, read from disk while sending; `body` is then ignored.
  std::string bodyFile;
  // Multipart file fields (key = field name, value = path), sent after the text fields.
  std::vector<KeyValue> formFiles;
  RequestAuth auth;
};

// Where the time of one exchange went, phase by phase, in microseconds: earlier
// hops of a redirect chain, then the last hop's name lookup, connect, TLS
// handshake, wait for the first byte (request sent and server time) and download.
struct Timings {
  std::int64_t redirectUs = 0;
  std::int64_t dnsUs = 0;
  std::int64_t connectUs = 0;
  std::int64_t tlsUs = 0;
  std::int64_t firstByteUs = 0;
  std::int64_t downloadUs = 0;
  std::int64_t totalUs = 0;
  bool operator==(const Timings&) const = default;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  std::string expires;  // "Expired", "Session" or an IMF-fixdate
  bool httpOnly = false;
  bool secure = false;
  bool operator==(const Cookie&) const = default;
};

struct Response {
  int status = 0;
  std::string statusText;
  std::vector<KeyValue> headers;  // sorted by name; written as null when empty
  std::vector<Cookie> cookies;    // written as null when empty
  std::string body;
  std::string bodyEncoding;  // "text" or "base64"
  std::string contentType;
  std::int64_t timeMs = 0;
  std::int64_t sizeBytes = 0;
  bool truncated = false;
  // "1.0", "1.1", "2" or "3": the protocol version of the final response.
  std::string httpVersion;
  std::optional<Timings> timings;
};

// Redirects followed at most unless the request says otherwise, and the most it may say.
inline constexpr std::int64_t kDefaultMaxRedirects = 10;
inline constexpr std::int64_t kMaxMaxRedirects = 1000;

// Bodies longer than this are cut and reported as truncated.
inline constexpr std::size_t kMaxBodyBytes = 52'428'800;

inline constexpr std::int64_t kDefaultTimeoutMs = 30'000;
inline constexpr std::int64_t kMaxTimeoutMs = 24LL * 60 * 60 * 1000;  // one day

// The limit a request runs with: its own clamped to 1 ms … kMaxTimeoutMs, or
// the default for 0 and less.
[[nodiscard]] std::int64_t effectiveTimeoutMs(std::int64_t requested);

// Text bodies go to the UI as JSON strings, where each control character
// becomes six bytes; bodies with more than this share (in percent) of control
// characters other than tab, line feed and carriage return go as Base64.
inline constexpr int kMaxControlPercentForText = 1;

// "text" for valid UTF-8 with few control characters, else "base64".
[[nodiscard]] std::string bodyEncodingFor(std::string_view body);

// Sends the request and reads the response; errors are messages meant for the user.
[[nodiscard]] Result<Response> send(const Request& request, CancelToken& cancel);

// The libcurl credentials of a request's authorization; scheme kNone for
// none or for an unknown type. Errors name the missing field.
[[nodiscard]] Result<Credentials> credentialsOf(const RequestAuth& auth);

// Steps of send, exposed for tests.
[[nodiscard]] Result<std::string> normalizeUrl(const std::string& text);
[[nodiscard]] std::vector<Cookie> parseSetCookies(const std::vector<std::string>& setCookieValues,
                                                  const std::string& defaultDomain,
                                                  std::chrono::system_clock::time_point now);
[[nodiscard]] std::string formatDuration(std::chrono::milliseconds d);
[[nodiscard]] std::string httpDate(std::chrono::system_clock::time_point t);

[[nodiscard]] nlohmann::json toJson(const Response& response);
// The same JSON as toJson(response).dump(), written without copying the body into a JSON value.
[[nodiscard]] std::string toJsonText(const Response& response);
// The same, built in the body's own buffer (the body is moved out).
[[nodiscard]] std::string toJsonText(Response&& response);
// The members that follow the body in that JSON text, from the comma after the
// body's value to the closing brace.
[[nodiscard]] std::string jsonTextAfterBody(const Response& response);
// Decodes the UI's request record; missing keys take their defaults. A
// timeoutMs of any size or precision decodes without overflow: fractions round
// up to whole milliseconds, values beyond kMaxTimeoutMs become kMaxTimeoutMs.
[[nodiscard]] Result<Request> requestFromJson(const nlohmann::json& value);

}  // namespace vantory::httpclient
