/*
 * Exercises the workspace store against real directories, processes, locks and signals rather than
 * mocks. Each test builds a Store on the fixture's root_, arranges files there, calls the store
 * and then inspects the disk directly, so a wrong result cannot hide behind the store's own
 * reading code. The tests cover permissions, JSON and key checks, failed writes, the move of the
 * legacy document, links and special files, and the sweep of temporaries. loadWorkspace does more
 * than read: it also triggers the move and the sweep, so tests that must see the disk untouched
 * use the fixture's read() instead.
 */
#include "storage/storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

namespace vantory::storage {
namespace {

class StorageTest : public ::testing::Test {
 protected:
  // The umask is pinned because the tests compare exact directory modes: a directory made with
  // 0777 ends up as 0777 & ~022 = 0755 whatever the caller's shell had set.
  void SetUp() override {
    ::umask(022);
    // Process id plus test name keeps test runs in parallel apart, since they would otherwise
    // share and delete one directory.
    root_ = fs::temp_directory_path() / ("storage-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers of a run that ended before TearDown are
    // cleared first.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Keeps the nine permission bits and drops the file type. If stat fails, the expectation is
  // recorded and the zeroed struct gives 0.
  static unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // Temporaries left in a directory ("*.tmp").
  static int temporaries(const fs::path& dir) {
    // Looks at one level only, so temporaries in the keyed subdirectory are not counted. The
    // extension is the part after the last dot: "workspace.json.123.tmp" counts, "workspace.json"
    // does not.
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tmp") ++n;
    return n;
  }

  fs::path root_;
};

TEST_F(StorageTest, SavesAndLoadsWithPermissions) {
  // Neither "deep" nor "config" exists yet, so the first save has to create every level above the
  // file.
  Store store(root_ / "deep" / "config");
  ASSERT_TRUE(store.saveWorkspace(R"({"version":2})"));
  EXPECT_EQ(store.loadWorkspace().value(), R"({"version":2})");
  EXPECT_EQ(mode(store.dir() / "workspace.json"), 0600u);
  EXPECT_EQ(mode(store.dir()), 0755u);
  EXPECT_EQ(mode(root_ / "deep"), 0755u);
  EXPECT_EQ(temporaries(store.dir()), 0);

  // The second save is shorter than the first and has to replace it whole, with no tail of the old
  // text left.
  ASSERT_TRUE(store.saveWorkspace("[1,2]"));
  EXPECT_EQ(store.loadWorkspace().value(), "[1,2]");
}

TEST_F(StorageTest, MissingFilesReadEmpty) {
  Store store(root_);
  EXPECT_EQ(store.loadWorkspace().value(), "");
  EXPECT_EQ(store.loadFile("team-1").value(), "");
  EXPECT_TRUE(store.deleteFile("team-1"));
  // This also covers the move and the sweep inside loadWorkspace: without a legacy document they
  // must not create the directory or its lock file.
  EXPECT_FALSE(fs::exists(store.dir())) << "reading creates nothing";
}

TEST_F(StorageTest, RefusesInvalidJSONWithoutTouchingFiles) {
  Store store(root_);
  // The empty string is refused too, although a missing file loads as "": an empty text is a valid
  // answer from a load but not a valid document to save.
  for (const char* text : {"", "{", "{\"a\":}", "nope", "{} trailing"}) {
    SCOPED_TRACE(text);
    auto r = store.saveWorkspace(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "workspace data is not valid JSON");
    auto f = store.saveFile("team-1", text);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "workspace data is not valid JSON");
  }
  // The JSON check has to come before any directory is made, or a refused first save would leave
  // an empty data directory.
  EXPECT_FALSE(fs::exists(store.dir()));

  ASSERT_TRUE(store.saveWorkspace("{\"keep\":true}"));
  EXPECT_FALSE(store.saveWorkspace("{broken"));
  EXPECT_EQ(read(store.dir() / "workspace.json"), "{\"keep\":true}");
}

TEST_F(StorageTest, KeyPattern) {
  Store store(root_);
  struct Case {
    std::string key;
    std::string error;  // empty when the key is accepted
  } cases[] = {
      {"team-12", ""},
      {"base-7", ""},
      {std::string(64, 'a'), ""},
      {"0-9", ""},
      {"Team-12", "invalid storage key \"Team-12\""},
      {"../x", "invalid storage key \"../x\""},
      {std::string(65, 'a'), "invalid storage key \"" + std::string(65, 'a') + "\""},
      {"", "invalid storage key \"\""},
      {"a_b", "invalid storage key \"a_b\""},
      {"a.json", "invalid storage key \"a.json\""},
      {"a/b", "invalid storage key \"a/b\""},
      {"line\nbreak", "invalid storage key \"line\\nbreak\""},
  };
  // The table pins both sides of the length limit (64 accepted, 65 refused). A refused key is
  // quoted in the error with control characters escaped, so a line break in a key cannot split the
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // All three operations run before any check, so each one has to refuse a bad key by itself; an
    // accepted key goes through a full save, load and delete.
    auto saved = store.saveFile(c.key, "{\"k\":1}");
    auto loaded = store.loadFile(c.key);
    auto deleted = store.deleteFile(c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(loaded.value(), "{\"k\":1}");
      EXPECT_TRUE(deleted);
      EXPECT_FALSE(fs::exists(store.dir() / "workspaces" / (c.key + ".json")));
    } else {
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_EQ(loaded.error(), c.error);
      EXPECT_EQ(deleted.error(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "x.json"));
}

TEST_F(StorageTest, KeyedFileLayout) {
  Store store(root_);
  ASSERT_TRUE(store.saveFile("team-12", "{}"));
  auto where = store.keyedPath("team-12").value();
  EXPECT_EQ(where.first, root_ / "Vantory" / "workspaces");
  EXPECT_EQ(where.second, "team-12.json");
  EXPECT_EQ(read(root_ / "Vantory" / "workspaces" / "team-12.json"), "{}");
  EXPECT_EQ(mode(root_ / "Vantory" / "workspaces"), 0755u);
  EXPECT_EQ(mode(root_ / "Vantory" / "workspaces" / "team-12.json"), 0600u);
}

// A write that fails half-way (the file size limit cuts it short) leaves the
// previous document and no temporary behind.
TEST_F(StorageTest, FailedWriteKeepsPreviousFile) {
  Store store(root_);
  ASSERT_TRUE(store.saveWorkspace("{\"old\":true}"));

  // Whitespace inside an array is valid JSON, so these 200002 bytes pass the check and the failure
  // comes from writing, not from validation.
  std::string big = "[" + std::string(200000, ' ') + "]";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the store can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops; the hard limit stays as it was, so the process may raise the soft
  // one again afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after limit and handler are restored, because a failing
  // ASSERT returns at once and would leave both changed for later tests.
  auto r = store.saveWorkspace(big);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  // The number in the temporary's name is not fixed, so the message is matched by what stands
  // before and after it.
  EXPECT_TRUE(r.error().starts_with("write " + (store.dir() / "workspace.json.").string())) << r.error();
  EXPECT_TRUE(r.error().ends_with(".tmp: file too large")) << r.error();
  EXPECT_EQ(read(store.dir() / "workspace.json"), "{\"old\":true}");
  EXPECT_EQ(temporaries(store.dir()), 0);
}

TEST_F(StorageTest, FailuresLeaveNoTemporary) {
  Store store(root_);
  // A directory where the document should be: the rename cannot replace it.
  fs::create_directories(store.dir() / "workspace.json" / "child");
  // The text is valid and the directory writable, so the save gets as far as a finished temporary
  // and fails at the last step; that temporary must then be removed.
  auto r = store.saveWorkspace("{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("rename ")) << r.error();
  EXPECT_TRUE(fs::is_directory(store.dir() / "workspace.json" / "child"));
  EXPECT_EQ(temporaries(store.dir()), 0);

  // A file where the keyed directory should be.
  write(store.dir() / "workspaces", "x");
  auto k = store.saveFile("team-1", "{}");
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), "mkdir " + (store.dir() / "workspaces").string() + ": not a directory");
}

TEST_F(StorageTest, MovesLegacyDirectory) {
  struct Case {
    const char* name;
    bool legacyDoc, legacyOther, currentDoc;
    std::string want;
    bool legacyKept;
  } cases[] = {
      {"only legacy", true, false, false, "{\"from\":\"legacy\"}", false},
      {"legacy with other files", true, true, false, "{\"from\":\"legacy\"}", true},
      {"both", true, false, true, "{\"from\":\"current\"}", true},
      {"neither", false, false, false, "", false},
  };
  // Traced for "both": the current document wins, so the load gives "current" and the legacy file
  // stays unchanged in its directory. For "legacy with other files" the document moves, but
  // notes.txt keeps the old directory from being removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    Store store(root_);
    if (c.legacyDoc) write(store.legacyDir() / "workspace.json", "{\"from\":\"legacy\"}");
    if (c.legacyOther) write(store.legacyDir() / "notes.txt", "keep");
    if (c.currentDoc) write(store.dir() / "workspace.json", "{\"from\":\"current\"}");
    EXPECT_EQ(store.loadWorkspace().value(), c.want);
    EXPECT_EQ(fs::exists(store.legacyDir()), c.legacyKept);
    if (c.currentDoc) {
      EXPECT_EQ(read(store.legacyDir() / "workspace.json"), "{\"from\":\"legacy\"}");
    }
    if (c.legacyOther) {
      EXPECT_EQ(read(store.legacyDir() / "notes.txt"), "keep");
    }
  }
}

TEST_F(StorageTest, FailedLegacyMoveNamesTheOldDirectory) {
  Store store(root_);
  write(store.legacyDir() / "workspace.json", "{}");
  // A plain file in place of the data directory makes the move fail before it touches the legacy
  // document, which must still be there for a later attempt.
  write(store.dir(), "a file where the data directory belongs");
  auto r = store.loadWorkspace();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "move workspace from Dusklar: mkdir " + store.dir().string() + ": not a directory");
  EXPECT_EQ(read(store.legacyDir() / "workspace.json"), "{}");
}

TEST_F(StorageTest, DirFollowsXDGThenHome) {
  // The values are copied into strings because the setenv calls below may invalidate the pointers
  // getenv returned. Unset and empty both become "", and the end of the test unsets the variable
  // in either case.
  std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg/x", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(dataDir().value(), "/cfg/x/Vantory");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME counts as unset, so the result does not depend on the working
  // directory.
  EXPECT_EQ(dataDir().value(), "/home/u/.config/Vantory");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dataDir().value(), "/home/u/.config/Vantory");
  ::unsetenv("HOME");
  EXPECT_FALSE(dataDir());

  // The free functions go to the same place.
  ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  ASSERT_TRUE(saveFile("team-3", "[3]"));
  EXPECT_EQ(read(root_ / "Vantory" / "workspaces" / "team-3.json"), "[3]");
  EXPECT_EQ(loadFile("team-3").value(), "[3]");
  ASSERT_TRUE(saveWorkspace("[4]"));
  EXPECT_EQ(loadWorkspace().value(), "[4]");
  EXPECT_TRUE(deleteFile("team-3"));

  xdg.empty() ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  home.empty() ? ::unsetenv("HOME") : ::setenv("HOME", home.c_str(), 1);
}

// A process killed at random moments while it saves never leaves a broken
// document: it is always complete, either the old or the new text.
TEST_F(StorageTest, SurvivesKillsDuringSaves) {
  Store store(root_);
  // The two texts differ in letter and in length (300008 and 200008 bytes), so a truncated or
  // mixed file equals neither.
  const std::string a = "{\"v\":\"" + std::string(300000, 'a') + "\"}";
  const std::string b = "{\"v\":\"" + std::string(200000, 'b') + "\"}";
  ASSERT_TRUE(store.saveWorkspace(a));
  // The fixed seed repeats the same delays of 0 to 3000 microseconds; where in a save the signal
  // lands still varies with scheduling.
  std::mt19937 rng(12345);
  for (int kill = 0; kill < 50; ++kill) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child loops until it is killed and so never returns into the test framework, where it
      // would run the rest of the test a second time.
      for (int i = 0;; ++i) (void)store.saveWorkspace(i % 2 ? a : b);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Read directly, since loadWorkspace would also sweep the temporaries that killed children
    // leave behind.
    std::string text = read(store.dir() / "workspace.json");
    ASSERT_TRUE(text == a || text == b) << "kill " << kill << ": " << text.size() << " bytes";
    ASSERT_TRUE(nlohmann::json::accept(text));
  }
}

// Whatever sits where our files belong, a read ends at once with a clear error
// and never returns what a link points to.
TEST_F(StorageTest, ReadsOnlyRegularFilesOfItsOwn) {
  const fs::path outside = root_ / "outside";
  write(outside / "secret.json", "{\"secret\":true}");
  // Each case puts something in place and then loads. A pipe without a writer would block a plain
  // open and /dev/zero has no end, so a missing check shows up as a hang or as exhausted memory
  // rather than as a wrong text.
  struct Case {
    const char* name;
    std::function<void(const Store&)> arrange;
    std::function<Result<std::string>(const Store&)> load;
    std::string error;  // after "read <path>: "
  } cases[] = {
      {"workspace linked to /dev/zero",
       [](const Store& s) {
         fs::create_directories(s.dir()), fs::create_symlink("/dev/zero", s.dir() / "workspace.json");
       },
       [](const Store& s) { return s.loadWorkspace(); }, "workspace.json is a symbolic link"},
      {"workspace is a pipe",
       [](const Store& s) { fs::create_directories(s.dir()), ::mkfifo((s.dir() / "workspace.json").c_str(), 0600); },
       [](const Store& s) { return s.loadWorkspace(); }, "not a regular file"},
      {"workspace is a directory", [](const Store& s) { fs::create_directories(s.dir() / "workspace.json"); },
       [](const Store& s) { return s.loadWorkspace(); }, "is a directory"},
      {"workspace too large",
       [](const Store& s) {
         // The file must exist before it can be resized. It becomes 268435457 bytes long, one more
         // than the limit of 268435456.
         write(s.dir() / "workspace.json", "");
         fs::resize_file(s.dir() / "workspace.json", kMaxStoredFileBytes + 1);  // sparse: no disk used
       },
       [](const Store& s) { return s.loadWorkspace(); }, "file too large (over 256 MiB)"},
      {"team file linked outside",
       [&](const Store& s) {
         fs::create_directories(s.dir() / "workspaces");
         fs::create_symlink(outside / "secret.json", s.dir() / "workspaces" / "team-1.json");
       },
       [](const Store& s) { return s.loadFile("team-1"); }, "team-1.json is a symbolic link"},
      {"team folder linked outside",
       [&](const Store& s) {
         fs::create_directories(s.dir());
         // With this copy the linked folder holds a readable team-1.json, so the load can fail
         // only because the folder itself is a link.
         fs::copy_file(outside / "secret.json", outside / "team-1.json");
         fs::create_directory_symlink(outside, s.dir() / "workspaces");
       },
       [](const Store& s) { return s.loadFile("team-1"); }, "workspaces is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link and not its target, so "outside" survives the case that links to
    // it.
    fs::remove_all(root_ / "Vantory");
    fs::remove(outside / "team-1.json");
    Store store(root_);
    c.arrange(store);
    auto r = c.load(store);
    ASSERT_FALSE(r) << *r;
    EXPECT_TRUE(r.error().starts_with("read " + store.dir().string() + "/")) << r.error();
    EXPECT_TRUE(r.error().ends_with(": " + c.error)) << r.error();
  }
  // The same team file through a real folder reads.
  fs::remove_all(root_ / "Vantory");
  Store store(root_);
  ASSERT_TRUE(store.saveFile("team-1", "[1]"));
  EXPECT_EQ(store.loadFile("team-1").value(), "[1]");
  // Writing never goes through a linked team folder either.
  fs::remove_all(store.dir() / "workspaces");
  // A link to a real, writable directory: a store that followed it would succeed and leave
  // team-2.json outside.
  fs::create_directory_symlink(outside, store.dir() / "workspaces");
  EXPECT_FALSE(store.saveFile("team-2", "[2]"));
  EXPECT_FALSE(fs::exists(outside / "team-2.json"));
}

// Many first loads at once, in threads and in processes, move the legacy
// document exactly once; every one of them reads it, and it ends up 0600.
TEST_F(StorageTest, ConcurrentFirstLoadsMoveTheLegacyFileOnce) {
  const std::string legacy = "{\"from\":\"legacy\"}";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(root_);
    Store store(root_);
    write(store.legacyDir() / "workspace.json", legacy);
    ::chmod((store.legacyDir() / "workspace.json").c_str(), 0644);

    constexpr int kThreads = 8, kProcesses = 4;
    std::vector<pid_t> children;
    // The processes are forked before the threads start, so each child copies a process in which
    // this test has no running threads.
    for (int p = 0; p < kProcesses; ++p) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child reports through its exit code and leaves by _exit, which skips TearDown;
        // otherwise it would delete the directory the others still use.
        auto r = Store(root_).loadWorkspace();
        ::_exit(r && *r == legacy ? 0 : 1);
      }
      children.push_back(child);
    }
    // The barrier holds the threads until all eight have arrived, so their loads overlap as
    // closely as possible.
    std::barrier start(kThreads);
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread uses its own Store, so nothing in a shared object can order them; only the
        // lock on disk can.
        auto r = Store(root_).loadWorkspace();
        // Each thread writes only its own slot, and the texts are compared after the joins. An
        // error is stored as text, so a failure shows its cause.
        got[t] = r ? *r : "error: " + r.error();
      });
    for (auto& t : threads) t.join();
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed its first load";
    }
    for (const auto& text : got) EXPECT_EQ(text, legacy);
    EXPECT_EQ(mode(store.dir() / "workspace.json"), 0600u);
    EXPECT_FALSE(fs::exists(store.legacyDir()));
  }
}

// The temporary file of a save killed half-way goes at the next start; one a
// live writer holds (locked) or has just made stays.
TEST_F(StorageTest, StartSweepsTemporariesOfKilledSaves) {
  Store store(root_);
  ASSERT_TRUE(store.saveWorkspace("{}"));
  ASSERT_TRUE(store.saveFile("team-1", "{}"));
  const fs::path keyed = store.dir() / "workspaces";
  // Sets access and modification time an hour back, since the sweep spares recent files: a
  // temporary just created may not be locked yet.
  auto age = [](const fs::path& path) {
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const fs::path killed = store.dir() / "workspace.json.12345.tmp";
  const fs::path killedKeyed = keyed / "team-1.json.777.tmp";
  const fs::path writing = store.dir() / "workspace.json.999.tmp";
  const fs::path fresh = keyed / "team-1.json.42.tmp";
  // Old and ending in ".tmp", but not of the form "name.json.<n>.tmp", so the sweep must leave it
  // alone.
  const fs::path notOurs = store.dir() / "notes.tmp";
  for (const auto& p : {killed, killedKeyed, writing, fresh, notOurs}) write(p, "{\"partial");
  for (const auto& p : {killed, killedKeyed, writing, notOurs}) age(p);
  int held = ::open(writing.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock belongs to the open file, not to the process, so this lock also conflicts with a
  // descriptor the store opens in the same process and stands in for another live writer.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // One load of the workspace sweeps both directories, the keyed one included.
  ASSERT_EQ(store.loadWorkspace().value(), "{}");
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(killedKeyed));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(notOurs));
  ::close(held);
}

}  // namespace
}  // namespace vantory::storage
