#pragma once
// Google sign-in through the system browser: an authorization-code flow with
// PKCE (S256) and a one-shot loopback listener on 127.0.0.1 for the redirect.
// The identity token it returns goes straight to the cloud service's sign-in.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cloud/context.h"
#include "common/result.h"

namespace vantory::cloud {

// Google's published OAuth 2.0 endpoints. VANTORY_GOOGLE_AUTH_URL and
// VANTORY_GOOGLE_TOKEN_URL replace them (local stand-ins in tests).
inline constexpr const char* kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* kGoogleTokenUrl = "https://oauth2.googleapis.com/token";

struct GoogleEndpoints {
  std::string authUrl;
  std::string tokenUrl;
};
[[nodiscard]] GoogleEndpoints googleEndpoints();

// What the browser's redirect to /callback carried.
struct CallbackResult {
  std::string code;
  std::optional<std::string> err;
  // False when the state is not this sign-in's: the request is not Google's
  // redirect for it and must not end the flow.
  bool matchesState = true;
};

// Judges one callback request. param gives the first value of a query
// parameter, or nullopt when it is absent.
// provider words the failures ("Google returned "x""); denied is the message
// when the user refused access (empty: "sign-in was cancelled").
[[nodiscard]] CallbackResult evaluateCallback(
    const std::function<std::optional<std::string>(const std::string&)>& param, const std::string& expectedState,
    const std::string& provider = "Google", const std::string& denied = "");

// The headings of the page the browser shows after the redirect; Google sign-in's by default.
struct PageWording {
  std::string succeeded = "You're signed in";
  std::string failed = "Sign-in failed";
};

// The small self-contained page the browser shows after the redirect. The
// failure is escaped: it may quote what the redirect carried.
[[nodiscard]] std::string callbackPage(const std::optional<std::string>& failure, const PageWording& wording = {});

// 32 bytes from the secure random source as base64url without padding (43 characters).
[[nodiscard]] Result<std::string> randomToken();
// base64url(SHA-256(verifier)) without padding, as RFC 7636 defines for S256.
[[nodiscard]] std::string pkceChallenge(const std::string& verifier);
// The authorization address with its parameters form-encoded and sorted by name.
[[nodiscard]] std::string authorizationUrl(const std::string& endpoint, const std::string& clientId,
                                           const std::string& challenge, const std::string& redirectUri,
                                           const std::string& state);

using OpenUrl = std::function<Result<void>(const std::string& url)>;

struct GoogleOAuth {
  std::string clientId;
  std::string clientSecret;
  std::string authUrl = kGoogleAuthUrl;
  std::string tokenUrl = kGoogleTokenUrl;
  std::chrono::milliseconds timeout = std::chrono::seconds(20);

  // Runs the whole browser flow and returns Google's identity token. Ends with
  // "sign-in was cancelled" when ctx is cancelled and "sign-in timed out; try
  // again" when its deadline passes. A callback with another state gets an
  // error page and changes nothing: the flow waits for its own until then.
  [[nodiscard]] Result<std::string> signIn(const Context::Ptr& ctx, const OpenUrl& open) const;

  // Trades the authorization code for the identity token.
  [[nodiscard]] Result<std::string> exchange(const Context::Ptr& ctx, const std::string& code,
                                             const std::string& verifier, const std::string& redirectUri) const;
};

}  // namespace vantory::cloud
