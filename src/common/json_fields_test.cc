/*
 * Exercises the JSON member reader through small documents: members that are missing, of the right
 * type, of the wrong type, and a value that is no object at all. The wrong-type test runs one
 * table of reads through two readers of the same document, one per wording, so both messages are
 * checked for the same failure. Documents are named variables throughout, since a reader only
 * points at its document and of() is deleted for temporaries.
 */
#include "common/json_fields.h"

#include <gtest/gtest.h>

namespace vantory {
namespace {

using nlohmann::json;
using Wording = JsonFields::Wording;

TEST(JsonFields, AbsentAndNullKeepDefaults) {
  // One document covers both situations: "s" is present but null, while "i", "b" and "d" are
  // absent.
  json doc = {{"s", nullptr}};
  auto fields = JsonFields::of(doc, Wording::kMustBe, "request");
  ASSERT_TRUE(fields);
  std::string s = "default";
  std::int64_t i = 7;
  bool b = true;
  double d = 1.5;
  EXPECT_TRUE(fields->read("s", s));
  EXPECT_TRUE(fields->read("i", i));
  EXPECT_TRUE(fields->read("b", b));
  EXPECT_TRUE(fields->read("d", d));
  EXPECT_EQ(s, "default");
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(b);
  EXPECT_EQ(d, 1.5);
  auto list = fields->list("s");
  ASSERT_TRUE(list);
  // Success with a null pointer, which is how a missing list differs from one of the wrong type.
  EXPECT_EQ(*list, nullptr);
}

TEST(JsonFields, ReadsValues) {
  // "d" is written as the integer 2 to show that a double accepts it. The library turns {1, 2}
  // into an array, but a list of pairs that start with a string, as for "o", into an object.
  json doc = {{"s", "text"}, {"i", -3}, {"b", false}, {"d", 2}, {"l", {1, 2}}, {"o", {{"k", 1}}}};
  auto fields = JsonFields::of(doc, Wording::kCannotRead);
  ASSERT_TRUE(fields);
  std::string s;
  std::int64_t i = 0;
  bool b = true;
  double d = 0;
  ASSERT_TRUE(fields->read("s", s));
  ASSERT_TRUE(fields->read("i", i));
  ASSERT_TRUE(fields->read("b", b));
  ASSERT_TRUE(fields->read("d", d));
  EXPECT_EQ(s, "text");
  EXPECT_EQ(i, -3);
  EXPECT_FALSE(b);
  EXPECT_EQ(d, 2.0);
  // The first dereference unwraps the result, and the arrow then follows the pointer to the
  // member.
  EXPECT_EQ((*fields->list("l"))->size(), 2u);
  EXPECT_EQ((*fields->object("o"))->at("k"), 1);
}

TEST(JsonFields, WrongTypesInBothWordings) {
  // "big" is 2^64 - 1, an integer that fits uint64 but not int64. "l" becomes an object here,
  // because its only element is a pair starting with a string.
  json doc = {{"s", 5}, {"i", "seven"}, {"big", 18446744073709551615ULL}, {"f", 1.5}, {"b", "yes"}, {"l", {{"a", 1}}}};
  struct Case {
    std::string name;
    // A function per case, since the type of the local variable inside it selects the overload of
    // read() under test.
    std::function<Result<void>(const JsonFields&)> read;
    std::string mustBe, cannotRead;
  } cases[] = {
      {"string",
       [](const JsonFields& f) {
         std::string v;
         return f.read("s", v);
       },
       "request.s must be a string", "cannot read number into field \"s\" of type string"},
      {"integer from text",
       [](const JsonFields& f) {
         std::int64_t v;
         return f.read("i", v);
       },
       "request.i must be an integer", "cannot read string into field \"i\" of type int64"},
      {"integer out of range",
       [](const JsonFields& f) {
         std::int64_t v;
         return f.read("big", v);
       },
       "request.big must be an integer", "cannot read number into field \"big\" of type int64"},
      {"integer from a fraction",
       [](const JsonFields& f) {
         std::int64_t v;
         return f.read("f", v);
       },
       "request.f must be an integer", "cannot read number into field \"f\" of type int64"},
      {"number",
       [](const JsonFields& f) {
         double v;
         return f.read("b", v);
       },
       "request.b must be a number", "cannot read string into field \"b\" of type float64"},
      {"boolean",
       [](const JsonFields& f) {
         bool v;
         return f.read("b", v);
       },
       "request.b must be true or false", "cannot read string into field \"b\" of type bool"},
      {"list",
       [](const JsonFields& f) -> Result<void> {
         // On a wrong type the macro returns from the lambda, which is why the lambda spells out
         // its return type: the error and the empty success have no common deduced type.
         VANTORY_TRY(auto l, f.list("l"));
         (void)l;
         return {};
       },
       "request.l must be a list", "cannot read object into field \"l\" of type list"},
  };
  auto mustBe = JsonFields::of(doc, Wording::kMustBe, "request");
  auto cannotRead = JsonFields::of(doc, Wording::kCannotRead);
  ASSERT_TRUE(mustBe && cannotRead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = c.read(*mustBe);
    // Stops the test here, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), c.mustBe);
    auto b = c.read(*cannotRead);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), c.cannotRead);
  }
}

TEST(JsonFields, NotAnObject) {
  json list = json::array();
  EXPECT_EQ(JsonFields::of(list, Wording::kMustBe, "request").error(), "request must be an object");
  EXPECT_EQ(JsonFields::of(list, Wording::kCannotRead).error(), "expected an object, got array");
  json doc = {{"name", 5}};
  // Without a name the message starts with the bare key, not with a dot.
  auto unnamed = JsonFields::of(doc, Wording::kMustBe);
  std::string name;
  EXPECT_EQ(unnamed->read("name", name).error(), "name must be a string");
}

}  // namespace
}  // namespace vantory
