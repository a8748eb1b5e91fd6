#pragma once

#include <string>
#include <vector>

namespace vantory::shell {

// The name of the script-message handler the page posts calls to.
inline constexpr const char* kMessageHandler = "vantory";
// Replies longer than this travel in pieces so neither side stalls on one huge string.
inline constexpr std::size_t kReplyChunkBytes = 4 * 1024 * 1024;
// Marks a reply that must be fetched in chunks: "\x01chunked:<token>:<count>".
inline constexpr const char* kChunkedPrefix = "\x01" "chunked:";
// Starts a reply (whole or joined from chunks) that is a string result itself
// rather than JSON text; JSON text never starts with a control character.
inline constexpr char kStringReplyMark = '\x02';

// The document-start script that defines window.vantory.App with one
// promise-returning function per method name.
std::string bridgeScript(const std::vector<std::string>& methods);

}  // namespace vantory::shell
