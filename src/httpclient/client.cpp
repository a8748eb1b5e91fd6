// send: one request on the shared transport with our own redirect loop, so that
// the method, body and credential rules of each hop are exactly ours.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/base64.h"
#include "common/quote.h"
#include "common/text.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

namespace {

using Clock = std::chrono::steady_clock;

// One hop of the redirect chain.
struct Hop {
  std::string url;
  std::string method;
  // Starts true and turns false once a 301, 302 or 303 is followed; later hops inherit it, so a
  // dropped body does not come back.
  bool sendBody = true;
  std::vector<KeyValue> headers;  // final header rows for this hop
};

// Compares names exactly, so it relies on send having put the rows into canonical spelling first.
bool hasHeader(const std::vector<KeyValue>& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(), [&](const KeyValue& kv) { return kv.key == name; });
}

// Runs a single exchange and leaves redirects to the loop in send. The body, form fields and form
// files are passed as views and pointers into req, which must therefore outlive the transfer. The
// timeout is what remains until the shared deadline: with a 30 s limit and 12 s spent on earlier
// hops, this one gets 18 s.
Received runHop(const Hop& hop, const Request& req, const Credentials* credentials, Clock::time_point deadline,
                CancelToken& cancel) {
  bool isHead = hop.method == "HEAD";
  // Asking for gzip is ours to do only when the user did not choose an encoding or a range.
  bool askGzip = !hasHeader(hop.headers, "Accept-Encoding") && !hasHeader(hop.headers, "Range") && !isHead;
  Exchange x{.method = hop.method,
             .url = hop.url,
             .headers = hop.headers,
             .body = hop.sendBody ? std::string_view(req.body) : std::string_view(),
             .formFields = hop.sendBody ? &req.formFields : nullptr,
             .bodyFile = hop.sendBody ? req.bodyFile : std::string(),
             .formFiles = hop.sendBody ? &req.formFiles : nullptr,
             .httpVersion = req.httpVersion == "1.1" ? HttpVersion::kHttp11
                            : req.httpVersion == "2" ? HttpVersion::kHttp2
                                                     : HttpVersion::kDefault,
             .followRedirects = false,
             .verifyTls = req.verifySsl,
             .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
             .decoding = askGzip ? ContentDecoding::kGzip : ContentDecoding::kNone,
             .maxBodyBytes = kMaxBodyBytes,
             .credentials = credentials};
  return transfer(x, cancel);
}

// ---- Helpers for the redirect rules.

struct UrlParts {
  std::string scheme, host;
};

// A URL that libcurl cannot parse gives two empty strings rather than an error.
UrlParts partsOf(const std::string& url) {
  UrlParts p;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = v;
    curl_free(v);
    // Cleared before reuse, so that the second curl_free cannot be handed the string freed just
    // above.
    v = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  // sameOrSubdomain compares bytes, so the case has to be settled here.
  p.host = asciiLower(p.host);
  // An IPv6 host loses its brackets, so "[::1]" becomes "::1".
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
  // The dot check keeps lookalike names out. Against "example.com" (11 characters),
  // "api.example.com" (15) has its dot at index 3 and passes; "badexample.com" (14) has 'd' at
  // index 2 and fails. The relation goes one way: a parent domain does not match its subdomain.
  return host.size() > first.size() && host.ends_with(first) && host[host.size() - first.size() - 1] == '.';
}

// Names must be in canonical spelling, hence "Www-Authenticate". Redirects that leave the first
// host and its subdomains lose these rows.
bool isCredentialHeader(const std::string& key) {
  return key == "Authorization" || key == "Www-Authenticate" || key == "Cookie" || key == "Cookie2" ||
         key == "Proxy-Authorization";
}

// limitMs is the limit for the whole request, not the time this hop had left, so the timeout
// message shows the number the user knows.
std::string describeError(const Received& r, const std::string& hopUrl, std::int64_t limitMs) {
  switch (r.failure) {
    case Failure::kInterrupted:
      return "request cancelled";
    case Failure::kTimedOut:
      return "request timed out after " + formatDuration(std::chrono::milliseconds(limitMs));
    case Failure::kResolve:
      return "could not resolve host " + quote(partsOf(hopUrl).host);
    case Failure::kConnect: {
      if (r.osErrno != 0) {
        std::string reason = asciiLower(std::strerror(static_cast<int>(r.osErrno)));
        std::string where =
            r.primaryIp.empty() ? partsOf(hopUrl).host : r.primaryIp + ":" + std::to_string(r.primaryPort);
        return "could not connect: connect " + where + ": " + reason;
      }
      return "could not connect: " + r.error;
    }
    default:
      return r.error;
  }
}

// Uses the same spellings as Request::httpVersion for "1.1" and "2"; an unknown value gives an
// empty string.
std::string versionText(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "1.0";
    case CURL_HTTP_VERSION_1_1:
      return "1.1";
    case CURL_HTTP_VERSION_2_0:
      return "2";
    case CURL_HTTP_VERSION_3:
      return "3";
    default:
      return "";
  }
}

// The phases of the last hop from libcurl's timers, which count from the hop's
// start; a reused connection has no lookup or connect, so those phases are 0.
Timings timingsOf(const Received::Times& t, std::int64_t earlierHopsUs) {
  auto span = [](std::int64_t from, std::int64_t to) { return std::max<std::int64_t>(0, to - from); };
  Timings out;
  out.redirectUs = earlierHopsUs;
  out.dnsUs = std::max<std::int64_t>(0, t.nameLookup);
  // Each boundary is at least the one before it, so no phase turns negative and the phases add up
  // to the total. Example in microseconds: lookup 2000, connect 5000, no TLS, first byte 40000 and
  // total 45000 give phases of 2000, 3000, 0, 35000 and 5000.
  const std::int64_t connected = std::max(t.nameLookup, t.connect);
  out.connectUs = span(t.nameLookup, connected);
  // Without TLS appConnect is 0, and the boundary stays at the end of the connect.
  const std::int64_t secured = std::max(connected, t.appConnect);
  out.tlsUs = t.appConnect > 0 ? span(connected, secured) : 0;
  const std::int64_t firstByte = std::max(secured, t.startTransfer);
  out.firstByteUs = span(secured, firstByte);
  const std::int64_t total = std::max(firstByte, t.total);
  out.downloadUs = span(firstByte, total);
  // t.total covers the last hop only, so the earlier hops are added.
  out.totalUs = earlierHopsUs + total;
  return out;
}

// A line break would end the row and start another header, and a NUL would cut the value short
// where it is read as a C string.
bool validHeaderValue(const std::string& v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

// Checks the settings before anything is sent. A type other than digest or awsv4 is no error and
// returns the default Credentials.
Result<Credentials> credentialsOf(const RequestAuth& auth) {
  Credentials c;
  if (auth.type == "digest") {
    c.scheme = Credentials::Scheme::kDigest;
    c.user = auth.username;
    c.password = auth.password;
    // One of the two is enough to keep Digest on; only when both are empty is it switched off.
    if (c.user.empty() && c.password.empty()) c.scheme = Credentials::Scheme::kNone;
  } else if (auth.type == "awsv4") {
    // libcurl takes the provider, region and service as one colon-separated value.
    auto plain = [](const std::string& s) { return !s.empty() && s.find(':') == std::string::npos; };
    if (auth.accessKey.empty()) return std::unexpected("AWS signature: the access key is empty");
    if (auth.secretKey.empty()) return std::unexpected("AWS signature: the secret key is empty");
    if (!plain(auth.region)) return std::unexpected("AWS signature: enter a region such as us-east-1");
    if (!plain(auth.service)) return std::unexpected("AWS signature: enter a service name such as s3");
    c.scheme = Credentials::Scheme::kAwsSigV4;
    c.user = auth.accessKey;
    c.password = auth.secretKey;
    // For example "aws:amz:us-east-1:s3". The colon checks above keep a region or service from
    // shifting the fields.
    c.awsProvider = "aws:amz:" + auth.region + ":" + auth.service;
  }
  return c;
}

// Zero and negative values mean "not set" and get the default; larger ones are capped.
std::int64_t effectiveTimeoutMs(std::int64_t requested) {
  if (requested <= 0) return kDefaultTimeoutMs;
  return std::min(requested, kMaxTimeoutMs);
}

std::string bodyEncodingFor(std::string_view body) {
  auto controls = controlCharactersInUtf8(body);
  // Multiplying both sides avoids a rounding division. A share exactly at the limit still counts
  // as text, and so does a count of 0, whatever the size.
  if (!controls || *controls * 100 > body.size() * kMaxControlPercentForText) return "base64";
  return "text";
}

// Checks everything it can first, then runs hops until one is not a redirect, and builds the
// Response from that last one. An HTTP error status is still a successful result; errors are kept
// for invalid input, failed transfers and too many redirects.
Result<Response> send(const Request& request, CancelToken& cancel) {
  VANTORY_TRY(const std::string url, normalizeUrl(request.url));

  if (!request.httpVersion.empty() && request.httpVersion != "1.1" && request.httpVersion != "2")
    return std::unexpected("invalid request: unknown HTTP version " + quote(request.httpVersion));

  // Trimming and uppercasing come before the token check, so " get " is accepted as GET, while a
  // method with a space inside is refused.
  std::string method = asciiUpper(trim(request.method, kBlankOrLineEnd));
  if (method.empty()) method = "GET";
  if (!isToken(method)) return std::unexpected("invalid request: invalid method " + quote(method));

  // Header rows in order, canonical names; Host, Content-Length and
  // Transfer-Encoding come from the request itself, never from rows.
  std::vector<KeyValue> headers;
  for (const auto& row : request.headers) {
    std::string key(trim(row.key, kBlankOrLineEnd));
    if (key.empty()) continue;
    // Later lookups and erasures compare names exactly, so they depend on this step.
    key = canonicalHeaderKey(key);
    if (key == "Host" || key == "Content-Length" || key == "Transfer-Encoding") continue;
    headers.push_back({key, row.value});
  }
  bool multipart = !request.formFields.empty() || !request.formFiles.empty();
  // The multipart type needs a boundary that only the transport knows, so a Content-Type row from
  // the user would not fit the body.
  if (multipart) std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "Content-Type"; });
  // Gives an empty string both for a missing row and for an empty value, which is why an empty
  // User-Agent or Accept is replaced by the default below.
  auto valueOf = [&](const char* name) {
    for (const auto& kv : headers)
      if (kv.key == name) return kv.value;
    return std::string();
  };
  // A temporary AWS credential's token goes as a header, which libcurl then signs with the rest.
  if (request.auth.type == "awsv4" && !request.auth.sessionToken.empty()) {
    // A row the user typed is removed first, so that the token is sent once.
    std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "X-Amz-Security-Token"; });
    headers.push_back({"X-Amz-Security-Token", request.auth.sessionToken});
  }
  if (valueOf("User-Agent").empty()) {
    std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "User-Agent"; });
    headers.push_back({"User-Agent", "Vantory/0.1"});
  }
  if (valueOf("Accept").empty()) {
    std::erase_if(headers, [](const KeyValue& kv) { return kv.key == "Accept"; });
    headers.push_back({"Accept", "*/*"});
  }
  // Runs after the rows added above, so the session token is checked as well.
  for (const auto& kv : headers) {
    if (!isToken(kv.key)) return std::unexpected("invalid header field name " + quote(kv.key));
    if (!validHeaderValue(kv.value)) return std::unexpected("invalid header field value for " + quote(kv.key));
  }

  const std::int64_t limitMs = effectiveTimeoutMs(request.timeoutMs);
  auto start = Clock::now();
  // One deadline for the whole chain: redirects do not restart the clock.
  auto deadline = start + std::chrono::milliseconds(limitMs);

  VANTORY_TRY(const Credentials credentials, credentialsOf(request.auth));

  const std::string firstHost = partsOf(url).host;
  Hop hop{.url = url, .method = method, .sendBody = true, .headers = headers};
  // Negative means "use the default". 0 is a real limit: the first redirect then ends in an error.
  const std::int64_t maxRedirects =
      request.maxRedirects < 0 ? kDefaultMaxRedirects : std::min(request.maxRedirects, kMaxMaxRedirects);
  std::int64_t earlierHopsUs = 0;
  Received result;
  for (std::int64_t redirects = 0;; ++redirects) {
    // Credentials go only where the Authorization header may go: the first host and its subdomains.
    const bool sameSite = sameOrSubdomain(partsOf(hop.url).host, firstHost);
    result = runHop(hop, request, sameSite ? &credentials : nullptr, deadline, cancel);
    // Cancellation wins over whatever the transfer reported, even a finished response.
    if (cancel.cancelled()) result.failure = Failure::kInterrupted;
    if (result.failure != Failure::kNone) return std::unexpected(describeError(result, hop.url, limitMs));
    // With following turned off, or without a target URL, a 302 is returned as the response; so is
    // any other status, such as 304.
    bool redirect = request.followRedirects && !result.redirectUrl.empty() &&
                    (result.status == 301 || result.status == 302 || result.status == 303 || result.status == 307 ||
                     result.status == 308);
    if (!redirect) break;
    // Checked before following. With a limit of 2, the passes with redirects 0 and 1 go on, and
    // the third redirect response stops here.
    if (redirects >= maxRedirects)
      return std::unexpected("stopped after " + std::to_string(maxRedirects) + " redirects");
    earlierHopsUs += result.times.total;
    // Rows are copied from the prepared set, not from the previous hop, so the Referer added for
    // one hop does not stick to the next.
    Hop next{.url = result.redirectUrl, .method = hop.method, .sendBody = hop.sendBody, .headers = headers};
    // 301, 302 and 303 turn into a GET without body, whatever the method was, except that HEAD
    // stays HEAD. 307 and 308 repeat the method and body as they were.
    if (result.status != 307 && result.status != 308) {
      if (hop.method != "HEAD") next.method = "GET";
      next.sendBody = false;
      std::erase_if(next.headers, [](const KeyValue& kv) { return kv.key == "Content-Type"; });
    }
    UrlParts from = partsOf(hop.url), to = partsOf(next.url);
    if (!sameOrSubdomain(to.host, firstHost))
      std::erase_if(next.headers, [](const KeyValue& kv) { return isCredentialHeader(kv.key); });
    // A Referer from the user is kept. None is added from https to http, where the previous
    // address would travel unencrypted.
    if (!hasHeader(next.headers, "Referer") && !(from.scheme == "https" && to.scheme == "http"))
      next.headers.push_back({"Referer", withoutUserInfo(hop.url)});
    hop = std::move(next);
  }

  Response resp;
  resp.status = static_cast<int>(result.status);
  // HTTP/2 carries no reason phrase, so the text then comes from the status code.
  resp.statusText = result.reason.empty() ? reasonPhrase(resp.status) : result.reason;
  std::vector<std::string> setCookies;
  // Must run before the headers are moved out of result below.
  for (const auto& kv : result.headers)
    if (kv.key == "Set-Cookie") setCookies.push_back(kv.value);
  resp.headers = std::move(result.headers);
  // A stable sort keeps rows of the same name in the order the server sent them.
  std::stable_sort(resp.headers.begin(), resp.headers.end(),
                   [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
  resp.cookies = parseSetCookies(setCookies, firstHost, std::chrono::system_clock::now());
  for (const auto& kv : resp.headers)
    if (kv.key == "Content-Type") {
      resp.contentType = kv.value;
      break;
    }
  // Wall time since before the first hop, so it also includes the work between hops that libcurl's
  // timers do not see.
  resp.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  resp.httpVersion = versionText(result.httpVersion);
  resp.timings = timingsOf(result.times, earlierHopsUs);
  resp.truncated = result.truncated;
  // Size and encoding are taken from the raw bytes, so both must come before base64 makes the body
  // longer.
  resp.sizeBytes = static_cast<std::int64_t>(result.body.size());
  resp.bodyEncoding = bodyEncodingFor(result.body);
  // Encoded in its own buffer, which the transport sized for that: never two copies of a large body.
  if (resp.bodyEncoding != "text") base64InPlace(result.body);
  resp.body = std::move(result.body);
  return resp;
}

}  // namespace vantory::httpclient
