/*
 * Builds Google-style identity tokens for tests from a freshly generated key. The constructor
 * makes the RSA key and writes its public half to a key set file; claims() supplies a payload that
 * a test may alter before passing it to sign(). The same kid goes into the file and each token
 * header, which ties a token to its key.
 */
#include "server/test_google.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

#include "server/google_tokens.h"

namespace vantory::cloudserver::testing {

namespace {

// BN_bn2bin writes big-endian bytes without leading zeros, the form a JWK expects once
// base64url-encoded. The exponent 65537 gives the three bytes 01 00 01.
std::string bnBytes(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("read RSA parameter");
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

}  // namespace

TestGoogle::TestGoogle(const std::filesystem::path& dir, std::string kid) : kid_(std::move(kid)) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) throw std::runtime_error("generate RSA key");
  // key_ owns the key from here, so a throw from bnBytes below still frees it.
  key_.reset(key, EVP_PKEY_free);
  nlohmann::json jwks = {{"keys",
                          {{{"kty", "RSA"},
                            {"alg", "RS256"},
                            {"use", "sig"},
                            {"kid", kid_},
                            {"n", base64urlEncode(bnBytes(key, OSSL_PKEY_PARAM_RSA_N))},
                            {"e", base64urlEncode(bnBytes(key, OSSL_PKEY_PARAM_RSA_E))}}}}};
  keysFile_ = (dir / (kid_ + ".jwks.json")).string();
  std::ofstream(keysFile_) << jwks.dump();
}

nlohmann::json TestGoogle::claims(const std::string& clientID, const std::string& sub, const std::string& email,
                                  const std::string& name) {
  // One clock reading serves both iat and exp, so the lifetime is exactly 3600 seconds.
  auto now = static_cast<std::int64_t>(std::time(nullptr));
  return {{"iss", "https://accounts.google.com"},
          {"aud", clientID},
          {"sub", sub},
          {"email", email},
          {"email_verified", true},
          {"name", name},
          {"picture", "https://pictures.example/" + sub + ".png"},
          {"iat", now},
          {"exp", now + 3600}};
}

// alg only changes the header text: the signature is RSA with SHA-256 whatever it says, so a test
// can make a token whose header names another algorithm.
std::string TestGoogle::sign(const nlohmann::json& claims, const std::string& alg) const {
  nlohmann::json header = {{"alg", alg}, {"typ", "JWT"}, {"kid", kid_}};
  std::string input = base64urlEncode(header.dump()) + "." + base64urlEncode(claims.dump());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t len = 0;
  std::string sig;
  // The call with a null buffer only asks for the largest signature size, 256 bytes for this key;
  // the second call signs and sets the real length.
  if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
      EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1) {
    sig.resize(len);
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    sig.resize(len);
  }
  EVP_MD_CTX_free(md);
  return input + "." + base64urlEncode(sig);
}

}  // namespace vantory::cloudserver::testing
