/*
 * Writes small files into a temporary folder, hands their paths to the import functions and checks
 * the kind, path, text or error that comes back. Most tests run a table of rows through load; the
 * dialog tests go through importFile and importFolder with a FakeWindow whose answer is set before
 * the call. A parsed API definition comes back in the openapi member with no text, while the other
 * kinds come back as text for the UI. Errors are compared word for word in most places, so
 * changing a message means changing it here too.
 */
#include "importfile/importfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/window_ops.h"

namespace vantory::importfile {
namespace {

namespace fs = std::filesystem;

// Makes a folder before each test and removes it with all its contents afterwards. The process id
// in the name keeps test processes that run at the same time apart. Tests within one process reuse
// the name one after another, which works because TearDown has emptied it.
class ImportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("importfile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before the path is returned to a reader. Binary mode and the std::string length keep
  // zero bytes. A name such as "shop/health.bru" needs its folder to exist already, as the stream
  // creates none.
  std::string write(const std::string& name, const std::string& text) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

// The whole message: unlike the one below, it has no file name in front and no reason behind.
constexpr const char* kV1 = "Postman collection format v1 is not supported; export the collection as v2.1";
// The middle of a message. The file name goes before it and the reason after it, hence the space
// at both ends.
constexpr const char* kNotImportable =
    " is not an OpenAPI/Swagger definition, Postman collection or Postman environment: ";

// The rows pin which sign wins when a file shows several. An "openapi" field beats a Postman id,
// and an "info" member beside "values" rules out an environment unless the scope member names one.
// Member names match in any case, but the scope's value "Environment" does not.
TEST_F(ImportFileTest, Classification) {
  struct Case {
    const char* name;
    std::string text;
    std::string kind;   // expected kind, or empty when an error is expected
    std::string error;  // the whole message
  } cases[] = {
      {"collection by schema URL",
       R"({"info":{"name":"C","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[]})",
       "postman-collection", ""},
      {"collection by id", R"({"info":{"_postman_id":"1f0c","name":"C"},"item":[]})", "postman-collection", ""},
      {"members without regard to case", R"({"INFO":{"_Postman_ID":"x"}})", "postman-collection", ""},
      {"v1 by schema",
       R"({"info":{"_postman_id":"1","schema":"https://schema.getpostman.com/json/collection/v1.0.0/collection.json"}})",
       "", kV1},
      {"v1 by requests and order", R"({"id":"x","name":"Old","order":[],"requests":[]})", "", kV1},
      {"environment by values", R"({"name":"Env","values":[{"key":"a","value":"1"}]})", "postman-environment", ""},
      {"values in another case", R"({"Values":null})", "postman-environment", ""},
      {"environment scope", R"({"_postman_variable_scope":"environment","name":"E"})", "postman-environment", ""},
      {"globals", R"({"_postman_variable_scope":"globals","values":[]})", "postman-environment", ""},
      {"values beside info", R"({"info":{"title":"x"},"values":[]})", "",
       "f.json" + std::string(kNotImportable) + "f.json has no \"openapi\" or \"swagger\" version field"},
      {"scope is case-sensitive", R"({"_postman_variable_scope":"Environment","info":{}})", "",
       "f.json" + std::string(kNotImportable) + "f.json has no \"openapi\" or \"swagger\" version field"},
      {"wrong member type", R"({"info":"text","values":[]})", "",
       "f.json" + std::string(kNotImportable) + "f.json has no \"openapi\" or \"swagger\" version field"},
      {"openapi beside a postman id", R"({"openapi":"3.0.0","info":{"_postman_id":"abc","title":"T"},"paths":{}})",
       "openapi", ""},
      {"swagger", R"({"swagger":"2.0","info":{"title":"S"},"paths":{}})", "openapi", ""},
      {"top-level list", "[1,2]", "",
       "f.json" + std::string(kNotImportable) +
           "f.json is not valid YAML or JSON: yaml: the top level is not a mapping"},
      {"yaml never postman", "_postman_variable_scope: environment\nvalues: []\n", "",
       "f.json" + std::string(kNotImportable) + "f.json has no \"openapi\" or \"swagger\" version field"},
      {"yaml openapi", "openapi: 3.1.0\ninfo: {title: Y}\n", "openapi", ""},
      // The last of several case variants, in file order; a repeated name keeps its first place.
      {"case variants in file order", R"({"Info":{"title":"t"},"INFO":{"_postman_id":"x"},"Info":{"name":"n"}})",
       "postman-collection", ""},
      {"repeated member, last value", R"({"info":{"title":"t"},"info":{"_postman_id":"x"}})", "postman-collection", ""},
      // JSON the quick reader leaves to the JSON library classifies the same.
      {"escaped surrogates", R"({"info":{"_postman_id":"1","name":"\ud83d\ude00"},"item":[]})", "postman-collection",
       ""},
      {"integer beyond 64 bits", R"({"values":[{"key":"a","value":123456789012345678901234567890}]})",
       "postman-environment", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same file, which is why the expected messages can spell out f.json.
    std::string path = write("f.json", c.text);
    auto result = load(path);
    if (c.kind.empty()) {
      // The streamed kind is evaluated only when the assertion fails, which is just when result
      // holds a value to read.
      ASSERT_FALSE(result) << result->kind;
      EXPECT_EQ(result.error(), c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->kind, c.kind);
    EXPECT_EQ(result->path, path);
    // A definition is delivered parsed, with its source path, and its text is left empty.
    if (c.kind == "openapi") {
      EXPECT_EQ(result->content, "");
      ASSERT_TRUE(result->openapi);
      EXPECT_EQ(result->openapi->sourcePath, path);
    } else {
      // The text must come back byte for byte. Writing it out again from a parsed tree would lose
      // the repeated members and the digits of the 30-digit integer in the rows above.
      EXPECT_EQ(result->content, c.text);
      EXPECT_FALSE(result->openapi);
    }
  }
}

// Widens each character with a zero byte, before it for big-endian and after it for little-endian:
// "{" becomes 00 7B or 7B 00. This is right for ASCII only, since other characters would need real
// conversion.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark) {
  // Neither mark contains a zero byte, so building the string from a C literal does not cut it
  // short.
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    if (bigEndian) out.push_back('\0');
    out.push_back(c);
    if (!bigEndian) out.push_back('\0');
  }
  return out;
}

// Exports from Windows tools carry a byte-order mark or are UTF-16; the UI gets UTF-8 text either way.
TEST_F(ImportFileTest, TextEncodings) {
  const std::string collection = R"({"info":{"_postman_id":"1","name":"C"},"item":[]})";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + collection},
      {"UTF-16LE with a mark", utf16(collection, false, true)},
      {"UTF-16BE with a mark", utf16(collection, true, true)},
      {"UTF-16LE without a mark", utf16(collection, false, false)},
      {"UTF-16BE without a mark", utf16(collection, true, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = load(write("c.json", c.bytes));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->kind, "postman-collection");
    // One expected string serves every row: the mark must be gone and the text must be UTF-8,
    // whatever the file held.
    EXPECT_EQ(result->content, collection);
  }
  // The YAML route needs the decoded text as well. The title is checked because a definition's
  // content is empty and would show nothing.
  auto api = load(write("api.yaml", utf16("openapi: 3.0.0\ninfo: {title: Wide}\n", false, true)));
  ASSERT_TRUE(api) << api.error();
  EXPECT_EQ(api->openapi->title, "Wide");
}

// JSON exports keep their own text, but YAML ones come back as compact JSON with the members in
// byte order. That is why "__export_format" precedes "_type": the second underscore sorts before
// "t".
TEST_F(ImportFileTest, InsomniaAndHar) {
  struct Case {
    const char* name;
    std::string file, text, kind, content;  // content: expected text, or empty for the file's own
  } cases[] = {
      {"Insomnia v4 JSON", "i.json", R"({"_type":"export","__export_format":4,"resources":[]})", "insomnia", ""},
      {"Insomnia v4 YAML", "i.yaml", "_type: export\n__export_format: 4\nresources: []\n", "insomnia",
       R"({"__export_format":4,"_type":"export","resources":[]})"},
      {"Insomnia v5 YAML", "i.yaml", "type: collection.insomnia.rest/5.0\nname: Shop\ncollection: []\n", "insomnia",
       R"({"collection":[],"name":"Shop","type":"collection.insomnia.rest/5.0"})"},
      {"HAR", "h.har", R"({"log":{"version":"1.2","entries":[]}})", "har", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = load(write(c.file, c.text));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->kind, c.kind);
    EXPECT_EQ(result->content, c.content.empty() ? c.text : c.content);
  }
  // A definition that happens to mention Insomnia is still a definition.
  auto api = load(write("api.yaml", "openapi: 3.0.0\ninfo: {title: insomnia}\n"));
  ASSERT_TRUE(api) << api.error();
  EXPECT_EQ(api->kind, "openapi");
}

TEST_F(ImportFileTest, BrunoCollections) {
  fs::create_directories(dir_ / "shop" / "users");
  fs::create_directories(dir_ / "shop" / ".git");
  // This folder is reachable from the collection only through the symbolic link made below. Its
  // request is absent from the expected files, so following links would fail the test.
  fs::create_directories(dir_ / "outside");
  write("shop/bruno.json", R"({"version":"1","name":"Shop API","type":"collection"})");
  write("shop/users/list.bru", "meta {\n  name: List\n}\n");
  write("shop/health.bru", "meta {\n  name: Health\n}\n");
  write("shop/.git/x.bru", "not read");
  write("outside/secret.bru", "meta {\n  name: Secret\n}\n");
  fs::create_symlink(dir_ / "outside", dir_ / "shop" / "linked");
  // Paths are relative to the collection folder, use "/" and come in sorted order. The files are
  // an array, so a different order counts as a difference.
  const nlohmann::json want = {{"name", "Shop API"},
                               {"files",
                                {{{"path", "health.bru"}, {"text", "meta {\n  name: Health\n}\n"}},
                                 {{"path", "users/list.bru"}, {"text", "meta {\n  name: List\n}\n"}}}}};
  // The folder, its bruno.json or any of its .bru files names the collection.
  for (const fs::path& chosen : {dir_ / "shop", dir_ / "shop" / "bruno.json", dir_ / "shop" / "users" / "list.bru"}) {
    SCOPED_TRACE(chosen.string());
    auto result = load(chosen.string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->kind, "bruno");
    // The path reported is the one chosen, even when the collection was found by going up from a
    // file inside it.
    EXPECT_EQ(result->path, chosen.string());
    // Comparing parsed values leaves member order and spacing of the text open.
    EXPECT_EQ(nlohmann::json::parse(result->content), want);
  }
  fs::create_directories(dir_ / "empty");
  auto empty = load((dir_ / "empty").string());
  ASSERT_FALSE(empty);
  // The message names the folder by its last component only, not by its full path.
  EXPECT_EQ(empty.error(), "empty holds no Bruno requests (.bru files)");
}

TEST_F(ImportFileTest, UnreadableFile) {
  // A plain blocking open of a pipe that has no writer waits for one, so the kind of file has to
  // be checked before reading or this test would hang.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  struct Case {
    std::string name, want;
  } cases[] = {
      {"nope.json", "read nope.json: no such file or directory"},
      {"pipe.json", "read pipe.json: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = importFileAt((dir_ / c.name).string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.want);
  }
}

// Garbage gives an error, never a crash.
TEST_F(ImportFileTest, SurvivesGarbage) {
  // Covers deep nesting with and without closing brackets, bytes that are not UTF-8, and zero
  // bytes. The last need the explicit length 3, because the constructor would otherwise stop at
  // the first zero and give an empty text.
  for (const std::string& text : {std::string(300000, '[') + std::string(300000, ']'), std::string(300000, '{'),
                                  std::string("{\"info\":{\"schema\":\"\xff\xfe\"}}"), std::string("\0\0\0", 3),
                                  std::string("{\"values\":[") + std::string(100000, '[')}) {
    auto result = load(write("garbage.json", text));
    ASSERT_FALSE(result);
    // Only the shared part of the message is checked, so the reason behind it may differ from one
    // input to the next.
    EXPECT_NE(result.error().find(" is not an OpenAPI/Swagger definition"), std::string::npos) << result.error();
  }
}

// Replaces the desktop window: both dialogs return the prepared answer at once and record what
// they were asked. They share answer and title, so a test reads the title after the call it is
// interested in.
class FakeWindow : public app::WindowOps {
 public:
  // Three outcomes in two layers: an error when the dialog failed, an empty optional when the user
  // cancelled, or the chosen path. Left unset, it means cancelled.
  std::expected<std::optional<std::string>, std::string> answer;
  std::string title;
  app::FileFilter filter;

  std::expected<std::optional<std::string>, std::string> openFile(const std::string& t,
                                                                  const app::FileFilter& f) override {
    title = t;
    filter = f;
    return answer;
  }
  std::expected<std::optional<std::string>, std::string> selectFolder(const std::string& t) override {
    title = t;
    return answer;
  }
  std::expected<void, std::string> openURL(const std::string&) override { return {}; }
  void present() override {}
};

TEST_F(ImportFileTest, FolderDialogOutcomes) {
  auto none = importFolder(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the folder dialog needs the desktop window");

  FakeWindow window;
  window.answer = std::optional<std::string>();
  auto cancelled = importFolder(&window);
  // Cancelling is a success without a value: the outer result holds and the inner optional is
  // empty.
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(window.title, "Import Bruno collection folder");

  fs::create_directories(dir_ / "shop" / "users");
  write("shop/users/list.bru", "meta {\n  name: List\n  type: http\n  seq: 1\n}\n\nget {\n  url: http://a/users\n}\n");
  window.answer = (dir_ / "shop").string();
  auto chosen = importFolder(&window);
  // The error may be read only when chosen holds none. If it succeeded but is empty, the message
  // stays blank.
  ASSERT_TRUE(chosen && *chosen) << (chosen ? "" : chosen.error());
  EXPECT_EQ((*chosen)->kind, "bruno");
  EXPECT_NE((*chosen)->content.find("users/list.bru"), std::string::npos);

  fs::create_directories(dir_ / "empty");
  window.answer = (dir_ / "empty").string();
  auto empty = importFolder(&window);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "empty holds no Bruno requests (.bru files)");
}

TEST_F(ImportFileTest, DialogOutcomes) {
  auto none = importFile(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the file dialog needs the desktop window");

  FakeWindow window;
  window.answer = std::unexpected(std::string("the dialog could not be shown"));
  auto failed = importFile(&window);
  // The dialog's own error is passed on unchanged. The title and filter can still be checked
  // below, because the fake records them before it answers.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the dialog could not be shown");
  EXPECT_EQ(window.title, "Import OpenAPI, Swagger, Postman, Insomnia, HAR or Bruno file");
  EXPECT_EQ(window.filter.name, "API files (*.yaml, *.yml, *.json, *.har, *.bru)");
  EXPECT_EQ(window.filter.patterns, (std::vector<std::string>{"*.yaml", "*.yml", "*.json", "*.har", "*.bru"}));

  // An empty path counts as cancelled, just like no path at all, and must not be opened as a file.
  for (const std::optional<std::string>& cancelled : {std::optional<std::string>(), std::optional<std::string>("")}) {
    window.answer = cancelled;
    auto r = importFile(&window);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }

  std::string path = write("env.json", R"({"values":[]})");
  window.answer = path;
  auto chosen = importFile(&window);
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->kind, "postman-environment");
  EXPECT_EQ((*chosen)->path, path);
}

TEST_F(ImportFileTest, JsonRecord) {
  std::string env = write("env.json", R"({"values":[]})");
  nlohmann::json j = toJson(load(env).value());
  // The "openapi" member is present and null for other kinds, not left out; the comparison of
  // whole objects would notice either change.
  EXPECT_EQ(
      j, (nlohmann::json{
             {"kind", "postman-environment"}, {"path", env}, {"content", R"({"values":[]})"}, {"openapi", nullptr}}));

  std::string api = write("api.yaml", "openapi: 3.0.0\ninfo: {title: A}\n");
  nlohmann::json k = toJson(load(api).value());
  EXPECT_EQ(k["kind"], "openapi");
  EXPECT_EQ(k["content"], "");
  EXPECT_EQ(k["openapi"]["title"], "A");
  // The version text is composed, not copied: the field holds 3.0.0 and the record says "OpenAPI
  // 3.0.0".
  EXPECT_EQ(k["openapi"]["specVersion"], "OpenAPI 3.0.0");
}

}  // namespace
}  // namespace vantory::importfile
