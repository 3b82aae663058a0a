// The services' files in a hostile data folder: a FIFO where a file should be, JSON nested far
// too deep, and another instance's temporary file in the way. Each reader refuses without
// blocking or crashing, moves a refused file aside, and writes around the other's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "kit/Permissions.h"
#include "kit/services/Analytics.h"
#include "kit/services/Push.h"
#include "kit/services/Settings.h"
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

// The names in the folder that begin with prefix.
std::vector<std::string> namesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs call on a thread of its own. When it has not returned after a while (it is blocked in
// open on the FIFO), the other end opened on the FIFO frees it and the answer is false.
bool returnsWithoutBlocking(const std::function<void()>& call, const fs::path& fifo) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // frees a writer
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // frees a reader
  if (writer >= 0) ::close(writer);                                // which then reads the end
  done.wait();
  if (reader >= 0) ::close(reader);
  return false;
}

std::string deeplyNested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Reader {
  const char* name;
  fs::path file;  // relative to the data folder
  std::function<void()> read;
  std::function<bool()> fellBack;  // the reader answered as if the file were not there
};

std::vector<Reader> dataFolderReaders() {
  return {
      {"settings", "settings.json", [] { ServiceSettings::shared().reloadForTesting(); },
       [] { return ServiceSettings::shared().string("dataFolderOnly", "none") == "none"; }},
      {"permissions", "permissions.json", [] { (void)Permissions::status(MediaAccess::Camera); },
       [] { return Permissions::status(MediaAccess::Camera) == AuthorizationStatus::NotDetermined; }},
      {"push token", "push-token", [] { (void)PushNotifications::deviceToken(); },
       [] { return PushNotifications::deviceToken().size() == 64; }},
      {"analytics", "Analytics/events.jsonl", [] { EventAnalytics::logEvent("fifo"); }, [] { return true; }},
  };
}

TEST(DataFolderTest, AFifoInPlaceOfAFileNeitherBlocksNorStaysInTheWay) {
  for (const auto& reader : dataFolderReaders()) {
    test::TempDataDir data;
    const fs::path fifo = data.path() / reader.file;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << reader.name;
    ASSERT_TRUE(returnsWithoutBlocking(reader.read, fifo)) << reader.name << " blocked on a FIFO";
    EXPECT_TRUE(reader.fellBack()) << reader.name;
    if (reader.file.extension() == ".json") {
      // Moved aside, so the next start does not meet it again.
      EXPECT_FALSE(fs::exists(fs::symlink_status(fifo))) << reader.name;
      EXPECT_EQ(namesStartingWith(fifo.parent_path(), reader.file.filename().string() + ".corrupt-").size(), 1u)
          << reader.name;
    }
  }
  // The token that replaces a FIFO is kept in a regular file.
  test::TempDataDir data;
  ASSERT_EQ(::mkfifo((data.path() / "push-token").c_str(), 0600), 0);
  const std::string token = PushNotifications::deviceToken();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data.path() / "push-token")));
  EXPECT_EQ(PushNotifications::deviceToken(), token);
}

TEST(DataFolderTest, JSONNestedTooDeeplyIsMovedAsideAndTheFileIsWrittenAfresh) {
  // 100,000 levels in 200 KB: copying or writing it back would recurse until the stack ends.
  const std::string deep = deeplyNested(100000);
  {
    test::TempDataDir data;
    std::ofstream(data.path() / "settings.json") << R"({"dataFolderOnly": "set", "x": )" << deep << "}";
    ServiceSettings::shared().reloadForTesting();
    EXPECT_EQ(ServiceSettings::shared().string("dataFolderOnly", "none"), "none");
    EXPECT_FALSE(fs::exists(data.path() / "settings.json"));
    EXPECT_EQ(namesStartingWith(data.path(), "settings.json.corrupt-").size(), 1u);
    ServiceSettings::shared().reloadForTesting();  // nothing left to refuse
    EXPECT_EQ(namesStartingWith(data.path(), "settings.json.corrupt-").size(), 1u);
  }
  {
    test::TempDataDir data;
    std::ofstream(data.path() / "permissions.json") << R"({"camera": "granted", "x": )" << deep << "}";
    EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::NotDetermined);
    ASSERT_TRUE(Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Denied));
    EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);
    EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::NotDetermined);
    EXPECT_EQ(namesStartingWith(data.path(), "permissions.json.corrupt-").size(), 1u);
  }
  ServiceSettings::shared().reloadForTesting();
}

TEST(DataFolderTest, WritesNeverUseAnotherInstancesTemporaryFile) {
  test::TempDataDir data;
  // What another instance writing at the same moment has under the names once shared by all.
  const std::string theirs = "half of another instance's file";
  for (const char* name : {"permissions.json.tmp", "push-token.tmp"}) std::ofstream(data.path() / name) << theirs;
  ASSERT_TRUE(Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Authorized));
  const std::string token = PushNotifications::deviceToken();
  EXPECT_EQ(readFile(data.path() / "permissions.json.tmp"), theirs);
  EXPECT_EQ(readFile(data.path() / "push-token.tmp"), theirs);
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_EQ(readFile(data.path() / "push-token"), token + "\n");
  // Ours are gone once written.
  EXPECT_TRUE(namesStartingWith(data.path(), ".").empty());
}

}  // namespace
