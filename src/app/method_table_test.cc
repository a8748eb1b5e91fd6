/*
 * Calls methods by name with JSON arguments and compares results and exact error strings, so
 * rewording a message in the decoder or the parser breaks tests here. Some tests use the shared
 * standard table, others a local table with handlers of their own. The last part walks the
 * declared methods: it builds a valid argument list from each method's types, then spoils one
 * thing at a time. A new argument type needs a branch in both goodValue and badValues before this
 * compiles.
 */
#include "app/method_table.h"

#include <gtest/gtest.h>

#include "app/json_depth.h"

namespace vantory::app {
namespace {

// The count does not depend on which packages are built in: the table first binds each declared
// method as unavailable, and a package's own binding then replaces the entry of the same name.
TEST(MethodTable, HasEveryBoundMethod) {
  // 27 for requests, workspaces, imports and the cloud; the opened files; the Bruno folder; 3 for diagnostics; 2 for
  // files to send and save; 4 for OAuth 2.0 tokens; 6 for verification, version history, version-carrying pulls and
  // live updates.
  EXPECT_EQ(MethodTable::standard().names().size(), 44u);
}

TEST(MethodTable, RejectsUnknownNamesAndBadArguments) {
  App app;
  const auto& t = MethodTable::standard();
  struct Case {
    const char* method;
    // A brace list made up only of pairs that start with a string becomes an object, so the inner
    // {{"headers", 3}} is {"headers": 3}; Json::array keeps the outer list an array.
    Json args;
    std::string want;
  } cases[] = {
      {"Nope", Json::array(), "unknown method \"Nope\""},
      {"CancelHttpRequest", Json::object(), "arguments must be a JSON array"},
      {"CancelHttpRequest", Json::array(), "expected 1 argument, got 0"},
      {"CancelHttpRequest", Json::array({5}), "argument 1 must be a string"},
      {"CancelSignIn", Json::array({"extra"}), "expected 0 arguments, got 1"},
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

// The same nine characters leave callReply untouched and leave callText as fourteen, with outer
// quotes and three escapes.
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

TEST(MethodTable, LargeBodiesCrossTheBridgeAsAttachments) {
  httpclient::Response small{.status = 200, .body = "say \"hi\"\n", .bodyEncoding = "text"};
  httpclient::Response large = small;
  // The run of x alone fills kAttachedBodyBytes, and the tail adds characters that need escaping
  // plus a two-byte one. The space after \x01 ends that escape; without it, "caf" would be read as
  // more hex digits.
  large.body = std::string(kAttachedBodyBytes, 'x') + "\"\n\x01 caf\xc3\xa9 </script>";
  for (const auto* response : {&small, &large}) {
    SCOPED_TRACE(response->body.size());
    const std::string whole = httpclient::toJsonText(*response);
    // Encodes a copy, because response->body is still compared with the attachment below.
    Reply reply = ResultCodec<httpclient::Response>::encode(httpclient::Response(*response));
    const bool attached = response == &large;
    EXPECT_EQ(reply.hasAttachment(), attached);
    // inlineAttachment resumes at attachmentAt + 2, so exactly two quotes must stand there: in
    // {"body":""} the offset is 8 and the rest starts at 10.
    if (attached) {
      // The JSON text holds every other member and an empty body where the attachment goes.
      EXPECT_EQ(reply.text.substr(reply.attachmentAt, 2), "\"\"");
      EXPECT_EQ(Json::parse(reply.text)["body"], "");
      EXPECT_EQ(Json::parse(reply.text)["status"], 200);
      EXPECT_EQ(reply.attachmentKey, "body");
      EXPECT_EQ(reply.attachment, response->body);
    }
    // Every caller outside the bridge gets the one JSON text, as before.
    EXPECT_EQ(attached ? inlineAttachment(std::move(reply)) : reply.text, whole);
  }
}

TEST(MethodTable, BindsByTheDeclaredSignature) {
  App app;
  MethodTable t;
  constexpr Method<Nothing, std::string, Id> kPair{"Pair", Lane::kLocal};
  std::string seen;
  // bind compares only the return type, so a const reference is fine for a declared std::string,
  // but the lambda has to return Answer<Nothing>, not a bare Nothing.
  t.bind(kPair, [&](App&, const std::string& text, Id id) -> Answer<Nothing> {
    seen = text + " " + std::to_string(id);
    return Nothing{};
  });
  // A float with a whole value decodes as an Id: 2.0 arrives as 2, while 2.5 below is refused.
  EXPECT_EQ(t.callText(app, "Pair", Json::array({"a", 2.0})).value(), "null");
  EXPECT_EQ(seen, "a 2");
  EXPECT_EQ(t.lane("Pair"), Lane::kLocal);
  EXPECT_EQ(t.callText(app, "Pair", Json::array({"a", 2.5})).error(), "argument 2 must be an integer");
  EXPECT_EQ(t.callText(app, "Pair", Json::array({"a"})).error(), "expected 2 arguments, got 1");
}

// ---- The bad-argument sweep: every declared method, generated from its
// argument types, so a new method is covered the day it is declared. Every row
// must fail before the method runs, with the message the row names.

// A value that decodes as a T.
template <typename T>
Json goodValue() {
  // These values only have to decode, since each row spoils something else. The assertion's
  // condition depends on T, so it fires only for a type that reaches the last branch.
  if constexpr (std::is_same_v<T, std::string>)
    return "text";
  else if constexpr (std::is_same_v<T, Id>)
    return 1;
  else if constexpr (std::is_same_v<T, Request>)
    return Json{{"url", "http://127.0.0.1:9/"}};
  else if constexpr (std::is_same_v<T, auth::OAuth2Config>)
    return Json{{"grantType", "client_credentials"}, {"tokenUrl", "http://127.0.0.1:9/token"}};
  else
    static_assert(sizeof(T) == 0, "give the sweep good and bad values for this argument type");
}

struct Bad {
  Json value;
  std::string message;
};

// Values that must not decode as a T, with the message each gets at position `index`.
template <typename T>
std::vector<Bad> badValues(std::size_t index) {
  // Positions count from zero here and from one in messages: index 0 gives "argument 1".
  const std::string arg = "argument " + std::to_string(index + 1);
  if constexpr (std::is_same_v<T, std::string>) {
    const std::string m = arg + " must be a string";
    return {{5, m}, {nullptr, m}, {true, m}, {Json::array(), m}, {Json::object(), m}};
  } else if constexpr (std::is_same_v<T, Id>) {
    const std::string m = arg + " must be an integer";
    // 1e300 is whole but fits no integer type, and 18446744073709551615 is 2^64 - 1, which a cast
    // to a signed 64-bit integer would turn into -1.
    return {{"7", m}, {1.5, m}, {1e300, m}, {18446744073709551615ull, m}, {nullptr, m}, {false, m}, {Json::array(), m}};
  } else if constexpr (std::is_same_v<T, Request>) {
    // Request errors carry no argument position, unlike those of OAuth2Config below.
    return {{"x", "request must be an object"},
            {Json::array(), "request must be an object"},
            {nullptr, "request must be an object"},
            {Json{{"headers", 3}}, "request.headers must be a list"},
            {Json{{"url", 5}}, "request.url must be a string"}};
  } else if constexpr (std::is_same_v<T, auth::OAuth2Config>) {
    return {{"x", arg + ": oauth2 must be an object"},
            {nullptr, arg + ": oauth2 must be an object"},
            {Json{{"scope", 3}}, arg + ": oauth2.scope must be a string"},
            {Json{{"grantType", "implicit"}},
             arg + ": oauth2.grantType must be authorization_code, client_credentials or password"}};
  } else {
    static_assert(sizeof(T) == 0, "give the sweep good and bad values for this argument type");
  }
}

// The noun follows the declared count, not the received one: "expected 1 argument, got 0", but
// "expected 0 arguments, got 1".
std::string arity(std::size_t want, std::size_t got) {
  return "expected " + std::to_string(want) + (want == 1 ? " argument, got " : " arguments, got ") +
         std::to_string(got);
}

TEST(MethodTable, EveryMethodRejectsBadArgumentsBeforeItRuns) {
  App app;
  const auto& table = MethodTable::standard();
  int rows = 0;
  // Takes raw text because some rows cannot be built as a Json value. Parse errors and call errors
  // end up in one result, so a row names just the message.
  auto expectError = [&](std::string_view method, const std::string& argsText, const std::string& want) {
    SCOPED_TRACE(std::string(method) + " " + argsText.substr(0, 80));
    ++rows;
    auto args = parseArgumentText(argsText);
    auto result = args ? table.callText(app, method, *args) : TextResult(std::unexpected(args.error()));
    // A failed ASSERT returns from this lambda only, so the sweep goes on with the next row.
    ASSERT_FALSE(result) << "ran: " << *result;
    EXPECT_EQ(result.error(), want);
  };

  forEachMethod([&]<typename R, typename... A>(const Method<R, A...>& method) {
    const std::size_t n = sizeof...(A);
    const Json good = Json::array({goodValue<A>()...});
    // Unused when the method takes no arguments, as the fold below is then empty; the same goes
    // for index.
    [[maybe_unused]] auto with = [&](std::size_t index, const Json& value) {
      Json args = good;
      args[index] = value;
      return args.dump();
    };

    expectError(method.name, "{}", "arguments must be a JSON array");
    expectError(method.name, "\"text\"", "arguments must be a JSON array");
    Json extra = good;
    extra.push_back("extra");
    expectError(method.name, extra.dump(), arity(n, n + 1));
    // Without arguments there is nothing to leave out, and n - 1 would wrap around.
    if (n > 0) {
      Json missing = good;
      missing.erase(missing.size() - 1);
      expectError(method.name, missing.dump(), arity(n, n - 1));
    }

    // The comma fold runs left to right, so index keeps step with the position of A.
    [[maybe_unused]] std::size_t index = 0;
    (
        [&] {
          for (const auto& bad : badValues<A>(index)) expectError(method.name, with(index, bad.value), bad.message);
          // Text that never becomes a value: nested too deep, bad UTF-8, an unpaired surrogate.
          std::string slot = "\"@slot@\"";
          // The placeholder is swapped out, quotes included, after dumping: dump() throws on
          // invalid UTF-8, and a Json value nested this deep would overflow the stack when
          // destroyed.
          std::string text = with(index, "@slot@");
          auto at = text.find(slot);
          auto replaced = [&](const std::string& by) { return std::string(text).replace(at, slot.size(), by); };
          expectError(method.name, replaced(std::string(100000, '[') + std::string(100000, ']')),
                      "JSON nested deeper than 512 levels");
          expectError(method.name, replaced("\"\xff\xfe\""), "arguments are not valid JSON");
          expectError(method.name, replaced(R"("\ud800")"), "arguments are not valid JSON");
          ++index;
        }(),
        ...);
    // The fold adds no rows for a method without arguments, so its depth row is added here.
    if (n == 0) {
      expectError(method.name, "[" + std::string(100000, '[') + std::string(100000, ']') + "]",
                  "JSON nested deeper than 512 levels");
    }
  });
  // Guards against a sweep that visits nothing and so passes; each method adds at least four rows.
  EXPECT_GT(rows, 28 * 3);
}

}  // namespace
}  // namespace vantory::app
