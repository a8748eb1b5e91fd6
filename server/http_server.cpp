/*
 * Serves HTTP/1.1 with Asio coroutines on a few I/O threads, while authentication and route
 * handlers run on a separate worker pool so that they don't block the network. An accept loop
 * starts one session per connection, each on its own strand; the session reads a header, finds the
 * route, authenticates, reads the body, runs the handler and writes the answer, then takes the
 * next request. Routes marked as event streams leave that cycle for runStream, which holds the
 * connection until it ends. Atomic counters of connections and running requests enforce the
 * connection limit and let stop wait for answers still being written.
 */
#include "server/http_server.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

#include "server/text.h"

namespace vantory::cloudserver::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The name must be given in lower case, as session stores them that way. Of repeated headers the
// first is returned, and the view is valid only as long as the request's headers are.
std::optional<std::string_view> Request::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return std::string_view(value);
  return std::nullopt;
}

Response jsonResponse(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response errorResponse(int status, std::string_view message) {
  return jsonResponse(status, nlohmann::json{{"error", message}}.dump());
}

// Gives one text per client for comparing, or an empty string if the input is no IP address. The
// "/64" form of an IPv6 address does not parse again, so the function must not be applied to its
// own result.
std::string normaliseAddress(std::string_view text) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return "";
  if (address.is_v6()) {
    auto v6 = address.to_v6();
    // An IPv4 client on an IPv6 socket shows up as a mapped address; unwrapping it gives the same
    // text as a direct IPv4 connection.
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    // One household or machine usually holds a whole /64.
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return address.to_string();
}

namespace {

struct CompiledRoute {
  Route route;
  std::vector<std::string> segments;  // "{id}" for a number
};

// Skips the first character, which must be the slash, and returns views into the path. "/a/b"
// gives "a" and "b"; "/a/" gives "a" and an empty segment, so it does not match a route for "/a".
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 1;
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Runs f on the worker pool; the coroutine resumes on its own executor with
// the result. f must not throw (handlers return their failures).
template <typename F>
auto offload(asio::thread_pool& pool, F f) -> asio::awaitable<decltype(f())> {
  using T = decltype(f());
  // The caller stays suspended until f is done, so f may hold references to the caller's locals.
  co_return co_await asio::co_spawn(
      pool.get_executor(), [f = std::move(f)]() mutable -> asio::awaitable<T> { co_return f(); }, asio::use_awaitable);
}

}  // namespace

struct Server::Impl {
  std::vector<CompiledRoute> routes;
  Hooks hooks;
  Limits limits;
  // Destroyed explicitly by stop(), while the rest is still alive: destroying
  // the context destroys the coroutines of the connections still open.
  std::unique_ptr<asio::io_context> iocHolder = std::make_unique<asio::io_context>();
  // Refers into iocHolder, so it must not be used once stop() has reset that. The acceptor below
  // is built from it, which fixes the order of these members.
  asio::io_context& ioc = *iocHolder;
  std::optional<tcp::acceptor> acceptor{std::in_place, ioc};
  asio::thread_pool workers;
  std::vector<std::thread> ioThreads;
  // Keeps run() from returning on the I/O threads while there is nothing to do.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> inFlight{0};  // requests being handled or answered
  std::atomic<bool> stopped{false};
  int port = 0;

  explicit Impl(std::size_t workerCount) : workers(workerCount) {}

  // Called from I/O threads and workers alike, so the hook has to cope with concurrent calls.
  void log(const std::string& line) {
    if (hooks.errorLog) hooks.errorLog(line);
  }

  // The route for a method and path; `pathKnown` tells 404 from 405.
  const CompiledRoute* match(std::string_view method, std::string_view path, std::vector<std::int64_t>& ids,
                             bool& pathKnown) const {
    if (path.empty() || path[0] != '/') return nullptr;
    auto parts = splitPath(path);
    for (const auto& r : routes) {
      // Segment counts must agree, so a pattern matches whole paths and never a prefix.
      if (r.segments.size() != parts.size()) continue;
      std::vector<std::int64_t> found;
      bool ok = true;
      for (std::size_t i = 0; i < parts.size() && ok; ++i) {
        if (r.segments[i] == "{id}") {
          if (!allDigits(parts[i])) {
            ok = false;
            break;
          }
          std::int64_t v = 0;
          auto [p, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
          // A number too large for 64 bits still matches the route, with 0 as its id, so the
          // handler decides on the answer.
          found.push_back(ec == std::errc() ? v : 0);  // out of range: an id nothing has
        } else {
          ok = r.segments[i] == parts[i];
        }
      }
      if (!ok) continue;
      // Set once the path fits, even if the method doesn't; the search goes on, since another
      // route may have the same path with the right method. The first full match in registration
      // order wins.
      pathKnown = true;
      if (r.route.method == method) {
        ids = std::move(found);
        return &r;
      }
    }
    return nullptr;
  }

  std::string clientOf(const tcp::socket& socket, const bhttp::request_parser<bhttp::empty_body>& parser) {
    boost::system::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    std::string direct = ec ? std::string() : normaliseAddress(peer.address().to_string());
    bool trusted = false;
    for (const auto& p : limits.trustedProxies)
      if (p == direct) trusted = true;
    // The forwarded header is read only if the direct peer is a listed proxy, as any client can
    // send one. The comparison is by text, so the list must hold addresses in the form
    // normaliseAddress returns.
    if (!trusted) return direct;
    // The nearest address a trusted proxy added that is not itself a trusted proxy.
    auto forwarded = parser.get()["X-Forwarded-For"];
    std::string_view list(forwarded.data(), forwarded.size());
    while (!list.empty()) {
      // Walks from the right, the end each proxy appends to. With "A, B, P" and P a listed proxy,
      // P is skipped and B returned; A is never looked at, as the client may have made it up.
      auto comma = list.rfind(',');
      std::string_view item = comma == std::string_view::npos ? list : list.substr(comma + 1);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      std::string address = normaliseAddress(item);
      // Nothing to the left of an unreadable entry is used; the direct peer is returned instead.
      if (address.empty()) break;
      bool isProxy = false;
      for (const auto& p : limits.trustedProxies)
        if (p == address) isProxy = true;
      if (!isProxy) return address;
    }
    return direct;
  }

  void accessLog(const Request& req, int status, Clock::time_point started) {
    if (!hooks.accessLog) return;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    nlohmann::json line = {{"time", nowText()},
                           {"method", req.method},
                           {"path", req.path},
                           {"status", status},
                           {"durationMs", std::round(ms * 100) / 100},
                           {"userId", req.userId ? nlohmann::json(req.userId) : nlohmann::json(nullptr)},
                           {"client", req.client}};
    // The path comes from the client and may not be valid UTF-8, on which dump throws by default;
    // here bad bytes are replaced and the line is still written.
    hooks.accessLog(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // Takes the response whole: a document's body moves into the message, never copied.
  asio::awaitable<void> writeResponse(beast::tcp_stream& stream, Response out, bool keepAlive) {
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(out.status), 11};
    // These two statuses carry no body, and prepare_payload below throws if one is set.
    if (out.status != 204 && out.status != 304) {
      res.set(bhttp::field::content_type, out.contentType);
      res.body() = std::move(out.body);
    }
    res.set(bhttp::field::cache_control, "no-store");
    // Set after the defaults, so a response can override the content type or caching; of repeated
    // names only the last remains.
    for (const auto& [k, v] : out.headers) res.set(k, v);
    res.keep_alive(keepAlive);
    // Derives the content length from the body, so it must follow the body's assignment.
    res.prepare_payload();
    stream.expires_after(limits.writeTimeout);
    co_await bhttp::async_write(stream, res, asio::use_awaitable);
  }

  // Answers and closes without keeping what the client still sends: the rest of
  // the request is read into a small buffer and dropped (at most 64 MiB or 5 s),
  // so that a client still sending sees the answer rather than a reset
  // connection. Memory stays constant whatever the client sends.
  asio::awaitable<void> refuseAndClose(beast::tcp_stream& stream, const Response& out) {
    boost::system::error_code ec;
    try {
      co_await writeResponse(stream, out, false);
    } catch (const boost::system::system_error&) {
      co_return;
    }
    // Closes only the sending side: the client sees the end of the answer while its remaining data
    // can still be read.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink;
    std::size_t drained = 0;
    // Set once for the whole loop and not renewed by each read, so a client that trickles bytes is
    // cut off as well.
    stream.expires_after(std::chrono::seconds(5));
    while (drained < 64 * 1024 * 1024) {
      std::size_t n =
          co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      drained += n;
    }
  }

  asio::awaitable<void> runStream(beast::tcp_stream& stream, Request& req, Clock::time_point started);
  asio::awaitable<void> session(tcp::socket socket);
  asio::awaitable<void> acceptLoop();
};

asio::awaitable<void> Server::Impl::session(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  // Balances the increment in acceptLoop on every way out, including when stop() destroys a
  // suspended session; Impl must therefore outlive all sessions.
  struct Leave {
    Impl* impl;
    ~Leave() { impl->connections--; }
  } leave{this};

  bool first = true;
  try {
    for (;;) {
      // Wait for the next request: the idle limit between requests, the header limit for the first.
      if (buffer.size() == 0) {
        // Skipped when the buffer already holds the start of a pipelined request. A timeout here
        // throws and ends the connection without an answer.
        stream.expires_after(first ? limits.headerTimeout : limits.idleTimeout);
        std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), asio::use_awaitable);
        buffer.commit(n);
      }
      first = false;
      const auto started = Clock::now();
      // Reads the header alone, so that the route can be found and its body limit applied before
      // any body is stored.
      bhttp::request_parser<bhttp::empty_body> head;
      head.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
      // Each route's own limit is checked below, with its own answer. (Not boost::none:
      // Beast 1.74 compares the length with the optional, and every length exceeds none.)
      head.body_limit(std::numeric_limits<std::uint64_t>::max());
      stream.expires_after(limits.headerTimeout);
      boost::system::error_code ec;
      co_await bhttp::async_read_header(stream, buffer, head, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == bhttp::error::body_limit) {
        co_await refuseAndClose(stream, errorResponse(413, "request body is too large"));
        co_return;
      }
      if (ec == bhttp::error::header_limit) {
        co_await refuseAndClose(stream, errorResponse(431, "request header is too large"));
        co_return;
      }
      // The client left or was too slow, so there is nobody to answer and nothing worth logging.
      if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
        co_return;
      if (ec) {
        co_await refuseAndClose(stream, errorResponse(400, "malformed request"));
        co_return;
      }

      Request req;
      const auto& msg = head.get();
      req.method = std::string(msg.method_string());
      std::string_view target(msg.target().data(), msg.target().size());
      req.path = std::string(target.substr(0, target.find('?')));
      for (const auto& field : msg) {
        std::string name(field.name_string());
        // The cast matters: tolower is undefined for negative values, which a plain char may hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        req.headers.emplace_back(std::move(name), std::string(field.value()));
      }
      req.client = clientOf(stream.socket(), head);
      // Copied now because msg refers into head, which is moved away when a body is read.
      const bool keepAlive = msg.keep_alive();
      const bool hasBody = head.chunked() || (head.content_length() && *head.content_length() > 0);

      bool pathKnown = false;
      const CompiledRoute* route = match(req.method, req.path, req.ids, pathKnown);
      if (!route) {
        Response out = pathKnown ? errorResponse(405, "method not allowed") : errorResponse(404, "not found");
        accessLog(req, out.status, started);
        co_await refuseAndClose(stream, out);
        co_return;
      }
      // Authentication comes before the body is read, so a refused caller cannot make the server
      // store one.
      if (route->route.authenticated) {
        auto auth = co_await offload(workers, [this, &req] { return hooks.authenticate(req); });
        if (!auth) {
          if (auth.error().status >= 500) log("authentication: " + auth.error().detail);
          Response out = errorResponse(auth.error().status, auth.error().message);
          if (auth.error().status == 429) out.headers.emplace_back("Retry-After", "60");
          accessLog(req, out.status, started);
          // The unread body would be parsed as the next request, so the connection can't be
          // reused; without a body it can.
          if (hasBody) {
            co_await refuseAndClose(stream, out);
            co_return;
          }
          co_await writeResponse(stream, out, keepAlive);
          if (!keepAlive) co_return;
          continue;
        }
      }
      // Catches a declared length before the client is told to continue. A chunked body declares
      // none and meets the same limit while being read.
      if (head.content_length() && *head.content_length() > route->route.maxBody) {
        Response out = errorResponse(413, "request body is too large");
        accessLog(req, out.status, started);
        co_await refuseAndClose(stream, out);
        co_return;
      }
      if (route->route.eventStream) {
        co_await runStream(stream, req, started);
        co_return;
      }
      // The client is holding back its body until this interim answer, which goes out only once
      // route, caller and declared size have been accepted.
      if (msg[bhttp::field::expect] == "100-continue") {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
        stream.expires_after(limits.writeTimeout);
        co_await bhttp::async_write(stream, cont, asio::use_awaitable);
      }
      if (hasBody) {
        // Takes over the parsed header and goes on with the body; head and msg must not be used
        // after this.
        bhttp::request_parser<bhttp::string_body> full(std::move(head));
        full.body_limit(route->route.maxBody);
        stream.expires_after(limits.bodyTimeout);
        co_await bhttp::async_read(stream, buffer, full, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == bhttp::error::body_limit) {
          Response out = errorResponse(413, "request body is too large");
          accessLog(req, out.status, started);
          co_await refuseAndClose(stream, out);
          co_return;
        }
        if (ec) co_return;  // timed out or gone: nobody to answer
        req.body = std::move(full.get().body());
      }

      // Counts the request until its answer is written, as it lives to the end of the loop pass;
      // stop() waits for this count to reach zero.
      struct Busy {
        std::atomic<std::size_t>& n;
        explicit Busy(std::atomic<std::size_t>& count) : n(count) { n++; }
        ~Busy() { n--; }
      } busy(inFlight);
      // Failures become ordinary answers here. The client gets only the message; the detail goes
      // to the error log, and only for statuses of 500 and up.
      Response out = co_await offload(workers, [this, route, &req]() -> Response {
        Result<Response> r = route->route.handler(req);
        if (r) return std::move(*r);
        if (r.error().status >= 500) log(req.method + " " + req.path + ": " + r.error().detail);
        return errorResponse(r.error().status, r.error().message);
      });
      accessLog(req, out.status, started);
      co_await writeResponse(stream, std::move(out), keepAlive);
      if (!keepAlive) {
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
    }
  } catch (const boost::system::system_error&) {
    // The peer went away or a time limit ended the connection.
  } catch (const std::exception& e) {
    log(std::string("connection: ") + e.what());
  }
}

asio::awaitable<void> Server::Impl::runStream(beast::tcp_stream& stream, Request& req, Clock::time_point started) {
  auto ex = co_await asio::this_coro::executor;
  // Touched only on the connection's strand, by the posted deliveries, the reader and the write
  // loop, so it needs no lock. It is shared because a delivery may still arrive after runStream
  // has ended.
  struct State {
    explicit State(asio::any_io_executor ex) : wake(ex) {}
    std::deque<std::string> queue;
    asio::steady_timer wake;
    bool closed = false;
    bool overflow = false;
  };
  auto state = std::make_shared<State>(ex);
  // May be called from any thread, since it only posts to the strand.
  auto deliver = [state, ex](std::string chunk) {
    asio::post(ex, [state, chunk = std::move(chunk)]() mutable {
      // A reader that falls this far behind is dropped; it reconnects and refreshes.
      if (state->queue.size() >= 256) {
        state->overflow = true;
      } else {
        state->queue.push_back(std::move(chunk));
      }
      // Wakes the write loop if it is waiting. If it isn't, nothing is lost: the loop looks at the
      // queue before it sleeps, with no suspension in between.
      state->wake.cancel();
    });
  };
  auto sub =
      hooks.streams ? hooks.streams->subscribe(req.userId, deliver) : Result<std::uint64_t>(fail(404, "not found"));
  if (!sub) {
    Response out = errorResponse(sub.error().status, sub.error().message);
    accessLog(req, out.status, started);
    co_await refuseAndClose(stream, out);
    co_return;
  }
  struct Unsubscribe {
    StreamSource* source;
    std::uint64_t id;
    ~Unsubscribe() { source->unsubscribe(id); }
  } unsubscribe{hooks.streams, *sub};

  // The stream's own timer covers only operations made through the stream; from here on the socket
  // is used directly and the watchdog sets the deadline.
  stream.expires_never();
  tcp::socket& socket = stream.socket();
  asio::steady_timer watchdog(ex);
  // Every write has a deadline: a client that stops reading is closed.
  auto writeAll = [&](std::string text) -> asio::awaitable<bool> {
    watchdog.expires_after(limits.writeTimeout);
    // Cancelling the timer also runs this handler, but with an error set, so only a real expiry
    // closes the socket, which makes the pending write fail.
    watchdog.async_wait([&socket](boost::system::error_code e) {
      if (!e) {
        boost::system::error_code ignored;
        socket.close(ignored);
      }
    });
    boost::system::error_code ec;
    co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    watchdog.cancel();
    co_return !ec;
  };
  // Notices the client leaving while nothing is written.
  asio::co_spawn(
      ex,
      [state, &socket]() -> asio::awaitable<void> {
        // Whatever the client sends is dropped; an end of file or an error ends the loop. The
        // coroutine uses the socket by reference, so runStream must not return before it is done.
        std::array<char, 512> sink;
        boost::system::error_code ec;
        while (!ec) co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        state->closed = true;
        state->wake.cancel();
      },
      asio::detached);

  // Logged on opening, so the duration does not cover the life of the stream.
  accessLog(req, 200, started);
  // Written by hand because the length is unknown: the end of the connection ends the body. The
  // retry field tells the browser to reconnect after 3000 ms.
  bool open = co_await writeAll(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Accel-Buffering: no\r\nConnection: close\r\n\r\nretry: 3000\n\n");
  while (open && !stopped) {
    // Queued events go out before the closed and overflow flags are checked, so a reader that is
    // dropped still gets what was queued.
    while (open && !state->queue.empty()) {
      std::string chunk = std::move(state->queue.front());
      state->queue.pop_front();
      open = co_await writeAll(std::move(chunk));
    }
    if (!open || state->closed || state->overflow) break;
    state->wake.expires_after(limits.pingInterval);
    boost::system::error_code ec;
    // An error means the timer was cancelled by an event or a disconnect, and the loop looks
    // again; no error means the interval passed quietly, and a ping is due.
    co_await state->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) open = co_await writeAll(": ping\n\n");
  }
  boost::system::error_code ignored;
  // Makes the reader's pending read fail, so that it finishes during the short wait below.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  // Let the reader coroutine finish with the socket before the stream goes away.
  asio::steady_timer settle(ex);
  settle.expires_after(std::chrono::milliseconds(1));
  co_await settle.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> Server::Impl::acceptLoop() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // stop() closes the acceptor, which ends the pending accept with this error.
      if (ec == asio::error::operation_aborted || stopped) co_return;
      // Out of descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (connections.load() >= limits.maxConnections) {
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    // Counted here rather than in session, so the next accept sees this connection even if its
    // session has not begun to run.
    connections++;
    // Several threads run the context; the strand keeps the handlers of one connection from
    // running at the same time.
    asio::co_spawn(asio::make_strand(ioc), session(std::move(socket)), asio::detached);
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Server>> Server::start(std::vector<Route> routes, Hooks hooks, Limits limits,
                                              const std::string& host, int port) {
  auto impl = std::make_unique<Impl>(std::max<std::size_t>(1, limits.workers));
  for (auto& r : routes) {
    CompiledRoute c{std::move(r), {}};
    // The segments are copied into strings, so moving the route afterwards leaves no view
    // dangling.
    for (auto s : splitPath(c.route.pattern)) c.segments.emplace_back(s);
    impl->routes.push_back(std::move(c));
  }
  // Routes, hooks and limits must be in place before the threads start, as they are then read
  // without a lock.
  impl->hooks = std::move(hooks);
  impl->limits = std::move(limits);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return fail(500, "listen: not an IP address: " + host);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = *impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec holds the first error. Reusing the
  // address allows a restart while old connections still linger in the system.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(500, "listen on " + host + ":" + std::to_string(port) + " failed: " + ec.message());
  // Asked of the socket, because with port 0 the system picks a free one.
  impl->port = acceptor.local_endpoint().port();
  impl->guard.emplace(impl->ioc.get_executor());
  asio::co_spawn(impl->ioc, impl->acceptLoop(), asio::detached);
  std::size_t ioThreads = impl->limits.ioThreads;
  // Zero means one thread per processor; hardware_concurrency may itself return 0, hence the
  // minimum of 1.
  if (ioThreads == 0) ioThreads = std::max(1u, std::thread::hardware_concurrency());
  // The raw pointer stays valid when impl moves into the Server, since only the owner changes and
  // not the object's place.
  for (std::size_t i = 0; i < ioThreads; ++i) impl->ioThreads.emplace_back([raw = impl.get()] { raw->ioc.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const { return impl_->port; }

// Only the first call does the work; a later one returns at once, even if the first is still busy.
// It joins the workers and I/O threads, so it must not be called from one of them.
void Server::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  std::promise<void> closed;
  // Closes the acceptor on an I/O thread; the promise is captured by reference, which holds
  // because the wait below keeps it alive.
  asio::post(impl_->ioc, [impl = impl_.get(), &closed] {
    boost::system::error_code ec;
    impl->acceptor->close(ec);
    closed.set_value();
  });
  closed.get_future().wait();
  // Requests being handled finish and are answered; open connections are then dropped.
  impl_->workers.join();
  // The handlers are done by now, but their answers may still be on the way out, so the I/O
  // threads get up to 2 seconds to write them.
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (impl_->inFlight.load() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  impl_->guard.reset();
  impl_->ioc.stop();
  for (auto& t : impl_->ioThreads) t.join();
  // The acceptor belongs to the context and has to go first. Destroying the context then destroys
  // the suspended sessions, whose cleanup still uses the counters and hooks in Impl.
  impl_->acceptor.reset();
  impl_->iocHolder.reset();
}

Server::~Server() { stop(); }

}  // namespace vantory::cloudserver::http
