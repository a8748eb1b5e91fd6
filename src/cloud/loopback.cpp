#include "cloud/loopback.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "cloud/google_oauth.h"

namespace vantory::cloud {

namespace {

// The single result of the callback server: only the first offer counts.
struct ResultSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<CallbackResult> result;

  void offer(CallbackResult r) {
    {
      std::lock_guard lock(mu);
      if (result) return;
      result = std::move(r);
    }
    cv.notify_all();
  }
};

}  // namespace

struct LoopbackRedirect::Impl {
  // The slot outlives the listener: a cancel callback registered on a context may still reach it.
  std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
  httplib::Server server;
  std::thread listener;
  RedirectWording wording;

  ~Impl() {
    // On every way out: stop accepting and let the last page be written.
    server.stop();
    if (listener.joinable()) listener.join();
  }
};

LoopbackRedirect::LoopbackRedirect(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackRedirect::~LoopbackRedirect() = default;

Result<std::unique_ptr<LoopbackRedirect>> LoopbackRedirect::start(std::string expectedState, RedirectWording wording) {
  auto impl = std::make_unique<Impl>();
  impl->wording = std::move(wording);
  httplib::Server& server = impl->server;
  // Short limits: joining the listener at the end waits for a connection that
  // sends nothing (a browser's speculative one, or a stranger's) at most this long.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2, 0);
  server.set_write_timeout(2, 0);
  server.set_keep_alive_max_count(1);
  auto handler = [slot = impl->slot, expected = std::move(expectedState), wording = impl->wording](
                     const httplib::Request& req, httplib::Response& res) {
    auto param = [&](const std::string& name) -> std::optional<std::string> {
      if (!req.has_param(name)) return std::nullopt;
      return req.get_param_value(name);
    };
    CallbackResult r = evaluateCallback(param, expected, wording.provider, wording.cancelled);
    res.set_content(callbackPage(r.matchesState ? r.err : wording.mismatch, wording.page), "text/html; charset=utf-8");
    if (!r.matchesState) {
      // Not the redirect of this flow (any local process can call the
      // listener, and an old tab may replay an earlier one): answered, and
      // otherwise ignored; the flow waits on for its own.
      res.status = 400;
      return;
    }
    res.status = 200;
    slot->offer(std::move(r));
  };
  server.Get("/callback", handler);
  server.Post("/callback", handler);
  server.Put("/callback", handler);
  server.Patch("/callback", handler);
  server.Delete("/callback", handler);
  server.Options("/callback", handler);

  errno = 0;
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return std::unexpected(std::string("start sign-in listener: listen tcp 127.0.0.1:0: ") +
                           (errno ? std::strerror(errno) : "cannot bind"));
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl->listener = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  // stop() only reaches a server that is already running.
  while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_ptr<LoopbackRedirect> out(new LoopbackRedirect(std::move(impl)));
  out->redirectUri_ = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  return out;
}

Result<std::string> LoopbackRedirect::awaitCode(const Context::Ptr& ctx) {
  auto slot = impl_->slot;
  std::optional<CallbackResult> result;
  {
    ctx->onCancel([slot] {
      std::lock_guard lock(slot->mu);
      slot->cv.notify_all();
    });
    std::unique_lock lock(slot->mu);
    auto deadline = ctx->deadline();
    while (!slot->result && !ctx->done()) {
      if (deadline) {
        slot->cv.wait_until(lock, *deadline);
      } else {
        slot->cv.wait(lock);
      }
    }
    result = slot->result;
  }
  if (!result) {
    if (ctx->state() == Context::State::kCancelled) return std::unexpected(impl_->wording.cancelled);
    return std::unexpected(impl_->wording.timedOut);
  }
  if (result->err) return std::unexpected(*result->err);
  return result->code;
}

}  // namespace vantory::cloud
