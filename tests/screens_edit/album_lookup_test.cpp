// Loading a picked photo by URL: album references, the Pictures search by file name, file
// URLs, and look-ups that find nothing.
#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>

#include <kit/PhotoLibrary.h>
#include <kit/testing/TempDataDir.h>

#include "edit/ZRImageFromURL.h"

namespace fs = std::filesystem;

namespace {

void writePicture(const fs::path& p, std::uint8_t r, long mtime, int w = 80, int h = 60) {
  ASSERT_TRUE(kit::Image::filled(w, h, r, 100, 50)->writeJPEG(p, 0.9)) << p;
  struct utimbuf t {
    mtime, mtime
  };
  ::utime(p.c_str(), &t);
}

class AlbumLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = data.path() / "Stream1";
    second = data.path() / "Stream2";
    fs::create_directories(first);
    fs::create_directories(second);
    ZRImageFromURL::setAssetsLibrary(std::make_shared<kit::AssetsLibrary>(std::vector<kit::PhotoGroupSource>{
        {"Album", kit::PhotoGroupType::SavedPhotos, kit::PhotoLibrary::shared().albumDir()},
        {"One", kit::PhotoGroupType::PhotoStream, first},
        {"Two", kit::PhotoGroupType::PhotoStream, second}}));
  }
  void TearDown() override { ZRImageFromURL::setAssetsLibrary(nullptr); }
  kit::test::TempDataDir data;
  fs::path first, second;
};

TEST_F(AlbumLookupTest, AnAlbumPhotoLoadsByItsReferenceWithinTheBound) {
  auto saved = kit::PhotoLibrary::shared().saveImageNow(kit::Image::filled(400, 300, 200, 10, 10));
  ASSERT_TRUE(saved.ok());
  auto img = ZRImageFromURL::imageWithURL(saved.asset->referenceURL(), 200);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width(), 200);
  EXPECT_EQ(img->height(), 150);
}

// A reference whose photo the album lost is searched by file name in every photo-stream
// group; the answer waits for the whole search, so a match in the second group is found
// after the first group has ended without one.
TEST_F(AlbumLookupTest, TheSearchAnswersOnlyWhenItHasFinished) {
  for (int i = 0; i < 30; ++i) writePicture(first / ("other" + std::to_string(i) + ".jpg"), 10, 1000 + i);
  writePicture(second / "IMG_gone.jpg", 240, 900, 640, 480);
  const std::string url = "assets-library://asset/asset.JPG?id=IMG_gone&ext=JPG";
  for (int round = 0; round < 5; ++round) {
    auto img = ZRImageFromURL::imageWithURL(url, 320);
    ASSERT_NE(img, nullptr) << "round " << round;
    EXPECT_EQ(img->width(), 320);
    EXPECT_GT(img->pixel(5, 5)[0], 200);
  }
}

TEST_F(AlbumLookupTest, LookUpsThatFindNothingAnswerNil) {
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=nowhere&ext=JPG", 2048), nullptr);
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=../x&ext=JPG", 2048), nullptr);
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG", 2048), nullptr);
  EXPECT_EQ(ZRImageFromURL::imageWithURL("http://example.com/a.jpg", 2048), nullptr);
  std::ofstream(first / "broken.jpg") << "not a picture";
  EXPECT_EQ(ZRImageFromURL::imageWithURL(kit::AssetsLibrary::fileURLForPath(first / "broken.jpg"), 2048), nullptr);
  // Without any photo-stream group the search ends at once.
  ZRImageFromURL::setAssetsLibrary(std::make_shared<kit::AssetsLibrary>(std::vector<kit::PhotoGroupSource>{}));
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=x&ext=JPG", 2048), nullptr);
}

TEST_F(AlbumLookupTest, AFileURLLoadsThePicturesPhoto) {
  writePicture(first / "beach day.jpg", 30, 1000, 2400, 1800);
  auto img = ZRImageFromURL::imageWithURL(kit::AssetsLibrary::fileURLForPath(first / "beach day.jpg"), 2048);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width(), 2048);
  EXPECT_EQ(img->height(), 1536);
}

}  // namespace
