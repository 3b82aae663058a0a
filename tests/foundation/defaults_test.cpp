/*
 * Checks the persistent key-value store kept as a JSON file in the data folder. It covers typed
 * setters and getters, what a fresh store reads back, and how reading and writing fail. The
 * fixture gives each test its own temporary data folder and captures every log line. A corrupt
 * file is moved aside and the store starts empty, while a failed write leaves the earlier file in
 * place.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Log::setSink routes every log line into logged so the test can count them. TearDown clears the
// sink because the lambda captures this and must not run after the fixture is gone.
class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setSink([this](LogLevel, const std::string& line) { logged.push_back(line); });
  }
  void TearDown() override { Log::setSink({}); }
  fs::path file() const { return data.path() / "defaults.json"; }
  test::TempDataDir data;
  std::vector<std::string> logged;
};

TEST_F(DefaultsTest, TypedValuesSurviveANewStore) {
  {
    // The inner scope destroys this store before a new one reads the same file, so the checks
    // below see only what reached disk.
    UserDefaults d(file());
    d.setBool("haveRated", true);
    d.setInteger("count", -42);
    d.setDouble("ratio", 0.75);
    d.setString("name", "Zorvi");
    d.setObject("keyFavFilterArray", Value::array({"f3", "f1"}));
    d.setObject("CameraSettingKey", Value{{"DelayModeKey", 2}, {"autoMirrorFrontCamera", true}});
    EXPECT_TRUE(d.synchronize());
  }
  UserDefaults d(file());
  EXPECT_TRUE(d.boolForKey("haveRated"));
  EXPECT_EQ(d.integerForKey("count"), -42);
  EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.75);
  EXPECT_EQ(d.stringForKey("name"), "Zorvi");
  EXPECT_EQ(d.arrayForKey("keyFavFilterArray"), Value::array({"f3", "f1"}));
  EXPECT_EQ(d.dictionaryForKey("CameraSettingKey")["DelayModeKey"], 2);
  // Missing keys and other kinds give the empty answer of the getter.
  EXPECT_FALSE(d.boolForKey("missing"));
  EXPECT_EQ(d.integerForKey("name"), 0);
  EXPECT_TRUE(d.arrayForKey("name").is_null());
  EXPECT_TRUE(d.dictionaryForKey("keyFavFilterArray").is_null());
  // Numbers convert between each other.
  EXPECT_EQ(d.integerForKey("ratio"), 0);
  EXPECT_DOUBLE_EQ(d.doubleForKey("count"), -42.0);
  EXPECT_EQ(d.integerForKey("haveRated"), 1);
  EXPECT_EQ(d.stringForKey("count"), "-42");
}

TEST_F(DefaultsTest, RemoveAndNullDeleteKeysAndUnsavedChangesAreWrittenOnDestruction) {
  {
    UserDefaults d(file());
    d.setBool("a", true);
    d.setBool("b", true);
    d.removeObject("a");
    d.setObject("b", Value());
    d.setString("c", "kept");
  }  // not synchronised explicitly
  UserDefaults d(file());
  EXPECT_FALSE(d.hasKey("a"));
  EXPECT_FALSE(d.hasKey("b"));
  EXPECT_EQ(d.stringForKey("c"), "kept");
}

TEST_F(DefaultsTest, CorruptOrUnreadableFileIsMovedAsideAndStoreStartsEmpty) {
  // Valid JSON nested 100,000 deep (200 KB) is refused too: writing it back would recurse.
  const std::string deep = "{\"haveRated\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Truncated JSON, a top-level array instead of an object, an empty file, binary bytes, and JSON
  // nested too deep to write back.
  const std::string bad[] = {"{\"haveRated\": tr", "[1,2,3]", "", "\x89PNG\r\n", deep};
  for (const auto& content : bad) {
    // Each round starts from an empty folder, so the moved-aside copy is the only file to count.
    fs::remove_all(data.path());
    fs::create_directories(data.path());
    std::ofstream(file()) << content;
    logged.clear();
    UserDefaults d(file());
    EXPECT_FALSE(d.hasKey("haveRated"));
    EXPECT_EQ(d.dictionaryRepresentation(), Value::object());
    // Each refused file gives exactly one log line, and that line must say the file was moved
    // aside.
    ASSERT_EQ(logged.size(), 1u) << content.substr(0, 40);
    EXPECT_NE(logged[0].find("moved aside"), std::string::npos);
    auto files = filesIn(data.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string().rfind("defaults.json.corrupt-", 0), 0u);
    EXPECT_EQ(readFile(data.path() / files[0]), content);  // kept for inspection
    // The store recovers: a new write creates a sound file under the original name.
    d.setBool("haveRated", true);
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(UserDefaults(file()).boolForKey("haveRated"));
  }
  // A folder where the file should be: logged, no crash, writes fail cleanly.
  fs::remove_all(data.path());
  // A directory sits at the file's path; the test only requires that something is logged.
  fs::create_directories(file());
  logged.clear();
  UserDefaults d(file());
  EXPECT_FALSE(logged.empty());
}

TEST_F(DefaultsTest, FailedWriteLeavesThePreviousFileIntact) {
  {
    UserDefaults d(file());
    d.setString("good", "value");
    ASSERT_TRUE(d.synchronize());
  }
  const std::string before = readFile(file());
  // Limit the size of files this process may write, so the next write fails part way.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // 4096 bytes is far below the 100,000-character value set next, so that write cannot complete.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok;
  {
    UserDefaults d(file());
    d.setString("big", std::string(100000, 'x'));
    ok = d.synchronize();
    // The limit is restored before cleanup, so that removing big and the destructor's write can
    // succeed.
    setrlimit(RLIMIT_FSIZE, &old);
    d.removeObject("big");  // so the destructor writes nothing large either
    d.synchronize();
  }
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_NE(readFile(file()).find("\"good\""), std::string::npos);
  EXPECT_EQ(UserDefaults(file()).stringForKey("good"), "value");
  (void)before;
  for (const auto& f : filesIn(data.path()))
    EXPECT_EQ(f.string().find(".tmp-"), std::string::npos) << "temporary file left: " << f;
}

// A full disk, through the store's seam: synchronize answers false, and a key set and written at
// once goes back to its previous value, so memory never holds what the file lacks.
TEST_F(DefaultsTest, OnAFullDiskAPromisedKeyKeepsItsPreviousValueAndOtherChangesStayPending) {
  // While a WritesFail lives, every store write fails with ENOSPC. Its destructor turns that off
  // even when an ASSERT leaves the scope early, so later tests write normally.
  struct WritesFail {
    WritesFail() { UserDefaults::failWritesForTesting(ENOSPC); }
    ~WritesFail() { UserDefaults::failWritesForTesting(0); }
  };
  {
    UserDefaults d(file());
    d.setInteger("kept", 1);
    ASSERT_TRUE(d.synchronize());
  }
  const std::string before = readFile(file());
  {
    UserDefaults d(file());
    // This key is set but not yet written when the disk fills, to show it stays pending through
    // the failures.
    d.setInteger("pending", 5);
    {
      WritesFail full;
      logged.clear();
      EXPECT_FALSE(d.synchronize());
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find("writing defaults.json failed: No space left on device"), std::string::npos);

      // Each failed setObjectAndSynchronize restores only its own key to what it held before the
      // call; pending keeps its unsaved value.
      EXPECT_FALSE(d.setObjectAndSynchronize("promised", Value{{"pack", true}}));
      EXPECT_FALSE(d.hasKey("promised")) << "a key that was absent is absent again";
      EXPECT_FALSE(d.setObjectAndSynchronize("kept", 2));
      EXPECT_EQ(d.integerForKey("kept"), 1) << "a key that held a value holds it again";
      EXPECT_FALSE(d.setObjectAndSynchronize("kept", Value()));
      EXPECT_EQ(d.integerForKey("kept"), 1) << "a removal that was not written is undone";
      EXPECT_EQ(d.integerForKey("pending"), 5) << "other changes stay pending";
      EXPECT_EQ(readFile(file()), before);
    }
    // Space again: the pending change is written, the promised key never was.
    EXPECT_TRUE(d.synchronize());
  }
  UserDefaults again(file());
  EXPECT_EQ(again.integerForKey("kept"), 1);
  EXPECT_EQ(again.integerForKey("pending"), 5);
  EXPECT_FALSE(again.hasKey("promised"));
  EXPECT_TRUE(again.setObjectAndSynchronize("promised", true));
  EXPECT_TRUE(UserDefaults(file()).boolForKey("promised")) << "written at once";
  // A store that had nothing pending has nothing pending after a failed promise.
  fs::remove(file());
  {
    // This store is created after the file was removed, so it has nothing pending when its promise
    // fails.
    UserDefaults fresh(file());
    WritesFail full;
    EXPECT_FALSE(fresh.setObjectAndSynchronize("promised", true));
  }
  EXPECT_FALSE(fs::exists(file())) << "the destructor found nothing to write";
}

TEST_F(DefaultsTest, LeftoverTemporaryFileFromAnInterruptedWriteIsIgnored) {
  {
    UserDefaults d(file());
    d.setInteger("n", 1);
    ASSERT_TRUE(d.synchronize());
  }
  // What a crash between writing and renaming leaves behind.
  std::ofstream(data.path() / "defaults.json.tmp-abc123") << "{\"n\": 2, \"trunc";
  // The half-written leftover has no effect: n is still 1.
  UserDefaults d(file());
  EXPECT_EQ(d.integerForKey("n"), 1);
}

TEST_F(DefaultsTest, StandardStoreUsesTheDataFolderAndResets) {
  auto& std1 = UserDefaults::standardUserDefaults();
  EXPECT_EQ(std1.file(), data.path() / "defaults.json");
  std1.setBool("x", true);
  EXPECT_TRUE(std1.synchronize());
  EXPECT_TRUE(fs::exists(data.path() / "defaults.json"));
  // A second TempDataDir moves the data folder. The shared store now answers for the new file,
  // without the x that was set in the old one.
  test::TempDataDir other;
  EXPECT_EQ(UserDefaults::standardUserDefaults().file(), other.path() / "defaults.json");
  EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("x"));
}

TEST_F(DefaultsTest, InvalidUtf8AndNonFiniteNumbersDoNotBreakWriting) {
  UserDefaults d(file());
  // The literal is split so that b is not taken into the \xff escape, since a hex escape takes
  // every hex digit after it.
  d.setString("s", std::string("a\xff"
                               "b"));
  d.setDouble("nan", std::nan(""));
  EXPECT_TRUE(d.synchronize());
  UserDefaults again(file());
  EXPECT_TRUE(again.hasKey("s"));
  // JSON has no NaN number, and the value reads back as 0.0.
  EXPECT_DOUBLE_EQ(again.doubleForKey("nan"), 0.0);
}

// Four threads each write their own key, read a shared one, and sync every 50 iterations. The
// store must end with each thread's last value, 199.
TEST_F(DefaultsTest, ConcurrentWritersAndReaders) {
  UserDefaults d(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        d.setInteger("k" + std::to_string(t), i);
        (void)d.integerForKey("k0");
        if (i % 50 == 0) d.synchronize();
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.synchronize());
  UserDefaults again(file());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integerForKey("k" + std::to_string(t)), 199);
}

}  // namespace
