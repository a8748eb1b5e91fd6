/*
 * Checks readRegularFile against real files, both the bytes returned and the exact error texts.
 * The fixture makes a scratch directory before each test and removes it afterwards, and its write
 * helper returns the path to read back.
 */
#include "common/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vantory {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("vantory-read-file-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is read.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(ReadFile, ReadsWholeFilesWithRoomPastTheEnd) {
  std::string big(3 * 1024 * 1024 + 17, 'x');
  // An embedded zero byte would shorten the text if a step treated it as a C string.
  big[12345] = '\0';
  for (const std::string& bytes : {std::string(), std::string("{\"a\":1}"), big}) {
    auto read = readRegularFile(write("f.json", bytes));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, bytes);
    EXPECT_GE(read->capacity(), bytes.size() + 64);
  }
}

// With an expected size of 0 the first read loop does nothing, so the content arrives through the
// appending loop after it.
TEST_F(ReadFile, ReadsFilesWhoseSizeTheKernelDoesNotTell) {
  // /proc files report size 0 and still have content.
  auto read = readRegularFile("/proc/self/status");
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE(read->find("Name:"), std::string::npos);
}

TEST_F(ReadFile, RefusesWhatIsNotASmallRegularFile) {
  struct Case {
    std::string path;
    std::string error;
  };
  for (const auto& [path, error] : {
           Case{dir_.string(), "is a directory"},
           Case{"/dev/null", "not a regular file"},
           Case{(dir_ / "missing").string(), "no such file or directory"},
       }) {
    auto read = readRegularFile(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error(), error) << path;
  }
  // The size from fstat, 3 MiB, already exceeds the limit, so nothing is read; the message names
  // the limit, 2097152 / 1048576 = 2.
  auto tooBig = readRegularFile(write("big", std::string(3 * 1024 * 1024, 'x')), 2 * 1024 * 1024);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error(), "file too large (over 2 MiB)");
}

}  // namespace
}  // namespace vantory
