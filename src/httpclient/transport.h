#pragma once
// The one libcurl layer under every HTTP exchange of the backend: the user's
// requests (httpclient::send) and the calls to the team service and to Google
// (cloud). It owns libcurl's global set-up, pools of sessions that keep their
// connections alive, proxies, TLS verification, header parsing, content
// decoding, the body cap and interruption. Callers own their rules: redirect
// policy, credentials, the wording of failures.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantory::httpclient {

struct KeyValue {
  std::string key;
  std::string value;
  bool operator==(const KeyValue&) const = default;
};

// Ends a transfer from another thread. stopRequested() is checked between the
// steps of a transfer, at least every pollInterval(); while the transfer waits,
// setWaker() hands over a function that ends the wait at once and clearWaker() takes
// it back, so an interrupt that can call it is noticed within milliseconds.
class Interrupt {
 public:
  virtual ~Interrupt() = default;
  [[nodiscard]] virtual bool stopRequested() const = 0;
  [[nodiscard]] virtual std::chrono::milliseconds pollInterval() const { return std::chrono::seconds(1); }
  virtual void setWaker(std::function<void()> wake) { (void)wake; }
  virtual void clearWaker() {}
};

// Cancels one request from another thread; the transfer notices within milliseconds.
class CancelToken final : public Interrupt {
 public:
  void cancel();
  [[nodiscard]] bool cancelled() const;

  [[nodiscard]] bool stopRequested() const override { return cancelled(); }
  void setWaker(std::function<void()> wake) override;
  void clearWaker() override;

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::function<void()> wake_;
};

// Which response encodings libcurl asks for and decodes.
enum class ContentDecoding {
  kNone,  // nothing asked for; the body arrives as sent
  kGzip,  // Accept-Encoding: gzip
  kAll,   // every encoding this libcurl decodes (gzip, deflate, br, zstd)
};

// Credentials libcurl itself applies: Digest answers the server's challenge
// (one extra round trip), AWS Signature v4 signs the request as it is sent.
struct Credentials {
  enum class Scheme { kNone, kDigest, kAwsSigV4 };
  Scheme scheme = Scheme::kNone;
  std::string user;      // Digest user name, or the AWS access key id
  std::string password;  // Digest password, or the AWS secret access key
  // AWS only: "aws:amz:REGION:SERVICE", libcurl's CURLOPT_AWS_SIGV4 value.
  std::string awsProvider;
};

// The HTTP version an exchange asks for.
enum class HttpVersion {
  kDefault,  // HTTP/2 when the server offers it in the TLS handshake, else HTTP/1.1
  kHttp11,   // HTTP/1.1 only
  kHttp2,    // HTTP/2, also over plain HTTP (by upgrade), falling back to HTTP/1.1
};

// One request as it goes on the wire.
struct Exchange {
  std::string method = "GET";  // a valid token; HEAD asks for no body
  std::string url;             // absolute http or https
  // Sent in order. An empty value is sent as an empty header ("Name:").
  // Expect and Content-Type are left out unless given here.
  std::vector<KeyValue> headers;
  // The body. With form fields, a multipart/form-data body of those instead
  // (libcurl writes its Content-Type with the boundary). POST, PUT and PATCH
  // without a body announce Content-Length: 0.
  std::string_view body;
  const std::vector<KeyValue>* formFields = nullptr;
  // Files read from disk while sending, never held whole. A body file replaces
  // `body`; form files (key = field name, value = path) are parts after the
  // form fields. A file that cannot be opened fails the exchange before it starts.
  std::string bodyFile;
  const std::vector<KeyValue>* formFiles = nullptr;
  HttpVersion httpVersion = HttpVersion::kDefault;
  bool followRedirects = false;  // libcurl's own, up to 10, http and https only
  bool verifyTls = true;
  std::string caFile;                         // a PEM bundle that replaces the system's; empty: the system's
  std::chrono::milliseconds timeout{30'000};  // for the whole exchange; 0 or less fails at once
  ContentDecoding decoding = ContentDecoding::kNone;
  std::size_t maxBodyBytes = 52'428'800;     // a longer body is cut and marked truncated
  const Credentials* credentials = nullptr;  // none when null
};

// Why an exchange ended without a response.
enum class Failure { kNone, kInterrupted, kTimedOut, kResolve, kConnect, kOther };

struct Received {
  Failure failure = Failure::kNone;
  std::string error;  // libcurl's message when failure is not kNone
  long osErrno = 0;   // the system error of a failed connect
  std::string primaryIp;
  long primaryPort = 0;

  long status = 0;
  std::string reason;  // the status line's text after the code; empty over HTTP/2
  // The last response's headers in arrival order, names canonical. When the
  // body was decoded, Content-Encoding and Content-Length are left out.
  std::vector<KeyValue> headers;
  std::string body;
  bool truncated = false;   // the body was longer than maxBodyBytes
  std::string redirectUrl;  // where a redirect points, when one was not followed
  long httpVersion = 0;     // libcurl's CURL_HTTP_VERSION_* of the response
  // libcurl's timers, in microseconds from the start of the exchange.
  struct Times {
    std::int64_t redirect = 0, nameLookup = 0, connect = 0, appConnect = 0, startTransfer = 0, total = 0;
  } times;
};

// Runs one exchange to its end. Sessions come from a pool (one per TLS
// configuration), so consecutive exchanges reuse kept-alive connections; a
// session whose transfer failed or was interrupted is dropped.
[[nodiscard]] Received transfer(const Exchange& exchange, Interrupt& interrupt);

// The standard reason phrase of a status code, empty when unknown.
[[nodiscard]] std::string reasonPhrase(int status);
[[nodiscard]] std::string canonicalHeaderKey(const std::string& key);
// True for an RFC 9110 token (method names, header names).
[[nodiscard]] bool isToken(std::string_view text);

}  // namespace vantory::httpclient
