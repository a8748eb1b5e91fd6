#pragma once
// One blocking HTTP exchange through libcurl, ended early by the context.
// Internal to the cloud package: the service client and the Google token
// exchange share it.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/context.h"

namespace vantory::cloud::detail {

struct HttpReply {
  long status = 0;
  std::string statusLine;  // "502 Bad Gateway"
  std::string body;
};

struct HttpCall {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};
};

// Fails, with the transport's message, only when no response arrived.
std::expected<HttpReply, std::string> perform(const Context::Ptr& ctx, const HttpCall& call);

// The standard reason phrase of a status code, empty when unknown.
std::string_view reasonPhrase(long status);

}  // namespace vantory::cloud::detail
