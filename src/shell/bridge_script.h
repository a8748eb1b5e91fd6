#pragma once
// The two document-start scripts of the bridge, both injected only into the
// main frame of the app's own page (app://localhost/):
//
// - the page script, in the page's world, defines window.vantory.App with one
//   promise-returning function per method; calls travel as DOM events on the
//   document, whose listeners run synchronously in the other world too;
// - the relay script, in an isolated world that page code cannot reach, takes
//   those events and hands them to the script-message handler, which exists in
//   that world alone. Other frames and other origins cannot dispatch events on
//   this document, so they have no way to the handler.

#include <cstddef>
#include <string>
#include <vector>

namespace vantory::shell {

// The script-message handler the relay posts calls to.
inline constexpr const char* kMessageHandler = "vantory";
// The isolated world of the relay and the handler.
inline constexpr const char* kBridgeWorld = "vantory-bridge";
// The only origin whose main frame gets the bridge.
inline constexpr const char* kAppOrigin = "app://localhost";
// Replies longer than this travel in pieces so neither side stalls on one huge
// string. Each piece waits for the page's thread, so a big workspace document
// (a 10,000-request one is 6 MiB) still goes in one.
inline constexpr std::size_t kReplyChunkBytes = 8 * 1024 * 1024;
// The pieces of an answer with a response body: the web process takes about
// 6 ms per MiB to receive a piece, all on the page's thread.
inline constexpr std::size_t kAttachedChunkBytes = 2 * 1024 * 1024;
// Marks a reply that must be fetched in chunks: "\x01chunked:<token>:<count>".
inline constexpr const char* kChunkedPrefix =
    "\x01"
    "chunked:";
// Starts a reply (whole or joined from chunks) that is a string result itself
// rather than JSON text; JSON text never starts with a control character.
inline constexpr char kStringReplyMark = '\x02';
// Starts a reply whose JSON result has one string member kept apart:
// "\x03<key>\x03<JSON text>\x03<the member's value as it is>". JSON text never
// holds a raw control character, so the marks cannot occur inside it.
inline constexpr char kAttachedReplyMark = '\x03';
// The event the page receives when the user handed the window files to import
// (dropped on it, or named on the command line); it carries nothing.
inline constexpr const char* kOpenedFilesEvent = "vantory:opened-files";

// The page-world script that defines window.vantory.App.
std::string pageScript(const std::vector<std::string>& methods);
// The isolated-world script that checks each call's sender and relays it.
std::string relayScript();

}  // namespace vantory::shell
