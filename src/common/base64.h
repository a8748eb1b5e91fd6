#pragma once
// Base64 of bytes (RFC 4648): the standard alphabet with padding, and the URL
// alphabet without it (PKCE, OAuth state).

#include <string>
#include <string_view>

namespace vantory {

// Standard alphabet, padded. Large outputs get a huge-page buffer (bodies run to 50 MiB).
[[nodiscard]] std::string base64(std::string_view bytes);
// "-" and "_" for "+" and "/", no padding.
[[nodiscard]] std::string base64Url(std::string_view bytes);

}  // namespace vantory
