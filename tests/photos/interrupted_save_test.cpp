// What a save killed before publishing leaves in the album, and how the next start finishes it:
// a whole photo is published, anything less is removed, a file still being written is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "kit/PhotoLibrary.h"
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
ImagePtr noisy(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  unsigned s = 2024;
  for (std::size_t i = 0; i < px.size(); ++i) {
    s = s * 1103515245 + 12345;
    px[i] = (i % 4 == 3) ? 255 : std::uint8_t(s >> 16);
  }
  return Image::create(w, h, std::move(px));
}

// Dated back, as a file left by an earlier run is.
void makeOld(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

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

}  // namespace
