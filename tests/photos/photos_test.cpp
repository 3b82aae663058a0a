#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <jpeglib.h>

#include "kit/AssetsLibrary.h"
#include "kit/Dispatch.h"
#include "kit/PhotoLibrary.h"
#include "kit/testing/TempDataDir.h"

#include "Driving.h"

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
  const std::uint8_t app1[] = {0xFF, 0xE1,
                               0x00, 0x22,
                               'E',  'x',
                               'i',  'f',
                               0,    0,
                               'M',  'M',
                               0x00, 0x2A,
                               0,    0,
                               0,    8,     // TIFF header
                               0x00, 0x01,  // one entry
                               0x01, 0x12,
                               0x00, 0x03,
                               0,    0,
                               0,    1,  // orientation, SHORT, 1
                               0x00, std::uint8_t(orientation),
                               0,    0,  // value
                               0,    0,
                               0,    0};  // no next IFD
  jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
  return jpeg;
}

class PhotosTest : public ::testing::Test, protected uitest::Driving {
 protected:
  void TearDown() override {
    Clock::resetForTesting();
    Clock::useTestClock(false);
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
  PhotoLibrary::shared().saveImage(noisy(320, 240, 200, 60, 60), [&](const PhotoLibrary::SaveResult& r) {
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
  PhotoLibrary::shared().requestImage(*PhotoLibrary::shared().newestAsset(), 100, 100, ImageContentMode::AspectFill,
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
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = PhotoLibrary::shared().saveImageNow(noisy(400, 400, 90, 90, 90));
  std::optional<PhotoLibrary::SaveResult> async;
  PhotoLibrary::shared().saveImage(noisy(400, 400, 90, 90, 90), [&](const PhotoLibrary::SaveResult& r) { async = r; });
  const auto arrived = pumpUntil([&] { return async.has_value(); });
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
      {ImageOrientation::Right, 2, 3, {4, 1, 5, 2, 6, 3}},          // EXIF 6: turn clockwise
      {ImageOrientation::Left, 2, 3, {3, 6, 2, 5, 1, 4}},           // EXIF 8: anticlockwise
      {ImageOrientation::LeftMirrored, 2, 3, {1, 4, 2, 5, 3, 6}},   // EXIF 5: transpose
      {ImageOrientation::RightMirrored, 2, 3, {6, 3, 5, 2, 4, 1}},  // EXIF 7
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
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

namespace {

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Makes the file `seconds` old.
void setModified(const fs::path& p, long seconds) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// A JPEG of CMYK samples (4 bytes a pixel), stored as `stored` (JCS_CMYK or JCS_YCCK), with
// Adobe's marker as print software writes it, or without.
std::vector<std::uint8_t> encodeCMYK(const std::vector<std::uint8_t>& cmyk, int w, int h, J_COLOR_SPACE stored,
                                     bool adobe) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(cmyk.data()) + std::size_t(cinfo.next_scanline) * w * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

}  // namespace

// Every file name a person's files may carry opens through the reference URL the picker
// hands back, and each URL finds its own file (also beside a name that differs only in the
// case of its extension).
TEST_F(PhotosTest, EveryFileNameRoundTripsThroughTheReferenceURL) {
  const fs::path album = PhotoLibrary::shared().albumDir();
  const std::vector<std::string> names = {
      "IMG 0001.jpg",
      "photo.JPG",
      "photo.jpg",
      "café.jpg",
      "a&b.jpg",
      "x=y.jpg",
      "100%.jpg",
      "a+b c.jpeg",
      "q?#1.png",
      "semi;colon.png",
      "Mixed.Jpg",
      "id=z&ext=png.jpg",
      "name=n.jpg",
      "-lead.jpg",
      "写真 2026.PNG",
      "two.dots.jpg",
      std::string(240, 'n') + ".jpg",
  };
  std::uint8_t shade = 10;
  for (const auto& name : names) {
    ASSERT_TRUE(Image::filled(24, 16, shade, 0, 0)->writeJPEG(album / name, 0.95)) << name;
    shade += 14;
  }
  const auto assets = PhotoLibrary::shared().fetchAssets();
  ASSERT_EQ(assets.size(), names.size());
  for (const auto& asset : assets) {
    const std::string url = asset.referenceURL();
    const std::string name = asset.path.filename().string();
    EXPECT_EQ(url.rfind("assets-library://asset/asset.", 0), 0u) << url;
    EXPECT_EQ(url.find(' '), std::string::npos) << url;
    auto found = PhotoLibrary::shared().assetForReferenceURL(url);
    ASSERT_TRUE(found) << name << " -> " << url;
    EXPECT_EQ(found->path, asset.path) << url;
    ImagePtr img = PhotoLibrary::imageWithURL(url, 100);
    ASSERT_TRUE(img) << url;
    EXPECT_EQ(img->pixel(3, 3)[0], Image::decodeFile(asset.path)->pixel(3, 3)[0]) << url;
  }
}

// Escapes and names that would leave the album, or reach what is no picture of it, are
// refused.
TEST_F(PhotosTest, EncodedReferencesStillNeverLeaveTheAlbum) {
  const fs::path album = PhotoLibrary::shared().albumDir();
  ASSERT_TRUE(Image::filled(8, 8, 1, 2, 3)->writeJPEG(data.path() / "secret.jpg", 0.9));
  ASSERT_TRUE(Image::filled(8, 8, 1, 2, 3)->writeJPEG(album / ".hidden.jpg", 0.9));
  fs::create_symlink(data.path() / "secret.jpg", album / "link.jpg");
  ASSERT_TRUE(Image::filled(8, 8, 1, 2, 3)->writeJPEG(album / "kept.jpg", 0.9));
  for (const char* url : {
           "assets-library://asset/asset.JPG?id=x&ext=JPG&name=..%2Fsecret.jpg",
           "assets-library://asset/asset.JPG?id=x&ext=JPG&name=%2Fetc%2Fpasswd",
           "assets-library://asset/asset.JPG?id=..%2F..%2Fsecret&ext=JPG",
           "assets-library://asset/asset.JPG?id=.hidden&ext=JPG",
           "assets-library://asset/asset.JPG?id=x&ext=JPG&name=.hidden.jpg",
           "assets-library://asset/asset.JPG?id=x&ext=JPG&name=..",
           "assets-library://asset/asset.JPG?id=secret%00&ext=JPG",
           "assets-library://asset/asset.JPG?id=link&ext=JPG",
           "assets-library://asset/asset.JPG?id=bad%2&ext=JPG",
           "assets-library://asset/asset.JPG?id=kept&ext=JPG&name=%2",  // no falling back to id
           "assets-library://asset/asset.JPG?id=x&ext=JPG&name=defaults.json",
       }) {
    EXPECT_FALSE(PhotoLibrary::shared().assetForReferenceURL(url)) << url;
    EXPECT_FALSE(PhotoLibrary::imageWithURL(url, 100)) << url;
  }
}

// The album and a Pictures folder as one library: the thumbnail is the newest photo that
// decodes, passing over newer files that are empty, text or a bomb, within a bounded search.
TEST_F(PhotosTest, TheNewestThumbnailIsTheNewestPhotoThatDecodes) {
  const fs::path album = PhotoLibrary::shared().albumDir();
  const fs::path pictures = data.path() / "Pictures";
  fs::create_directories(pictures);
  AssetsLibrary library(
      {{"Album", PhotoGroupType::SavedPhotos, album}, {"Pictures", PhotoGroupType::PhotoStream, pictures}});
  EXPECT_FALSE(library.newestThumbnail());  // nothing at all: no thumbnail

  ASSERT_TRUE(noisy(60, 40, 20, 200, 20)->writeJPEG(pictures / "green.jpg", 0.9));
  setModified(pictures / "green.jpg", 500);
  ImagePtr t = library.newestThumbnail();
  ASSERT_TRUE(t) << "a photo in Pictures alone";
  expectColour(*t, 50, 50, 20, 200, 20, "Pictures only");

  // Newer, unreadable: an empty file, text, and a PNG whose header claims 60000 x 60000.
  std::vector<std::uint8_t> bomb = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                                    'R',  0,   0,   0xEA, 0x60, 0,    0,    0xEA, 0x60, 8, 6, 0,  0,   0};
  std::ofstream(album / "empty.jpg").flush();
  std::ofstream(pictures / "notes.jpg") << "shopping list";
  writeBytes(pictures / "bomb.png", bomb);
  setModified(album / "empty.jpg", 30);
  setModified(pictures / "notes.jpg", 20);
  setModified(pictures / "bomb.png", 10);
  ASSERT_EQ(library.newestAsset()->path, pictures / "bomb.png");
  t = library.newestThumbnail();
  ASSERT_TRUE(t) << "the readable photo behind three unreadable ones";
  expectColour(*t, 50, 50, 20, 200, 20, "behind unreadable files");

  // The search is bounded: behind one unreadable file fewer than it tries, the photo; behind
  // as many as it tries, no thumbnail.
  auto addJunk = [&](std::size_t i) {
    const fs::path junk = pictures / ("junk" + std::to_string(i) + ".jpg");
    std::ofstream(junk) << "x";
    setModified(junk, 40);
  };
  for (std::size_t i = 3; i + 1 < PhotoLibrary::kThumbnailTries; ++i) addJunk(i);
  EXPECT_TRUE(library.newestThumbnail());
  addJunk(PhotoLibrary::kThumbnailTries);
  EXPECT_FALSE(library.newestThumbnail());
}

// A CMYK JPEG (as print and Photoshop write it: YCCK or CMYK with Adobe's inverted inks; or
// plain CMYK without Adobe's marker) decodes to its colours instead of being refused.
TEST_F(PhotosTest, CMYKJPEGsDecodeToTheirColours) {
  struct Case {
    J_COLOR_SPACE stored;
    bool adobe;  // Adobe's marker, whose files hold 255 - ink
  } cases[] = {{JCS_YCCK, true}, {JCS_CMYK, true}, {JCS_CMYK, false}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(int(c.stored)) + (c.adobe ? " Adobe" : " plain");
    // Red (no cyan, full magenta and yellow, no black) on the left, grey on the right.
    const int w = 32, h = 16;
    std::vector<std::uint8_t> cmyk(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t ink[4] = {0, 255, 255, 0};
        if (x >= w / 2) ink[0] = ink[1] = ink[2] = 0, ink[3] = 128;
        for (int k = 0; k < 4; ++k) cmyk[(std::size_t(y) * w + x) * 4 + k] = c.adobe ? 255 - ink[k] : ink[k];
      }
    const auto jpeg = encodeCMYK(cmyk, w, h, c.stored, c.adobe);
    ASSERT_FALSE(jpeg.empty());
    ImagePtr img = Image::decodeData(jpeg);
    ASSERT_TRUE(img) << what;
    expectColour(*img, 4, 8, 255, 0, 0, what.c_str());
    expectColour(*img, 28, 8, 127, 127, 127, what.c_str());
    const fs::path file = data.path() / "print.jpg";
    writeBytes(file, jpeg);
    ImagePtr loaded = PhotoLibrary::decodeFile(file, 2048);
    ASSERT_TRUE(loaded) << what;
    expectColour(*loaded, 4, 8, 255, 0, 0, what.c_str());
  }
}

// Bytes read by this process so far (the kernel's count of read calls).
std::uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Large junk named like a photo costs the header's few bytes, not the file: the picker's
// thumbnails and the album road read only what the decoder needs.
TEST_F(PhotosTest, JunkFilesAreRefusedFromTheirFirstBytes) {
  constexpr std::uintmax_t kJunkBytes = std::uintmax_t(200) << 20;
  const auto small = noisy(64, 48, 200, 30, 30)->encodeJPEG(0.9);
  const std::vector<std::uint8_t> withoutEnd(small.begin(), small.end() - 2);
  std::vector<std::uint8_t> strayBeforeEnd = withoutEnd;
  strayBeforeEnd.insert(strayBeforeEnd.end(), {0x12, 0x34, 0xFF, 0xD9});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;  // the file's first bytes; the rest is zeros (sparse)
    bool decodes;
  } cases[] = {
      {"zeros.jpg", {}, false},
      {"text.jpg", {'h', 'e', 'l', 'l', 'o'}, false},
      // A JPEG start whose next segment is not one.
      {"jpeg-start.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}, false},
      // A whole photo with junk after its end, without its end marker, with stray bytes
      // before the end marker (as some cameras write): the picture is all there.
      {"photo-then-junk.jpg", small, true},
      {"photo-no-end.jpg", withoutEnd, true},
      {"photo-stray-bytes.jpg", strayBeforeEnd, true},
  };
  for (const auto& c : cases) {
    const fs::path file = data.path() / c.name;
    writeBytes(file, c.head);
    fs::resize_file(file, kJunkBytes);
    const std::uint64_t before = bytesReadSoFar();
    ImagePtr thumb = PhotoLibrary::imageForAsset(PhotoAsset{"junk", file, 0}, 100, 100, ImageContentMode::AspectFill);
    ImagePtr full = PhotoLibrary::decodeFile(file, 2048);
    const std::uint64_t read = bytesReadSoFar() - before;
    EXPECT_EQ(thumb != nullptr, c.decodes) << c.name;
    EXPECT_EQ(full != nullptr, c.decodes) << c.name;
    EXPECT_LT(read, std::uint64_t(1) << 20) << c.name << ": " << read << " bytes read";
    fs::remove(file);
  }
}
