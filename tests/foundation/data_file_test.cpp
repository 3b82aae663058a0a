// The shared reader and writer of data-folder files: what it refuses without blocking, how it
// bounds nesting, that its temporary files never collide with another writer's, and that a
// finished file is published whole without replacing one, with or without hard links.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/DataFile.h"
#include "kit/testing/NoHardLinks.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

// depth lists one inside the other, or depth dictionaries {"k": {"k": ... 0}}.
std::string nested(int depth, bool dictionaries = false) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += dictionaries ? "{\"k\":" : "[";
  if (dictionaries) text += "0";
  for (int i = 0; i < depth; ++i) text += dictionaries ? "}" : "]";
  return text;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DataFileTest, ReadsOnlyRegularFilesAndNeverBlocks) {
  test::TempDataDir data;
  const fs::path dir = data.path();
  std::ofstream(dir / "plain") << R"({"a": 1})";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (dir / "sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  struct Case {
    const char* name;
    DataFile::Status status;
  } cases[] = {
      {"plain", DataFile::Status::Ok},
      {"missing", DataFile::Status::Missing},
      {"fifo", DataFile::Status::NotRegular},
      {"folder", DataFile::Status::NotRegular},
      {"link", DataFile::Status::Ok},
      {"sock", DataFile::Status::NotRegular},
      {"link-to-fifo", DataFile::Status::NotRegular},
  };
  for (const auto& c : cases) {
    const DataFile::Bytes read = DataFile::read(dir / c.name);
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(read.bytes.empty(), c.status != DataFile::Status::Ok) << c.name;
  }
  EXPECT_EQ(DataFile::read(dir / "plain", 3).status, DataFile::Status::TooLarge);
  EXPECT_EQ(DataFile::readObject(dir / "plain").value, Value({{"a", 1}}));
  ::close(sock);
}

TEST(DataFileTest, NestingIsBoundedWithoutRecursion) {
  const int bound = DataFile::kMaxDepth;
  struct Case {
    std::string text;
    DataFile::Status status;
  } cases[] = {
      {nested(bound), DataFile::Status::Ok},
      {nested(bound, true), DataFile::Status::Ok},
      {nested(bound + 1), DataFile::Status::TooDeep},
      {nested(bound + 1, true), DataFile::Status::TooDeep},
      // The shape that crashed a start: 100,000 levels in 200 KB.
      {nested(100000), DataFile::Status::TooDeep},
      {nested(100000).substr(0, 150000), DataFile::Status::TooDeep},
      {nested(3).substr(0, 4), DataFile::Status::NotJSON},
      {"{\"a\": tr", DataFile::Status::NotJSON},
      {"", DataFile::Status::NotJSON},
  };
  for (const auto& c : cases) {
    const DataFile::Parsed parsed = DataFile::parseJSON(c.text);
    EXPECT_EQ(parsed.status, c.status) << c.text.substr(0, 80);
    if (c.status == DataFile::Status::Ok) {
      EXPECT_FALSE(parsed.value.is_discarded());
      EXPECT_FALSE(parsed.value.dump().empty());
    }
  }
}

TEST(DataFileTest, AtomicWritesNeverShareATemporaryFileWithAnotherWriter) {
  test::TempDataDir data;
  const fs::path file = data.path() / "state.json";
  // What another instance's write in progress may look like under the names writers used.
  const std::string others[] = {"state.json.tmp", ".state.json.tmp", ".state.json.tmp-XXXXXX"};
  for (const auto& name : others) std::ofstream(data.path() / name) << "another writer";
  std::string error;
  ASSERT_TRUE(DataFile::writeAtomically(file, "{\"n\": 1}\n", 0600, &error)) << error;
  ASSERT_TRUE(DataFile::writeAtomically(file, "{\"n\": 2}\n", 0600, &error)) << error;
  EXPECT_EQ(readFile(file), "{\"n\": 2}\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(data.path())) {
    ++entries;
    if (e.path() != file) {
      EXPECT_EQ(readFile(e.path()), "another writer") << e.path();
    }
  }
  EXPECT_EQ(entries, 1u + std::size(others));  // no temporary file of ours is left
  // A folder that cannot be written: false with the reason, nothing changed.
  EXPECT_FALSE(DataFile::writeAtomically(data.path() / "no-folder" / "x.json", "{}", 0600, &error));
  EXPECT_FALSE(error.empty());
}

TEST(DataFileTest, MovingAsideKeepsTheRefusedFileBesideIt) {
  test::TempDataDir data;
  const fs::path file = data.path() / "settings.json";
  std::ofstream(file) << nested(DataFile::kMaxDepth + 1);
  const auto aside = DataFile::moveAside(file, DataFile::Status::TooDeep, "test");
  ASSERT_TRUE(aside.has_value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(aside->parent_path(), data.path());
  EXPECT_EQ(aside->filename().string().rfind("settings.json.corrupt-", 0), 0u);
  EXPECT_EQ(readFile(*aside), nested(DataFile::kMaxDepth + 1));
  EXPECT_FALSE(DataFile::moveAside(file, DataFile::Status::TooDeep, "test").has_value());
}

// Each road of publishNoReplace as the file systems give them: both refused as exFAT through
// FUSE and network shares refuse them, links refused only (exFAT and FAT in the kernel), and
// as a sandbox or an old kernel answers. Either a fresh name gets the whole file, or a taken
// one is answered EEXIST and neither file changes.
TEST(DataFileTest, PublishingNeverReplacesAFileOnAnyRoad) {
  struct Case {
    const char* what;
    int linkError;
    int renameError;
  } cases[] = {{"hard links", 0, 0},
               {"exFAT through FUSE", EPERM, EINVAL},
               {"exFAT in the kernel", EPERM, 0},
               {"no such calls", ENOSYS, ENOSYS},
               {"not supported", EOPNOTSUPP, EOPNOTSUPP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDataDir data;
    test::NoHardLinks roads(c.linkError, c.renameError);
    const fs::path finished = data.path() / ".photo.part";
    std::ofstream(finished) << "the whole photo";
    std::ofstream(data.path() / "taken.jpg") << "another photo";

    EXPECT_EQ(DataFile::publishNoReplace(finished, data.path() / "taken.jpg"), EEXIST);
    EXPECT_EQ(readFile(data.path() / "taken.jpg"), "another photo");
    EXPECT_EQ(readFile(finished), "the whole photo") << "left for another name";

    ASSERT_EQ(DataFile::publishNoReplace(finished, data.path() / "fresh.jpg"), 0);
    EXPECT_EQ(readFile(data.path() / "fresh.jpg"), "the whole photo");
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_EQ(fs::hard_link_count(data.path() / "fresh.jpg"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 2)
        << "the two photos and nothing else";
  }
  // A real failure is reported as it is, not taken for a missing road: nothing is reserved.
  test::TempDataDir data;
  test::NoHardLinks roads(EACCES, 0);
  std::ofstream(data.path() / ".photo.part") << "the whole photo";
  EXPECT_EQ(DataFile::publishNoReplace(data.path() / ".photo.part", data.path() / "fresh.jpg"), EACCES);
  EXPECT_FALSE(fs::exists(data.path() / "fresh.jpg"));
  EXPECT_TRUE(fs::exists(data.path() / ".photo.part"));
}

}  // namespace
