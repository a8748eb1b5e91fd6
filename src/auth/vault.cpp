// Token vaults: the keyring the application uses, and memory for tests.
#include <libsecret/secret.h>

#include <map>
#include <mutex>

#include "auth/oauth2.h"

namespace vantory::auth {

namespace {

using nlohmann::json;

// Static, so the pointer handed to libsecret stays valid for the life of the process. The entry
// with a null name ends the attribute list.
const SecretSchema* schema() {
  // The same two attributes as the session item; the schema name is not matched.
  static const SecretSchema s = {
      "com.vantory.OAuth2Token",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

// Takes over the error: the message is copied out before the error is freed, so the caller must
// not use it again. Null is accepted and gives the general text.
std::string takeMessage(GError* error) {
  std::string msg = error && error->message ? error->message : "unknown keychain error";
  if (error) g_error_free(error);
  return msg;
}

std::string encode(const OAuth2Token& t) {
  return json{{"accessToken", t.accessToken}, {"refreshToken", t.refreshToken},
              {"tokenType", t.tokenType},     {"scope", t.scope},
              {"expiresAt", t.expiresAt},     {"obtainedAt", t.obtainedAt}}
      .dump();
}

std::optional<OAuth2Token> decode(const std::string& text) {
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so fails
  // the next check.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;  // a damaged item reads as no token
  OAuth2Token t;
  t.accessToken = j.value("accessToken", "");
  t.refreshToken = j.value("refreshToken", "");
  t.tokenType = j.value("tokenType", "");
  t.scope = j.value("scope", "");
  t.expiresAt = j.value("expiresAt", std::int64_t{0});
  t.obtainedAt = j.value("obtainedAt", std::int64_t{0});
  // An access token is the one field a record cannot do without; other missing keys read as empty
  // or 0.
  if (t.accessToken.empty()) return std::nullopt;
  return t;
}

class KeyringVault final : public TokenVault {
 public:
  Result<std::optional<OAuth2Token>> load(const std::string& key) override {
    GError* error = nullptr;
    const std::string account = "oauth2:" + key;
    // The attribute pairs are variadic and must end with nullptr. The error pointer must start as
    // null, because libsecret sets it only on failure.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", "Vantory", "account",
                                                account.c_str(), nullptr);
    if (error) return std::unexpected(takeMessage(error));
    // Null without an error means there is no such item, which is a successful load of nothing.
    if (!secret) return std::optional<OAuth2Token>();
    // Copied first, since the secret's own buffer is wiped and released on the next line.
    std::string text(secret);
    secret_password_free(secret);
    return decode(text);
  }
  Result<void> save(const std::string& key, const OAuth2Token& token) override {
    GError* error = nullptr;
    const std::string account = "oauth2:" + key;
    // An item with the same attributes is replaced, so a refreshed token overwrites the old one.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vantory OAuth 2.0 token",
                                             encode(token).c_str(), nullptr, &error, "service", "Vantory", "account",
                                             account.c_str(), nullptr);
    if (error) return std::unexpected(takeMessage(error));
    if (!ok) return std::unexpected("the keychain refused to store the item");
    return {};
  }
  Result<void> remove(const std::string& key) override {
    GError* error = nullptr;
    const std::string account = "oauth2:" + key;
    // The return value is ignored: it is false when nothing matched, and removing an absent key
    // counts as success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", "Vantory", "account", account.c_str(), nullptr);
    if (error) return std::unexpected(takeMessage(error));
    return {};
  }
};

// The mutex covers each call, and load hands out a copy, so a later save or remove does not affect
// a token already returned.
class MemoryVault final : public TokenVault {
 public:
  Result<std::optional<OAuth2Token>> load(const std::string& key) override {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(key);
    if (it == tokens_.end()) return std::optional<OAuth2Token>();
    return std::optional<OAuth2Token>(it->second);
  }
  Result<void> save(const std::string& key, const OAuth2Token& token) override {
    std::lock_guard lock(mu_);
    tokens_[key] = token;
    return {};
  }
  Result<void> remove(const std::string& key) override {
    std::lock_guard lock(mu_);
    tokens_.erase(key);
    return {};
  }

 private:
  std::mutex mu_;
  std::map<std::string, OAuth2Token> tokens_;
};

}  // namespace

std::shared_ptr<TokenVault> keyringVault() {
  // One vault is shared by the whole process; it holds no state of its own, as the items live in
  // the keyring.
  static auto vault = std::make_shared<KeyringVault>();
  return vault;
}

// A new, empty vault on each call, so callers share tokens only by sharing the pointer.
std::shared_ptr<TokenVault> memoryVault() { return std::make_shared<MemoryVault>(); }

}  // namespace vantory::auth
