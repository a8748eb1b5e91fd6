/*
 * Gets, refreshes and attaches OAuth 2.0 access tokens. Settings arrive as JSON and become a
 * config; requestToken turns its grant type into a form, going through the browser and a loopback
 * listener first for an authorization code. New tokens and refreshed ones both pass through
 * callTokenEndpoint, which adds the client's credentials and reads the answer. When a request is
 * sent, applyStoredToken looks its token up in the vault under a hash of the settings, refreshes
 * and saves it if expired, then writes it into a header or the URL. It never starts a new sign-in
 * itself; without a stored token it fails.
 */
#include "auth/oauth2.h"

#include <openssl/sha.h>

#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "cloud/google_oauth.h"
#include "cloud/http_call.h"
#include "cloud/loopback.h"
#include "common/base64.h"
#include "common/form_escape.h"
#include "common/json_fields.h"
#include "common/text.h"

namespace vantory::auth {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// Tokens within this many seconds of their expiry count as expired: a request
// sent with one would arrive too late.
constexpr std::int64_t kExpirySlackSeconds = 30;
// Limits the call to the token endpoint only; the wait for the user in the browser is governed by
// the listener and the context.
constexpr auto kTokenCallTimeout = std::chrono::seconds(30);

// Wall-clock time, because the results are stored with the token and compared again in detailsOf,
// possibly in a later run.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

using Form = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the pairs and does not merge repeated names.
std::string formEncode(const Form& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out.push_back('&');
    out += formEscape(k) + "=" + formEscape(v);
  }
  return out;
}

// Decodes one name or value, so the caller must split at '&' and '=' first. A '%' without two hex
// digits after it is kept as it stands: "a%2Fb+c" gives "a/b c", while "5%" stays "5%".
std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Looks only at the lower-case scheme; whether the rest is a usable address shows when the call is
// made.
bool isHttpUrl(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The token endpoint's answer: JSON as RFC 6749 says, or a form as some servers still send.
Result<json> replyFields(const std::string& body) {
  // The false argument turns off exceptions, so text that is not JSON comes back as discarded and
  // is then tried as a form. Valid JSON that is no object, such as a bare string, is an error and
  // is not tried again.
  auto j = json::parse(body, nullptr, false);
  if (!j.is_discarded()) {
    if (!j.is_object()) return std::unexpected("the answer is not a JSON object");
    return j;
  }
  json out = json::object();
  std::size_t start = 0;
  // The bound includes body.size() so that an empty last part still ends the loop: end becomes the
  // size and start moves one past it. Parts without '=' are skipped, and a repeated name keeps its
  // last value.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string_view pair(body.data() + start, end - start);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos) out[formDecode(pair.substr(0, eq))] = formDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  if (out.empty()) return std::unexpected("the answer is neither JSON nor a form");
  return out;
}

// Lets callers treat absent, null and empty alike, and read numbers as text: expires_in may come
// as 3600 or "3600" and gives the same string.
std::string textField(const json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// POSTs the grant's form to the token endpoint with the client's credentials.
Result<OAuth2Token> callTokenEndpoint(const OAuth2Config& config, Form form, const cloud::Context::Ptr& ctx) {
  if (!isHttpUrl(config.tokenUrl)) return std::unexpected("enter the access token URL (http or https)");
  cloud::detail::HttpCall call;
  call.method = "POST";
  call.url = config.tokenUrl;
  call.timeout = kTokenCallTimeout;
  call.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  // Credentials go either into the form or into the Authorization header, not both. Any value
  // other than "body" selects the header, and a client with neither id nor secret sends none.
  if (config.clientAuthentication == "body") {
    form.emplace_back("client_id", config.clientId);
    if (!config.clientSecret.empty()) form.emplace_back("client_secret", config.clientSecret);
  } else if (!config.clientId.empty() || !config.clientSecret.empty()) {
    // RFC 6749 2.3.1: each part form-encoded before Basic encoding.
    call.headers.push_back(
        {"Authorization", "Basic " + base64(formEscape(config.clientId) + ":" + formEscape(config.clientSecret))});
  }
  // Encoded only now, since the branch above may have added the client's credentials to the form.
  call.body = formEncode(form);
  auto reply = cloud::detail::perform(ctx, call);
  if (!reply) {
    if (ctx->state() == cloud::Context::State::kCancelled) return std::unexpected("token request cancelled");
    return std::unexpected("token request failed: " + reply.error());
  }
  auto fields = replyFields(reply->body);
  // The error field is looked at before the status, because servers send it with a 400 and it says
  // more than the status line. An unreadable body is reported only after the status check, so an
  // HTML page sent with a 500 shows as the status.
  if (fields) {
    std::string error = textField(*fields, "error");
    if (!error.empty()) {
      std::string description = textField(*fields, "error_description");
      return std::unexpected("token request failed: " + error + (description.empty() ? "" : ": " + description));
    }
  }
  if (reply->status < 200 || reply->status > 299) return std::unexpected("token request failed: " + reply->statusLine);
  if (!fields) return std::unexpected("token request failed: " + fields.error());
  OAuth2Token token;
  token.accessToken = textField(*fields, "access_token");
  if (token.accessToken.empty()) return std::unexpected("token request failed: the answer holds no access_token");
  token.refreshToken = textField(*fields, "refresh_token");
  token.tokenType = textField(*fields, "token_type");
  token.scope = textField(*fields, "scope");
  if (token.scope.empty()) token.scope = config.scope;  // RFC 6749 5.1: omitted means as requested
  token.obtainedAt = unixNow();
  std::string expiresIn = textField(*fields, "expires_in");
  // expiresAt stays unset when the lifetime is missing, zero, negative or out of range for stoll.
  // With obtainedAt 1000 and "3600" it becomes 4600.
  if (!expiresIn.empty()) {
    try {
      long long seconds = std::stoll(expiresIn);
      if (seconds > 0) token.expiresAt = token.obtainedAt + seconds;
    } catch (const std::exception&) {
      // Not a number: the expiry stays unknown.
    }
  }
  return token;
}

}  // namespace

cloud::RedirectWording redirectWording() {
  return {.provider = "the authorization server",
          .cancelled = "authorization was cancelled",
          .timedOut = "authorization timed out; try again",
          .page = {.succeeded = "Authorization complete", .failed = "Authorization failed"},
          .mismatch = "the redirect does not belong to this authorization request"};
}

namespace {

// Both addresses are checked before anything opens, so a missing token URL does not surface only
// after the user has signed in. The listener must start before the query is built, because
// redirectUri() comes from it.
Result<OAuth2Token> authorizationCode(const OAuth2Config& config, const cloud::Context::Ptr& ctx, const OpenUrl& open) {
  if (!isHttpUrl(config.authUrl)) return std::unexpected("enter the authorization URL (http or https)");
  if (!isHttpUrl(config.tokenUrl)) return std::unexpected("enter the access token URL (http or https)");
  VANTORY_TRY(const std::string state, cloud::randomToken());
  VANTORY_TRY(const std::string verifier, cloud::randomToken());
  VANTORY_TRY(auto listener, cloud::LoopbackRedirect::start(state, redirectWording()));
  Form query{{"response_type", "code"},
             {"client_id", config.clientId},
             {"redirect_uri", listener->redirectUri()},
             {"state", state}};
  if (!config.scope.empty()) query.emplace_back("scope", config.scope);
  if (config.usePkce) {
    // Only the challenge travels through the browser; the verifier stays here until the token
    // request below, which lets the server tie the two together.
    query.emplace_back("code_challenge", cloud::pkceChallenge(verifier));
    query.emplace_back("code_challenge_method", "S256");
  }
  // Blanks as %20 in the address: not every server reads '+' as a blank in a query.
  std::string encoded = formEncode(query);
  // The replacement holds no '+', so the search can go on from the same position. A scope of "read
  // write" goes from "read+write" to "read%20write".
  for (std::size_t at = encoded.find('+'); at != std::string::npos; at = encoded.find('+', at))
    encoded.replace(at, 1, "%20");
  // An authorization URL that already has a query, such as one ending in "?tenant=a", is continued
  // with '&'.
  std::string url = config.authUrl + (config.authUrl.find('?') == std::string::npos ? "?" : "&") + encoded;
  if (auto opened = open(url); !opened) return std::unexpected("open browser: " + opened.error());
  VANTORY_TRY(const std::string code, listener->awaitCode(ctx));
  // The redirect_uri must be the same as in the authorization request, or the server refuses the
  // code, so both come from the same listener.
  Form form{{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", listener->redirectUri()}};
  if (config.usePkce) form.emplace_back("code_verifier", verifier);
  return callTokenEndpoint(config, std::move(form), ctx);
}

}  // namespace

// Only the grant type's value is checked here, which lets requestToken treat whatever is left
// after its two comparisons as client_credentials. The name goes into the error messages to show
// where the bad member sits.
Result<OAuth2Config> configFromJson(const json& value, const std::string& name) {
  VANTORY_TRY(JsonFields fields, JsonFields::of(value, JsonFields::Wording::kMustBe, name));
  OAuth2Config c;
  // The first entry spells out std::pair so that the list's element type can be deduced; the
  // braced ones after it convert to that type.
  for (auto [key, target] : {std::pair{"id", &c.id},
                             {"grantType", &c.grantType},
                             {"authUrl", &c.authUrl},
                             {"tokenUrl", &c.tokenUrl},
                             {"clientId", &c.clientId},
                             {"clientSecret", &c.clientSecret},
                             {"scope", &c.scope},
                             {"username", &c.username},
                             {"password", &c.password},
                             {"clientAuthentication", &c.clientAuthentication},
                             {"addTo", &c.addTo},
                             {"headerPrefix", &c.headerPrefix},
                             {"queryName", &c.queryName}})
    VANTORY_TRY_VOID(fields.read(key, *target));
  VANTORY_TRY_VOID(fields.read("usePkce", c.usePkce));
  if (c.grantType != "authorization_code" && c.grantType != "client_credentials" && c.grantType != "password")
    return std::unexpected(fields.memberName("grantType") +
                           " must be authorization_code, client_credentials or password");
  return c;
}

// The JSON library's conversion hook has no return value for errors, so a failure is thrown as
// std::runtime_error. The target is assigned only after decoding succeeds.
void from_json(const json& value, OAuth2Config& config) {
  auto decoded = configFromJson(value);
  if (!decoded) throw std::runtime_error(decoded.error());
  config = std::move(*decoded);
}

// The member names must match those configFromJson reads, or settings are lost on the way back.
// The output includes the client secret and the password in plain text.
void to_json(json& out, const OAuth2Config& c) {
  out = json{{"id", c.id},
             {"grantType", c.grantType},
             {"authUrl", c.authUrl},
             {"tokenUrl", c.tokenUrl},
             {"clientId", c.clientId},
             {"clientSecret", c.clientSecret},
             {"scope", c.scope},
             {"username", c.username},
             {"password", c.password},
             {"usePkce", c.usePkce},
             {"clientAuthentication", c.clientAuthentication},
             {"addTo", c.addTo},
             {"headerPrefix", c.headerPrefix},
             {"queryName", c.queryName}};
}

// Carries what a display needs to know about a token, but neither the access token nor the refresh
// token.
void to_json(json& out, const TokenDetails& d) {
  out = json{{"present", d.present},     {"tokenType", d.tokenType},   {"scope", d.scope},
             {"expiresAt", d.expiresAt}, {"obtainedAt", d.obtainedAt}, {"refreshable", d.refreshable},
             {"expired", d.expired}};
}

// Changing the listed parts, their order or the format makes tokens already stored unreachable.
// Settings left out, such as the secret, the password or the header prefix, can change without
// losing the token.
std::string tokenKey(const OAuth2Config& c) {
  // Length-prefixed parts, so no two different settings write the same text.
  std::string text;
  // Without the lengths, "ab" then "c" would read the same as "a" then "bc"; here they give
  // "2:ab;1:c;" and "1:a;2:bc;".
  for (const std::string* part : {&c.grantType, &c.authUrl, &c.tokenUrl, &c.clientId, &c.scope, &c.username}) {
    text += std::to_string(part->size()) + ":" + *part + ";";
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Uses the first 16 bytes of the digest, so a key has 32 hex digits.
  for (unsigned char b : std::string_view(reinterpret_cast<const char*>(digest), 16)) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

Result<OAuth2Token> requestToken(const OAuth2Config& config, const cloud::Context::Ptr& ctx, const OpenUrl& open) {
  if (config.grantType == "authorization_code") return authorizationCode(config, ctx, open);
  Form form;
  if (config.grantType == "password") {
    form = {{"grant_type", "password"}, {"username", config.username}, {"password", config.password}};
  } else {
    form = {{"grant_type", "client_credentials"}};
  }
  if (!config.scope.empty()) form.emplace_back("scope", config.scope);
  return callTokenEndpoint(config, std::move(form), ctx);
}

Result<OAuth2Token> refreshToken(const OAuth2Config& config, const OAuth2Token& token, const cloud::Context::Ptr& ctx) {
  if (token.refreshToken.empty()) return std::unexpected("the token has no refresh token; get a new access token");
  Form form{{"grant_type", "refresh_token"}, {"refresh_token", token.refreshToken}};
  VANTORY_TRY(OAuth2Token fresh, callTokenEndpoint(config, std::move(form), ctx));
  // A server may leave the refresh token out when the old one stays valid; dropping it here would
  // make this the last refresh.
  if (fresh.refreshToken.empty()) fresh.refreshToken = token.refreshToken;
  if (fresh.scope.empty()) fresh.scope = token.scope;
  return fresh;
}

TokenDetails detailsOf(const std::optional<OAuth2Token>& token, Clock::time_point now) {
  TokenDetails d;
  if (!token) return d;
  d.present = true;
  d.tokenType = token->tokenType;
  d.scope = token->scope;
  d.expiresAt = token->expiresAt;
  d.obtainedAt = token->obtainedAt;
  d.refreshable = !token->refreshToken.empty();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // An expiresAt of 0 means unknown and never counts as expired. With expiresAt 1000 the token is
  // still good at 969 and expired from 970 on.
  d.expired = token->expiresAt != 0 && seconds + kExpirySlackSeconds >= token->expiresAt;
  return d;
}

Result<void> applyStoredToken(httpclient::Request& request, TokenVault& vault, const cloud::Context::Ptr& ctx) {
  if (request.auth.type != "oauth2") return {};
  VANTORY_TRY(const OAuth2Config config, configFromJson(request.auth.oauth2, "request.auth.oauth2"));
  // The config is a copy by now, so the settings, secrets included, can be cleared from the
  // request. They are gone even if a later step fails.
  request.auth = {};
  const std::string key = tokenKey(config);
  auto stored = vault.load(key);
  if (!stored) return std::unexpected("read the OAuth 2.0 token from the keyring: " + stored.error());
  if (!*stored) return std::unexpected("no OAuth 2.0 access token yet: choose Get New Access Token");
  OAuth2Token token = **stored;
  // An expired token without a refresh token is sent as it is, leaving the decision to the server.
  if (detailsOf(token).expired && !token.refreshToken.empty()) {
    auto fresh = refreshToken(config, token, ctx);
    if (!fresh)
      return std::unexpected("the OAuth 2.0 access token expired and could not be refreshed: " + fresh.error());
    token = std::move(*fresh);
    // The server may have replaced the refresh token, so the new one must be stored before the
    // request goes on; otherwise a later refresh would use the old one.
    if (auto saved = vault.save(key, token); !saved)
      return std::unexpected("keep the OAuth 2.0 token in the keyring: " + saved.error());
  }
  // Any value other than "query" puts the token in the header.
  if (config.addTo == "query") {
    std::string name = config.queryName.empty() ? "access_token" : config.queryName;
    auto hash = request.url.find('#');
    std::string fragment = hash == std::string::npos ? "" : request.url.substr(hash);
    // The fragment is cut off and put back at the end, since a parameter written after '#' would
    // not reach the server: "/items?x=1#top" becomes "/items?x=1&access_token=...#top". Without a
    // '#', hash is npos and substr takes the whole URL.
    std::string base = request.url.substr(0, hash);
    if (base.find('?') == std::string::npos) {
      base += '?';
    } else if (!base.ends_with('?') && !base.ends_with('&')) {
      base += '&';
    }
    request.url = base + formEscape(name) + "=" + formEscape(token.accessToken) + fragment;
  } else {
    // Drops Authorization headers already on the request, whatever their case or surrounding
    // blanks, so that just the one added below is sent.
    std::erase_if(request.headers, [](const httpclient::KeyValue& kv) {
      return equalsIgnoringAsciiCase(trim(kv.key, kBlankOrLineEnd), "Authorization");
    });
    std::string prefix = config.headerPrefix;
    // An empty prefix sends the bare token with no leading blank.
    request.headers.push_back({"Authorization", prefix.empty() ? token.accessToken : prefix + " " + token.accessToken});
  }
  return {};
}

}  // namespace vantory::auth
