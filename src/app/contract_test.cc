// The declared contract against the code that really encodes and decodes: every
// record a method answers with is filled (every list holding an item, every
// optional present), encoded by the method's result encoder, and must have the
// declared shape; argument records are written from their description and must
// decode to the same value. A field renamed, added or dropped in a package's
// JSON conversion without its description here fails these tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/codec.h"
#include "app/describe.h"
#include "app/method_table.h"

namespace vantory::app {
namespace {

using Json = nlohmann::json;

// ---- A value of every declared type with everything present.

// Variants differ in every scalar, so a key the decoder ignores shows in one of them.
template <typename T>
T sample(int variant = 0) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "text " + std::to_string(variant);
  } else if constexpr (std::is_same_v<T, bool>) {
    return variant % 2 == 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(5000 + variant);
  } else if constexpr (std::is_floating_point_v<T>) {
    return 1.5;
  } else if constexpr (std::is_same_v<T, Json>) {
    return Json{{"any", {1, "two"}}};
  } else if constexpr (std::is_same_v<T, Nothing>) {
    return Nothing{};
  } else if constexpr (detail::ListOf<T>::value) {
    return T{sample<typename detail::ListOf<T>::Item>(variant)};
  } else if constexpr (detail::OptionalOf<T>::value) {
    return T{sample<typename detail::OptionalOf<T>::Item>(variant)};
  } else {
    T value{};
    std::apply(
        [&](const auto&... f) {
          ((value.*(f.member) = sample<typename std::decay_t<decltype(f)>::Member>(variant)), ...);
        },
        RecordOf<T>::fields);
    return value;
  }
}

// ---- The shape a description promises.

void expectShape(const Json& value, const Json& type, const Json& records, const std::string& path) {
  SCOPED_TRACE(path);
  if (type.is_string()) {
    const auto& name = type.get_ref<const std::string&>();
    const std::map<std::string, bool> scalars = {{"string", value.is_string()},
                                                 {"integer", value.is_number_integer()},
                                                 {"number", value.is_number()},
                                                 {"boolean", value.is_boolean()},
                                                 {"json", true},
                                                 {"void", value.is_null()}};
    if (auto it = scalars.find(name); it != scalars.end()) {
      EXPECT_TRUE(it->second) << value << " is not a " << name;
      return;
    }
    ASSERT_TRUE(records.contains(name)) << "undescribed record " << name;
    ASSERT_TRUE(value.is_object()) << value;
    const Json& fields = records[name];
    std::set<std::string> want, got;
    for (const auto& [key, _] : fields.items()) want.insert(key);
    for (const auto& [key, _] : value.items()) got.insert(key);
    EXPECT_EQ(got, want) << "keys of " << name;
    for (const auto& [key, fieldType] : fields.items())
      if (value.contains(key)) expectShape(value[key], fieldType, records, path + "." + key);
    return;
  }
  if (type.contains("nullable")) {
    if (!value.is_null()) expectShape(value, type["nullable"], records, path);
    return;
  }
  ASSERT_TRUE(type.contains("list")) << type;
  ASSERT_TRUE(value.is_array()) << value;
  for (std::size_t i = 0; i < value.size(); ++i)
    expectShape(value[i], type["list"], records, path + "[" + std::to_string(i) + "]");
}

Json parsedReply(const Reply& reply) { return reply.isString ? Json(reply.text) : Json::parse(reply.text); }

// ---- Argument records written from their description, compared field by field.

template <typename T>
Json writeByDescription(const T& value) {
  if constexpr (detail::ListOf<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(writeByDescription(item));
    return out;
  } else if constexpr (IsRecord<T>) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = writeByDescription(value.*(f.member))), ...); },
               RecordOf<T>::fields);
    return out;
  } else {
    return Json(value);
  }
}

TEST(Contract, DescribesEveryBoundMethodOnce) {
  Json contract = describeContract();
  std::vector<std::string> described;
  for (const auto& method : contract["methods"]) described.push_back(method["name"]);
  // 27, the opened files, the Bruno folder, 3 of diagnostics, 2 for files to send and save, 4 of OAuth 2.0
  // tokens, 6 of verification, history and live updates.
  EXPECT_EQ(described.size(), 44u);
  std::vector<std::string> sorted = described;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name is declared twice";
  EXPECT_EQ(sorted, MethodTable::standard().names());

  EXPECT_EQ(contract["methods"][0], (Json{{"name", "SendHttpRequest"}, {"args", {"Request"}}, {"result", "Response"}}));
  EXPECT_EQ(contract["records"]["Response"]["headers"], (Json{{"nullable", {{"list", "KeyValue"}}}}));
  EXPECT_EQ(contract["records"]["PushResult"]["remote"], (Json{{"nullable", "WorkspaceData"}}));
}

#if defined(VANTORY_WITH_CLOUD) && defined(VANTORY_WITH_IMPORTFILE)

TEST(Contract, ResultsHaveTheDeclaredShape) {
  Json contract = describeContract();
  const Json& records = contract["records"];
  std::size_t index = 0;
  forEachMethod([&]<typename R, typename... A>(const Method<R, A...>& method) {
    SCOPED_TRACE(std::string(method.name));
    const Json& declared = contract["methods"][index++]["result"];
    // Everything present, then everything empty (lists the encoder may write as null).
    expectShape(parsedReply(ResultCodec<R>::encode(sample<R>())), declared, records, "result");
    expectShape(parsedReply(ResultCodec<R>::encode(R{})), declared, records, "empty result");
  });
}

#endif

TEST(Contract, ArgumentRecordsDecodeFromTheirDescription) {
  Json contract = describeContract();
  for (int variant : {0, 1}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    auto request = sample<Request>(variant);
    Json text = writeByDescription(request);
    expectShape(text, "Request", contract["records"], "request");
    auto decoded = ArgCodec<Request>::decode(text, 0);
    ASSERT_TRUE(decoded) << decoded.error();
    auto check = [&](const auto& f) {
      EXPECT_EQ(*decoded.*(f.member), request.*(f.member)) << "field " << f.key << " is not read as declared";
    };
    std::apply([&](const auto&... f) { (check(f), ...); }, RecordOf<Request>::fields);
  }
}

}  // namespace
}  // namespace vantory::app
