/*
 * Runs the definition reader over stored definitions and over files written on the spot, then
 * compares the resulting record with values worked out by hand. The usual path is a file name
 * turned into a path, parsed into a `Spec`, an operation picked out by its key, and its parameters
 * flattened to short strings so that one comparison covers names, values, order and required
 * flags. Tests of links, special files and damaged input write into a temporary folder that is set
 * up and removed around each of them. The remaining tests hold the sorted tree and the quick JSON
 * reader against the JSON library itself, and check the JSON record made from a `Spec`.
 */
#include "openapi/openapi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vantory::openapi {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The folder comes from a macro set by the build. The same string serves as the expected
// `sourcePath`, so tests must build both sides with this helper.
std::string fixture(const std::string& name) { return std::string(VANTORY_OPENAPI_TESTDATA) + "/" + name; }

// A failed parse is recorded without stopping the test, and an empty `Spec` is returned. The later
// lookups then report their own failures instead of reading an error as a value. Tests that expect
// an error call `parseFile` directly.
Spec load(const std::string& name) {
  auto spec = parseFile(fixture(name));
  if (!spec) ADD_FAILURE() << name << ": " << spec.error();
  return spec.value_or(Spec{});
}

// Returns a reference into `spec`, so the caller must keep the `Spec` in a variable while it uses
// the result. If two operations had the same key, the first would be returned.
const Operation& find(const Spec& spec, const std::string& key) {
  for (const auto& op : spec.operations)
    if (op.key == key) return op;
  // Static, so that the reference outlives the call. It has no body and no auth, so a caller that
  // asserts on the body stops there when the operation is missing.
  static const Operation none;
  ADD_FAILURE() << "no operation " << key;
  return none;
}

// Keeps the order of the operations, so comparing the result checks sorting as well as presence.
std::vector<std::string> keys(const Spec& spec) {
  std::vector<std::string> out;
  for (const auto& op : spec.operations) out.push_back(op.key);
  return out;
}

// Params as "name=value" with a trailing "*" for required ones: compact to compare.
std::vector<std::string> brief(const std::vector<Param>& params) {
  std::vector<std::string> out;
  for (const auto& p : params) out.push_back(p.name + "=" + p.value + (p.required ? "*" : ""));
  return out;
}

using Strings = std::vector<std::string>;

// The definition tree keeps objects as sorted arrays; it must behave as the
// JSON library's own map: byte order, a repeated name keeping its last value
// when parsed, the first when emplaced, lookups and erasure.
TEST(DefinitionTree, BehavesAsTheJsonLibrarysMap) {
  // Covers a repeated name, nesting inside a list, a non-ASCII name and an empty one. Both trees
  // should write {"":null,"a":{"A":1,"z":[1,{"x":3,"y":2}],"é":0},"b":2}: "A" sorts before "z",
  // and "é" after it because its first byte is above the ASCII range.
  const std::string text = R"({"b":1,"a":{"z":[1,{"y":2,"x":3}],"é":0,"A":1},"b":2,"":null})";
  EXPECT_EQ(DefinitionJson::parse(text).dump(), Json::parse(text).dump());

  DefinitionJson built = DefinitionJson::object();
  Json reference = Json::object();
  // The names arrive unsorted and "info" comes twice, so insertion in the middle and assignment to
  // an existing member are both exercised. Five distinct names result, and four remain once "x-a"
  // is erased.
  for (const char* key : {"paths", "info", "components", "openapi", "info", "x-a"}) {
    built[key] = key;
    reference[key] = key;
  }
  // Emplacing under a name that is present must report false and leave the old value, here the
  // text "info" and not 7.
  EXPECT_TRUE(built.emplace("info", 7).second == false && built["info"] == "info");
  built.erase("x-a");
  reference.erase("x-a");
  EXPECT_EQ(built.dump(), reference.dump());
  EXPECT_TRUE(built.contains(std::string_view("components")));
  // "component" is a mere prefix of a stored name; a search that stops at the nearest sorted
  // neighbour without comparing the whole name would wrongly find it.
  EXPECT_FALSE(built.contains("component"));
  EXPECT_EQ(built.size(), 4u);
  // Converts the sorted-array tree into the library's ordinary one, which is how results cross
  // between the two types.
  EXPECT_EQ(Json(built), reference);
}

TEST(OpenAPI, DocumentLevelFields) {
  Spec spec = load("operations.yaml");
  EXPECT_EQ(spec.title, "Operations");
  EXPECT_EQ(spec.version, "2.1.0");
  EXPECT_EQ(spec.specVersion, "OpenAPI 3.0.3");
  // The record keeps the full path as it was given, whereas error messages use just the base name.
  EXPECT_EQ(spec.sourcePath, fixture("operations.yaml"));
  ASSERT_EQ(spec.servers.size(), 2u);
  EXPECT_EQ(spec.servers[0].url, "https://api.example.com:8443/v1");
  EXPECT_EQ(spec.servers[0].description, "Production");
  EXPECT_EQ(spec.servers[1].url, "http://localhost/api/v1");
  // Declared tags in order without blanks or repeats, then the undeclared ones sorted.
  EXPECT_EQ(spec.tags, (Strings{"pets", "store", "aardvark", "zebra"}));
}

TEST(OpenAPI, OperationsByPathThenFixedMethodOrder) {
  Spec spec = load("operations.yaml");
  // The seven operations of "/b" show the whole method order: GET, POST, PUT, PATCH, DELETE, HEAD,
  // OPTIONS. It is not alphabetical, so sorting by the key text would fail here.
  EXPECT_EQ(keys(spec), (Strings{"GET /a", "POST /a", "PUT /a", "DELETE /a", "GET /b", "POST /b", "PUT /b", "PATCH /b",
                                 "DELETE /b", "HEAD /b", "OPTIONS /b", "GET /values"}));
}

TEST(OpenAPI, Names) {
  Spec spec = load("operations.yaml");
  struct Case {
    std::string key, name;
  } cases[] = {
      {"GET /a", "List all pets"},     // operationId with runs of _ and -
      {"POST /a", "GetPetById"},       // only the first letter changes
      {"PUT /a", "Get pet by id"},     // a blank summary does not count
      {"DELETE /a", "Remove a pet"},   // a summary wins, trimmed
      {"GET /values", "GET /values"},  // neither: method and path
  };
  for (const auto& c : cases) {
    // The assertions below share one source line for all the cases, so the trace is what tells
    // which case failed.
    SCOPED_TRACE(c.key);
    EXPECT_EQ(find(spec, c.key).name, c.name);
  }
}

TEST(OpenAPI, OperationFieldsAndParameterMerging) {
  Spec spec = load("operations.yaml");
  const Operation& op = find(spec, "GET /a");
  EXPECT_EQ(op.method, "GET");
  EXPECT_EQ(op.path, "/a");
  EXPECT_EQ(op.tag, "zebra");
  EXPECT_EQ(op.description, "Lists pets.");
  EXPECT_TRUE(op.deprecated);
  // The operation's "limit" takes the path-level one's place; cookies are dropped.
  EXPECT_EQ(brief(op.query), (Strings{"limit=5*", "page=1"}));
  // Shows that the operation's parameter replaces the path-level one whole, description included,
  // while keeping its position ahead of "page".
  EXPECT_EQ(op.query[0].description, "operation level");
  EXPECT_EQ(brief(op.headers), (Strings{"X-Trace=string"}));
  // Path parameters are always required.
  EXPECT_EQ(brief(op.pathParams), (Strings{"id=3fa85f64-5717-4562-b3fc-2c963f66afa6*"}));
  EXPECT_FALSE(op.body);
  EXPECT_FALSE(op.auth);
  EXPECT_EQ(find(spec, "DELETE /a").tag, "pets");
  // An operation without a tag gets an empty string, not a made-up group name.
  EXPECT_EQ(find(spec, "PUT /a").tag, "");
}

TEST(OpenAPI, ParameterValues) {
  Spec spec = load("operations.yaml");
  const Operation& op = find(spec, "GET /values");
  // Lists are joined with commas and nested ones flattened, so the second value is "1,2,3". An
  // object becomes compact JSON with < and > escaped, while plain text such as "<a & b>" stays
  // unescaped. A parameter with no usable sample keeps its place with an empty value.
  EXPECT_EQ(brief(op.query), (Strings{
                                 "list=a,b",
                                 "nested=1,2,3",
                                 R"(object={"a":"\u003cx\u003e","b":1})",
                                 "float=2.5",
                                 "flag=true",
                                 "text=<a & b>",
                                 "named=bb",
                                 "objectSchema=",
                                 "minimum=3",
                                 "array=x",
                                 "none=",
                                 "infinite=+Inf",
                             }));
  EXPECT_EQ(brief(op.headers), (Strings{"boolean=true"}));
}

TEST(OpenAPI, SampleValues) {
  Spec spec = load("samples.yaml");
  // `want` is JSON text. The deep case expands l1 to l8 and then gives null for the members below,
  // and the recursive case ends in a null child and an empty list. The siblings case guards the
  // opposite mistake: two members with the same sample shape must both be filled in, not taken for
  // a recursion.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/examples", R"("first")"},
      {"/default", "5"},
      {"/const", R"("fixed")"},
      {"/enum", R"("red")"},
      {"/allof", R"({"extra":true,"id":0,"name":"mine","own":0})"},
      {"/oneof", "3"},
      {"/anyof", "true"},
      {"/object", R"({"anything":null,"count":1,"nested":{}})"},
      {"/array", R"({"both":{"a":true},"empty":[],"words":["string"]})"},
      {"/strings", R"({"byte":"U3dhZ2dlcg==","date":"2026-01-01","dateTime":"2026-01-01T12:00:00Z",
                      "email":"user@example.com","ipv4":"192.168.0.1","other":"string","password":"password",
                      "plain":"string","upper":"string","uri":"https://example.com","url":"https://example.com",
                      "uuid":"3fa85f64-5717-4562-b3fc-2c963f66afa6"})"},
      {"/numbers", R"({"bool":true,"int":1,"intZero":0,"nothing":null,"num":2.5,"numZero":0})"},
      {"/deep", R"({"l1":{"l2":{"l3":{"l4":{"l5":{"l6":{"l7":{"l8":{"l9":null,"leaf":null}}}}}}}}})"},
      {"/recursive", R"({"child":null,"children":[],"name":"string"})"},
      {"/siblings", R"({"first":{"id":0,"name":"string"},"second":{"id":0,"name":"string"}})"},
      {"/literals", R"({"default":"string","example":{"id":0,"name":"string"},"value":{"$ref":"nowhere.yaml#/x"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Operation& op = find(spec, "POST " + c.path);
    // Must be fatal, since the lines below dereference the body.
    ASSERT_TRUE(op.body);
    EXPECT_EQ(op.body->mode, "json");
    // Parsing both sides ignores spacing and member order, which lets the expected values be
    // written compactly. The exact layout is checked separately after the loop.
    EXPECT_EQ(Json::parse(op.body->text), Json::parse(c.want)) << op.body->text;
  }
  // The exact text: sorted members, two-space indent, shortest numbers, escaped <, > and &.
  EXPECT_EQ(find(spec, "POST /example").body->text,
            "{\n  \"a\": \"\\u003c\\u0026\\u003e\",\n  \"b\": 1,\n  \"c\": [\n    1e-7,\n    1e+21,\n    0.5\n  ]\n}");
  // An empty object is written with an indented blank line between its braces. A comparison of
  // parsed JSON would not notice if that changed.
  EXPECT_EQ(find(spec, "POST /nothing").body->text, "{\n  \n}");
}

TEST(OpenAPI, RequestBodies) {
  Spec spec = load("bodies.yaml");
  // A body uses either text or fields according to its mode. All three parts are compared in each
  // case, so a value that lands in the wrong part is caught as well. Fields are expected in name
  // order: "pass" before "user", and "file" first in the multipart form.
  struct Case {
    std::string path, mode, text;
    Strings fields;
  } cases[] = {
      {"/json-schema", "json", "{\n  \"id\": 1,\n  \"name\": \"string\"\n}", {}},
      {"/json-example", "json", "{\n  \"z\": 1\n}", {}},
      {"/json-named-example", "json", "[\n  2\n]", {}},
      {"/json-empty", "json", "{\n  \n}", {}},
      {"/urlencoded", "urlencoded", "", {"pass=password", "user=string*"}},
      {"/multipart", "form-data", "", {"file=string*", "id=0", R"(meta={"a":0})", "missing=", "tags=string"}},
      {"/form-with-charset", "raw", "a=1&b=2", {}},
      {"/xml", "raw", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", {}},
      {"/plain", "raw", "", {}},
      {"/raw-named-example", "raw", "x,y", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Operation& op = find(spec, "POST " + c.path);
    ASSERT_TRUE(op.body);
    EXPECT_EQ(op.body->mode, c.mode);
    EXPECT_EQ(op.body->text, c.text);
    EXPECT_EQ(brief(op.body->fields), c.fields);
  }
  // `find` reports a missing operation, so these lines check two things: the operation was kept,
  // and it has no body.
  EXPECT_FALSE(find(spec, "POST /no-media-object").body);
  EXPECT_FALSE(find(spec, "POST /no-content").body);
  const auto& fields = find(spec, "POST /multipart").body->fields;
  EXPECT_EQ(fields[0].description, "The upload");
  // Index 1 is "user", because "pass" sorts before it.
  EXPECT_EQ(find(spec, "POST /urlencoded").body->fields[1].description, "The user");
}

TEST(OpenAPI, Authorisation) {
  Spec spec = load("auth.yaml");
  // The three parts are joined by single spaces even when empty, so a bearer scheme, which has
  // neither name nor place, reads "bearer" followed by two spaces.
  struct Case {
    std::string path, want;  // "type name in", or "" for none
  } cases[] = {
      {"/document", "bearer  "},  // the cookie key is skipped, bearer follows
      {"/none", ""},
      {"/basic", "basic  "},
      {"/header-key", "apikey X-API-Key header"},
      {"/query-key", "apikey api_key query"},
      {"/oauth", "bearer  "},
      {"/oidc", "bearer  "},
      {"/unrecognised", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto& auth = find(spec, "GET " + c.path).auth;
    // An absent authorisation becomes the empty string. It cannot be confused with a present but
    // blank one, which would give two spaces.
    EXPECT_EQ(auth ? auth->type + " " + auth->name + " " + auth->in : "", c.want);
  }
}

TEST(OpenAPI, ExternalReferencesAcrossFiles) {
  Spec spec = load("refs/main.yaml");
  EXPECT_EQ(keys(spec), (Strings{"POST /errors", "POST /pets"}));
  const Operation& pets = find(spec, "POST /pets");
  EXPECT_EQ(brief(pets.query), (Strings{"limit=10"}));
  ASSERT_TRUE(pets.body);
  EXPECT_EQ(Json::parse(pets.body->text),
            Json::parse(R"({"name":"string","owner":{"email":"user@example.com","friend":null},"tag":"good boy"})"));
  const Operation& errors = find(spec, "POST /errors");
  ASSERT_TRUE(errors.body);
  EXPECT_EQ(Json::parse(errors.body->text), Json::parse(R"({"code":400,"space name":true})"));
}

// "$ref" on info, servers, tags, the paths object, a path item and an
// operation, across files, as the reference parsers read them.
TEST(OpenAPI, ReferencesWhereverTheyStand) {
  Spec spec = load("refs-everywhere/main.yaml");
  EXPECT_EQ(spec.title, "Everywhere");
  EXPECT_EQ(spec.version, "4.2");
  EXPECT_EQ(spec.tags, (Strings{"pets", "events"}));
  // The webhook follows the operations of the paths, and its key has no slash before "webhooks".
  // That keeps it apart from a real path called "/webhooks/petAdopted".
  EXPECT_EQ(keys(spec), (Strings{"GET /pets", "GET /pets/{id}", "POST webhooks/petAdopted"}));
  const Operation& list = find(spec, "GET /pets");
  EXPECT_EQ(list.name, "List pets");
  EXPECT_EQ(brief(list.query), (Strings{"limit=10"}));
  EXPECT_EQ(find(spec, "GET /pets/{id}").name, "Get pet");
  EXPECT_EQ(brief(find(spec, "GET /pets/{id}").pathParams), (Strings{"id=3fa85f64-5717-4562-b3fc-2c963f66afa6*"}));
}

TEST(OpenAPI, WebhooksServerChoicesAndResponseExamples) {
  Spec spec = load("refs-everywhere/main.yaml");
  const Operation& hook = find(spec, "POST webhooks/petAdopted");
  EXPECT_TRUE(hook.webhook);
  EXPECT_EQ(hook.path, "petAdopted");
  EXPECT_EQ(hook.name, "Pet adopted");
  EXPECT_EQ(hook.tag, "events");
  ASSERT_TRUE(hook.body);
  // The expected id is 3, while a bare integer schema gives 0 elsewhere in these tests, so the
  // value must come from the definition.
  EXPECT_EQ(Json::parse(hook.body->text), Json::parse(R"({"id":3})"));
  EXPECT_FALSE(find(spec, "GET /pets").webhook);

  // A variable with a choice of values stays a reference; the others are substituted.
  ASSERT_EQ(spec.servers.size(), 1u);
  EXPECT_EQ(spec.servers[0].url, "https://{{region}}.example.com/v2");
  // The list has one entry, matching the one reference left in the URL, so the UI has a choice to
  // offer for each "{{name}}" it meets.
  ASSERT_EQ(spec.servers[0].variables.size(), 1u);
  const ServerVariable& region = spec.servers[0].variables[0];
  EXPECT_EQ(region.name, "region");
  EXPECT_EQ(region.defaultValue, "eu");
  EXPECT_EQ(region.enumValues, (Strings{"eu", "us", "ap"}));
  EXPECT_EQ(region.description, "Where the data lives");

  const auto& examples = find(spec, "GET /pets").examples;
  std::vector<std::string> seen;
  // Each example is flattened to "name | status | content type | body", so a single comparison
  // covers the fields, the number of examples and their order. The last two names begin with the
  // response's status text, and "default" has no number, hence its status 0.
  for (const auto& e : examples)
    seen.push_back(e.name + " | " + std::to_string(e.status) + " | " + e.contentType + " | " + e.body);
  EXPECT_EQ(seen, (Strings{
                      "none | 200 | application/json | []",
                      "Two pets | 200 | application/json | [\n  {\n    \"id\": 1,\n    \"name\": \"Rex\"\n  },\n  "
                      "{\n    \"id\": 2,\n    \"name\": \"Tom\"\n  }\n]",
                      "200 The pets | 200 | text/plain | Rex, Tom",
                      "default Error | 0 | application/json | {\n  \"error\": \"boom\"\n}",
                  }));
}

// Path items, operations, parameters and schemas in other files, with
// references relative to the file they are written in.
TEST(OpenAPI, Swagger2AcrossFiles) {
  Spec spec = load("swagger-split/main.yaml");
  EXPECT_EQ(keys(spec), (Strings{"GET /owners", "GET /pets", "POST /pets"}));
  EXPECT_EQ(find(spec, "GET /owners").name, "List owners");
  EXPECT_EQ(brief(find(spec, "GET /pets").query), (Strings{"limit=5"}));
  const Operation& add = find(spec, "POST /pets");
  ASSERT_TRUE(add.body);
  EXPECT_EQ(Json::parse(add.body->text), Json::parse(R"({"name":"Rex","owner":{"name":"string"},"tags":["cute"]})"));
  // The example's body is compared as parsed JSON, so this test does not depend on the indentation
  // used.
  const auto& examples = find(spec, "GET /pets").examples;
  ASSERT_EQ(examples.size(), 1u);
  EXPECT_EQ(examples[0].status, 200);
  EXPECT_EQ(Json::parse(examples[0].body), Json::parse(R"([{"name":"Rex"}])"));
}

// References stay inside the folder of the chosen file, however they are written.
TEST(OpenAPI, ReferencesStayInTheDefinitionsFolder) {
  const std::string outside = ": the file is outside the folder of the definition";
  // The second case spells ".." as "%2e%2e", so the folder check has to work on the decoded path,
  // while the message quotes the reference as it was written. The third repeats the climb in a
  // Swagger 2.0 file, which has to reach the same check.
  struct Case {
    std::string file, want;
  } cases[] = {
      {"climb.yaml", "parse climb.yaml: resolve reference \"../secret.json#/Secret\" in climb.yaml" + outside},
      {"encoded.yaml",
       "parse encoded.yaml: resolve reference \"%2e%2e/secret.json#/Secret\" in encoded.yaml" + outside},
      {"swagger-climb.yaml",
       "parse swagger-climb.yaml: resolve reference \"../secret.json#/Secret\" in swagger-climb.yaml" + outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto spec = parseFile(fixture("confine/api/" + c.file));
    // The streamed count is evaluated only when the assertion fails, that is when `spec` does hold
    // a value, so reading through it here is valid.
    ASSERT_FALSE(spec) << spec->operations.size();
    EXPECT_EQ(spec.error(), c.want);
  }
  // The counterpart to the refusals: a definition in the same folder must still load, so a check
  // that rejects everything would not pass.
  Spec inside = load("confine/api/inside.yaml");
  EXPECT_EQ(brief(find(inside, "GET /a").query), (Strings{"limit=1"}));
}

TEST(OpenAPI, Swagger2) {
  Spec spec = load("swagger.yaml");
  EXPECT_EQ(spec.specVersion, "Swagger 2.0");
  EXPECT_EQ(spec.title, "Swagger Pets");
  EXPECT_EQ(spec.version, "1.0.0");
  ASSERT_EQ(spec.servers.size(), 2u);
  EXPECT_EQ(spec.servers[0].url, "https://petstore.example.com/v2");
  EXPECT_EQ(spec.servers[1].url, "http://petstore.example.com/v2");
  EXPECT_EQ(spec.tags, (Strings{"pet"}));
  EXPECT_EQ(keys(spec),
            (Strings{"POST /pet", "GET /pet/{petId}", "POST /pet/{petId}", "POST /pet/{petId}/uploadImage"}));

  const Operation& add = find(spec, "POST /pet");
  EXPECT_EQ(add.name, "Add pet");
  EXPECT_EQ(brief(add.query), (Strings{"limit=20"}));
  // Swagger 2.0 describes the body as one of the parameters. It has to appear here and not among
  // the query parameters, which hold just "limit".
  ASSERT_TRUE(add.body);
  EXPECT_EQ(add.body->mode, "json");
  EXPECT_EQ(Json::parse(add.body->text),
            Json::parse(R"({"category":{"name":"string"},"name":"doggie","photoUrls":["https://example.com"]})"));
  ASSERT_TRUE(add.auth);
  EXPECT_EQ(add.auth->type, "bearer");

  const Operation& get = find(spec, "GET /pet/{petId}");
  EXPECT_EQ(brief(get.pathParams), (Strings{"petId=0*"}));
  EXPECT_EQ(brief(get.query), (Strings{"status=available"}));
  EXPECT_EQ(brief(get.headers), (Strings{"X-Id=abc"}));
  ASSERT_TRUE(get.auth);
  EXPECT_EQ(get.auth->type + " " + get.auth->name + " " + get.auth->in, "apikey api_key header");

  const Operation& update = find(spec, "POST /pet/{petId}");
  ASSERT_TRUE(update.body);
  // Form parameters become the fields of a body and do not stay parameters. Their required flags
  // and descriptions have to survive the move.
  EXPECT_EQ(update.body->mode, "urlencoded");
  EXPECT_EQ(brief(update.body->fields), (Strings{"name=string*", "status=sold"}));
  EXPECT_EQ(update.body->fields[0].description, "Updated name");
  ASSERT_TRUE(update.auth);
  EXPECT_EQ(update.auth->type, "basic");

  const Operation& upload = find(spec, "POST /pet/{petId}/uploadImage");
  ASSERT_TRUE(upload.body);
  // The upload operation must give a multipart form, since a file cannot be sent as a URL-encoded
  // field.
  EXPECT_EQ(upload.body->mode, "form-data");
  EXPECT_EQ(brief(upload.body->fields), (Strings{"file=string", "note=string"}));
  EXPECT_FALSE(upload.auth);
}

TEST(OpenAPI, Swagger2WithoutHostOrInfo) {
  Spec spec = load("swagger-minimal.json");
  EXPECT_EQ(spec.specVersion, "Swagger 2.0");
  // With no title to read, a fixed one is used, so the imported collection has a name.
  EXPECT_EQ(spec.title, "Imported API");
  ASSERT_EQ(spec.servers.size(), 1u);
  EXPECT_EQ(spec.servers[0].url, "http://localhost/api");
  EXPECT_EQ(find(spec, "GET /ping").name, "Ping");
}

// Gives each test an empty folder of its own. The test framework builds a new object for each
// test, and tests in one process run one after another, so they can reuse the same folder name.
class OpenAPIFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // one another's files.
    dir_ = fs::temp_directory_path() / ("openapi-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Runs after a fatal assertion in the test body too. Symbolic links are removed as links, and
  // what they point to is not followed.
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the full path, ready for `parseFile`. A name may include a subfolder, but that folder
  // must already exist, because opening a stream does not create it. Writing the same name again
  // replaces the content.
  std::string write(const std::string& name, const std::string& text) {
    auto path = (dir_ / name).string();
    // Binary mode keeps line ends, zero bytes and byte-order marks as given. The stream is a
    // temporary that closes at the end of this statement, so the content is on file before the
    // path is parsed.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

TEST_F(OpenAPIFiles, VersionFieldsAreLiteralText) {
  // Version fields have to keep their spelling: 1.10 read as a number would come back as "1.1",
  // and 3.0 might lose its zero. The cases mix JSON, YAML and a leading byte-order mark, and a
  // missing version gives an empty string.
  struct Case {
    std::string text, specVersion, version;
  } cases[] = {
      {R"({"openapi": 3.0, "info": {"title": "Numbered"}})", "OpenAPI 3.0", ""},
      {"openapi: 3.1.0\ninfo: {version: 1.10}\n", "OpenAPI 3.1.0", "1.10"},
      {"swagger: '2.0'\ninfo: {version: 2}\n", "Swagger 2.0", "2"},
      {"\xEF\xBB\xBF{\"openapi\": \"3.0.1\", \"info\": {\"version\": \"v1\"}}", "OpenAPI 3.0.1", "v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // All the cases use the name "v.json", including the YAML ones, so the format has to be
    // recognised from the content and not from the extension.
    auto spec = parseFile(write("v.json", c.text));
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(spec->specVersion, c.specVersion);
    EXPECT_EQ(spec->version, c.version);
  }
}

// A symbolic link inside the folder that leads out of it is caught too; a
// chosen file that is itself a link is read from where it leads.
TEST_F(OpenAPIFiles, SymbolicLinksOutOfTheFolder) {
  // The definition will live in "api", which makes "elsewhere" a sibling outside the permitted
  // folder. Both must exist before files are written into them.
  fs::create_directories(dir_ / "api");
  fs::create_directories(dir_ / "elsewhere");
  write("elsewhere/secret.yaml", "Secret: {name: token, in: query, schema: {type: string}}\n");
  // The reference "shared/secret.yaml" looks as if it stays inside "api", with no ".." in it. Only
  // resolving the link shows that it leads out.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "api" / "shared");
  std::string main = write("api/main.yaml",
                           "openapi: 3.0.3\ninfo: {title: L}\npaths:\n  /a:\n    get:\n"
                           "      parameters: [{$ref: 'shared/secret.yaml#/Secret'}]\n");
  auto spec = parseFile(main);
  ASSERT_FALSE(spec);
  EXPECT_EQ(spec.error(),
            "parse main.yaml: resolve reference \"shared/secret.yaml#/Secret\" in main.yaml: the file is outside the "
            "folder of the definition");

  write("elsewhere/api.yaml",
        "openapi: 3.0.3\ninfo: {title: Linked}\npaths:\n  /a:\n    get:\n"
        "      parameters: [{$ref: 'secret.yaml#/Secret'}]\n");
  // The link stands in the parent folder, which has no "secret.yaml" of its own. The parse can
  // succeed only if references are resolved from the folder of the link's target.
  fs::create_symlink(dir_ / "elsewhere" / "api.yaml", dir_ / "link.yaml");
  auto linked = parseFile((dir_ / "link.yaml").string());
  ASSERT_TRUE(linked) << linked.error();
  // The record still names the path that was chosen, not the target, although the content was read
  // from there.
  EXPECT_EQ(linked->sourcePath, (dir_ / "link.yaml").string());
  EXPECT_EQ(brief(linked->operations.at(0).query), (Strings{"token=string"}));
}

TEST_F(OpenAPIFiles, Errors) {
  fs::create_directories(dir_ / "folder.yaml");
  // Opening a named pipe for reading blocks until something writes to it. If the reader opened the
  // file before checking its kind, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.yaml").c_str(), 0600), 0);
  // `prefix` limits the comparison to the start of the message, for errors whose ending gives a
  // detail not fixed here, such as the position of a syntax error. Note the difference between two
  // near cases: an empty file counts as a definition without a version field, while a bare scalar
  // is refused because its top level is not a mapping.
  struct Case {
    std::string path, want;
    bool prefix = false;
  } cases[] = {
      {(dir_ / "missing.yaml").string(), "read missing.yaml: no such file or directory"},
      {(dir_ / "folder.yaml").string(), "read folder.yaml: is a directory"},
      {(dir_ / "pipe.yaml").string(), "read pipe.yaml: not a regular file"},
      {fixture("invalid.yaml"), "invalid.yaml is not valid YAML or JSON: yaml: line ", true},
      {write("scalar.yaml", "just some text\n"),
       "scalar.yaml is not valid YAML or JSON: yaml: the top level is not a mapping"},
      {write("empty.yaml", ""), "empty.yaml has no \"openapi\" or \"swagger\" version field"},
      {fixture("no-version.yaml"), "no-version.yaml has no \"openapi\" or \"swagger\" version field"},
      {fixture("broken-ref.yaml"),
       "parse broken-ref.yaml: resolve reference \"#/components/schemas/Missing\" in broken-ref.yaml: nothing at "
       "\"/components/schemas/Missing\""},
      {fixture("remote-ref.yaml"),
       "parse remote-ref.yaml: resolve reference \"https://example.com/schemas/pet.yaml#/Pet\" in remote-ref.yaml: "
       "only relative file references are supported"},
      {fixture("absolute-ref.yaml"),
       "parse absolute-ref.yaml: resolve reference \"/etc/vantory/params.yaml#/Limit\" in absolute-ref.yaml: only "
       "relative file references are supported"},
      {fixture("missing-file-ref.yaml"),
       "parse missing-file-ref.yaml: resolve reference \"nowhere.yaml#/Limit\" in missing-file-ref.yaml: read "
       "nowhere.yaml: no such file or directory"},
      {fixture("ref-cycle.yaml"), "parse ref-cycle.yaml: reference \"#/components/schemas/", true},
      {write("swagger-bad.yaml", "swagger: '2.0'\npaths: [1]\n"), "parse swagger-bad.yaml: \"paths\" is not a mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto spec = parseFile(c.path);
    ASSERT_FALSE(spec);
    if (c.prefix)
      EXPECT_TRUE(spec.error().starts_with(c.want)) << spec.error();
    else
      EXPECT_EQ(spec.error(), c.want);
  }
}

// Garbage of every kind gives an error or a result, never a crash or a hang.
TEST_F(OpenAPIFiles, SurvivesGarbage) {
  // The last entry is given its length, 11, because it starts with a zero byte and would otherwise
  // be taken as an empty string. The long runs of brackets would exhaust the stack of a reader
  // that recurses without a limit.
  std::vector<std::string> inputs = {
      std::string(200000, '['),
      "{\"openapi\":\"3.0.0\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
      "openapi: 3.0.0\n" + std::string(5000, '-'),
      // Nested aliases that would expand to billions of values.
      "openapi: 3.0.0\na: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
      "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
      "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\nh: [*g, *g, *g, *g, *g, *g, *g, *g, *g, *g]\n",
      "openapi: 3.0.0\npaths: 7\nservers: {a: 1}\ntags: [1, {name: [x]}]\ninfo: text\n",
      "openapi: 3.0.0\npaths:\n  /x:\n    get:\n      parameters: {a: 1}\n      requestBody: {content: []}\n"
      "      security: [1, [2]]\n      tags: {}\ncomponents: 5\n",
      "swagger: '2.0'\npaths:\n  /x:\n    get:\n      parameters: [7, {$ref: '#/parameters/none'}, {in: body}]\n",
      std::string("\0\xff\xfe openapi", 11),
  };
  for (const char* name : {"operations.yaml", "samples.yaml", "swagger.yaml", "bodies.yaml"}) {
    std::ifstream in(fixture(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Truncates the file at about thirteen evenly spaced points, starting after 7 bytes: for 1300
    // bytes the cuts fall at 7, 107 and so on up to 1207. A fixture needs at least 13 bytes, or
    // the step would be 0 and the loop would not advance.
    for (std::size_t cut = 7; cut < text.size(); cut += text.size() / 13) inputs.push_back(text.substr(0, cut));
    // Characters that mean something to YAML or JSON, dropped in at fixed pseudo-random places.
    const std::string marks = ":{}[]-#&*!|>'\"%@,? \n\t$0";
    // The generator's sequence for a given seed is fixed by the C++ standard, so a failing input
    // can be reproduced by its index on any platform. It restarts for each file, so changing one
    // fixture leaves the inputs made from the others alone.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
      std::string mutated = text;
      // The right side of an assignment is evaluated first, so the mark is drawn before the place.
      // Two draws may hit the same place, so a round changes at most four characters.
      for (int k = 0; k < 4; ++k) mutated[rng() % mutated.size()] = marks[rng() % marks.size()];
      inputs.push_back(std::move(mutated));
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Traces the index rather than the text, which can be hundreds of kilobytes long. Indices 0 to
    // 7 are the handwritten inputs; those made from the fixtures follow in the order of the file
    // list.
    SCOPED_TRACE(i);
    auto spec = parseFile(write("garbage.yaml", inputs[i]));
    // Either outcome is accepted, as some damaged files still parse. What is required is that the
    // call returns and that a failure comes with a message.
    if (!spec) {
      EXPECT_FALSE(spec.error().empty());
    }
  }
}

// The quick reader either gives the JSON library's own tree or stands aside.
TEST(OpenAPI, QuickReaderReadsAsTheJsonLibrary) {
  struct Case {
    std::string text;
    bool quick;  // whether the quick reader takes it
  };
  // These two pin the nesting limit from both sides: 1000 levels are read, while 1001 are left to
  // the JSON library.
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  const std::string shallow = std::string(1000, '[') + std::string(1000, ']');
  const Case cases[] = {
      {R"({"b": 1, "a": [true, null, -2, 3.5, 1e3, "x\u00e9\n"], "c": {"z": {}, "y": []}})", true},
      {R"({"a": 1, "b": 2, "a": 3, "b": {"x": 1}, "a": 4})", true},  // the last repeated member wins
      {"\xEF\xBB\xBF{\"bom\": 18446744073709551615}", true},
      {R"([9223372036854775807, -9223372036854775808, 0, -1])", true},
      {R"({"n": -0.0})", false},
      {R"({"n": -0})", true},                               // 0: signed to the JSON library, equal and written alike
      {R"({"n": 123456789012345678901234567890})", false},  // beyond 64 bits: a float to the JSON library
      {R"({"s": "\ud83d\ude00"})", false},
      {R"({"s": "\udc00"})", false},
      {std::string("{\"s\": \"a\0b\"}", 12), false},
      {shallow, true},
      {deep, false},
      {"{\"a\": 1,}", false},
      {"{} x", false},
      {"openapi: 3.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto quick = JsonText::read(c.text);
    // An empty result covers both ways of standing aside: no reader at all, or a reader that
    // declines to build the tree. The tree is also converted to the library's ordinary type, so
    // that it can be compared below.
    std::optional<Json> tree = quick ? quick->tree() : std::nullopt;
    EXPECT_EQ(tree.has_value(), c.quick);
    if (!tree) continue;
    std::string_view text = c.text;
    // The mark is three bytes long in UTF-8. The quick reader is given the text with it, and the
    // reference without.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Json expected = Json::parse(text);
    EXPECT_EQ(*tree, expected);
    // Equality treats 0 and 0.0 as the same number; the written text tells them apart.
    EXPECT_EQ(tree->dump(), expected.dump());
    // Types too: unsigned stays unsigned, as the JSON library reads it.
    if (tree->is_array()) {
      for (std::size_t i = 0; i < tree->size(); ++i) EXPECT_EQ((*tree)[i].type(), expected[i].type());
    }
  }
  // The top levels keep file order; a repeated name its first place and last value.
  auto quick =
      JsonText::read(std::string(R"({"z": {"b": [1], "a": {"deep": 1}, "b": "2"}, "info": 1, "z": {"c": 3}})"));
  ASSERT_TRUE(quick);
  // "z" is met first, then "info", then "z" again: the later value {"c":3} replaces the earlier
  // one, but "z" stays in front.
  EXPECT_EQ(quick->topLevels()->dump(), R"({"z":{"c":3},"info":1})");
  quick = JsonText::read(std::string(R"({"z": {"b": [1], "a": {"deep": 1}, "b": "2"}, "info": [1]})"));
  ASSERT_TRUE(quick);
  // Inside "z", "b" keeps its first place with its last value "2". "a" is an object one level too
  // deep, so it is left as {}, and the list under "info" loses its element but remains a list.
  EXPECT_EQ(quick->topLevels()->dump(), R"({"z":{"b":"2","a":{}},"info":[]})");
}

TEST(OpenAPI, JsonRecord) {
  Spec spec = load("swagger.yaml");
  Json j = toJson(spec);
  EXPECT_EQ(j["specVersion"], "Swagger 2.0");
  EXPECT_EQ(j["sourcePath"], fixture("swagger.yaml"));
  // Empty fields are written out as "" and [] rather than left out, so the UI can read them
  // without checking for their presence.
  EXPECT_EQ(j["servers"][0],
            (Json{{"url", "https://petstore.example.com/v2"}, {"description", ""}, {"variables", Json::array()}}));
  // Index 1 is the second operation in path and method order, after "POST /pet".
  const Json& op = j["operations"][1];
  EXPECT_EQ(op["key"], "GET /pet/{petId}");
  // Sample values are text even for numeric parameters: "0", not 0.
  EXPECT_EQ(op["pathParams"][0], (Json{{"name", "petId"}, {"value", "0"}, {"description", ""}, {"required", true}}));
  EXPECT_TRUE(op["body"].is_null());
  EXPECT_EQ(op["auth"], (Json{{"type", "apikey"}, {"name", "api_key"}, {"in", "header"}}));
  EXPECT_EQ(j["operations"][0]["body"]["mode"], "json");
  // A JSON body has no fields, yet the record still carries the list, so its shape does not vary
  // with the mode.
  EXPECT_TRUE(j["operations"][0]["body"]["fields"].is_array());
  // Tests for presence, not for a value, because an absent body is a member that holds null.
  for (const char* key : {"key", "method", "path", "name", "tag", "description", "deprecated", "query", "headers",
                          "pathParams", "body", "auth", "webhook", "examples"})
    EXPECT_TRUE(op.contains(key)) << key;

  Json everywhere = toJson(load("refs-everywhere/main.yaml"));
  // The record says "default" and "enum" where the C++ fields are `defaultValue` and `enumValues`.
  // Renaming either side of that mapping would break the UI's reading of it.
  EXPECT_EQ(everywhere["servers"][0]["variables"][0], (Json{{"name", "region"},
                                                            {"default", "eu"},
                                                            {"enum", {"eu", "us", "ap"}},
                                                            {"description", "Where the data lives"}}));
  // The third operation: the webhook comes after the two operations of the paths.
  const Json& hook = everywhere["operations"][2];
  EXPECT_EQ(hook["webhook"], true);
  EXPECT_EQ(everywhere["operations"][0]["examples"][0],
            (Json{{"name", "none"}, {"status", 200}, {"contentType", "application/json"}, {"body", "[]"}}));
}

}  // namespace
}  // namespace vantory::openapi
