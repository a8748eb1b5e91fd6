#pragma once
// The contract as JSON, for `vantory-call --describe` and the UI's contract test:
//
//   {"methods": [{"name": "SendHttpRequest", "args": ["Request"], "result": "Response"}, ...],
//    "records": {"Request": {"id": "string", "headers": {"list": "KeyValue"}, ...}, ...}}
//
// A type is "string", "integer", "number", "boolean", "json" (any JSON value),
// "void" (no result), a record's name, {"list": type} or {"nullable": type}.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/contract.h"
#include "app/records.h"

namespace vantory::app {

namespace detail {

template <typename T>
struct ListOf {
  static constexpr bool value = false;
};
template <typename T>
struct ListOf<std::vector<T>> {
  static constexpr bool value = true;
  using Item = T;
};

template <typename T>
struct OptionalOf {
  static constexpr bool value = false;
};
template <typename T>
struct OptionalOf<std::optional<T>> {
  static constexpr bool value = true;
  using Item = T;
};

template <typename>
inline constexpr bool kAlwaysFalse = false;

}  // namespace detail

// Describes how a value of type T crosses the bridge; each record reached is
// added to `records` under its name, once.
template <typename T>
nlohmann::json describeType(nlohmann::json& records);

template <typename C, typename M>
nlohmann::json describeField(const Field<C, M>& f, nlohmann::json& records) {
  nlohmann::json type = describeType<M>(records);
  if (f.nullWhenEmpty) return {{"nullable", std::move(type)}};
  return type;
}

template <typename T>
nlohmann::json describeType(nlohmann::json& records) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_integral_v<T>) {
    return "integer";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return "json";
  } else if constexpr (std::is_same_v<T, Nothing>) {
    return "void";
  } else if constexpr (detail::ListOf<T>::value) {
    return {{"list", describeType<typename detail::ListOf<T>::Item>(records)}};
  } else if constexpr (detail::OptionalOf<T>::value) {
    return {{"nullable", describeType<typename detail::OptionalOf<T>::Item>(records)}};
  } else if constexpr (IsRecord<T>) {
    std::string name(RecordOf<T>::name);
    if (!records.contains(name)) {
      records[name] = nlohmann::json::object();
      nlohmann::json fields = nlohmann::json::object();
      std::apply([&](const auto&... f) { ((fields[std::string(f.key)] = describeField(f, records)), ...); },
                 RecordOf<T>::fields);
      records[name] = std::move(fields);
    }
    return name;
  } else {
    static_assert(detail::kAlwaysFalse<T>, "describe this type in app/records.h");
  }
}

// Every bound method with its argument and result types, and the records they use.
nlohmann::json describeContract();

}  // namespace vantory::app
