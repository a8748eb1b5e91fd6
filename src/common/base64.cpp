#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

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

void base64InPlace(std::string& bytes) {
  const std::size_t n = bytes.size();
  const std::size_t length = 4 * ((n + 2) / 3);
  // Group g of three bytes becomes four characters at 4g, never before the
  // group's own input at 3g: encoding from the last group backwards overwrites
  // only input already encoded. Chunks of whole groups go through a small buffer.
  constexpr std::size_t kGroups = 16 * 1024;
  unsigned char chunk[kGroups * 4 + 1];
  reserveLarge(bytes, length);
  bytes.resize_and_overwrite(length, [&](char* data, std::size_t) {
    const std::size_t groups = (n + 2) / 3;
    std::size_t end = groups;
    while (end > 0) {
      std::size_t begin = end > kGroups ? end - kGroups : 0;
      std::size_t inBegin = 3 * begin;
      std::size_t inEnd = std::min(n, 3 * end);
      int written = EVP_EncodeBlock(chunk, reinterpret_cast<const unsigned char*>(data + inBegin),
                                    static_cast<int>(inEnd - inBegin));
      std::memcpy(data + 4 * begin, chunk, static_cast<std::size_t>(written));
      end = begin;
    }
    return length;
  });
}

std::string base64Url(std::string_view bytes) {
  std::string out = base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

}  // namespace vantory
