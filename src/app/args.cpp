#include "app/args.h"


namespace vantory::app {

std::expected<void, std::string> expectArgs(const nlohmann::json& args, std::size_t count) {
  if (!args.is_array()) return std::unexpected("arguments must be a JSON array");
  if (args.size() != count)
    return std::unexpected("expected " + std::to_string(count) + (count == 1 ? " argument, got " : " arguments, got ") +
                           std::to_string(args.size()));
  return {};
}

std::expected<std::string, std::string> stringArg(const nlohmann::json& args, std::size_t index) {
  const auto& v = args.at(index);
  if (!v.is_string()) return std::unexpected("argument " + std::to_string(index + 1) + " must be a string");
  return v.get<std::string>();
}

std::expected<std::int64_t, std::string> int64Arg(const nlohmann::json& args, std::size_t index) {
  const auto& v = args.at(index);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // JavaScript numbers arrive as doubles when they were computed; accept whole ones.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  return std::unexpected("argument " + std::to_string(index + 1) + " must be an integer");
}

}  // namespace vantory::app
