// Loading a picked photo by URL: album references, the Pictures search by file name, file
// URLs, look-ups that find nothing and look-ups that fail.
#include <gtest/gtest.h>
#include <utime.h>

#include <atomic>
#include <fstream>

#include <kit/PhotoLibrary.h>
#include <kit/testing/TempDataDir.h>

#include "FailingAssetsLibrary.h"
#include "WaitFor.h"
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

// A look-up that throws, wherever it throws, answers no picture at once (the pick waited for
// ever for an answer that could not come, or took the throw off its queue unanswered).
TEST_F(AlbumLookupTest, ALookUpThatThrowsAnswersNoPictureAtOnce) {
  using Where = edittest::FailingAssetsLibrary::Where;
  struct Answer {
    std::atomic<bool> given{false};
    bool threw = false;
    kit::ImagePtr image;
  };
  for (Where where : {Where::OnTheCaller, Where::BeforeTheAlbumAnswers, Where::BeforeTheGroupWalk}) {
    const std::string what = "case " + std::to_string(int(where));
    ZRImageFromURL::setAssetsLibrary(std::make_shared<edittest::FailingAssetsLibrary>(where));
    auto answer = std::make_shared<Answer>();
    kit::DispatchQueue::global()->async([answer] {
      try {
        answer->image = ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=IMG_gone&ext=JPG", 2048);
      } catch (...) {
        answer->threw = true;
      }
      answer->given = true;
    });
    // Well under the wait's own bound: the answer does not come from a time-out.
    ASSERT_TRUE(kit::test::waitFor([&] { return answer->given.load(); }, 3)) << what;
    EXPECT_FALSE(answer->threw) << what;
    EXPECT_EQ(answer->image, nullptr) << what;
  }
}

// Picks share one library of the default groups (each pick made its own: a child process
// and a thread).
TEST_F(AlbumLookupTest, PicksShareOneDefaultLibrary) {
  ZRImageFromURL::setAssetsLibrary(nullptr);
  const auto library = ZRImageFromURL::assetsLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=nowhere&ext=JPG", 64), nullptr);
  EXPECT_EQ(ZRImageFromURL::imageWithURL("assets-library://asset/asset.JPG?id=other&ext=JPG", 64), nullptr);
  EXPECT_EQ(ZRImageFromURL::assetsLibrary(), library);
}

TEST_F(AlbumLookupTest, AFileURLLoadsThePicturesPhoto) {
  writePicture(first / "beach day.jpg", 30, 1000, 2400, 1800);
  auto img = ZRImageFromURL::imageWithURL(kit::AssetsLibrary::fileURLForPath(first / "beach day.jpg"), 2048);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width(), 2048);
  EXPECT_EQ(img->height(), 1536);
}

}  // namespace
