#pragma once
// Google sign-in through the system browser: an authorization-code flow with
// PKCE (S256) and a one-shot loopback listener on 127.0.0.1 for the redirect.
// The identity token it returns goes straight to the cloud service's sign-in.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "cloud/context.h"

namespace vantory::cloud {

// Google's published OAuth 2.0 endpoints. VANTORY_GOOGLE_AUTH_URL and
// VANTORY_GOOGLE_TOKEN_URL replace them (local stand-ins in tests).
inline constexpr const char* kGoogleAuthURL = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* kGoogleTokenURL = "https://oauth2.googleapis.com/token";

struct GoogleEndpoints {
  std::string authURL;
  std::string tokenURL;
};
GoogleEndpoints googleEndpoints();

// What the browser's redirect to /callback carried.
struct CallbackResult {
  std::string code;
  std::optional<std::string> err;
};

// Judges one callback request. param gives the first value of a query
// parameter, or nullopt when it is absent.
CallbackResult evaluateCallback(const std::function<std::optional<std::string>(const std::string&)>& param,
                                const std::string& expectedState);

// The small self-contained page the browser shows after the redirect.
std::string callbackPage(const std::optional<std::string>& failure);

// 32 bytes from the secure random source as base64url without padding (43 characters).
std::expected<std::string, std::string> randomToken();
// base64url(SHA-256(verifier)) without padding, as RFC 7636 defines for S256.
std::string pkceChallenge(const std::string& verifier);
// The authorization address with its parameters form-encoded and sorted by name.
std::string authorizationURL(const std::string& endpoint, const std::string& clientID, const std::string& challenge,
                             const std::string& redirectURI, const std::string& state);

using OpenURL = std::function<std::expected<void, std::string>(const std::string& url)>;

struct GoogleOAuth {
  std::string clientID;
  std::string clientSecret;
  std::string authURL = kGoogleAuthURL;
  std::string tokenURL = kGoogleTokenURL;
  std::chrono::milliseconds timeout = std::chrono::seconds(20);

  // Runs the whole browser flow and returns Google's identity token. Ends with
  // "sign-in was cancelled" when ctx is cancelled and "sign-in timed out; try
  // again" when its deadline passes.
  std::expected<std::string, std::string> SignIn(const Context::Ptr& ctx, const OpenURL& open) const;

  // Trades the authorization code for the identity token.
  std::expected<std::string, std::string> exchange(const Context::Ptr& ctx, const std::string& code,
                                                   const std::string& verifier,
                                                   const std::string& redirectURI) const;
};

}  // namespace vantory::cloud
