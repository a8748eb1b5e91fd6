/*
 * Checks a signed identity token against RSA public keys from a key set file and returns the
 * identity it names. The keys are parsed into a map by key id, which load fills first and findKey
 * fills again when a token names an id it lacks. verify splits and decodes the token, picks the
 * key, checks the signature and only then looks at the claims. Failures come back as the error
 * text of std::expected, and the map is the one piece of state that changes after loading, guarded
 * by a mutex.
 */
#include "server/google_tokens.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vantory::cloudserver {

using Json = nlohmann::json;

std::string base64urlEncode(const std::string& bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length from libsodium includes a terminating NUL, so one input byte asks for 3 characters
  // and yields 2; the resize below cuts the string back to the text.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::expected<std::string, std::string> base64urlDecode(const std::string& text) {
  // Four characters carry three bytes, so the buffer is always large enough: 4 characters get 6
  // bytes, and len then gives the real size. With no ignore set and no end pointer passed,
  // libsodium fails on any character outside the alphabet instead of stopping there.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::unexpected("bad base64url");
  out.resize(len);
  return out;
}

namespace {

// Builds a public key from the big-endian modulus and exponent, or returns null if any step fails.
// The frees below run on both paths and accept null. The builder refers to the two BIGNUMs until
// the parameters are made, so they must not be freed earlier.
std::shared_ptr<EVP_PKEY> rsaPublicKey(const std::string& n, const std::string& e) {
  BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  EVP_PKEY* key = nullptr;
  if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
      (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) > 0) {
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);
  if (!key) return nullptr;
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Only a result of exactly 1 counts as a match: OpenSSL reports a mismatch as 0 and may report
// other errors as negative numbers, which would pass a plain truth test.
bool verifyRS256(EVP_PKEY* key, const std::string& data, const std::string& sig) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// A missing member and one of another type both read as an empty string, so callers need no type
// checks and get() cannot throw.
std::string str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> num(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  // Token times may carry a fraction, which is cut off: 1700000000.9 becomes 1700000000.
  return static_cast<std::int64_t>(it->get<double>());
}

}  // namespace

// Builds a new map and touches no member, so a caller that gets an error still has its old keys.
std::expected<std::map<std::string, GoogleTokenVerifier::Key>, std::string> GoogleTokenVerifier::readKeys(
    const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("read " + file + ": cannot open the file");
  std::stringstream ss;
  ss << in.rdbuf();
  Json doc;
  try {
    doc = Json::parse(ss.str());
  } catch (const std::exception& e) {
    return std::unexpected("read " + file + ": " + e.what());
  }
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array())
    return std::unexpected("read " + file + ": not a JSON Web Key Set");
  std::map<std::string, Key> keys;
  for (const auto& k : doc["keys"]) {
    // Entries of other key types, or with parts that don't decode, are skipped rather than failing
    // the whole set. If two entries share an id, the later one wins.
    if (!k.is_object() || str(k, "kty") != "RSA") continue;
    auto n = base64urlDecode(str(k, "n"));
    auto e = base64urlDecode(str(k, "e"));
    if (!n || !e || n->empty() || e->empty()) continue;
    if (auto key = rsaPublicKey(*n, *e)) keys[str(k, "kid")] = key;
  }
  // An empty result is an error, so a reload in findKey never replaces working keys with none.
  if (keys.empty()) return std::unexpected("read " + file + ": no usable RSA keys");
  return keys;
}

std::expected<std::unique_ptr<GoogleTokenVerifier>, std::string> GoogleTokenVerifier::load(
    std::string keysFile, std::vector<std::string> audiences, std::vector<std::string> issuers) {
  // Without an audience verify would refuse every token, so this fails at start instead.
  if (audiences.empty()) return std::unexpected("Google sign-in needs at least one client id");
  auto keys = readKeys(keysFile);
  if (!keys) return std::unexpected(keys.error());
  std::unique_ptr<GoogleTokenVerifier> v(new GoogleTokenVerifier());
  v->keysFile_ = std::move(keysFile);
  v->audiences_ = std::move(audiences);
  v->issuers_ = std::move(issuers);
  v->keys_ = std::move(*keys);
  return v;
}

GoogleTokenVerifier::Key GoogleTokenVerifier::findKey(const std::string& kid) const {
  // The lock covers lookup and reload together, since the reload replaces the whole map. The
  // shared pointer handed out keeps a key alive for a verification still running when the map is
  // replaced.
  std::lock_guard lock(mu_);
  auto it = keys_.find(kid);
  if (it != keys_.end()) return it->second;
  // Google rotates its keys; an unknown key id may mean the file was refreshed.
  if (auto fresh = readKeys(keysFile_)) {
    keys_ = std::move(*fresh);
    // The assignment invalidates the old iterator, so the id is looked up afresh.
    it = keys_.find(kid);
    if (it != keys_.end()) return it->second;
  }
  return nullptr;
}

std::expected<GoogleIdentity, std::string> GoogleTokenVerifier::verify(const std::string& token,
                                                                       std::time_t now) const {
  auto dot1 = token.find('.');
  // A first search that found nothing is passed on as npos; adding 1 to it would wrap to 0 and
  // search from the start. Exactly two dots are required.
  auto dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos)
    return std::unexpected("not a JSON Web Token");
  auto header = base64urlDecode(token.substr(0, dot1));
  auto payload = base64urlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto sig = base64urlDecode(token.substr(dot2 + 1));
  if (!header || !payload || !sig) return std::unexpected("not a JSON Web Token");
  Json h, claims;
  try {
    h = Json::parse(*header);
    claims = Json::parse(*payload);
  } catch (const std::exception&) {
    return std::unexpected("not a JSON Web Token");
  }
  if (!h.is_object() || !claims.is_object()) return std::unexpected("not a JSON Web Token");
  // Only RS256: "none" and HMAC algorithms would let a caller forge tokens.
  if (str(h, "alg") != "RS256") return std::unexpected("unsupported signing algorithm");
  Key key = findKey(str(h, "kid"));
  if (!key) return std::unexpected("unknown signing key");
  // The signature covers the first two segments as received, still encoded and with their dot: for
  // "a.b.c" that is "a.b". Re-encoding the parsed JSON could give other bytes.
  if (!verifyRS256(key.get(), token.substr(0, dot2), *sig)) return std::unexpected("bad signature");

  if (std::find(issuers_.begin(), issuers_.end(), str(claims, "iss")) == issuers_.end())
    return std::unexpected("wrong issuer");
  bool audienceOK = false;
  auto aud = claims.find("aud");
  if (aud != claims.end()) {
    auto accepted = [&](const Json& a) {
      return a.is_string() && std::find(audiences_.begin(), audiences_.end(), a.get<std::string>()) != audiences_.end();
    };
    // The audience may be one string or an array; in an array one accepted entry is enough.
    if (aud->is_array()) {
      for (const auto& a : *aud) audienceOK = audienceOK || accepted(a);
    } else {
      audienceOK = accepted(*aud);
    }
  }
  if (!audienceOK) return std::unexpected("wrong audience");
  constexpr std::int64_t kLeeway = 60;  // seconds of clock skew tolerated
  auto exp = num(claims, "exp");
  // An expiry is required, while the two times below are checked only when present. With an expiry
  // of 1000 the token passes up to 1060 and fails at 1061; with a not-before of 1000 it passes
  // from 940.
  if (!exp || *exp + kLeeway < now) return std::unexpected("token has expired");
  if (auto nbf = num(claims, "nbf"); nbf && *nbf - kLeeway > now) return std::unexpected("token is not valid yet");
  if (auto iat = num(claims, "iat"); iat && *iat - kLeeway > now)
    return std::unexpected("token was issued in the future");

  GoogleIdentity id;
  id.subject = str(claims, "sub");
  id.email = str(claims, "email");
  auto verified = claims.find("email_verified");
  // The flag is accepted as a boolean or as the string "true"; anything else counts as unverified.
  id.emailVerified = verified != claims.end() && ((verified->is_boolean() && verified->get<bool>()) ||
                                                  (verified->is_string() && verified->get<std::string>() == "true"));
  id.name = str(claims, "name");
  id.picture = str(claims, "picture");
  if (id.subject.empty()) return std::unexpected("token names no subject");
  // Callers can rely on a subject and a verified email in every identity returned; name and
  // picture may be empty.
  if (id.email.empty() || !id.emailVerified) return std::unexpected("token carries no verified email address");
  return id;
}

}  // namespace vantory::cloudserver
