#pragma once
// Decoding of bound-method arguments with messages the UI can show.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace vantory::app {

// Checks that args is an array of `count` values before anything is decoded.
[[nodiscard]] std::expected<void, std::string> expectArgs(const nlohmann::json& args, std::size_t count);
// One argument; `index` counts from 0 and names the argument in messages from 1.
[[nodiscard]] std::expected<std::string, std::string> stringArgument(const nlohmann::json& value, std::size_t index);
[[nodiscard]] std::expected<std::int64_t, std::string> int64Argument(const nlohmann::json& value, std::size_t index);

}  // namespace vantory::app
