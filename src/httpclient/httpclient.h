#pragma once
// Executes one fully prepared HTTP request on libcurl and reports the response
// the way the response viewer needs it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantory::httpclient {

struct KeyValue {
  std::string key;
  std::string value;
  bool operator==(const KeyValue&) const = default;
};

struct Request {
  std::string id;
  std::string method;
  std::string url;
  std::vector<KeyValue> headers;
  std::string body;
  std::vector<KeyValue> formFields;
  std::int64_t timeoutMs = 0;
  bool followRedirects = false;
  bool verifySsl = true;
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
};

// Bodies longer than this are cut and reported as truncated.
inline constexpr std::size_t kMaxBodyBytes = 52'428'800;

// Cancels one request from another thread; the transfer notices within milliseconds.
class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Used by the transfer loop to be woken when cancel() is called.
  void attach(void* multi);
  void detach();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  void* multi_ = nullptr;
};

// Sends the request and reads the response; errors are messages meant for the user.
std::expected<Response, std::string> Do(const Request& request, CancelToken& cancel);

// Steps of Do, exposed for tests.
std::expected<std::string, std::string> normalizeURL(const std::string& text);
std::string canonicalHeaderKey(const std::string& key);
std::vector<Cookie> parseSetCookies(const std::vector<std::string>& setCookieValues, const std::string& defaultDomain,
                                    std::chrono::system_clock::time_point now);
std::string formatDuration(std::chrono::milliseconds d);
std::string httpDate(std::chrono::system_clock::time_point t);
std::string reasonPhrase(int status);

nlohmann::json toJson(const Response& response);
// The same JSON as toJson(response).dump(), written without copying the body into a JSON value.
std::string toJsonText(const Response& response);
// Decodes the UI's request record; missing keys take their defaults.
std::expected<Request, std::string> requestFromJson(const nlohmann::json& value);

}  // namespace vantory::httpclient
