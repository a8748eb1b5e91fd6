#pragma once
// Base64 of bytes (RFC 4648): the standard alphabet with padding, and the URL
// alphabet without it (PKCE, OAuth state).

#include <string>
#include <string_view>

namespace vantory {

// Standard alphabet, padded. Large outputs get a huge-page buffer (bodies run to 50 MiB).
[[nodiscard]] std::string base64(std::string_view bytes);
// The same, written over the bytes in their own buffer: no second copy of a
// large body is held at any moment (the buffer grows to the encoded length).
void base64InPlace(std::string& bytes);
// "-" and "_" for "+" and "/", no padding.
[[nodiscard]] std::string base64Url(std::string_view bytes);

}  // namespace vantory
