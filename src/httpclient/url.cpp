// URL normalisation: the user's text becomes an absolute http(s) URL or a message.
#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "common/quote.h"
#include "common/text.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

namespace {

// The scheme as a URL parser sees it: letters, digits, "+", "-", "." before
// the first ":", starting with a letter.
std::expected<std::string, std::string> schemeOf(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because the cctype functions are undefined for negative values, which bytes of
    // 0x80 and above would be where char is signed.
    unsigned char c = text[i];
    if (std::isalpha(c)) continue;
    if (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) {
      return asciiLower(std::string_view(text).substr(0, i));
    }
    break;
  }
  return std::unexpected("parse " + quote(text) + ": missing protocol scheme");
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::expected<std::string, std::string> normalizeURL(const std::string& input) {
  std::string text(trim(input));
  if (text.empty()) return std::unexpected("enter a request URL");
  if (text.find("://") == std::string::npos) text = "http://" + text;

  auto scheme = schemeOf(text);
  if (!scheme) return std::unexpected("invalid URL: " + scheme.error());
  if (*scheme != "http" && *scheme != "https")
    return std::unexpected("unsupported protocol " + quote(*scheme) + ": use http or https");

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // The flags accept spaces and percent-encode what needs it, so a path "/a b" becomes "/a%20b"
  // instead of failing.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (rc == CURLUE_NO_HOST) return std::unexpected("invalid URL " + quote(text) + ": missing host");
  if (rc != CURLUE_OK) return std::unexpected("invalid URL: parse " + quote(text) + ": " + curl_url_strerror(rc));

  char* host = nullptr;
  bool hasHost = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
  // Freed whether or not the check passed; host is still null if libcurl returned none, and
  // curl_free accepts that.
  curl_free(host);
  if (!hasHost) return std::unexpected("invalid URL " + quote(text) + ": missing host");

  char* out = nullptr;
  rc = curl_url_get(url.get(), CURLUPART_URL, &out, 0);
  if (rc != CURLUE_OK) return std::unexpected("invalid URL: parse " + quote(text) + ": " + curl_url_strerror(rc));
  // Copied first, because the buffer belongs to libcurl and is gone after curl_free.
  std::string result(out);
  curl_free(out);
  return result;
}

}  // namespace vantory::httpclient
