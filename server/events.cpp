/*
 * Turns notifications sent through the database into server-sent event chunks for the users they
 * name. publish() sends JSON holding users, event and data, and dispatch() expects that same shape
 * and passes a chunk to each open stream of those users. subscribers_ finds a stream by id and
 * byUser_ finds the ids of a user, so subscribe() and unsubscribe() change both under one lock.
 */
#include "server/events.h"

#include <chrono>

namespace vantory::cloudserver {

using Json = nlohmann::json;

Result<void> publish(db::Connection& c, const std::vector<std::int64_t>& users, std::string_view event,
                     const Json& data) {
  constexpr std::size_t kUsersPerNotification = 400;  // ids of up to 19 digits stay under 8000 bytes
  // 900 users go out as 400, 400 and 100, each with the full data; an empty list sends nothing.
  for (std::size_t i = 0; i < users.size(); i += kUsersPerNotification) {
    Json some = Json::array();
    for (std::size_t j = i; j < users.size() && j < i + kUsersPerNotification; ++j) some.push_back(users[j]);
    TRY_VOID(c.notify(Json{{"users", some}, {"event", event}, {"data", data}}.dump()));
  }
  return {};
}

Result<std::uint64_t> EventHub::subscribe(std::int64_t userId, std::function<void(std::string)> deliver) {
  std::lock_guard lock(mu_);
  if (byUser_.count(userId) >= maxStreamsPerUser_) return fail(429, "too many event streams for this account");
  const std::uint64_t id = nextId_++;
  subscribers_.emplace(id, Subscriber{userId, std::move(deliver)});
  byUser_.emplace(userId, id);
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = subscribers_.find(id);
  if (it == subscribers_.end()) return;
  auto [b, e] = byUser_.equal_range(it->second.userId);
  for (auto u = b; u != e; ++u)
    if (u->second == id) {
      byUser_.erase(u);
      break;
    }
  subscribers_.erase(it);
}

void EventHub::dispatch(const std::string& payload) {
  // With exceptions off, malformed text gives a discarded value, which is_object() rejects.
  Json event = Json::parse(payload, nullptr, false);
  if (!event.is_object() || !event["users"].is_array() || !event["event"].is_string()) return;
  const std::string name = event["event"].get<std::string>();
  const std::string data = event["data"].dump();
  std::lock_guard lock(mu_);
  for (const auto& user : event["users"]) {
    if (!user.is_number_integer()) continue;
    auto [b, e] = byUser_.equal_range(user.get<std::int64_t>());
    if (b == e) continue;
    // Ids grow across restarts too: never below the clock in microseconds.
    auto micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // With a last id of 1000 and a clock still at 1000, the next is 1001.
    lastEventId_ = std::max(lastEventId_ + 1, micros);
    const std::string chunk = "id: " + std::to_string(lastEventId_) + "\nevent: " + name + "\ndata: " + data + "\n\n";
    // Called with mu_ held, so a slow callback holds up subscribe() and unsubscribe().
    for (auto u = b; u != e; ++u) subscribers_[u->second].deliver(chunk);
  }
}

std::size_t EventHub::streams() const {
  std::lock_guard lock(mu_);
  return subscribers_.size();
}

}  // namespace vantory::cloudserver
