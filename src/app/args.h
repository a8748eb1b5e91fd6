#pragma once
// Decoding of bound-method arguments with messages the UI can show.

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vantory::app {

// Checks the argument count before anything is decoded.
std::expected<void, std::string> expectArgs(const nlohmann::json& args, std::size_t count);
std::expected<std::string, std::string> stringArg(const nlohmann::json& args, std::size_t index);
std::expected<std::int64_t, std::string> int64Arg(const nlohmann::json& args, std::size_t index);

}  // namespace vantory::app
