#pragma once
// How each declared type crosses the bridge: arguments are decoded from the
// JSON argument array by their types, results encoded by theirs. Records use
// their package's nlohmann::json conversion (from_json, to_json); the few types
// below with messages or fast paths of their own are specialised.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "app/args.h"
#include "app/contract.h"
#include "httpclient/httpclient.h"

namespace vantory::app {

// One call's answer as it crosses the bridge: JSON text, or, when the result is
// a string, the string itself. A workspace document then travels as it is
// instead of being escaped into a JSON string and parsed back out by the page.
//
// A large string member of a JSON result can stay out of the text as an
// attachment: `text` then holds an empty string ("") at `attachmentAt`, where
// the attachment's value belongs, under the top-level key `attachmentKey`. A
// 50 MiB response body so crosses as it is, neither escaped here nor parsed
// out of a JSON text by the page.
struct Reply {
  std::string text;
  bool isString = false;
  std::string attachment;
  std::string attachmentKey;
  std::size_t attachmentAt = std::string::npos;

  bool hasAttachment() const { return attachmentAt != std::string::npos; }
};
using ReplyResult = std::expected<Reply, std::string>;

// The reply as one JSON text, its attachment escaped into place in the
// attachment's own buffer.
std::string inlineAttachment(Reply&& reply);

inline std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- Arguments.

template <typename T>
struct ArgCodec {
  static std::expected<T, std::string> decode(const nlohmann::json& value, std::size_t index) {
    try {
      return value.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected("argument " + std::to_string(index + 1) + ": " + e.what());
    }
  }
};

template <>
struct ArgCodec<std::string> {
  static std::expected<std::string, std::string> decode(const nlohmann::json& value, std::size_t index) {
    return stringArgument(value, index);
  }
};

template <>
struct ArgCodec<std::int64_t> {
  static std::expected<std::int64_t, std::string> decode(const nlohmann::json& value, std::size_t index) {
    return int64Argument(value, index);
  }
};

template <>
struct ArgCodec<httpclient::Request> {
  static std::expected<httpclient::Request, std::string> decode(const nlohmann::json& value, std::size_t) {
    return httpclient::requestFromJson(value);
  }
};

// Checks the count, then decodes each argument in order; the first failure wins.
template <typename... A>
std::expected<std::tuple<A...>, std::string> decodeArguments(const nlohmann::json& args) {
  if (auto ok = expectArgs(args, sizeof...(A)); !ok) return std::unexpected(ok.error());
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::expected<std::tuple<A...>, std::string> {
    std::tuple<std::optional<A>...> decoded;
    std::string error;
    bool ok = ([&] {
      auto value = ArgCodec<A>::decode(args[I], I);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(decoded).emplace(std::move(*value));
      return true;
    }() && ...);
    if (!ok) return std::unexpected(std::move(error));
    return std::tuple<A...>{std::move(*std::get<I>(decoded))...};
  }(std::index_sequence_for<A...>{});
}

// ---- Results.

template <typename T>
struct ResultCodec {
  static Reply encode(const T& value) { return {jsonText(nlohmann::json(value)), false}; }
};

template <>
struct ResultCodec<Nothing> {
  static Reply encode(const Nothing&) { return {"null", false}; }
};

template <>
struct ResultCodec<std::string> {
  static Reply encode(std::string&& value) { return {std::move(value), true}; }
};

// A response body can be 50 MiB: the answer is written in the body's own buffer,
// without a JSON value or a second copy in between.
// Bodies from this size cross the bridge as an attachment.
inline constexpr std::size_t kAttachedBodyBytes = 1024 * 1024;

template <>
struct ResultCodec<httpclient::Response> {
  static Reply encode(httpclient::Response&& value) {
    if (value.body.size() < kAttachedBodyBytes) return {httpclient::toJsonText(std::move(value)), false};
    static constexpr std::string_view kOpening = "{\"body\":";
    Reply reply{std::string(kOpening) + "\"\"" + httpclient::jsonTextAfterBody(value), false};
    reply.attachment = std::move(value.body);
    reply.attachmentKey = "body";
    reply.attachmentAt = kOpening.size();
    return reply;
  }
};

template <>
struct ResultCodec<importfile::ImportedFile> {
  static Reply encode(const importfile::ImportedFile& value) { return {importfile::toJsonText(value), false}; }
};

template <typename T>
struct ResultCodec<std::optional<T>> {
  static Reply encode(std::optional<T>&& value) {
    if (!value) return {"null", false};
    Reply reply = ResultCodec<T>::encode(std::move(*value));
    if (reply.isString) return {jsonText(nlohmann::json(std::move(reply.text))), false};
    return reply;
  }
};

}  // namespace vantory::app
