#pragma once
// The service's HTTP/1.1 server: event-driven (Boost.Beast on Asio, one
// coroutine per connection), so idle and slow connections cost a little memory
// and no thread. Handlers run on a bounded worker pool, because storage calls
// block. Everything a stranger can send is bounded before it is read: header
// size and time, body size (checked against Content-Length before reading, and
// while reading), body time and idle time; authentication runs on the header
// alone, before any body is read.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/result.h"

namespace vantory::cloudserver::http {

struct Request {
  std::string method;
  std::string path;                                          // without the query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string client;             // the caller's address, normalised (see README: limits)
  std::vector<std::int64_t> ids;  // the {id} segments of the route, in order; 0 when out of range
  // Filled by authentication.
  std::int64_t userId = 0;
  std::string sessionHash;
  bool emailVerified = false;

  [[nodiscard]] std::optional<std::string_view> header(std::string_view lowerName) const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

using Handler = std::function<Result<Response>(Request&)>;

struct Route {
  std::string method;
  std::string pattern;  // e.g. "/v1/workspaces/{id}/data"; each {id} matches a decimal number
  Handler handler;
  bool authenticated = true;
  std::size_t maxBody = 64 * 1024;
  bool eventStream = false;  // the caller is subscribed to live events instead of calling a handler
};

// Live event streams. `deliver` may be called from any thread with one
// complete Server-Sent Events chunk.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  [[nodiscard]] virtual Result<std::uint64_t> subscribe(std::int64_t userId,
                                                        std::function<void(std::string chunk)> deliver) = 0;
  virtual void unsubscribe(std::uint64_t id) = 0;
};

struct Limits {
  std::chrono::milliseconds headerTimeout{10'000};  // from the first byte of a request to the end of its header
  std::chrono::milliseconds bodyTimeout{60'000};
  std::chrono::milliseconds idleTimeout{75'000};  // a kept-alive connection between requests
  std::chrono::milliseconds writeTimeout{60'000};
  std::chrono::seconds pingInterval{25};
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxConnections = 10'000;
  // Threads that run handlers. Most of their time is spent waiting on the
  // database, so there are many: a queue of writers must not starve readers.
  std::size_t workers = 64;
  std::size_t ioThreads = 0;                // 0: one per core
  std::vector<std::string> trustedProxies;  // peers whose X-Forwarded-For is believed
};

struct Hooks {
  // Checks the caller's credentials from the headers alone; fills userId.
  std::function<Result<void>(Request&)> authenticate;
  StreamSource* streams = nullptr;
  // One line per request, or null for none.
  std::function<void(const std::string& line)> accessLog;
  // Internal faults, for the operator.
  std::function<void(const std::string& line)> errorLog;
};

class Server {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Server>> start(std::vector<Route> routes, Hooks hooks, Limits limits,
                                                             const std::string& host, int port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] int port() const;
  // Stops accepting, lets handlers that run finish, closes every connection.
  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The JSON error envelope every refusal uses: {"error": message}.
[[nodiscard]] Response errorResponse(int status, std::string_view message);
[[nodiscard]] Response jsonResponse(int status, std::string body);

// The caller's address as the limits key it: IPv4 as it is, IPv4-mapped IPv6
// as IPv4, other IPv6 cut to its /64 network. Empty when `text` is no address.
[[nodiscard]] std::string normaliseAddress(std::string_view text);

}  // namespace vantory::cloudserver::http
