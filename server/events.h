#pragma once
// Live updates. Handlers queue an event in their transaction (Connection::
// notify); once it commits, every instance's EventHub receives it (through
// PostgreSQL LISTEN/NOTIFY, or in process on SQLite) and writes it to the
// event streams of the users it names that are connected to this instance.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db.h"
#include "server/http_server.h"

namespace vantory::cloudserver {

// Queues `event` with `data` for the users named; several notifications when
// the list is long (a PostgreSQL notification holds at most 8000 bytes).
[[nodiscard]] Result<void> publish(db::Connection& c, const std::vector<std::int64_t>& users, std::string_view event,
                                   const nlohmann::json& data);

class EventHub : public http::StreamSource {
 public:
  explicit EventHub(std::size_t maxStreamsPerUser = 8) : maxStreamsPerUser_(maxStreamsPerUser) {}

  Result<std::uint64_t> subscribe(std::int64_t userId, std::function<void(std::string)> deliver) override;
  void unsubscribe(std::uint64_t id) override;

  // A committed event payload, from whichever instance wrote it.
  void dispatch(const std::string& payload);

  [[nodiscard]] std::size_t streams() const;

 private:
  struct Subscriber {
    std::int64_t userId;
    std::function<void(std::string)> deliver;
  };
  std::size_t maxStreamsPerUser_;
  mutable std::mutex mu_;
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::multimap<std::int64_t, std::uint64_t> byUser_;
  std::uint64_t nextId_ = 1;
  std::uint64_t lastEventId_ = 0;
};

}  // namespace vantory::cloudserver
