/*
 * Reads typed members out of a JSON object and turns a wrong type into an error message. A reader
 * is made by of(), which refuses anything but an object, so the later lookups can rely on that.
 * The typed reads, list() and object() all go through find(), which folds absent and null into
 * nullptr, and then check the type before touching the target. A wrong type goes to mismatch(),
 * which picks the wording chosen when the reader was made.
 */
#include "common/json_fields.h"

#include <cstdint>
#include <limits>

namespace vantory {

namespace {

using nlohmann::json;

const char* mustBePhrase(JsonKind kind) {
  switch (kind) {
    case JsonKind::kString:
      return "a string";
    case JsonKind::kInteger:
      return "an integer";
    case JsonKind::kNumber:
      return "a number";
    case JsonKind::kBoolean:
      return "true or false";
    case JsonKind::kList:
      return "a list";
    case JsonKind::kObject:
      return "an object";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return "";
}

// The type names of Go's decoder, which the service's messages were first written with.
const char* typeName(JsonKind kind) {
  switch (kind) {
    case JsonKind::kString:
      return "string";
    case JsonKind::kInteger:
      return "int64";
    case JsonKind::kNumber:
      return "float64";
    case JsonKind::kBoolean:
      return "bool";
    case JsonKind::kList:
      return "list";
    case JsonKind::kObject:
      return "object";
  }
  return "";
}

}  // namespace

std::string mustBeMessage(std::string_view name, JsonKind want) {
  return std::string(name) + " must be " + mustBePhrase(want);
}

std::string cannotReadMessage(std::string_view key, JsonKind want, const json& got) {
  // type_name() says "number" for integers and fractions alike, so 1.5 read as an integer gives
  // "cannot read number into field ... of type int64".
  return std::string("cannot read ") + got.type_name() + " into field \"" + std::string(key) + "\" of type " +
         typeName(want);
}

Result<JsonFields> JsonFields::of(const json& value, Wording wording, std::string name) {
  if (!value.is_object()) {
    if (wording == Wording::kMustBe) return std::unexpected(mustBeMessage(name, JsonKind::kObject));
    // This wording leaves name out, so a name passed along with kCannotRead has no effect on the
    // message.
    return std::unexpected(std::string("expected an object, got ") + value.type_name());
  }
  return JsonFields(value, wording, std::move(name));
}

std::string JsonFields::memberName(std::string_view key) const {
  if (name_.empty()) return std::string(key);
  return name_ + "." + std::string(key);
}

std::string JsonFields::mismatch(std::string_view key, JsonKind want, const json& got) const {
  if (wording_ == Wording::kMustBe) return mustBeMessage(memberName(key), want);
  return cannotReadMessage(key, want, got);
}

const json* JsonFields::find(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return nullptr;
  // Points into the caller's document, so it is valid only while that document lives and the
  // member is not removed.
  return &*it;
}

Result<void> JsonFields::read(std::string_view key, std::string& out) const {
  const json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return std::unexpected(mismatch(key, JsonKind::kString, *v));
  out = v->get<std::string>();
  return {};
}

Result<void> JsonFields::read(std::string_view key, std::int64_t& out) const {
  const json* v = find(key);
  if (!v) return {};
  // The library keeps large positive integers as unsigned, and converting one above the int64
  // maximum would change its value: 9223372036854775807 passes, 9223372036854775808 is refused.
  // Floating-point values fail the first test, even 2.0.
  bool fits = v->is_number_integer() &&
              !(v->is_number_unsigned() &&
                v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return std::unexpected(mismatch(key, JsonKind::kInteger, *v));
  out = v->get<std::int64_t>();
  return {};
}

Result<void> JsonFields::read(std::string_view key, double& out) const {
  const json* v = find(key);
  if (!v) return {};
  // Integers are accepted too and converted; beyond 2^53 the nearest double may differ from the
  // written number.
  if (!v->is_number()) return std::unexpected(mismatch(key, JsonKind::kNumber, *v));
  out = v->get<double>();
  return {};
}

Result<void> JsonFields::read(std::string_view key, bool& out) const {
  const json* v = find(key);
  if (!v) return {};
  if (!v->is_boolean()) return std::unexpected(mismatch(key, JsonKind::kBoolean, *v));
  out = v->get<bool>();
  return {};
}

Result<const json*> JsonFields::list(std::string_view key) const {
  const json* v = find(key);
  if (v && !v->is_array()) return std::unexpected(mismatch(key, JsonKind::kList, *v));
  // May be a success that holds nullptr, so a caller has to check the result first and then the
  // pointer.
  return v;
}

Result<const json*> JsonFields::object(std::string_view key) const {
  const json* v = find(key);
  if (v && !v->is_object()) return std::unexpected(mismatch(key, JsonKind::kObject, *v));
  return v;
}

}  // namespace vantory
