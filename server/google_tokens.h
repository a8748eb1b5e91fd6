#pragma once
// Verification of Google identity tokens: RS256 JSON Web Tokens checked against
// a key set file (the JWKS document Google publishes), with issuer, audience
// and lifetime checks. The service never calls out to Google itself; keeping
// the key set file fresh is the operator's job (see server/README.md).

#include <ctime>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace vantory::cloudserver {

struct GoogleIdentity {
  std::string subject;
  std::string email;
  bool emailVerified = false;
  std::string name;
  std::string picture;
};

class GoogleTokenVerifier {
 public:
  // Reads the key set; audiences are the accepted OAuth client ids.
  static std::expected<std::unique_ptr<GoogleTokenVerifier>, std::string> load(
      std::string keysFile, std::vector<std::string> audiences,
      std::vector<std::string> issuers = {"https://accounts.google.com", "accounts.google.com"});

  std::expected<GoogleIdentity, std::string> verify(const std::string& token, std::time_t now) const;

 private:
  using Key = std::shared_ptr<EVP_PKEY>;
  static std::expected<std::map<std::string, Key>, std::string> readKeys(const std::string& file);
  Key findKey(const std::string& kid) const;

  std::string keysFile_;
  std::vector<std::string> audiences_;
  std::vector<std::string> issuers_;
  mutable std::mutex mu_;
  mutable std::map<std::string, Key> keys_;
};

// base64url without padding, both ways (JWT segments and session tokens).
std::string base64urlEncode(const std::string& bytes);
std::expected<std::string, std::string> base64urlDecode(const std::string& text);

}  // namespace vantory::cloudserver
