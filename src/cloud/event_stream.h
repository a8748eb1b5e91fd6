#pragma once
// The service's live updates: `GET /v1/events` (Server-Sent Events) held open on
// a thread of its own, reconnecting with growing pauses while it fails. Events
// are numbered in arrival order and kept (the newest kExpectedBacklog) until a
// reader takes them with wait(); the reader tells which it has seen by number.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/context.h"

namespace vantory::cloud {

// One event as the stream carries it.
struct ServerEvent {
  std::string id;
  std::string event = "message";
  std::string data;
};

// Reads the text/event-stream format chunk by chunk: lines end in LF, CR or
// CRLF, a blank line ends an event, comment lines (": ping") are skipped.
class SseParser {
 public:
  // The events completed by this chunk.
  std::vector<ServerEvent> feed(std::string_view chunk);

 private:
  void line(std::string_view text, std::vector<ServerEvent>& out);

  std::string pending_;
  bool lastWasCr_ = false;
  ServerEvent current_;
  bool hasData_ = false;
  std::string lastId_;
};

// An event handed to the page: what happened, in the app's own terms.
struct LiveEvent {
  std::int64_t seq = 0;
  std::string kind;  // "workspace", "account", or "connected" (the stream (re)opened: catch up)
  std::int64_t workspaceId = 0;
  std::int64_t version = 0;
  std::int64_t by = 0;
  std::string change;  // for "account": "invitation", "role", "removed", "workspace"
  bool operator==(const LiveEvent&) const = default;
};

// What wait() gives back.
struct LiveEvents {
  std::vector<LiveEvent> events;
  std::int64_t next = 0;  // pass as `after` next time
  bool live = false;      // whether the stream is open now
};

class EventStream {
 public:
  // Opens `baseUrl`/v1/events with the token until stop() or until parent ends.
  EventStream(std::string baseUrl, std::string token, Context::Ptr parent);
  ~EventStream();  // stops and joins
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] const std::string& baseUrl() const { return baseUrl_; }

  // The events numbered above `after`, waiting up to `timeout` for one to arrive.
  [[nodiscard]] LiveEvents wait(std::int64_t after, std::chrono::milliseconds timeout);
  void stop();
  // False once the service refused the token (401): a stream for a new session is needed.
  [[nodiscard]] bool usable() const;

  static constexpr std::size_t kExpectedBacklog = 200;

 private:
  void run();
  // One connection; returns the HTTP status it got (0 when none).
  long connectOnce();
  void publish(LiveEvent event);
  void setLive(bool live);

  const std::string baseUrl_;
  const std::string token_;
  const Context::Ptr ctx_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<LiveEvent> events_;
  std::int64_t lastSeq_ = 0;
  bool live_ = false;
  bool refused_ = false;
  std::string lastEventId_;
  std::thread thread_;
};

// Encoders, under the names nlohmann's conversions look for.
void to_json(nlohmann::json& j, const LiveEvent& v);
void to_json(nlohmann::json& j, const LiveEvents& v);

// The app's event from a stream event; nullopt for events it does not know.
[[nodiscard]] std::optional<LiveEvent> liveEventOf(const ServerEvent& event);

}  // namespace vantory::cloud
