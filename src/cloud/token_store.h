#pragma once
// Where the session token lives between runs. The token never leaves the store
// except into the Authorization header of a cloud call.

#include <expected>
#include <memory>
#include <string>

namespace vantory::cloud {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored token; empty when none is stored.
  virtual std::expected<std::string, std::string> Load() = 0;
  // Creates or replaces the stored token.
  virtual std::expected<void, std::string> Save(const std::string& token) = 0;
  // Removes the stored token; nothing stored is no error.
  virtual std::expected<void, std::string> Delete() = 0;
};

// The token as one Secret Service item with attributes service="Vantory" and
// account="session" (gnome-keyring, KWallet and the like serve it). Stateless.
class KeychainStore final : public TokenStore {
 public:
  std::expected<std::string, std::string> Load() override;
  std::expected<void, std::string> Save(const std::string& token) override;
  std::expected<void, std::string> Delete() override;
};

// The store the application uses.
std::shared_ptr<TokenStore> makeKeychainStore();

}  // namespace vantory::cloud
