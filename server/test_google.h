#pragma once
// Test stand-in for Google's signing side: an RSA key made at test time, its
// key set file, and identity tokens signed with it.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <openssl/types.h>

namespace vantory::cloudserver::testing {

class TestGoogle {
 public:
  explicit TestGoogle(const std::filesystem::path& dir, std::string kid = "test-key");
  const std::string& keysFile() const { return keysFile_; }
  // Claims of a fresh, valid token for the client id.
  static nlohmann::json claims(const std::string& clientID, const std::string& sub, const std::string& email,
                               const std::string& name = "");
  std::string sign(const nlohmann::json& claims, const std::string& alg = "RS256") const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::string kid_;
  std::string keysFile_;
};

}  // namespace vantory::cloudserver::testing
