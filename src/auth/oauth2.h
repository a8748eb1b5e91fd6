#pragma once
// OAuth 2.0 for the user's requests: the grants that get an access token
// (authorization code with PKCE through the system browser and a loopback
// redirect, client credentials, password), refreshing it, keeping it in the
// keyring and putting it on a request at send. Tokens never reach workspace
// files: the workspace holds the grant's settings, the keyring the token.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud/context.h"
#include "cloud/loopback.h"
#include "common/result.h"
#include "httpclient/httpclient.h"

namespace vantory::auth {

// One grant's settings as the request's Authorization pane holds them.
struct OAuth2Config {
  std::string id;                                // the call's id: CancelHttpRequest(id) ends a running grant
  std::string grantType = "authorization_code";  // or "client_credentials", "password"
  std::string authUrl;
  std::string tokenUrl;
  std::string clientId;
  std::string clientSecret;
  std::string scope;
  std::string username;
  std::string password;
  bool usePkce = true;
  std::string clientAuthentication = "header";  // "header" (HTTP Basic) or "body"
  std::string addTo = "header";                 // where the token goes at send: "header" or "query"
  std::string headerPrefix = "Bearer";
  std::string queryName = "access_token";
  bool operator==(const OAuth2Config&) const = default;
};

struct OAuth2Token {
  std::string accessToken;
  std::string refreshToken;
  std::string tokenType;
  std::string scope;
  std::int64_t expiresAt = 0;  // Unix seconds; 0 when the server did not say
  std::int64_t obtainedAt = 0;
};

// What the UI may know of a stored token: everything but the secrets.
struct TokenDetails {
  bool present = false;
  std::string tokenType;
  std::string scope;
  std::int64_t expiresAt = 0;
  std::int64_t obtainedAt = 0;
  bool refreshable = false;
  bool expired = false;
};

// Decodes the record; missing keys keep their defaults.
[[nodiscard]] Result<OAuth2Config> configFromJson(const nlohmann::json& value, const std::string& name = "oauth2");
void from_json(const nlohmann::json& value, OAuth2Config& config);  // throws with configFromJson's message
void to_json(nlohmann::json& out, const OAuth2Config& config);
void to_json(nlohmann::json& out, const TokenDetails& details);

// Requests that share the grant's server, client, scope and user share one
// token: the keyring item is named by a digest of those.
[[nodiscard]] std::string tokenKey(const OAuth2Config& config);

// Where tokens live between runs.
class TokenVault {
 public:
  virtual ~TokenVault() = default;
  [[nodiscard]] virtual Result<std::optional<OAuth2Token>> load(const std::string& key) = 0;
  [[nodiscard]] virtual Result<void> save(const std::string& key, const OAuth2Token& token) = 0;
  [[nodiscard]] virtual Result<void> remove(const std::string& key) = 0;
};

// Secret Service items with attributes service="Vantory", account="oauth2:KEY".
[[nodiscard]] std::shared_ptr<TokenVault> keyringVault();
// Held in memory only; for tests and tools without a keyring.
[[nodiscard]] std::shared_ptr<TokenVault> memoryVault();

using OpenUrl = std::function<Result<void>(const std::string& url)>;

// How the authorization-code grant's loopback listener words its messages and the page the browser shows.
[[nodiscard]] cloud::RedirectWording redirectWording();

// Runs the grant and returns the new token. The authorization-code grant
// opens the browser with open and waits for the loopback redirect until ctx ends.
[[nodiscard]] Result<OAuth2Token> requestToken(const OAuth2Config& config, const cloud::Context::Ptr& ctx,
                                               const OpenUrl& open);
// Trades the refresh token for a new access token; a reply without a refresh
// token keeps the old one.
[[nodiscard]] Result<OAuth2Token> refreshToken(const OAuth2Config& config, const OAuth2Token& token,
                                               const cloud::Context::Ptr& ctx);

[[nodiscard]] TokenDetails detailsOf(const std::optional<OAuth2Token>& token,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The request's OAuth 2.0 authorization turned into a header or a query
// parameter with the stored token, refreshed first when it has expired and
// can be. The request's auth record is cleared: nothing of it goes further.
[[nodiscard]] Result<void> applyStoredToken(httpclient::Request& request, TokenVault& vault,
                                            const cloud::Context::Ptr& ctx);

}  // namespace vantory::auth
