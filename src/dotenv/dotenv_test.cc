#include "dotenv/dotenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantory::dotenv {
namespace {

namespace fs = std::filesystem;

class DotenvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dotenv-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (auto* name : kNames) ::unsetenv(name);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& text) {
    auto path = (dir_ / ".env").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
  }

  static constexpr const char* kNames[] = {"VT_A", "VT_B", "VT_C", "VT_D", "VT_E", "VT_F", "VT_G", "VT_H", "VT_I"};
  fs::path dir_;
};

TEST_F(DotenvTest, MissingFileIsSuccess) { EXPECT_TRUE(load((dir_ / "absent").string())); }

TEST_F(DotenvTest, ParsesLines) {
  ::setenv("VT_H", "kept", 1);
  auto path = write(
      "export VT_A=\"double quoted\"\r\n"
      "VT_B='single'\n"
      "VT_C=\"one end\n"
      "VT_D=\n"
      "  # VT_E=comment\n"
      "VT_F without equals\n"
      "  VT_G  =  spaced value  \n"
      "VT_H=overridden\n"
      "VT_I=a=b#not comment");
  ASSERT_TRUE(load(path));
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"VT_A", "double quoted"},   {"VT_B", "single"},  {"VT_C", "\"one end"},    {"VT_D", ""},
      {"VT_E", "<unset>"},         {"VT_F", "<unset>"}, {"VT_G", "spaced value"}, {"VT_H", "kept"},
      {"VT_I", "a=b#not comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env(c.name), c.want);
  }
}

TEST_F(DotenvTest, OverlongLineStopsButKeepsEarlierLines) {
  auto path = write("VT_A=1\nVT_B=" + std::string(70 * 1024, 'x') + "\nVT_C=3\n");
  auto r = load(path);
  EXPECT_FALSE(r);
  EXPECT_EQ(env("VT_A"), "1");
  EXPECT_EQ(env("VT_C"), "<unset>");
}

}  // namespace
}  // namespace vantory::dotenv
