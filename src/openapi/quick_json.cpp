// The quick JSON reader: simdjson parses the text at once, and its tree is
// copied into the JSON library's (the tree the definition reader walks)
// without the JSON library's own parser. The copy must be exactly what
// nlohmann::json::parse gives; wherever the two readers could differ the
// quick one refuses and the caller reads the text as before.

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "openapi/openapi.h"

namespace vantory::openapi {

struct JsonText::Impl {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
};

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The two readers differ on these, so the quick one leaves them alone:
// escaped surrogates (simdjson 3.0 takes a lone low surrogate that the JSON
// library rejects) and NUL bytes.
bool quickReaderTakes(std::string_view text) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2))
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return false;
  return true;
}

struct Refused {};

// The definition reader's limit: deeper JSON goes the slow way, which refuses it.
constexpr int kMaxDepth = 1000;

template <typename J>
J scalar(element e) {
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return J(nullptr);
    case element_type::BOOL:
      return J(bool(e.get_bool().value_unsafe()));
    case element_type::INT64: {
      // The JSON library keeps every non-negative integer unsigned ("-0", its
      // one signed zero, compares equal and is written alike).
      std::int64_t i = e.get_int64().value_unsafe();
      if (i >= 0) return J(static_cast<std::uint64_t>(i));
      return J(i);
    }
    case element_type::UINT64:
      return J(e.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      double d = e.get_double().value_unsafe();
      // "-0" is an integer to the JSON library and -0.0 to simdjson; "-0.0" is
      // -0.0 to both: the tree cannot tell which was written.
      if (d == 0 && std::signbit(d)) throw Refused{};
      return J(d);
    }
    case element_type::STRING:
      return J(std::string(e.get_string().value_unsafe()));
    default:
      return J(nullptr);
  }
}

// Copies a whole tree. Members are sorted by name first, so that the JSON
// library's map takes each at its end; a repeated name keeps its last value
// as the JSON library's parser does.
class Copier {
 public:
  nlohmann::json copy(element e, int depth = 0) {
    switch (e.type()) {
      case element_type::ARRAY: {
        if (depth >= kMaxDepth) throw Refused{};
        nlohmann::json out = nlohmann::json::array();
        auto& items = out.get_ref<nlohmann::json::array_t&>();
        simdjson::dom::array array = e.get_array().value_unsafe();
        items.reserve(array.size());
        for (element item : array) items.push_back(copy(item, depth + 1));
        return out;
      }
      case element_type::OBJECT: {
        if (depth >= kMaxDepth) throw Refused{};
        nlohmann::json out = nlohmann::json::object();
        auto& members = out.get_ref<nlohmann::json::object_t&>();
        std::size_t base = scratch_.size();
        std::uint32_t order = 0;
        simdjson::dom::object object = e.get_object().value_unsafe();
        for (auto field : object) scratch_.push_back({field.key, field.value, order++});
        auto begin = scratch_.begin() + static_cast<std::ptrdiff_t>(base);
        auto byName = [](const Member& a, const Member& b) { return a.key < b.key; };
        if (!std::is_sorted(begin, scratch_.end(), byName))
          std::sort(begin, scratch_.end(), [](const Member& a, const Member& b) {
            return a.key != b.key ? a.key < b.key : a.order < b.order;
          });
        // Children push onto the scratch list too: walk it by index.
        std::size_t end = scratch_.size();
        for (std::size_t i = base; i < end; ++i) {
          if (i + 1 < end && scratch_[i + 1].key == scratch_[i].key) continue;  // a later one wins
          std::string key(scratch_[i].key);
          element value = scratch_[i].value;
          members.emplace_hint(members.end(), std::move(key), copy(value, depth + 1));
        }
        scratch_.resize(base);
        return out;
      }
      default:
        return scalar<nlohmann::json>(e);
    }
  }

 private:
  struct Member {
    std::string_view key;
    element value;
    std::uint32_t order;
  };
  std::vector<Member> scratch_;
};

// A member's value for the top levels: containers below the kept levels stay empty.
nlohmann::ordered_json shallowValue(element e, int level) {
  switch (e.type()) {
    case element_type::ARRAY:
      return nlohmann::ordered_json::array();
    case element_type::OBJECT: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      if (level >= 2) return out;
      simdjson::dom::object object = e.get_object().value_unsafe();
      for (auto field : object) out[std::string(field.key)] = shallowValue(field.value, level + 1);
      return out;
    }
    default:
      return scalar<nlohmann::ordered_json>(e);
  }
}

}  // namespace

JsonText::JsonText() : impl_(std::make_unique<Impl>()) {}
JsonText::~JsonText() = default;

std::unique_ptr<JsonText> JsonText::read(std::string_view text, bool padded) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!quickReaderTakes(text)) return nullptr;
  std::unique_ptr<JsonText> out(new JsonText());
  if (out->impl_->parser.parse(text.data(), text.size(), !padded).get(out->impl_->root) != simdjson::SUCCESS)
    return nullptr;
  return out;
}

std::unique_ptr<JsonText> JsonText::read(const std::string& text) {
  // The bytes past the end of a string's text are its own to read.
  return read(std::string_view(text), text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING);
}

std::optional<nlohmann::json> JsonText::tree() const {
  try {
    return Copier().copy(impl_->root);
  } catch (const Refused&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::ordered_json> JsonText::topLevels() const {
  try {
    return shallowValue(impl_->root, 0);
  } catch (const Refused&) {
    return std::nullopt;
  }
}

}  // namespace vantory::openapi
