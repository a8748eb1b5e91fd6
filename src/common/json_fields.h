#pragma once
// Reading the members of a JSON object with a clear message for each wrong
// type. Two wordings are in use, and a reader is made for one of them:
//
//   kMustBe      "request.url must be a string": input we were handed by the
//                UI or a client (bound-method arguments, request records,
//                request bodies of the team service).
//   kCannotRead  "cannot read number into field "id" of type string": the
//                reply of a service we called (the team service, Google).
//
// A member that is absent or null leaves its target unchanged, so targets keep
// their defaults.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace vantory {

enum class JsonKind { kString, kInteger, kNumber, kBoolean, kList, kObject };

// "<name> must be a string", "… must be an integer", "… must be true or false" …
[[nodiscard]] std::string mustBeMessage(std::string_view name, JsonKind want);
// "cannot read <got> into field "<key>" of type string" (int64, float64, bool, list, object).
[[nodiscard]] std::string cannotReadMessage(std::string_view key, JsonKind want, const nlohmann::json& got);

class JsonFields {
 public:
  enum class Wording { kMustBe, kCannotRead };

  // A reader of value's members, or the error that value is not an object:
  // "<name> must be an object" (kMustBe) or "expected an object, got array"
  // (kCannotRead). With kMustBe, members are named "<name>.<key>", or "<key>"
  // when name is empty.
  [[nodiscard]] static Result<JsonFields> of(const nlohmann::json& value, Wording wording, std::string name = "");
  // The reader keeps a pointer to value: a temporary would be gone before the first read.
  static Result<JsonFields> of(const nlohmann::json&& value, Wording wording, std::string name = "") = delete;

  // The member, or nullptr when it is absent or null.
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

  [[nodiscard]] Result<void> read(std::string_view key, std::string& out) const;
  // Integers only, within the range of int64.
  [[nodiscard]] Result<void> read(std::string_view key, std::int64_t& out) const;
  // Any number.
  [[nodiscard]] Result<void> read(std::string_view key, double& out) const;
  [[nodiscard]] Result<void> read(std::string_view key, bool& out) const;
  // The member when it is a list, nullptr when absent or null.
  [[nodiscard]] Result<const nlohmann::json*> list(std::string_view key) const;
  // The member when it is an object, nullptr when absent or null.
  [[nodiscard]] Result<const nlohmann::json*> object(std::string_view key) const;

  // The message for a member of the wrong type, in this reader's wording.
  [[nodiscard]] std::string mismatch(std::string_view key, JsonKind want, const nlohmann::json& got) const;
  // The name this reader gives a member in its messages.
  [[nodiscard]] std::string memberName(std::string_view key) const;

 private:
  JsonFields(const nlohmann::json& object, Wording wording, std::string name)
      : object_(&object), wording_(wording), name_(std::move(name)) {}

  const nlohmann::json* object_;
  Wording wording_;
  std::string name_;
};

}  // namespace vantory
