// The quick JSON reader: simdjson parses the text at once, and its tree is
// copied into the JSON library's (the tree the definition reader walks)
// without the JSON library's own parser. The copy must be exactly what
// nlohmann::json::parse gives; wherever the two readers could differ the
// quick one refuses and the caller reads the text as before.

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "common/large_buffer.h"
#include "openapi/openapi.h"

namespace vantory::openapi {

struct JsonText::Impl {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  std::size_t size = 0;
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

struct Member {
  std::string_view key;
  element value;
  std::uint32_t order;
};

// Sorts members by name; of a repeated name, the later value comes last.
void sortByName(std::vector<Member>::iterator begin, std::vector<Member>::iterator end) {
  auto byName = [](const Member& a, const Member& b) { return a.key < b.key; };
  if (!std::is_sorted(begin, end, byName))
    std::sort(begin, end,
              [](const Member& a, const Member& b) { return a.key != b.key ? a.key < b.key : a.order < b.order; });
}

// Copies a whole tree. Members are sorted by name first and each object's
// array filled in that order at once; a repeated name keeps its last value as
// the JSON library's parser does.
class Copier {
 public:
  DefinitionJson copy(element e, int depth = 0) {
    switch (e.type()) {
      case element_type::ARRAY: {
        if (depth >= kMaxDepth) throw Refused{};
        DefinitionJson out = DefinitionJson::array();
        auto& items = out.get_ref<DefinitionJson::array_t&>();
        simdjson::dom::array array = e.get_array().value_unsafe();
        items.reserve(array.size());
        for (element item : array) items.push_back(copy(item, depth + 1));
        return out;
      }
      case element_type::OBJECT: {
        if (depth >= kMaxDepth) throw Refused{};
        DefinitionJson out = DefinitionJson::object();
        auto& members = out.get_ref<DefinitionJson::object_t&>();
        std::size_t base = scratch_.size();
        std::uint32_t order = 0;
        simdjson::dom::object object = e.get_object().value_unsafe();
        for (auto field : object) scratch_.push_back({field.key, field.value, order++});
        members.reserve(scratch_.size() - base);
        sortByName(scratch_.begin() + static_cast<std::ptrdiff_t>(base), scratch_.end());
        // Children push onto the scratch list too: walk it by index.
        std::size_t end = scratch_.size();
        for (std::size_t i = base; i < end; ++i) {
          if (i + 1 < end && scratch_[i + 1].key == scratch_[i].key) continue;  // a later one wins
          std::string key(scratch_[i].key);
          element value = scratch_[i].value;
          members.emplace_back(std::move(key), copy(value, depth + 1));  // in order, each name once
        }
        scratch_.resize(base);
        return out;
      }
      default:
        return scalar<DefinitionJson>(e);
    }
  }

 private:
  std::vector<Member> scratch_;
};

// An object's members in name order, each name once with its last value.
std::vector<Member> membersOf(element e) {
  std::vector<Member> all;
  std::uint32_t order = 0;
  simdjson::dom::object object = e.get_object().value_unsafe();
  for (auto field : object) all.push_back({field.key, field.value, order++});
  sortByName(all.begin(), all.end());
  std::vector<Member> out;
  out.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i + 1 == all.size() || all[i + 1].key != all[i].key) out.push_back(all[i]);
  return out;
}

// From this size on the copy runs on two threads.
constexpr std::size_t kParallelFrom = std::size_t{1} << 20;

// A big definition keeps its bulk in a few members of the root and of
// "components" (paths, schemas, examples …): each of those is copied as a job
// of its own on one of two threads, those with most entries first. The tree
// is the one a single copy gives.
DefinitionJson copyInParallel(element root) {
  struct Job {
    element value;
    int depth;
    std::size_t entries;
    DefinitionJson out;
  };
  auto entriesOf = [](element e) -> std::size_t {
    if (e.type() == element_type::OBJECT) return e.get_object().value_unsafe().size();
    if (e.type() == element_type::ARRAY) return e.get_array().value_unsafe().size();
    return 0;
  };
  auto split = [](const Member& m) { return m.key == "components" && m.value.type() == element_type::OBJECT; };

  std::vector<Member> members = membersOf(root);
  std::vector<Job> jobs;
  for (const Member& m : members) {
    if (split(m)) {
      for (const Member& part : membersOf(m.value)) jobs.push_back({part.value, 2, entriesOf(part.value), {}});
    } else {
      jobs.push_back({m.value, 1, entriesOf(m.value), {}});
    }
  }
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].entries > jobs[b].entries; });

  std::atomic<std::size_t> next{0};
  std::exception_ptr failures[2];
  auto work = [&](std::exception_ptr& failure) {
    try {
      Copier copier;
      for (std::size_t i = next++; i < order.size(); i = next++) {
        Job& job = jobs[order[i]];
        job.out = copier.copy(job.value, job.depth);
      }
    } catch (...) {
      failure = std::current_exception();
      next = order.size();
    }
  };
  {
    std::jthread helper(work, std::ref(failures[1]));
    work(failures[0]);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);

  DefinitionJson out = DefinitionJson::object();
  auto& top = out.get_ref<DefinitionJson::object_t&>();
  top.reserve(members.size());
  std::size_t taken = 0;
  for (const Member& m : members) {
    if (split(m)) {
      DefinitionJson inner = DefinitionJson::object();
      auto& parts = inner.get_ref<DefinitionJson::object_t&>();
      for (const Member& part : membersOf(m.value))
        parts.emplace_back(std::string(part.key), std::move(jobs[taken++].out));
      top.emplace_back(std::string(m.key), std::move(inner));
    } else {
      top.emplace_back(std::string(m.key), std::move(jobs[taken++].out));
    }
  }
  return out;
}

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
  auto& parser = out->impl_->parser;
  if (text.size() >= kLargeBufferBytes && parser.allocate(text.size()) == simdjson::SUCCESS &&
      parser.doc.allocate(text.size()) == simdjson::SUCCESS) {
    // A first parse spends most of its time faulting in fresh pages: its
    // structural index (4 bytes per byte of text, partly written), its tape
    // (8 bytes per value) and a copy of every string.
    adviseHugePages(parser.implementation->structural_indexes.get(), 4 * text.size());
    adviseHugePages(parser.doc.tape.get(), 8 * text.size());
    adviseHugePages(parser.doc.string_buf.get(), text.size());
  }
  if (out->impl_->parser.parse(text.data(), text.size(), !padded).get(out->impl_->root) != simdjson::SUCCESS)
    return nullptr;
  out->impl_->size = text.size();
  return out;
}

std::unique_ptr<JsonText> JsonText::read(const std::string& text) {
  // The bytes past the end of a string's text are its own to read.
  return read(std::string_view(text), text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING);
}

std::optional<DefinitionJson> JsonText::tree() const {
  try {
    if (impl_->size >= kParallelFrom && impl_->root.type() == element_type::OBJECT) return copyInParallel(impl_->root);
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
