// Do: one request on libcurl with our own redirect loop, so that the method,
// body and credential rules of each hop are exactly ours.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/large_buffer.h"
#include "common/quote.h"
#include "common/text.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

bool isToken(const std::string& s);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;
constexpr std::size_t kIdleSessionsPerTransport = 16;

// ---- Transports: pools of (multi, easy) pairs. Connections live in a multi
// handle's cache, so a session taken from the pool reuses the previous
// request's kept-alive connection. The verifying and non-verifying pools never
// mix, so a connection made without verification never serves a verified send.

struct Session {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  ~Session() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

class Transport {
 public:
  std::unique_ptr<Session> take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    auto s = std::make_unique<Session>();
    s->multi = curl_multi_init();
    s->easy = curl_easy_init();
    return s;
  }
  void give(std::unique_ptr<Session> s) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kIdleSessionsPerTransport) idle_.push_back(std::move(s));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Session>> idle_;
};

struct Transports {
  Transports() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  Transport verifying;
  Transport insecure;
};

Transports& transports() {
  static Transports t;
  return t;
}

// ---- One hop.

struct Hop {
  std::string url;
  std::string method;
  bool sendBody = true;
  std::vector<KeyValue> headers;  // final header rows for this hop
};

struct HopResult {
  CURLcode code = CURLE_OK;
  std::string error;  // libcurl's error buffer
  long status = 0;
  std::string statusLine;  // text after the status code
  std::vector<KeyValue> headers;
  std::vector<std::string> setCookies;
  std::string body;
  std::size_t lengthHint = 0;  // from Content-Length, to size the body buffer once
  bool overCap = false;
  std::string redirectURL;
  long osErrno = 0;
  std::string primaryIp;
  long primaryPort = 0;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<HopResult*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new response begins (also after 1xx interim responses): forget the previous one.
    r->headers.clear();
    r->lengthHint = 0;
    r->setCookies.clear();
    auto sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : trim(line.substr(sp + 1), kBlankOrLineEnd);
    auto sp2 = rest.find(' ');
    r->statusLine = sp2 == std::string_view::npos ? "" : std::string(trim(rest.substr(sp2 + 1), kBlankOrLineEnd));
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string key = canonicalHeaderKey(std::string(trim(line.substr(0, colon), kBlankOrLineEnd)));
  std::string value(trim(line.substr(colon + 1), kBlankOrLineEnd));
  if (key == "Set-Cookie") r->setCookies.push_back(value);
  if (key == "Content-Length") r->lengthHint = std::min<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), kMaxBodyBytes + 1);
  r->headers.push_back({std::move(key), std::move(value)});
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<HopResult*>(user);
  size_t len = size * n;
  // Keep one byte past the cap so that a longer body is detectable, then stop.
  size_t room = kMaxBodyBytes + 1 - r->body.size();
  if (r->body.size() + std::min(len, room) > r->body.capacity()) {
    std::size_t want = std::max({r->lengthHint, r->body.size() + std::min(len, room), 2 * r->body.capacity()});
    reserveLarge(r->body, std::min(want, kMaxBodyBytes + 1));
  }
  if (len > room) {
    r->body.append(data, room);
    r->overCap = true;
    return 0;
  }
  r->body.append(data, len);
  if (r->body.size() > kMaxBodyBytes) {
    r->overCap = true;
    return 0;
  }
  return len;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

bool hasHeader(const std::vector<KeyValue>& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(), [&](const KeyValue& kv) { return kv.key == name; });
}

HopResult runHop(Session& s, const Hop& hop, const Request& req, bool verify, Clock::time_point deadline,
                 CancelToken& cancel) {
  HopResult r;
  CURL* e = s.easy;
  curl_easy_reset(e);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 100L * 1024);

  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining <= 0) {
    r.code = CURLE_OPERATION_TIMEDOUT;
    return r;
  }
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));

  bool isHead = hop.method == "HEAD";
  bool askGzip = !hasHeader(hop.headers, "Accept-Encoding") && !hasHeader(hop.headers, "Range") && !isHead;
  if (askGzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  else curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  bool hasBody = hop.sendBody && (!req.formFields.empty() || !req.body.empty());
  if (isHead) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hasBody && !req.formFields.empty()) {
    mime.reset(curl_mime_init(e));
    for (const auto& f : req.formFields) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, f.key.c_str());
      curl_mime_data(part, f.value.data(), f.value.size());
    }
    curl_easy_setopt(e, CURLOPT_MIME_OPTIONS, static_cast<long>(CURLMIMEOPT_FORMESCAPE));
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hasBody) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
    // An empty body is still announced with Content-Length: 0 for these methods.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto append = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
  bool multipart = hasBody && !req.formFields.empty();
  for (const auto& h : hop.headers) {
    // libcurl writes the multipart Content-Type with its boundary itself.
    if (multipart && h.key == "Content-Type") continue;
    // "Name;" is libcurl's way to send a header with an empty value.
    append(h.value.empty() ? h.key + ";" : h.key + ": " + h.value);
  }
  if (!hasHeader(hop.headers, "Expect")) append("Expect:");
  if (!hasHeader(hop.headers, "Content-Type") && !multipart) append("Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());

  curl_multi_add_handle(s.multi, e);
  cancel.attach(s.multi);
  int running = 1;
  while (running) {
    if (cancel.cancelled()) break;
    CURLMcode mc = curl_multi_perform(s.multi, &running);
    if (mc != CURLM_OK) {
      r.code = CURLE_FAILED_INIT;
      std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
      break;
    }
    if (!running) break;
    curl_multi_poll(s.multi, nullptr, 0, 1000, nullptr);
  }
  cancel.detach();
  if (!cancel.cancelled()) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) r.code = msg->data.result;
  }
  curl_multi_remove_handle(s.multi, e);

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &r.osErrno);
  char* ip = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) r.primaryIp = ip;
  curl_easy_getinfo(e, CURLINFO_PRIMARY_PORT, &r.primaryPort);
  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) r.redirectURL = location;
  r.error = errbuf[0] ? errbuf : curl_easy_strerror(r.code);
  if (r.code == CURLE_WRITE_ERROR && r.overCap) r.code = CURLE_OK;
  if (askGzip) {
    // The body arrives decompressed, so the encoding and length no longer describe it.
    bool decoded = std::any_of(r.headers.begin(), r.headers.end(),
                               [](const KeyValue& kv) { return kv.key == "Content-Encoding" && !kv.value.empty(); });
    if (decoded)
      std::erase_if(r.headers, [](const KeyValue& kv) { return kv.key == "Content-Encoding" || kv.key == "Content-Length"; });
  }
  return r;
}

// ---- Helpers for the redirect rules.

struct UrlParts {
  std::string scheme, host;
};

UrlParts partsOf(const std::string& url) {
  UrlParts p;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = v;
    curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  p.host = asciiLower(p.host);
  if (p.host.size() > 1 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
  return p;
}

std::string withoutUserInfo(const std::string& url) {
  CURLU* u = curl_url();
  std::string out = url;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK) out = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  return out;
}

bool sameOrSubdomain(const std::string& host, const std::string& first) {
  if (host == first) return true;
  return host.size() > first.size() && host.ends_with(first) && host[host.size() - first.size() - 1] == '.';
}

bool isCredentialHeader(const std::string& key) {
  return key == "Authorization" || key == "Www-Authenticate" || key == "Cookie" || key == "Cookie2" ||
         key == "Proxy-Authorization";
}

std::string describeError(const HopResult& r, const std::string& hopURL, std::int64_t limitMs, CancelToken& cancel) {
  if (cancel.cancelled()) return "request cancelled";
  switch (r.code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "request timed out after " + formatDuration(std::chrono::milliseconds(limitMs));
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not resolve host " + quote(partsOf(hopURL).host);
    case CURLE_COULDNT_CONNECT: {
      if (r.osErrno != 0) {
        std::string reason = asciiLower(std::strerror(static_cast<int>(r.osErrno)));
        std::string where = r.primaryIp.empty() ? partsOf(hopURL).host
                                                : r.primaryIp + ":" + std::to_string(r.primaryPort);
        return "could not connect: connect " + where + ": " + reason;
      }
      return "could not connect: " + r.error;
    }
    default:
      return r.error;
  }
}

std::string base64(const std::string& bytes) {
  std::string out;
  reserveLarge(out, 4 * ((bytes.size() + 2) / 3) + 1);
  out.resize(4 * ((bytes.size() + 2) / 3));
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool validHeaderValue(const std::string& v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

void CancelToken::cancel() {
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mu_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CancelToken::attach(void* multi) {
  std::lock_guard lock(mu_);
  multi_ = multi;
}

void CancelToken::detach() {
  std::lock_guard lock(mu_);
  multi_ = nullptr;
}

std::expected<Response, std::string> Do(const Request& request, CancelToken& cancel) {
  auto url = normalizeURL(request.url);
  if (!url) return std::unexpected(url.error());

  std::string method = asciiUpper(trim(request.method, kBlankOrLineEnd));
  if (method.empty()) method = "GET";
  if (!isToken(method)) return std::unexpected("invalid request: invalid method " + quote(method));

  // Header rows in order, canonical names; Host, Content-Length and
  // Transfer-Encoding come from the request itself, never from rows.
  std::vector<KeyValue> headers;
  for (const auto& row : request.headers) {
    std::string key(trim(row.key, kBlankOrLineEnd));
    if (key.empty()) continue;
    key = canonicalHeaderKey(key);
    if (key == "Host" || key == "Content-Length" || key == "Transfer-Encoding") continue;
    headers.push_back({key, row.value});
  }
  bool multipart = !request.formFields.empty();
  if (multipart) std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "Content-Type"; });
  auto valueOf = [&](const char* name) {
    for (const auto& kv : headers)
      if (kv.key == name) return kv.value;
    return std::string();
  };
  if (valueOf("User-Agent").empty()) {
    std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "User-Agent"; });
    headers.push_back({"User-Agent", "Vantory/0.1"});
  }
  if (valueOf("Accept").empty()) {
    std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "Accept"; });
    headers.push_back({"Accept", "*/*"});
  }
  for (const auto& kv : headers) {
    if (!isToken(kv.key)) return std::unexpected("invalid header field name " + quote(kv.key));
    if (!validHeaderValue(kv.value)) return std::unexpected("invalid header field value for " + quote(kv.key));
  }

  std::int64_t limitMs = request.timeoutMs > 0 ? request.timeoutMs : 30'000;
  auto start = Clock::now();
  auto deadline = start + std::chrono::milliseconds(limitMs);
  Transport& transport = request.verifySsl ? transports().verifying : transports().insecure;
  auto session = transport.take();

  const std::string firstHost = partsOf(*url).host;
  Hop hop{.url = *url, .method = method, .sendBody = true, .headers = headers};
  HopResult result;
  for (int redirects = 0;; ++redirects) {
    result = runHop(*session, hop, request, request.verifySsl, deadline, cancel);
    if (cancel.cancelled() || result.code != CURLE_OK) {
      std::string message = describeError(result, hop.url, limitMs, cancel);
      // A cancelled or failed transfer may leave a half-used connection: drop the session.
      session.reset();
      return std::unexpected(message);
    }
    bool redirect = request.followRedirects && !result.redirectURL.empty() &&
                    (result.status == 301 || result.status == 302 || result.status == 303 ||
                     result.status == 307 || result.status == 308);
    if (!redirect) break;
    if (redirects == kMaxRedirects) {
      transport.give(std::move(session));
      return std::unexpected("stopped after 10 redirects");
    }
    Hop next{.url = result.redirectURL, .method = hop.method, .sendBody = hop.sendBody, .headers = headers};
    if (result.status != 307 && result.status != 308) {
      if (hop.method != "HEAD") next.method = "GET";
      next.sendBody = false;
      std::erase_if(next.headers, [](const KeyValue& kv) { return kv.key == "Content-Type"; });
    }
    UrlParts from = partsOf(hop.url), to = partsOf(next.url);
    if (!sameOrSubdomain(to.host, firstHost))
      std::erase_if(next.headers, [](const KeyValue& kv) { return isCredentialHeader(kv.key); });
    if (!hasHeader(next.headers, "Referer") && !(from.scheme == "https" && to.scheme == "http"))
      next.headers.push_back({"Referer", withoutUserInfo(hop.url)});
    hop = std::move(next);
  }
  transport.give(std::move(session));

  Response resp;
  resp.status = static_cast<int>(result.status);
  resp.statusText = result.statusLine.empty() ? reasonPhrase(resp.status) : result.statusLine;
  resp.headers = std::move(result.headers);
  std::stable_sort(resp.headers.begin(), resp.headers.end(),
                   [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
  resp.cookies = parseSetCookies(result.setCookies, firstHost, std::chrono::system_clock::now());
  for (const auto& kv : resp.headers)
    if (kv.key == "Content-Type") {
      resp.contentType = kv.value;
      break;
    }
  resp.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  resp.truncated = result.body.size() > kMaxBodyBytes;
  if (resp.truncated) result.body.resize(kMaxBodyBytes);
  resp.sizeBytes = static_cast<std::int64_t>(result.body.size());
  if (isValidUtf8(result.body)) {
    resp.body = std::move(result.body);
    resp.bodyEncoding = "text";
  } else {
    resp.body = base64(result.body);
    resp.bodyEncoding = "base64";
  }
  return resp;
}

}  // namespace vantory::httpclient
