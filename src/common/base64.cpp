#include "common/base64.h"

#include <openssl/evp.h>

#include <climits>

#include "common/large_buffer.h"

namespace vantory {

std::string base64(std::string_view bytes) {
  std::string out;
  std::size_t length = 4 * ((bytes.size() + 2) / 3);
  reserveLarge(out, length + 1);
  // EVP_EncodeBlock takes an int length: encode in whole groups of 3 below INT_MAX.
  constexpr std::size_t kChunk = (INT_MAX / 4 / 3) * 3;
  out.resize(length + 1);  // the encoder writes a final NUL
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::string base64Url(std::string_view bytes) {
  std::string out = base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

}  // namespace vantory
