// ChooseFile and SaveResponseToFile through the method table, with the window's
// dialogs answered by a stand-in and real files on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/method_table.h"

namespace vantory::app {
namespace {

namespace fs = std::filesystem;

// Answers each dialog with a fixed path (nullopt: cancelled) and remembers what it was asked.
class AnsweringWindow final : public WindowOps {
 public:
  std::optional<std::string> answer;
  // They hold the values of the latest dialog only, so a test reads them before it makes the next
  // call.
  std::string askedTitle, askedName;

  // The filter is ignored: whatever file types the method asks for, the fixed path comes back.
  std::expected<std::optional<std::string>, std::string> openFile(const std::string& title,
                                                                  const FileFilter&) override {
    askedTitle = title;
    return answer;
  }
  std::expected<std::optional<std::string>, std::string> saveFile(const std::string& title,
                                                                  const std::string& suggestedName) override {
    askedTitle = title;
    askedName = suggestedName;
    return answer;
  }
  std::expected<void, std::string> openURL(const std::string&) override { return {}; }
  void present() override {}
};

// Each test puts a path or nullopt in window_.answer, goes through call(), then compares the
// reply, what the dialog was asked and the files in dir_.
class FileMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // reuse the same path, which TearDown removes between them.
    dir_ = fs::temp_directory_path() / ("vantory-file-methods-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    app_.window = &window_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The reply carries its value as JSON text: a cancelled dialog reads as null, and a path is a
  // quoted string until it is parsed.
  ReplyResult call(const char* method, Json args) { return MethodTable::standard().callReply(app_, method, args); }
  // Binary mode keeps line ends and NUL bytes as they are on disk. A file that cannot be opened
  // reads as empty.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  App app_;
  AnsweringWindow window_;
  fs::path dir_;
};

TEST_F(FileMethods, ChooseFileGivesNameAndSizeFromDisk) {
  fs::path file = dir_ / "photo.png";
  // The unnamed stream closes at the end of this statement, so all 1234 bytes are on disk before
  // ChooseFile measures them.
  std::ofstream(file, std::ios::binary) << std::string(1234, '\x89');
  window_.answer = file.string();
  auto chosen = call("ChooseFile", Json::array({"Choose a file to send"}));
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(Json::parse(chosen->text), (Json{{"path", file.string()}, {"name", "photo.png"}, {"size", 1234}}));
  EXPECT_EQ(window_.askedTitle, "Choose a file to send");

  // Cancelling is a success whose value is null, not an error.
  window_.answer = std::nullopt;
  EXPECT_EQ(call("ChooseFile", Json::array({""}))->text, "null");

  // The dialog may hand back a path with no file behind it; the error then has to name both the
  // path and the reason.
  window_.answer = (dir_ / "gone.png").string();
  auto gone = call("ChooseFile", Json::array({""}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "cannot read file \"" + (dir_ / "gone.png").string() + "\": no such file or directory");
}

TEST_F(FileMethods, SaveResponseWritesTheExactBytes) {
  // In the binary case 16 Base64 characters with one '=' decode to 11 bytes. The length is given
  // to `want` because two of those bytes are NUL, which would end a plain literal early.
  struct Case {
    const char* name;
    std::string body, encoding, want, title, wantTitle;
  } cases[] = {
      {"text", "{\"caf\xC3\xA9\": 1}\n", "text", "{\"caf\xC3\xA9\": 1}\n", "Export collection", "Export collection"},
      {"binary", "iVBORw0KGgoAAP8=", "base64", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11), "", "Save response"},
      {"empty", "", "base64", "", "Save response", "Save response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = dir_ / (std::string(c.name) + ".out");
    // The old content is longer than each `want`, so a save that wrote over it without shortening
    // the file would leave a tail behind.
    std::ofstream(target) << "old content, replaced whole";
    window_.answer = target.string();
    auto saved = call("SaveResponseToFile", Json::array({"../response.json", c.body, c.encoding, c.title}));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(Json::parse(saved->text), target.string());
    // Compared as a bool so that a failure does not print raw bytes.
    EXPECT_TRUE(contents(target) == c.want);
    EXPECT_EQ(window_.askedName, "response.json") << "only a name is suggested, never a folder";
    // The binary case passes an empty title and gets the default one.
    EXPECT_EQ(window_.askedTitle, c.wantTitle);
  }
  std::size_t files = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  EXPECT_EQ(files, 3u) << "no temporary file stays behind";
}

TEST_F(FileMethods, SaveResponseCancelledOrRefused) {
  window_.answer = std::nullopt;
  auto cancelled = call("SaveResponseToFile", Json::array({"response.txt", "body", "text", ""}));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->text, "null");

  // With a path ready, a refused call that wrote anyway would create x.bin, which the check after
  // the loop looks for. The title of 201 bytes is one over the limit.
  window_.answer = (dir_ / "x.bin").string();
  struct Case {
    Json args;
    std::string want;
  } cases[] = {
      {Json::array({"r.bin", "not base64!", "base64", ""}), "the response body is not valid Base64"},
      {Json::array({"r.bin", "abc", "text", "Export\nhistory"}),
       "the dialog title must be one line of at most 200 bytes"},
      {Json::array({"r.bin", "abc", "text", std::string(201, 'x')}),
       "the dialog title must be one line of at most 200 bytes"},
      {Json::array({"r.bin", "abc", "hex", ""}), "encoding must be \"text\" or \"base64\""},
  };
  for (const auto& c : cases) {
    auto r = call("SaveResponseToFile", c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.bin"));

  // Saving does not create missing folders, so an absent parent ends in an error.
  window_.answer = (dir_ / "no-such-folder" / "x.bin").string();
  auto unwritable = call("SaveResponseToFile", Json::array({"r.bin", "abc", "text", ""}));
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(),
            "cannot write file \"" + (dir_ / "no-such-folder" / "x.bin").string() + "\": no such file or directory");

  app_.window = nullptr;
  auto headless = call("SaveResponseToFile", Json::array({"r.bin", "abc", "text", ""}));
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error(), "saving files needs the window");
}

}  // namespace
}  // namespace vantory::app
