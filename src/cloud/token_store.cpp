/*
 * Keeps the session token in the desktop keyring through libsecret's synchronous calls, which
 * block until the Secret Service answers. Load, save and remove pass the same schema and attribute
 * values, so they address the same item, and a libsecret error comes back as the Result's message.
 */
#include "cloud/token_store.h"

#include <libsecret/secret.h>

namespace vantory::cloud {

namespace {

const SecretSchema* schema() {
  // The schema name is not matched, so items written under another schema name
  // with the same two attributes are still found.
  static const SecretSchema s = {
      "com.vantory.Session",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

constexpr const char* kService = "Vantory";
constexpr const char* kAccount = "session";

// Takes ownership of error: the text is copied before the free, and the caller must not touch
// error afterwards.
std::string takeMessage(GError* error) {
  std::string msg = error && error->message ? error->message : "unknown keychain error";
  if (error) g_error_free(error);
  return msg;
}

}  // namespace

Result<std::string> KeychainStore::load() {
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
  // The lookup gives null both on failure and when nothing is stored, so error is tested first.
  if (error) return std::unexpected(takeMessage(error));
  if (!secret) return std::string();
  std::string token(secret);
  // The buffer belongs to libsecret's allocator and must go back through this call, which also
  // wipes it.
  secret_password_free(secret);
  return token;
}

Result<void> KeychainStore::save(const std::string& token) {
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vantory session", token.c_str(),
                                           nullptr, &error, "service", kService, "account", kAccount, nullptr);
  if (error) return std::unexpected(takeMessage(error));
  if (!ok) return std::unexpected("the keychain refused to store the item");
  return {};
}

Result<void> KeychainStore::remove() {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
  // The call's own result is false also when nothing matched, so error alone decides failure.
  if (error) return std::unexpected(takeMessage(error));
  return {};
}

std::shared_ptr<TokenStore> makeKeychainStore() { return std::make_shared<KeychainStore>(); }

}  // namespace vantory::cloud
