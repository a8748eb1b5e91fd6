/*
 * Keeps a server-sent-events connection open on a background thread and turns it into a numbered
 * backlog that readers wait on. run calls connectOnce again and again, with pauses between, until
 * the context is done or the service refuses with 401 or 403. Within a connection libcurl hands
 * bytes to onData, SseParser cuts them into events, liveEventOf picks the known ones and publish
 * numbers them. The worker and the readers share the backlog, the live flag and the refusal under
 * mu_.
 */
#include "cloud/event_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace vantory::cloud {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The service pings every 25 s; a stream silent for longer than this is dead.
constexpr long kSilenceSeconds = 60;
constexpr auto kFirstPause = 1s;
constexpr auto kLongestPause = 30s;
// One event's data is a small record; a longer one is a broken stream, not an event.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

std::int64_t integerOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

// A chunk may end anywhere, even between CR and LF, so the unfinished line and lastWasCr_ are kept
// for the next call. Taking the LF of a split CRLF for a blank line would end an event whose data
// lines go on.
std::vector<ServerEvent> SseParser::feed(std::string_view chunk) {
  std::vector<ServerEvent> out;
  for (char c : chunk) {
    if (c == '\n' && lastWasCr_) {  // the LF of a CRLF ends nothing new
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      line(pending_, out);
      pending_.clear();
    } else if (pending_.size() < kMaxLineBytes) {
      pending_.push_back(c);
    }
  }
  return out;
}

void SseParser::line(std::string_view text, std::vector<ServerEvent>& out) {
  if (text.empty()) {
    if (hasData_) {
      // The id outlives its event: an event without an id line gets the latest id seen, while
      // event and data start afresh after each blank line.
      current_.id = lastId_;
      out.push_back(std::move(current_));
    }
    current_ = ServerEvent{};
    hasData_ = false;
    return;
  }
  if (text.front() == ':') return;
  auto colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    current_.event = std::string(value);
  } else if (field == "data") {
    if (hasData_) current_.data.push_back('\n');
    current_.data.append(value);
    hasData_ = true;
  } else if (field == "id") {
    lastId_ = std::string(value);
  }
}

void to_json(Json& j, const LiveEvent& v) {
  j = Json{{"seq", v.seq},         {"kind", v.kind}, {"workspaceId", v.workspaceId},
           {"version", v.version}, {"by", v.by},     {"change", v.change}};
}

void to_json(Json& j, const LiveEvents& v) { j = Json{{"events", v.events}, {"next", v.next}, {"live", v.live}}; }

std::optional<LiveEvent> liveEventOf(const ServerEvent& event) {
  if (event.event != "workspace" && event.event != "account") return std::nullopt;
  Json j = Json::parse(event.data, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  LiveEvent live{.kind = event.event, .workspaceId = integerOf(j, "workspaceId")};
  if (event.event == "workspace") {
    live.version = integerOf(j, "version");
    live.by = integerOf(j, "by");
    // integerOf gives 0 for a missing or non-integer field, so a workspace event without a usable
    // id is dropped here.
    if (live.workspaceId <= 0) return std::nullopt;
  } else if (auto kind = j.find("kind"); kind != j.end() && kind->is_string()) {
    live.change = kind->get<std::string>();
  }
  return live;
}

EventStream::EventStream(std::string baseUrl, std::string token, Context::Ptr parent)
    : baseUrl_(std::move(baseUrl)), token_(std::move(token)), ctx_(Context::withCancel(parent)) {
  ctx_->onCancel([this] { changed_.notify_all(); });
  thread_ = std::thread([this] { run(); });
}

EventStream::~EventStream() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void EventStream::stop() {
  ctx_->cancel();
  // A waiter checks its condition under mu_. Taking the lock before this notify means that the
  // waiter has either seen the cancelled context or is already asleep and gets woken.
  std::lock_guard lock(mu_);
  changed_.notify_all();
}

bool EventStream::usable() const {
  std::lock_guard lock(mu_);
  return !refused_ && !ctx_->done();
}

LiveEvents EventStream::wait(std::int64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A reader from before a restart of the numbering starts over.
  if (after > lastSeq_) after = 0;
  // With lastSeq_ at 12, a reader at 10 returns at once with what events_ still holds of 11 and
  // 12, and next is 12 for its following call. After a timeout the list can be empty.
  changed_.wait_for(lock, timeout, [&] { return lastSeq_ > after || ctx_->done() || refused_; });
  LiveEvents out{.next = lastSeq_, .live = live_};
  for (const auto& event : events_) {
    if (event.seq > after) out.events.push_back(event);
  }
  return out;
}

void EventStream::publish(LiveEvent event) {
  std::lock_guard lock(mu_);
  event.seq = ++lastSeq_;
  events_.push_back(std::move(event));
  while (events_.size() > kExpectedBacklog) events_.pop_front();
  changed_.notify_all();
}

void EventStream::setLive(bool live) {
  std::lock_guard lock(mu_);
  live_ = live;
}

void EventStream::run() {
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
  while (!ctx_->done()) {
    long status = connectOnce();
    setLive(false);
    if (status == 401 || status == 403) {
      std::lock_guard lock(mu_);
      refused_ = true;
      changed_.notify_all();
      return;
    }
    if (status == 200) pause = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, pause, [&] { return ctx_->done(); });
    // Failed attempts are spaced 1, 2, 4, 8, 16 and then 30 seconds, since 32 is capped. A
    // connection that got 200 starts again from 1.
    pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
  }
}

namespace {

struct Transfer {
  EventStream* stream;
  SseParser parser;
  const Context* ctx;
  std::function<void(const ServerEvent&)> onEvent;
  std::function<void()> onOpen;
  bool opened = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->opened) {
    t->opened = true;
    t->onOpen();
  }
  for (const auto& event : t->parser.feed(std::string_view(data, size * count))) t->onEvent(event);
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl abort the transfer, which is how a cancelled context ends a
  // stream that sends nothing.
  return static_cast<Transfer*>(user)->ctx->done() ? 1 : 0;
}

}  // namespace

long EventStream::connectOnce() {
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  std::string url = baseUrl_ + "/v1/events";
  std::string auth = "Authorization: Bearer " + token_;
  std::string lastId;
  {
    std::lock_guard lock(mu_);
    lastId = lastEventId_;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: text/event-stream");
  headers = curl_slist_append(headers, auth.c_str());
  std::string resume = "Last-Event-ID: " + lastId;
  if (!lastId.empty()) headers = curl_slist_append(headers, resume.c_str());

  Transfer t{.stream = this, .ctx = ctx_.get()};
  long status = 0;
  t.onOpen = [&] {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // status is shared with onEvent, so the body of a refusal or an error page is parsed but none
    // of it is published.
    if (status != 200) return;
    setLive(true);
    // Whatever happened while the stream was down is caught up by the reader.
    publish(LiveEvent{.kind = "connected"});
  };
  t.onEvent = [&](const ServerEvent& event) {
    if (status != 200) return;
    if (!event.id.empty()) {
      // The lock ends with this block because publish takes mu_ itself, and one thread can't lock
      // a std::mutex twice.
      std::lock_guard lock(mu_);
      lastEventId_ = event.id;
    }
    if (auto live = liveEventOf(event)) publish(std::move(*live));
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kSilenceSeconds);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_perform(curl);
  // An answer without a body never reaches onData, so its status is read here; an empty 401 would
  // otherwise return 0 and be retried. It stays 0 when no answer came.
  if (status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

}  // namespace vantory::cloud
