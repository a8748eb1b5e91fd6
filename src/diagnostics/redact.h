#pragma once
// Masks what could be a credential in a line bound for the log. Callers never
// pass request bodies or headers in the first place; this is the second fence,
// for error messages that quote a URL or a server's answer.

#include <string>
#include <string_view>

namespace vantory::diagnostics {

inline constexpr std::string_view kRedacted = "[redacted]";

// Replaces with kRedacted: URL user information and query or fragment values;
// the credential after Bearer, Basic, Digest and Negotiate; values of keys named
// like password, secret, token, key, auth, session or cookie; JSON web tokens;
// and long opaque runs of letters and digits such as API keys.
std::string redact(std::string_view text);

// One log line's text: redacted, control characters escaped (so a message can
// never forge a second line) and cut to maxBytes on a UTF-8 boundary.
std::string logSafe(std::string_view text, std::size_t maxBytes = 2000);

}  // namespace vantory::diagnostics
