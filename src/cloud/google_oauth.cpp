/*
 * Signs a user in with Google and returns the identity token. signIn draws a verifier and a state,
 * starts the loopback listener, opens the browser with the verifier's hash in the address, waits
 * for the code and hands it to exchange, which posts it together with the verifier itself.
 * evaluateCallback and callbackPage keep no state: one judges a redirect, the other builds the
 * page shown for it. The first step that fails ends the flow, and its message comes back as the
 * error of the Result.
 */
#include "cloud/google_oauth.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "cloud/client.h"
#include "cloud/http_call.h"
#include "cloud/loopback.h"
#include "common/base64.h"
#include "common/form_escape.h"
#include "common/json_fields.h"
#include "common/quote.h"
#include "common/text.h"

namespace vantory::cloud {

namespace {

// Serves both the authorization address and the token request body. Names and values are escaped
// one by one, so a separator inside a value cannot split a pair: state "st&" becomes state=st%26.
std::string formEncode(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {  // std::map keeps them sorted by name
    if (!out.empty()) out.push_back('&');
    out += formEscape(k) + "=" + formEscape(v);
  }
  return out;
}

// Escapes in one pass over the input, so the ampersands it writes are not escaped again. Bytes
// above ASCII pass through unchanged, which keeps UTF-8 text whole.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset. The value is copied at once because a later
  // change to the environment may invalidate the pointer.
  return v && *v ? std::string(v) : std::string(fallback);
}

}  // namespace

GoogleEndpoints googleEndpoints() {
  return {envOr("VANTORY_GOOGLE_AUTH_URL", kGoogleAuthUrl), envOr("VANTORY_GOOGLE_TOKEN_URL", kGoogleTokenUrl)};
}

// The order of the checks matters: the state comes first, so the error and code of a foreign
// request are never looked at, and an error outranks a code. The returns after the state check
// leave matchesState at its default of true.
CallbackResult evaluateCallback(const std::function<std::optional<std::string>(const std::string&)>& param,
                                const std::string& expectedState, const std::string& provider,
                                const std::string& denied) {
  // A missing state or one of another length must fail before the comparison, which reads
  // expectedState.size() bytes from both buffers.
  auto state = param("state");
  // Compared in constant time: the state is what tells our redirect from a stranger's request.
  bool matches = state && state->size() == expectedState.size() &&
                 CRYPTO_memcmp(state->data(), expectedState.data(), expectedState.size()) == 0;
  if (!matches) return {"", "sign-in response did not match this request", false};
  // An absent parameter and an empty one are treated alike, here and for the code below.
  std::string error = param("error").value_or("");
  if (error == "access_denied") return {"", denied.empty() ? std::string(kErrSignInCancelled) : denied};
  if (!error.empty()) return {"", provider + " returned " + quote(error)};
  std::string code = param("code").value_or("");
  if (!code.empty()) return {code, std::nullopt};
  return {"", provider + " did not return an authorization code"};
}

std::string callbackPage(const std::optional<std::string>& failure, const PageWording& wording) {
  // The heading enters the page twice without escaping, so a PageWording has to hold text that is
  // already valid HTML.
  const std::string& heading = failure ? wording.failed : wording.succeeded;  // our own words
  std::string colour = failure ? "#e03e3e" : "#16a35a";
  std::string paragraph = failure ? htmlEscape(*failure) + " \xE2\x80\x94 return to Vantory and try again."
                                  : "You can close this tab and return to Vantory.";
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         heading +
         " \xE2\x80\x94 Vantory</title>"
         "<style>"
         "html,body{height:100%;margin:0}"
         "body{display:flex;align-items:center;justify-content:center;background:#f3f6fa;color:#0f1b2d;"
         "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,Inter,sans-serif}"
         ".card{background:#fff;border:1px solid #dce3ec;border-radius:14px;"
         "box-shadow:0 8px 30px rgba(15,27,45,.08);padding:36px 44px;max-width:420px;text-align:center}"
         "h1{font-size:20px;margin:0 0 10px;color:" +
         colour +
         "}"
         "p{font-size:14px;margin:0;color:#4a5b73;line-height:1.5}"
         "</style></head><body><div class=\"card\"><h1>" +
         heading + "</h1><p>" + paragraph + "</p></div></body></html>\n";
}

Result<std::string> randomToken() {
  unsigned char bytes[32];
  // RAND_bytes reports success only with 1; on any other result the buffer must not become a
  // token. The 43 characters made from 32 bytes are also the shortest verifier PKCE accepts, so
  // the buffer cannot shrink.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::unexpected("secure random source failed");
  return base64Url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The 32 raw digest bytes are encoded, not their hex text, which would give a challenge the
  // server cannot match.
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string authorizationUrl(const std::string& endpoint, const std::string& clientId, const std::string& challenge,
                             const std::string& redirectUri, const std::string& state) {
  // The endpoint must carry no query of its own, since "?" is added unconditionally. The openid
  // scope is what makes the token answer include an id_token.
  return endpoint + "?" +
         formEncode({{"client_id", clientId},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"prompt", "select_account"},
                     {"redirect_uri", redirectUri},
                     {"response_type", "code"},
                     {"scope", "openid email profile"},
                     {"state", state}});
}

Result<std::string> GoogleOAuth::signIn(const Context::Ptr& ctx, const OpenUrl& open) const {
  // Two separate draws: the state travels openly in the browser's address, while the verifier must
  // stay in this process until the exchange.
  VANTORY_TRY(const std::string verifier, randomToken());
  VANTORY_TRY(const std::string state, randomToken());
  const std::string challenge = pkceChallenge(verifier);

  // The listener has to run before the browser opens: its address is part of the authorization
  // request, and the redirect can come at once.
  VANTORY_TRY(auto listener,
              LoopbackRedirect::start(state, {"Google", kErrSignInCancelled, "sign-in timed out; try again"}));
  const std::string redirectUri = listener->redirectUri();
  if (auto opened = open(authorizationUrl(authUrl, clientId, challenge, redirectUri, state)); !opened)
    return std::unexpected("open browser: " + opened.error());
  VANTORY_TRY(const std::string code, listener->awaitCode(ctx));
  // The token endpoint expects the same redirect address that the authorization request named.
  return exchange(ctx, code, verifier, redirectUri);
}

Result<std::string> GoogleOAuth::exchange(const Context::Ptr& ctx, const std::string& code, const std::string& verifier,
                                          const std::string& redirectUri) const {
  detail::HttpCall call;
  call.method = "POST";
  call.url = tokenUrl;
  call.timeout = timeout;
  call.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  call.body = formEncode({{"code", code},
                          {"client_id", clientId},
                          {"client_secret", clientSecret},
                          {"redirect_uri", redirectUri},
                          {"grant_type", "authorization_code"},
                          {"code_verifier", verifier}});
  // Only a failed transfer is an error here; a 400 comes back as a reply, so its body can explain
  // the refusal.
  auto reply = detail::perform(ctx, call);
  if (!reply) return std::unexpected("contact Google: " + reply.error());

  std::string idToken, error, description;
  // The lambda gives the early returns a place to land, so every reading failure gets the same
  // prefix below.
  auto read = [&]() -> Result<void> {
    // With false as the last argument, bad JSON yields a discarded value instead of an exception.
    auto j = nlohmann::json::parse(reply->body, nullptr, false);
    if (j.is_discarded()) return std::unexpected("the answer is not JSON");
    VANTORY_TRY(JsonFields fields, JsonFields::of(j, JsonFields::Wording::kCannotRead));
    VANTORY_TRY_VOID(fields.read("id_token", idToken));
    VANTORY_TRY_VOID(fields.read("error", error));
    VANTORY_TRY_VOID(fields.read("error_description", description));
    return {};
  }();
  if (!read) return std::unexpected(withContext("read Google token response", read.error()));
  // Both conditions are needed: a 200 without an id_token also ends in the error below, with
  // whatever error fields the answer had.
  if (reply->status == 200 && !idToken.empty()) return idToken;
  return std::unexpected("Google token exchange failed: " + error + " " + description);
}

}  // namespace vantory::cloud
