/*
 * Runs one HTTP call within the limits of a Context. perform shortens the time-out to the
 * context's deadline, lets the transfer poll the context through ContextInterrupt, and turns the
 * outcome into a reply or an error text. The status is not judged here, so callers must check it.
 */
#include "cloud/http_call.h"

#include <algorithm>

namespace vantory::cloud::detail {

namespace {

// A context has no way to wake a waiting transfer, so the transfer looks at it often.
class ContextInterrupt final : public httpclient::Interrupt {
 public:
  // The pointer is borrowed for the length of the transfer; null means that nothing interrupts it.
  explicit ContextInterrupt(const Context* ctx) : ctx_(ctx) {}
  [[nodiscard]] bool stopRequested() const override { return ctx_ && ctx_->done(); }
  [[nodiscard]] std::chrono::milliseconds pollInterval() const override { return std::chrono::milliseconds(20); }

 private:
  const Context* ctx_;
};

// Call this only for a context that has ended, since every state but an exceeded deadline reads as
// cancelled.
std::string endedBy(const Context& ctx) {
  return ctx.state() == Context::State::kDeadlineExceeded ? "context deadline exceeded" : "context canceled";
}

}  // namespace

Result<HttpReply> perform(const Context::Ptr& ctx, const HttpCall& call) {
  if (ctx && ctx->done()) return std::unexpected(endedBy(*ctx));

  auto timeout = call.timeout;
  if (ctx) {
    if (auto d = ctx->deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - Context::Clock::now());
      // The shorter limit wins: 20 s allowed with 5 s left gives 5 s. A deadline that has just
      // passed gives 1 ms, never zero or less.
      timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(1)));
    }
  }
  // The body is a view into call, so call must stay unchanged until the transfer returns.
  httpclient::Exchange x{.method = call.method,
                         .url = call.url,
                         .headers = call.headers,
                         .body = call.body ? std::string_view(*call.body) : std::string_view(),
                         .followRedirects = true,
                         .timeout = timeout,
                         .decoding = httpclient::ContentDecoding::kAll,
                         .maxBodyBytes = kMaxReplyBytes};
  ContextInterrupt interrupt(ctx.get());
  httpclient::Received got = httpclient::transfer(x, interrupt);
  if (got.failure == httpclient::Failure::kInterrupted && ctx) return std::unexpected(endedBy(*ctx));
  if (got.failure != httpclient::Failure::kNone) return std::unexpected(got.error);
  // A cut-off body is refused rather than returned in part.
  if (got.truncated) return std::unexpected("the answer is larger than 256 MiB");

  HttpReply reply{.status = got.status, .body = std::move(got.body)};
  // HTTP/2 carries no reason phrase; fill in the standard one.
  std::string reason = got.reason.empty() ? httpclient::reasonPhrase(static_cast<int>(got.status)) : got.reason;
  reply.statusLine = std::to_string(got.status) + (reason.empty() ? "" : " " + reason);
  return reply;
}

}  // namespace vantory::cloud::detail
