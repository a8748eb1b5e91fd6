#include "app/args.h"

#include <cmath>
#include <limits>

namespace vantory::app {

namespace {

std::string position(std::size_t index) { return "argument " + std::to_string(index + 1); }

}  // namespace

std::expected<void, std::string> expectArgs(const nlohmann::json& args, std::size_t count) {
  if (!args.is_array()) return std::unexpected("arguments must be a JSON array");
  if (args.size() != count)
    return std::unexpected("expected " + std::to_string(count) + (count == 1 ? " argument, got " : " arguments, got ") +
                           std::to_string(args.size()));
  return {};
}

std::expected<std::string, std::string> stringArgument(const nlohmann::json& value, std::size_t index) {
  if (!value.is_string()) return std::unexpected(position(index) + " must be a string");
  return value.get<std::string>();
}

std::expected<std::int64_t, std::string> int64Argument(const nlohmann::json& value, std::size_t index) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (value.is_number_unsigned()) {
    // Integers above the signed range arrive unsigned and would wrap.
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)) return value.get<std::int64_t>();
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    // JavaScript numbers arrive as doubles when they were computed; accept whole
    // ones inside the range, where the conversion is defined.
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) return static_cast<std::int64_t>(d);
  }
  return std::unexpected(position(index) + " must be an integer");
}

}  // namespace vantory::app
