#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "kit/Dispatch.h"
#include "kit/PhotoLibrary.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

// Noise, so the JPEG is not tiny.
ImagePtr noisy(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  unsigned s = 12345;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    s = s * 1103515245 + 12345;
    const int n = int((s >> 16) % 9) - 4;
    px[i] = std::uint8_t(std::clamp(r + n, 0, 255));
    px[i + 1] = std::uint8_t(std::clamp(g + n, 0, 255));
    px[i + 2] = std::uint8_t(std::clamp(b + n, 0, 255));
    px[i + 3] = 255;
  }
  return Image::create(w, h, std::move(px));
}

// Files of the album folder, hidden ones included.
std::vector<std::string> albumFiles() {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(PhotoLibrary::shared().albumDir()))
    names.push_back(e.path().filename().string());
  return names;
}

void expectColour(const Image& img, int x, int y, int r, int g, int b, const char* what) {
  const std::uint8_t* p = img.pixel(x, y);
  EXPECT_NEAR(p[0], r, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(p[1], g, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(p[2], b, 40) << what << " at " << x << "," << y;
}

// A JPEG with an EXIF orientation tag put in front of its other markers.
std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg, int orientation) {
  const std::uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                               'M', 'M', 0x00, 0x2A, 0, 0, 0, 8,        // TIFF header
                               0x00, 0x01,                              // one entry
                               0x01, 0x12, 0x00, 0x03, 0, 0, 0, 1,      // orientation, SHORT, 1
                               0x00, std::uint8_t(orientation), 0, 0,   // value
                               0, 0, 0, 0};                             // no next IFD
  jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
  return jpeg;
}

class PhotosTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Clock::resetForTesting();
    Clock::useTestClock(false);
  }
  // Runs main-queue work until `done` (real time, at most 10 s).
  static bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) RunLoop::main().runOnce(0.025);
    return done();
  }
  test::TempDataDir data;
};

}  // namespace

TEST_F(PhotosTest, SaveReportsToTheMainQueueAndTheAssetCanBeFoundAgain) {
  EXPECT_EQ(PhotoLibrary::shared().albumDir(), data.path() / "Album");
  EXPECT_FALSE(PhotoLibrary::shared().newestAsset());
  EXPECT_FALSE(PhotoLibrary::shared().newestThumbnail());

  std::optional<PhotoLibrary::SaveResult> result;
  bool onMain = false;
  PhotoLibrary::shared().saveImage(noisy(320, 240, 200, 60, 60),
                                   [&](const PhotoLibrary::SaveResult& r) {
                                     result = r;
                                     onMain = isMainThread();
                                   });
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(result->ok()) << result->error;
  const PhotoAsset& a = *result->asset;
  EXPECT_EQ(a.path.parent_path(), data.path() / "Album");
  EXPECT_EQ(a.path.extension(), ".jpg");
  ImagePtr back = Image::decodeFile(a.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 320);
  EXPECT_EQ(back->height(), 240);

  const std::string url = a.referenceURL();
  EXPECT_EQ(url.rfind("assets-library://asset/asset.JPG?id=", 0), 0u) << url;
  auto found = PhotoLibrary::shared().assetForReferenceURL(url);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, a.path);
  ImagePtr viaURL = PhotoLibrary::imageWithURL(url, 2048);
  ASSERT_TRUE(viaURL);
  EXPECT_EQ(viaURL->width(), 320);

  // A picture that is no JPEG, or none at all, is refused without a file.
  EXPECT_FALSE(PhotoLibrary::shared().saveJPEGDataNow({1, 2, 3}).ok());
  EXPECT_FALSE(PhotoLibrary::shared().saveImageNow(nullptr).ok());
  EXPECT_EQ(albumFiles().size(), 1u);
}

TEST_F(PhotosTest, ReferenceURLsNeverLeaveTheAlbum) {
  auto saved = PhotoLibrary::shared().saveImageNow(noisy(16, 16, 0, 0, 0));
  ASSERT_TRUE(saved.ok());
  std::ofstream(data.path() / "secret.jpg") << "x";
  for (const char* url : {
           "assets-library://asset/asset.JPG?id=../secret&ext=JPG",
           "assets-library://asset/asset.JPG?id=..%2Fsecret&ext=JPG",
           "assets-library://asset/asset.JSON?id=permissions&ext=json",
           "assets-library://asset/asset.JPG?id=&ext=JPG",
           "assets-library://asset/asset.JPG?ext=JPG",
           "assets-library://asset/asset.JPG",
           "assets-library://asset/asset.JPG?id=nothing&ext=JPG",
           "http://example.invalid/a.jpg",
       }) {
    EXPECT_FALSE(PhotoLibrary::shared().assetForReferenceURL(url)) << url;
    EXPECT_FALSE(PhotoLibrary::imageWithURL(url, 100)) << url;
  }
  // Plain paths and file URLs of any folder decode.
  EXPECT_TRUE(PhotoLibrary::imageWithURL(saved.asset->path.string(), 100));
  EXPECT_TRUE(PhotoLibrary::imageWithURL("file://" + saved.asset->path.string(), 100));
  EXPECT_FALSE(PhotoLibrary::imageWithURL((data.path() / "missing.jpg").string(), 100));
  EXPECT_FALSE(PhotoLibrary::imageWithURL(saved.asset->path.string(), 0));
}

TEST_F(PhotosTest, RacingSavesAllLandUnderTheirOwnNames) {
  constexpr int kThreads = 4, kEach = 6;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<PhotoLibrary::SaveResult> results;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = PhotoLibrary::shared().saveImageNow(noisy(64 + t, 48 + i, 10, 200, 10));
        std::lock_guard<std::mutex> g(mu);
        results.push_back(r);
      }
    });
  for (auto& t : threads) t.join();
  std::set<fs::path> paths;
  for (auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error;
    paths.insert(r.asset->path);
  }
  EXPECT_EQ(paths.size(), std::size_t(kThreads * kEach));
  // Each file holds the picture its save wrote; no temporary file is left over.
  for (auto& r : results) {
    ImagePtr img = Image::decodeFile(r.asset->path);
    ASSERT_TRUE(img);
  }
  for (const auto& name : albumFiles()) EXPECT_NE(name[0], '.') << name;
  EXPECT_EQ(PhotoLibrary::shared().fetchAssets().size(), std::size_t(kThreads * kEach));
}

TEST_F(PhotosTest, NewestThumbnailFollowsEachSave) {
  // Left third red, middle green, right third blue: a filled square shows the middle.
  std::vector<std::uint8_t> px(300 * 100 * 4);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * 300 + x) * 4];
      p[x < 100 ? 0 : x < 200 ? 1 : 2] = 255;
      p[3] = 255;
    }
  ASSERT_TRUE(PhotoLibrary::shared().saveImageNow(Image::create(300, 100, std::move(px))).ok());
  ImagePtr t = PhotoLibrary::shared().newestThumbnail();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width(), 100);
  EXPECT_EQ(t->height(), 100);
  expectColour(*t, 5, 50, 0, 255, 0, "centre crop");
  expectColour(*t, 95, 50, 0, 255, 0, "centre crop");

  // A smaller, newer photo is enlarged to the thumbnail.
  auto second = PhotoLibrary::shared().saveImageNow(noisy(40, 60, 20, 20, 230));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(PhotoLibrary::shared().newestAsset()->path, second.asset->path);
  ImagePtr thumb;
  PhotoLibrary::shared().requestImage(*PhotoLibrary::shared().newestAsset(), 100, 100,
                                      ImageContentMode::AspectFill,
                                      [&](ImagePtr img) { thumb = img; });
  ASSERT_TRUE(pumpUntil([&] { return thumb != nullptr; }));
  EXPECT_EQ(thumb->width(), 100);
  EXPECT_EQ(thumb->height(), 100);
  expectColour(*thumb, 50, 50, 20, 20, 230, "newest");

  ImagePtr fit = PhotoLibrary::imageForAsset(*second.asset, 100, 100, ImageContentMode::AspectFit);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->width(), 67);
  EXPECT_EQ(fit->height(), 100);
}

TEST_F(PhotosTest, AFailedWriteIsReportedAndLeavesNoFile) {
  auto ok = PhotoLibrary::shared().saveImageNow(noisy(32, 32, 1, 2, 3));
  ASSERT_TRUE(ok.ok());
  const auto before = albumFiles();

  // A file size limit makes writes fail the way a full disk does (EFBIG instead of ENOSPC).
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = PhotoLibrary::shared().saveImageNow(noisy(400, 400, 90, 90, 90));
  std::optional<PhotoLibrary::SaveResult> async;
  PhotoLibrary::shared().saveImage(noisy(400, 400, 90, 90, 90),
                                   [&](const PhotoLibrary::SaveResult& r) { async = r; });
  const bool arrived = pumpUntil([&] { return async.has_value(); });
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.error.find("writing the photo failed"), std::string::npos) << failed.error;
  ASSERT_TRUE(arrived);
  EXPECT_FALSE(async->ok());
  EXPECT_EQ(albumFiles(), before);  // no partial file, the earlier photo untouched
  EXPECT_TRUE(Image::decodeFile(ok.asset->path));
  EXPECT_TRUE(PhotoLibrary::shared().saveImageNow(noisy(400, 400, 90, 90, 90)).ok());
}

TEST_F(PhotosTest, OrientationIsAppliedToTheStoredPixels) {
  // Stored 3 x 2: values 1..6 in reading order.
  std::vector<std::uint8_t> px;
  for (int v = 1; v <= 6; ++v) px.insert(px.end(), {std::uint8_t(v), 0, 0, 255});
  ImagePtr stored = Image::create(3, 2, px);
  struct Case {
    ImageOrientation o;
    int w, h;
    std::vector<int> shown;  // reading order after turning
  } cases[] = {
      {ImageOrientation::Up, 3, 2, {1, 2, 3, 4, 5, 6}},
      {ImageOrientation::UpMirrored, 3, 2, {3, 2, 1, 6, 5, 4}},
      {ImageOrientation::Down, 3, 2, {6, 5, 4, 3, 2, 1}},
      {ImageOrientation::DownMirrored, 3, 2, {4, 5, 6, 1, 2, 3}},
      {ImageOrientation::Right, 2, 3, {4, 1, 5, 2, 6, 3}},         // EXIF 6: turn clockwise
      {ImageOrientation::Left, 2, 3, {3, 6, 2, 5, 1, 4}},          // EXIF 8: anticlockwise
      {ImageOrientation::LeftMirrored, 2, 3, {1, 4, 2, 5, 3, 6}},  // EXIF 5: transpose
      {ImageOrientation::RightMirrored, 2, 3, {6, 3, 5, 2, 4, 1}}, // EXIF 7
  };
  for (const auto& c : cases) {
    ImagePtr up = PhotoLibrary::applyOrientation(stored->withScale(1, c.o));
    ASSERT_EQ(up->width(), c.w);
    ASSERT_EQ(up->height(), c.h);
    EXPECT_EQ(up->orientation(), ImageOrientation::Up);
    std::vector<int> got;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) got.push_back(up->pixel(x, y)[0]);
    EXPECT_EQ(got, c.shown) << int(c.o);
  }
}

// A JPEG file whose picture, once its EXIF turn (3 or 6) is applied, is dw x dh with a red
// top-left quarter, a blue bottom-right quarter and green elsewhere.
fs::path orientedJPEG(const fs::path& dir, int dw, int dh, int exif) {
  const bool turned = exif == 6;
  const int sw = turned ? dh : dw, sh = turned ? dw : dh;
  std::vector<std::uint8_t> px(std::size_t(sw) * sh * 4);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      int u = x, v = y;
      if (exif == 6) u = sh - 1 - y, v = x;  // turned clockwise for display
      if (exif == 3) u = sw - 1 - x, v = sh - 1 - y;
      std::uint8_t* p = &px[(std::size_t(y) * sw + x) * 4];
      const bool left = u < dw / 2, top = v < dh / 2;
      p[0] = left && top ? 255 : 0;
      p[1] = left == top ? 0 : 255;
      p[2] = !left && !top ? 255 : 0;
      p[3] = 255;
    }
  auto bytes = withExifOrientation(Image::create(sw, sh, std::move(px))->encodeJPEG(0.8), exif);
  const fs::path file = dir / ("photo-" + std::to_string(dw) + "-" + std::to_string(exif) + ".jpg");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
  return file;
}

void expectQuarters(const Image& img, const char* what) {
  const int w = img.width(), h = img.height();
  expectColour(img, w / 10, h / 10, 255, 0, 0, what);
  expectColour(img, w * 9 / 10, h / 10, 0, 255, 0, what);
  expectColour(img, w / 10, h * 9 / 10, 0, 255, 0, what);
  expectColour(img, w * 9 / 10, h * 9 / 10, 0, 0, 255, what);
}

TEST_F(PhotosTest, LargeRotatedPhotoDecodesUprightWithinTheBound) {
  // 4000 x 3000 as shown, stored turned (EXIF 6) or upside down (EXIF 3).
  for (int exif : {6, 3}) {
    const fs::path file = orientedJPEG(data.path(), 4000, 3000, exif);
    ImagePtr img = PhotoLibrary::decodeFile(file, 2048);
    ASSERT_TRUE(img) << exif;
    EXPECT_EQ(img->width(), 2048) << exif;
    EXPECT_EQ(img->height(), 1536) << exif;
    EXPECT_EQ(img->orientation(), ImageOrientation::Up);
    expectQuarters(*img, exif == 6 ? "EXIF 6" : "EXIF 3");
    if (exif != 6) continue;
    // A bound above the size leaves it as it is.
    ImagePtr full = PhotoLibrary::imageWithURL(file.string(), 4800);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 4000);
    EXPECT_EQ(full->height(), 3000);
  }
}

TEST_F(PhotosTest, ReducedDecodingKeepsTheSizeAndTheTurn) {
  // 1600 x 1200 shown, stored 1200 x 1600: decoded at 1/2 for 500, at 1/8 for a thumbnail.
  const fs::path file = orientedJPEG(data.path(), 1600, 1200, 6);
  ImagePtr img = PhotoLibrary::decodeFile(file, 500);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 500);
  EXPECT_EQ(img->height(), 375);
  expectQuarters(*img, "bounded");
  PhotoAsset asset{"photo", file, 0};
  for (auto mode : {ImageContentMode::AspectFill, ImageContentMode::AspectFit}) {
    ImagePtr t = PhotoLibrary::imageForAsset(asset, 100, 100, mode);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 100);
    EXPECT_EQ(t->height(), mode == ImageContentMode::AspectFill ? 100 : 75);
    expectQuarters(*t, "thumbnail");
  }
  // Other kinds decode as they are; a damaged JPEG gives nothing.
  const fs::path png = data.path() / "p.png";
  ASSERT_TRUE(Image::filled(40, 20, 0, 0, 255)->writePNG(png));
  ImagePtr p = PhotoLibrary::decodeFile(png, 10);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width(), 10);
  EXPECT_EQ(p->height(), 5);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(data.path() / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(PhotoLibrary::decodeFile(data.path() / "cut.jpg", 500));
}
