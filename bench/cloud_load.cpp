// vantory-cloud-load: a load generator for the cloud service that does what the
// app does. N clients (coroutines on one thread, each with one kept-alive
// connection) repeat the app's mix for a while: GET /v1/me, the members list,
// pulls answered 304, small pushes, and now and then a pull of a large shared
// document. It prints requests per second, latency percentiles and errors,
// then checks that every acknowledged push is stored.
//
//   vantory-cloud-load --url http://127.0.0.1:8787 --mail-dir DIR [--clients 200] [--seconds 60]
//                      [--users 50] [--big-mib 5] [--rate R] [--kill-after S --kill-command CMD]
//
// Without --rate each client sends its next request as soon as the last is
// answered, which measures the most the service can do: 200 such clients keep
// 200 requests waiting at all times, so the mean latency is 200 divided by the
// throughput. With --rate the clients together send R requests per second on
// a fixed schedule, as people at the app do, and a request's latency counts
// from when it was due (a client that falls behind is charged for the wait).
//
// --mail-dir is where the service writes its verification mail (its
// VANTORY_MAIL_DIR): the users verify their addresses to join the shared workspace.

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "8787";
  std::string mailDir;
  int clients = 200;
  int seconds = 60;
  int users = 50;
  int bigMiB = 5;
  double rate = 0;  // requests per second offered by all clients; 0: flat out
  int killAfter = -1;
  std::string killCommand;
};

struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
  std::string etag;
};

// One kept-alive connection; reconnects after a failure.
class Connection {
 public:
  explicit Connection(const Options& o) : options_(o) {}

  asio::awaitable<Reply> request(http::verb verb, const std::string& target, const std::string& token,
                                 const std::string& body = "", const std::string& ifNoneMatch = "") {
    auto ex = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!stream_) {
          tcp::resolver resolver(ex);
          auto endpoints = co_await resolver.async_resolve(options_.host, options_.port, asio::use_awaitable);
          stream_ = std::make_unique<beast::tcp_stream>(ex);
          stream_->expires_after(std::chrono::seconds(30));
          co_await stream_->async_connect(endpoints, asio::use_awaitable);
          stream_->socket().set_option(tcp::no_delay(true));
        }
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, options_.host);
        req.set(http::field::content_type, "application/json");
        if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
        if (!ifNoneMatch.empty()) req.set(http::field::if_none_match, ifNoneMatch);
        req.body() = body;
        req.keep_alive(true);
        req.prepare_payload();
        stream_->expires_after(std::chrono::seconds(30));
        co_await http::async_write(*stream_, req, asio::use_awaitable);
        http::response_parser<http::string_body> parser;
        parser.body_limit(256 * 1024 * 1024);
        co_await http::async_read(*stream_, buffer_, parser, asio::use_awaitable);
        auto& res = parser.get();
        Reply out{static_cast<int>(res.result_int()), std::move(res.body()), std::string(res[http::field::etag])};
        if (!res.keep_alive()) stream_.reset();
        co_return out;
      } catch (const boost::system::system_error&) {
        // A connection the server closed while idle is retried once on a new one;
        // a request may have reached the server, so only reads are retried.
        stream_.reset();
        buffer_.clear();
        if (verb != http::verb::get) co_return Reply{};
      }
    }
    co_return Reply{};
  }

 private:
  const Options& options_;
  std::unique_ptr<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
};

struct User {
  std::string email;
  std::string token;
  std::int64_t personal = 0;
  std::int64_t baseVersion = 0;   // the version the next push builds on
  std::int64_t startVersion = 0;  // the personal workspace's version before the run
  std::int64_t acknowledged = 0;  // pushes answered 200 during the run
  bool pushing = false;           // one push at a time per user, like the app
};

struct Stats {
  std::vector<double> latencies;  // ms
  std::map<std::string, long> byKind;
  std::map<std::string, std::vector<double>> latenciesByKind;  // ms
  long errors = 0;
  long conflicts = 0;
  std::map<int, long> errorStatuses;
};

std::string latestCode(const std::string& dir, const std::string& email) {
  static const std::regex code(R"(verification code is (\d{6}))");
  std::string best, bestName;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(e.path());
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::smatch m;
    if (text.find("To: " + email + "\r\n") != std::string::npos && std::regex_search(text, m, code) &&
        e.path().filename().string() > bestName) {
      bestName = e.path().filename().string();
      best = m[1];
    }
  }
  return best;
}

// Request bodies are made outside the coroutines: g++ 12 cannot keep
// brace-initialised JSON temporaries across a co_await ("array used as initializer").
std::string registerBody(const std::string& email) {
  return json{{"email", email}, {"password", "load test password"}, {"name", "Load"}}.dump();
}
std::string codeBody(const std::string& code) { return json{{"code", code}}.dump(); }
std::string inviteBody(const std::string& email) { return json{{"email", email}, {"role", "editor"}}.dump(); }

// A large document like a big team's: many requests with headers and bodies.
std::string bigPushBody(int mib) {
  json big = {{"schema", 2}, {"collections", json::array()}};
  std::string filler(400, 'x');
  std::size_t size = 0;
  for (int i = 0; size < static_cast<std::size_t>(mib) << 20; ++i) {
    json item = {{"id", "r" + std::to_string(i)},
                 {"name", "Request " + std::to_string(i)},
                 {"method", "POST"},
                 {"url", "https://api.example.com/v1/items/" + std::to_string(i)},
                 {"body", filler}};
    size += item.dump().size();
    big["collections"].push_back(item);
  }
  return json{{"baseVersion", 0}, {"data", big}}.dump();
}

std::string smallDocument() {
  json small = {{"schema", 2}, {"collections", json::array()}};
  std::string filler(400, 'x');
  for (int i = 0; i < 5; ++i)
    small["collections"].push_back({{"id", "s" + std::to_string(i)},
                                    {"name", "Small " + std::to_string(i)},
                                    {"url", "https://api.example.com/" + std::to_string(i)},
                                    {"body", filler}});
  return small.dump();
}

std::int64_t intField(const std::string& body, const char* key) { return json::parse(body)[key].get<std::int64_t>(); }

// Registers the users, verifies them, shares one workspace with a large document with all.
asio::awaitable<void> prepare(const Options& o, std::vector<User>& users, std::int64_t& shared,
                              std::int64_t& sharedVersion, std::string& smallDoc) {
  Connection c(o);
  const std::string stamp = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  for (int i = 0; i < o.users; ++i) {
    User u;
    u.email = "load-" + stamp + "-" + std::to_string(i) + "@example.com";
    const std::string body = registerBody(u.email);
    auto r = co_await c.request(http::verb::post, "/v1/auth/register", "", body);
    if (r.status != 201) throw std::runtime_error("register: " + std::to_string(r.status) + " " + r.body);
    const json account = json::parse(r.body);
    u.token = account["token"].get<std::string>();
    u.personal = account["workspaces"][0]["id"].get<std::int64_t>();
    const std::string code = codeBody(latestCode(o.mailDir, u.email));
    auto v = co_await c.request(http::verb::post, "/v1/auth/verify", u.token, code);
    if (v.status != 200) throw std::runtime_error("verify " + u.email + ": " + v.body);
    users.push_back(u);
  }
  const std::string teamBody = R"({"name":"Load"})";
  auto team = co_await c.request(http::verb::post, "/v1/workspaces", users[0].token, teamBody);
  shared = intField(team.body, "id");
  const std::string invitations = "/v1/workspaces/" + std::to_string(shared) + "/invitations";
  for (std::size_t i = 1; i < users.size(); ++i) {
    const std::string body = inviteBody(users[i].email);
    auto inv = co_await c.request(http::verb::post, invitations, users[0].token, body);
    const std::string accept = "/v1/invitations/" + std::to_string(intField(inv.body, "id")) + "/accept";
    auto ok = co_await c.request(http::verb::post, accept, users[i].token);
    if (ok.status != 200) throw std::runtime_error("accept: " + ok.body);
  }
  const std::string big = bigPushBody(o.bigMiB);
  auto pushed =
      co_await c.request(http::verb::put, "/v1/workspaces/" + std::to_string(shared) + "/data", users[0].token, big);
  if (pushed.status != 200) throw std::runtime_error("big push: " + pushed.body);
  sharedVersion = intField(pushed.body, "version");
  smallDoc = smallDocument();
  for (auto& u : users) {
    auto d = co_await c.request(http::verb::get, "/v1/workspaces/" + std::to_string(u.personal) + "/data", u.token);
    u.startVersion = u.baseVersion = intField(d.body, "version");
  }
}

asio::awaitable<void> client(const Options& o, int index, std::vector<User>& users, std::int64_t shared,
                             std::int64_t sharedVersion, const std::string& smallDoc, Clock::time_point end,
                             Stats& stats) {
  Connection c(o);
  std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 13u);
  User& me = users[static_cast<std::size_t>(index) % users.size()];
  const std::string sharedPath = "/v1/workspaces/" + std::to_string(shared);
  const std::string etag = "\"" + std::to_string(sharedVersion) + "\"";
  // Paced: each client one request per `interval`, the clients spread over it.
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.rate > 0 ? o.clients / o.rate : 0.0));
  auto due = Clock::now() + interval * index / o.clients;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (Clock::now() < end) {
    auto t0 = Clock::now();
    if (o.rate > 0) {
      if (due >= end) break;
      if (t0 < due) {
        pause.expires_at(due);
        co_await pause.async_wait(asio::use_awaitable);
      }
      t0 = due;
      due += interval;
    }
    const int roll = static_cast<int>(rng() % 1000);
    std::string kind;
    Reply r;
    if (roll < 300) {
      kind = "me";
      r = co_await c.request(http::verb::get, "/v1/me", me.token);
    } else if (roll < 450) {
      kind = "members";
      r = co_await c.request(http::verb::get, sharedPath + "/members", me.token);
    } else if (roll < 880) {
      kind = "pull 304";
      r = co_await c.request(http::verb::get, sharedPath + "/data", me.token, "", etag);
    } else if (roll < 995 && !me.pushing) {
      kind = "push";
      me.pushing = true;
      const std::int64_t base = me.baseVersion;
      r = co_await c.request(http::verb::put, "/v1/workspaces/" + std::to_string(me.personal) + "/data", me.token,
                             "{\"baseVersion\":" + std::to_string(base) + ",\"data\":" + smallDoc + "}");
      if (r.status == 200) {
        me.acknowledged++;
        me.baseVersion = intField(r.body, "version");
      } else if (r.status == 409) {
        stats.conflicts++;
        me.baseVersion = intField(r.body, "version");
      }
      me.pushing = false;
    } else {
      kind = "pull 5 MiB";
      r = co_await c.request(http::verb::get, sharedPath + "/data", me.token);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    stats.latencies.push_back(ms);
    stats.byKind[kind]++;
    stats.latenciesByKind[kind].push_back(ms);
    const bool ok = r.status == 200 || r.status == 304 || r.status == 409;
    if (!ok) {
      stats.errors++;
      stats.errorStatuses[r.status]++;
    }
  }
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--url") {
      std::smatch m;
      static const std::regex url(R"(http://([^:/]+):(\d+)/?)");
      if (!std::regex_match(v, m, url)) {
        std::cerr << "vantory-cloud-load: --url must be http://host:port\n";
        return 2;
      }
      o.host = m[1];
      o.port = m[2];
    } else if (k == "--mail-dir") {
      o.mailDir = v;
    } else if (k == "--clients") {
      o.clients = std::atoi(v.c_str());
    } else if (k == "--seconds") {
      o.seconds = std::atoi(v.c_str());
    } else if (k == "--users") {
      o.users = std::atoi(v.c_str());
    } else if (k == "--big-mib") {
      o.bigMiB = std::atoi(v.c_str());
    } else if (k == "--rate") {
      o.rate = std::atof(v.c_str());
    } else if (k == "--kill-after") {
      o.killAfter = std::atoi(v.c_str());
    } else if (k == "--kill-command") {
      o.killCommand = v;
    } else {
      std::cerr << "vantory-cloud-load: unknown option " << k << "\n";
      return 2;
    }
  }
  if (o.mailDir.empty() || o.clients < 1 || o.users < 1 || o.seconds < 1) {
    std::cerr << "usage: vantory-cloud-load --url http://host:port --mail-dir DIR [--clients N] [--seconds S]\n";
    return 2;
  }

  asio::io_context ioc;
  std::vector<User> users;
  std::int64_t shared = 0, sharedVersion = 0;
  std::string smallDoc;
  std::exception_ptr failed;
  asio::co_spawn(ioc, prepare(o, users, shared, sharedVersion, smallDoc), [&](std::exception_ptr e) { failed = e; });
  ioc.run();
  if (failed) {
    try {
      std::rethrow_exception(failed);
    } catch (const std::exception& e) {
      std::cerr << "vantory-cloud-load: setting up: " << e.what() << "\n";
      return 1;
    }
  }

  Stats stats;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(o.seconds);
  ioc.restart();
  for (int i = 0; i < o.clients; ++i)
    asio::co_spawn(ioc, client(o, i, users, shared, sharedVersion, smallDoc, end, stats), asio::detached);
  std::thread killer;
  if (o.killAfter >= 0 && !o.killCommand.empty()) {
    killer = std::thread([&] {
      std::this_thread::sleep_until(start + std::chrono::seconds(o.killAfter));
      std::cerr << "vantory-cloud-load: " << o.killCommand << " -> " << std::system(o.killCommand.c_str()) << "\n";
    });
  }
  ioc.run();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (killer.joinable()) killer.join();

  // Every acknowledged push must be in the store: versions gained == pushes acknowledged.
  long acknowledged = 0, stored = 0;
  ioc.restart();
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        Connection c(o);
        for (auto& u : users) {
          acknowledged += u.acknowledged;
          Reply d;
          for (int tries = 0; tries < 50 && d.status != 200; ++tries) {
            d = co_await c.request(http::verb::get, "/v1/workspaces/" + std::to_string(u.personal) + "/data", u.token);
            if (d.status != 200) {
              asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
              co_await t.async_wait(asio::use_awaitable);
            }
          }
          if (d.status == 200) stored += intField(d.body, "version") - u.startVersion;
        }
      },
      asio::detached);
  ioc.run();

  const long total = static_cast<long>(stats.latencies.size());
  const double p50 = percentile(stats.latencies, 0.50), p99 = percentile(stats.latencies, 0.99);
  json out = {{"clients", o.clients},
              {"offeredPerSecond", o.rate > 0 ? json(o.rate) : json("flat out")},
              {"seconds", std::round(elapsed * 10) / 10},
              {"requests", total},
              {"requestsPerSecond", std::round(static_cast<double>(total) / elapsed)},
              {"p50Ms", std::round(p50 * 100) / 100},
              {"p99Ms", std::round(p99 * 100) / 100},
              {"errors", stats.errors},
              {"conflicts", stats.conflicts},
              {"pushesAcknowledged", acknowledged},
              {"versionsStored", stored},
              {"acknowledgedLost", std::max(0L, acknowledged - stored)},
              {"byKind", stats.byKind}};
  // Where the tail comes from: each kind's own percentiles.
  json byKindMs = json::object();
  for (auto& [kind, v] : stats.latenciesByKind)
    byKindMs[kind] = {{"p50", std::round(percentile(v, 0.50) * 10) / 10},
                      {"p99", std::round(percentile(v, 0.99) * 10) / 10}};
  out["latencyByKindMs"] = byKindMs;
  json statuses = json::object();
  for (auto [s, n] : stats.errorStatuses) statuses[std::to_string(s)] = n;
  out["errorStatuses"] = statuses;
  std::cout << out.dump() << std::endl;
  return acknowledged > stored ? 1 : 0;
}
