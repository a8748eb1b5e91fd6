#pragma once
// Where the session token lives between runs. The token never leaves the store
// except into the Authorization header of a cloud call.

#include <memory>
#include <string>

#include "common/result.h"

namespace vantory::cloud {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored token; empty when none is stored.
  [[nodiscard]] virtual Result<std::string> load() = 0;
  // Creates or replaces the stored token.
  [[nodiscard]] virtual Result<void> save(const std::string& token) = 0;
  // Removes the stored token; nothing stored is no error.
  [[nodiscard]] virtual Result<void> remove() = 0;
};

// The token as one Secret Service item with attributes service="Vantory" and
// account="session" (gnome-keyring, KWallet and the like serve it). Stateless.
class KeychainStore final : public TokenStore {
 public:
  [[nodiscard]] Result<std::string> load() override;
  [[nodiscard]] Result<void> save(const std::string& token) override;
  [[nodiscard]] Result<void> remove() override;
};

// The store the application uses.
[[nodiscard]] std::shared_ptr<TokenStore> makeKeychainStore();

}  // namespace vantory::cloud
