#pragma once
// One blocking HTTP exchange on the shared transport, ended early by the
// context. Internal to the cloud package: the service client and the Google
// token exchange share it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cloud/context.h"
#include "common/result.h"
#include "httpclient/transport.h"

namespace vantory::cloud::detail {

// Answers of the service and of Google are records, far below this; anything
// larger is not one and is refused rather than held in memory.
inline constexpr std::size_t kMaxReplyBytes = 256 * 1024 * 1024;

struct HttpReply {
  long status = 0;
  std::string statusLine;  // "502 Bad Gateway"
  std::string body;
};

struct HttpCall {
  std::string method;
  std::string url;
  std::vector<httpclient::KeyValue> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};
};

// Fails, with the transport's message, only when no whole response arrived:
// "context canceled" or "context deadline exceeded" when ctx ended it.
[[nodiscard]] Result<HttpReply> perform(const Context::Ptr& ctx, const HttpCall& call);

}  // namespace vantory::cloud::detail
