#include "app/method_table.h"

#include <gtest/gtest.h>

namespace vantory::app {
namespace {

TEST(MethodTable, HasEveryBoundMethod) {
  // 27 for requests, workspaces, imports and the cloud; 3 for diagnostics.
  EXPECT_EQ(MethodTable::standard().names().size(), 30u);
}

TEST(MethodTable, RejectsUnknownNamesAndBadArguments) {
  App app;
  const auto& t = MethodTable::standard();
  struct Case {
    const char* method;
    Json args;
    std::string want;
  } cases[] = {
      {"Nope", Json::array(), "unknown method \"Nope\""},
      {"CancelHttpRequest", Json::object(), "arguments must be a JSON array"},
      {"CancelHttpRequest", Json::array(), "expected 1 argument, got 0"},
      {"CancelHttpRequest", Json::array({5}), "argument 1 must be a string"},
      {"SendHttpRequest", Json::array({"x"}), "request must be an object"},
      {"SendHttpRequest", Json::array({{{"headers", 3}}}), "request.headers must be a list"},
      {"SendHttpRequest", Json::array({{{"verifySsl", "yes"}}}), "request.verifySsl must be true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto r = t.call(app, c.method, c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(MethodTable, CancelOfUnknownIdIsNoError) {
  App app;
  auto r = MethodTable::standard().call(app, "CancelHttpRequest", Json::array({"nobody"}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
}

TEST(MethodTable, StringResultsCrossTheBridgeUnencoded) {
  App app;
  MethodTable t;
  t.add("Text", [](App&, const Json&) -> MethodResult { return Json("say \"hi\"\n"); });
  t.add("Object", [](App&, const Json&) -> MethodResult { return Json{{"a", "b"}}; });

  auto text = t.callReply(app, "Text", Json::array());
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isString);
  EXPECT_EQ(text->text, "say \"hi\"\n");
  // JSON text for every other caller, as before.
  EXPECT_EQ(t.callText(app, "Text", Json::array()).value(), R"("say \"hi\"\n")");

  auto object = t.callReply(app, "Object", Json::array());
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->isString);
  EXPECT_EQ(object->text, R"({"a":"b"})");
}

}  // namespace
}  // namespace vantory::app
