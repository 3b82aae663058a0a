// How the album's files are written: on file systems with or without hard links (a USB stick
// or a card in exFAT), and what a save killed before it ended leaves, which the next start
// finishes: a whole photo is published once, anything less is removed, a file still being
// written is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ExfatMount.h"
#include "kit/PhotoLibrary.h"
#include "kit/testing/NoHardLinks.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Noise, so most of the file is the scan.
ImagePtr noisy(int w, int h, unsigned seed = 2024) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  unsigned s = seed;
  for (std::size_t i = 0; i < px.size(); ++i) {
    s = s * 1103515245 + 12345;
    px[i] = (i % 4 == 3) ? 255 : std::uint8_t(s >> 16);
  }
  return Image::create(w, h, std::move(px));
}

// Dated back, as a file left by an earlier run is. Both times are given: FUSE file systems of the
// older interface (exfat-fuse) ignore a change of the modification time alone.
void makeOld(const fs::path& p) {
  const timespec old{std::time(nullptr) - 3600, 0};
  const timespec times[2] = {old, old};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST(InterruptedSaveTest, AWholePhotoIsPublishedAndAnythingLessRemoved) {
  test::TempDataDir data;
  auto& library = PhotoLibrary::shared();
  const fs::path album = library.albumDir();
  std::vector<std::uint8_t> jpeg = noisy(64, 48)->encodeJPEG(0.9);
  ASSERT_GT(jpeg.size(), 2000u);
  // Damaged in the middle of the scan, still ending with the end marker.
  std::vector<std::uint8_t> damaged = jpeg;
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i) damaged[i] = 0xFF;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool published;
  } cases[] = {
      {".IMG_whole.part", jpeg, true},
      {".IMG_cut.part", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)), false},
      {".IMG_damaged.part", damaged, false},
      {".IMG_empty.part", {}, false},
      {".IMG_text.part", {'n', 'o', 't', 0xFF, 0xD9}, false},
  };
  for (const auto& c : cases) {
    writeBytes(album / c.name, c.bytes);
    makeOld(album / c.name);
  }
  // One being written right now by another instance, and a published photo: both untouched.
  writeBytes(album / ".IMG_in_work.part", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 100));
  writeBytes(album / "IMG_kept.jpg", jpeg);

  EXPECT_EQ(library.finishInterruptedSaves(), 1u);
  for (const auto& c : cases) EXPECT_FALSE(fs::exists(album / c.name)) << c.name;
  EXPECT_TRUE(fs::exists(album / ".IMG_in_work.part"));
  const auto assets = library.fetchAssets();
  ASSERT_EQ(assets.size(), 2u);
  for (const auto& asset : assets) EXPECT_EQ(readBytes(asset.path), jpeg) << asset.path;
  // The published one keeps its own time: it sorts as the older photo.
  EXPECT_NE(assets.back().path.filename(), "IMG_kept.jpg");
  EXPECT_EQ(assets.back().path.extension(), ".jpg");

  EXPECT_EQ(library.finishInterruptedSaves(), 0u);  // nothing left to do
  EXPECT_EQ(library.fetchAssets().size(), 2u);
}

// A save killed after it linked its photo to the final name leaves one file under two names; one
// killed between reserving a name and moving the photo there (no hard links) leaves an empty
// file under a photo's name beside the whole temporary file. The next start publishes each
// photo once and removes only what is no photo.
TEST(InterruptedSaveTest, EachPhotoIsPublishedOnceAndOnlyWhatIsNoPhotoIsRemoved) {
  test::TempDataDir data;
  auto& library = PhotoLibrary::shared();
  const fs::path album = library.albumDir();
  const std::vector<std::uint8_t> linked = noisy(64, 48, 1)->encodeJPEG(0.9);
  const std::vector<std::uint8_t> moving = noisy(64, 48, 2)->encodeJPEG(0.9);
  const std::vector<std::uint8_t> backedUp = noisy(64, 48, 3)->encodeJPEG(0.9);
  // Killed after the link.
  writeBytes(album / ".IMG_linked.part", linked);
  fs::create_hard_link(album / ".IMG_linked.part", album / "IMG_20250101_101010000_ab0001.jpg");
  makeOld(album / ".IMG_linked.part");
  // Killed after the reservation.
  writeBytes(album / ".IMG_moving.part", moving);
  writeBytes(album / "IMG_20250101_101011000_ab0002.jpg", {});
  makeOld(album / ".IMG_moving.part");
  makeOld(album / "IMG_20250101_101011000_ab0002.jpg");
  // Another name outside the album only (a backup's hard link): the album still needs it.
  writeBytes(album / ".IMG_backed_up.part", backedUp);
  fs::create_hard_link(album / ".IMG_backed_up.part", data.path() / "backup.jpg");
  makeOld(album / ".IMG_backed_up.part");
  // Empty, but not ours to remove: a name no save gives, and a reservation of a save in work.
  writeBytes(album / "holiday.jpg", {});
  makeOld(album / "holiday.jpg");
  writeBytes(album / "IMG_20250101_101012000_ab0003.jpg", {});

  EXPECT_EQ(library.finishInterruptedSaves(), 2u) << "the moved and the backed-up photo";
  const std::map<std::vector<std::uint8_t>, std::string> photos{
      {linked, "linked"}, {moving, "moving"}, {backedUp, "backed up"}};
  std::map<std::string, int> copies;  // of each photo in the album
  std::vector<std::string> empty;
  for (const auto& e : fs::directory_iterator(album)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << name << " is left";
    if (fs::file_size(e.path()) == 0) {
      empty.push_back(name);
    } else {
      auto photo = photos.find(readBytes(e.path()));
      ++copies[photo == photos.end() ? "unknown" : photo->second];
    }
  }
  EXPECT_EQ(copies, (std::map<std::string, int>{{"linked", 1}, {"moving", 1}, {"backed up", 1}}));
  std::sort(empty.begin(), empty.end());
  EXPECT_EQ(empty, (std::vector<std::string>{"IMG_20250101_101012000_ab0003.jpg", "holiday.jpg"}));
  EXPECT_EQ(fs::hard_link_count(album / "IMG_20250101_101010000_ab0001.jpg"), 1u);
  EXPECT_EQ(readBytes(data.path() / "backup.jpg"), backedUp);
  EXPECT_EQ(library.finishInterruptedSaves(), 0u);
}

// Saves from several threads at once, each of its own size: every one lands whole under its
// own name, and no temporary file or empty name is left.
void expectSavesLandWhole(const fs::path& album) {
  constexpr int kThreads = 3, kEach = 3;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::pair<PhotoLibrary::SaveResult, int>> results;  // and the width saved
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int width = 40 + t * kEach + i;
        auto r = PhotoLibrary::shared().saveImageNow(noisy(width, 30, unsigned(width)));
        std::lock_guard<std::mutex> g(mu);
        results.emplace_back(r, width);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& [r, width] : results) {
    ASSERT_TRUE(r.ok()) << r.error;
    ImagePtr img = Image::decodeFile(r.asset->path);
    ASSERT_TRUE(img) << r.asset->path;
    EXPECT_EQ(img->width(), width) << r.asset->path;
  }
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(album)) {
    ++files;
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
  }
  EXPECT_EQ(files, std::size_t(kThreads * kEach));
}

// What a killed save leaves on such a file system (a whole temporary file, an empty reserved
// name, a cut file), finished at the next start without a hard link.
void expectInterruptedSavesFinished(const fs::path& album) {
  const std::vector<std::uint8_t> jpeg = noisy(64, 48)->encodeJPEG(0.9);
  writeBytes(album / ".IMG_whole.part", jpeg);
  writeBytes(album / "IMG_20250101_101011000_ab0002.jpg", {});
  writeBytes(album / ".IMG_cut.part", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 100));
  for (const char* name : {".IMG_whole.part", "IMG_20250101_101011000_ab0002.jpg", ".IMG_cut.part"})
    makeOld(album / name);
  const std::size_t before = PhotoLibrary::shared().fetchAssets().size();
  EXPECT_EQ(PhotoLibrary::shared().finishInterruptedSaves(), 1u);
  for (const char* name : {".IMG_whole.part", "IMG_20250101_101011000_ab0002.jpg", ".IMG_cut.part"})
    EXPECT_FALSE(fs::exists(album / name)) << name;
  const auto assets = PhotoLibrary::shared().fetchAssets();
  ASSERT_EQ(assets.size(), before);  // the reservation out, the photo in
  EXPECT_EQ(readBytes(assets.back().path), jpeg) << "published with its own, older time";
}

// The file systems that refuse hard links (exFAT, FAT, some network shares), as they answer.
TEST(AlbumWithoutHardLinksTest, SavesLandWholeAndInterruptedOnesAreFinished) {
  struct Case {
    const char* what;
    int linkError;
    int renameError;
  } cases[] = {
      {"exFAT through FUSE", EPERM, EINVAL}, {"exFAT in the kernel", EPERM, 0}, {"no such calls", ENOSYS, ENOSYS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDataDir data;
    test::NoHardLinks roads(c.linkError, c.renameError);
    const fs::path album = PhotoLibrary::shared().albumDir();
    expectSavesLandWhole(album);
    expectInterruptedSavesFinished(album);
  }
}

// The same on a real exFAT card through FUSE, and a save through the album's queue.
TEST(AlbumWithoutHardLinksTest, AnExfatCardTakesSavesAndFinishesInterruptedOnes) {
  test::TempDataDir data;
  const fs::path album = PhotoLibrary::shared().albumDir();
  test::ExfatMount card(album);
  if (!card.mounted()) GTEST_SKIP() << "no exFAT card: " << card.whyNot();
  expectSavesLandWhole(album);
  expectInterruptedSavesFinished(album);
  const std::size_t before = PhotoLibrary::shared().fetchAssets().size();
  PhotoLibrary::shared().saveImage(noisy(20, 10));
  ASSERT_TRUE(PhotoLibrary::waitForSaves(30));
  const auto assets = PhotoLibrary::shared().fetchAssets();
  ASSERT_EQ(assets.size(), before + 1);
  EXPECT_TRUE(std::any_of(assets.begin(), assets.end(), [](const PhotoAsset& a) {
    ImagePtr img = Image::decodeFile(a.path);
    return img && img->width() == 20;
  }));
  EXPECT_TRUE(card.unmount());
}

}  // namespace
