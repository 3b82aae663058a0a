#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BeautyHelper.h"
#include "FaceEngineGlue.h"
#include "ImageHelper.h"
#include "ZRFilterDataSource.h"
#include "ZRImageEditEngine.h"
#include "beauty_live.h"
#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/testing/LogCapture.h"
#include "kit/testing/TempDataDir.h"

namespace {

using kit::test::LogCapture;

// A private data folder and the catalogue of the resource folder.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_unique<kit::test::TempDataDir>();
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
  }
  void TearDown() override {
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    data_.reset();
    kit::UserDefaults::resetStandardForTesting();
  }
  ZRImageEditEnginePtr engine(const kit::ImagePtr& pic = nullptr) {
    return ZRImageEditEngine::engineWithImage(pic, ZREditParam::create(), nullptr);
  }

 private:
  std::unique_ptr<kit::test::TempDataDir> data_;
};

// A picture without a face: smooth gradients.
kit::ImagePtr faceless(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(90 + x * 100 / w);
      p[1] = static_cast<uint8_t>(120 + y * 60 / h);
      p[2] = 140;
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

double meanAbsDiff(const kit::ImagePtr& a, const kit::ImagePtr& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  long n = 0;
  for (int y = std::max(0, y0); y < std::min(a->height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(a->width(), x1); ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a->pixel(x, y)[c]) - int(b->pixel(x, y)[c]));
      ++n;
    }
  return n ? sum / (3.0 * n) : 0;
}

// The picture smoothed exactly as the preview smooths it, without any warp.
kit::ImagePtr smoothedOnly(const kit::ImagePtr& pic, uint64_t level) {
  VK_OFFSCREEN* nv12 = BeautyHelper::offscreenFromImage(pic);
  VK_OFFSCREEN* rgba = BeautyHelper::offscreenFromNV12(nv12);
  BeautyHelper::freeOffscreen(nv12);
  BeautyHelper::doFaceBeautifulEditMode(rgba, level, nullptr);
  auto out = BeautyHelper::imageFromOffscreen(rgba);
  BeautyHelper::freeOffscreen(rgba);
  return out;
}

TEST_F(EngineTest, OneDecodeAndDetectionPerPictureObject) {
  auto e = engine();
  auto a = faceless(200, 160);
  auto first = e->beautyImageFrom(a, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 200);
  const VK_OFFSCREEN* held = e->offscreen();
  for (uint64_t level : {0u, 4u, 1u, 3u}) ASSERT_TRUE(e->beautyImageFrom(a, level));
  EXPECT_EQ(e->decodeCount(), 1u);
  EXPECT_EQ(e->offscreen(), held);

  // Equal pixels in another object are another picture.
  auto b = faceless(200, 160);
  ASSERT_TRUE(e->beautyImageFrom(b, 2));
  EXPECT_EQ(e->decodeCount(), 2u);
  // The first picture again (still alive): decoded again, once.
  ASSERT_TRUE(e->beautyImageFrom(a, 2));
  ASSERT_TRUE(e->beautyImageFrom(a, 3));
  EXPECT_EQ(e->decodeCount(), 3u);
}

TEST_F(EngineTest, APictureWithoutAFaceIsSmoothedAndLeavesNoFaceData) {
  auto e = engine();
  auto pic = faceless(240, 200);
  auto out = e->beautyImageFrom(pic, 4);
  ASSERT_TRUE(out);
  EXPECT_EQ(e->featMask(), nullptr);
  EXPECT_EQ(e->faceRect(), nullptr);
  // Without a face the preview is the smoothing alone.
  EXPECT_EQ(out->data(), smoothedOnly(pic, 4)->data());
  EXPECT_EQ(e->beautyImageFrom(pic, 0)->data(), smoothedOnly(pic, 0)->data());
}

TEST_F(EngineTest, LevelFiveShowsThePictureUnchanged) {
  auto e = engine();
  auto pic = faceless(240, 200);
  EXPECT_EQ(e->beautyImageFrom(pic, 5), pic);
  EXPECT_EQ(e->decodeCount(), 0u);

  auto p = ZREditParam::create();
  p->setBeautyLevel(5);
  p->setFilterIntensity(0);
  p->setBrightness(0);
  p->setBlur(false);
  p->setVignette(false);
  EXPECT_EQ(e->resultImageWithParam(p, pic), pic);
}

TEST_F(EngineTest, MissingOrUndecodablePicturesGiveNoResultAndALogLine) {
  auto e = engine();
  LogCapture log;
  EXPECT_EQ(e->beautyImageFrom(nullptr, 2), nullptr);
  auto sliver = kit::Image::filled(1, 50, 200, 150, 120);  // no even width left
  EXPECT_EQ(e->beautyImageFrom(sliver, 2), nullptr);
  EXPECT_EQ(e->beautyImageFrom(sliver, 3), nullptr);  // the same again, no crash
  EXPECT_EQ(e->offscreen(), nullptr);
  EXPECT_EQ(e->featMask(), nullptr);
  auto p = ZREditParam::create();
  p->setBeautyLevel(2);
  EXPECT_EQ(e->resultImageWithParam(p, sliver), nullptr);
  EXPECT_EQ(e->resultImageWithParam(p, nullptr), nullptr);
  EXPECT_EQ(e->resultImageWithParam(nullptr, sliver), nullptr);
  EXPECT_GE(log.count(), 5u);

  // A picture the GPU cannot take: the render gives nothing, "error" is logged.
  p->setBeautyLevel(5);
  p->setBrightness(0.5);
  log.clear();
  EXPECT_EQ(e->resultImageWithParam(p, kit::Image::filled(17000, 2, 9, 9, 9)), nullptr);
  EXPECT_TRUE(log.contains("error"));

  // An engine made without a picture renders nothing either.
  log.clear();
  EXPECT_EQ(e->resultImage(), nullptr);
  EXPECT_TRUE(log.contains("error"));
}

TEST_F(EngineTest, SaveSkipsTheChainOnlyForNeutralSettings) {
  auto e = engine();
  auto pic = faceless(64, 48);
  auto p = ZREditParam::create();
  p->setBeautyLevel(5);
  p->setFilterIntensity(0);
  p->setBlur(false);
  p->setVignette(false);
  const struct {
    double brightness, strength;
    bool blur, vignette, chain;
  } cases[] = {
      {0.01, 0, false, false, false}, {-0.01, 0.01, false, false, false}, {0.011, 0, false, false, true},
      {0, 0.011, false, false, true}, {0, 0, true, false, true},          {0, 0, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.brightness << " " << c.strength << " " << c.blur << c.vignette);
    p->setBrightness(c.brightness);
    p->setFilterIntensity(c.strength);
    p->setBlur(c.blur);
    p->setVignette(c.vignette);
    auto out = e->resultImageWithParam(p, pic);
    ASSERT_TRUE(out);
    EXPECT_EQ(out == pic, !c.chain);
    EXPECT_EQ(out->width(), 64);
    EXPECT_EQ(out->height(), 48);
  }
  // The engine's own chain is untouched by the saves.
  EXPECT_DOUBLE_EQ(e->engineBase()->param()->brightness(), 0);
  EXPECT_FALSE(e->engineBase()->param()->vignette());

  // Below level 5 the saved picture is the smoothed one.
  p->setBeautyLevel(3);
  p->setBrightness(0);
  p->setFilterIntensity(0);
  p->setBlur(false);
  p->setVignette(false);
  auto bigger = faceless(200, 160);
  auto smoothed = e->resultImageWithParam(p, bigger);
  ASSERT_TRUE(smoothed);
  EXPECT_EQ(smoothed->data(), smoothedOnly(bigger, 3)->data());
}

TEST_F(EngineTest, TheViewFollowsTheSettingsWhileAnotherThreadChangesThePicture) {
  auto view = kit::GPUView::create({32, 32});
  ASSERT_TRUE(view);
  auto param = ZREditParam::create();
  auto e = ZRImageEditEngine::engineWithImage(kit::Image::filled(32, 32, 100, 100, 100), param->copy(), view);
  ASSERT_TRUE(e->picture());
  auto changed = param->copy();
  changed->setBrightness(0.6);
  std::atomic<bool> stop{false};
  std::atomic<int> updates{0};
  std::thread queue([&] {
    while (!stop) {
      e->updateToParam(changed);
      ++updates;
    }
  });
  for (int i = 0; i < 20 || updates < 5; ++i) e->setSourceImage(kit::Image::filled(32, 32, 100, 100, 100 + i % 100));
  stop = true;
  queue.join();
  EXPECT_DOUBLE_EQ(e->engineBase()->param()->brightness(), 0.6);
  EXPECT_DOUBLE_EQ(param->brightness(), 0);  // the engine followed only its own copy
  e->picture()->processImageSynchronously();
  auto shot = view->snapshot();
  ASSERT_TRUE(shot);
  EXPECT_GT(shot->pixel(16, 16)[0], 100);  // brighter than the picture
}

// -------------------------------------------------------------------------------------------
// The sample portrait, enlarged to 1024 pixels, with the committed face models.

class PortraitTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
    ASSERT_TRUE(portrait);
    pic = ImageHelper::imageFromImage(portrait, {0, 0, 512, 512}, {1024, 1024}, false);
    ASSERT_TRUE(pic);
  }
  kit::ImagePtr pic;
};

// Pixels of the window around p darker than `level` (luma).
int darkPixels(const kit::ImagePtr& img, FacePoint p, int radius, int level) {
  int n = 0;
  for (int y = p.y - radius; y <= p.y + radius; ++y)
    for (int x = p.x - radius; x <= p.x + radius; ++x) {
      const uint8_t* q = img->pixel(x, y);
      if ((19595 * q[0] + 38470 * q[1] + 7471 * q[2] + 32768) >> 16 < level) ++n;
    }
  return n;
}

TEST_F(PortraitTest, FindsTheFaceAndScalesItsKeyPointsByFour) {
  auto e = engine();
  ASSERT_TRUE(e->beautyImageFrom(pic, 2));
  ASSERT_NE(e->featMask(), nullptr);
  ASSERT_NE(e->faceRect(), nullptr);
  const FaceRect r = *e->faceRect();
  const FacePoint* k = e->faceMarks3();
  // Eyes marked by hand at (405, 204) and (492, 206), the mouth near (450, 280).
  EXPECT_NEAR(k[0].x, 405, 12);
  EXPECT_NEAR(k[0].y, 204, 12);
  EXPECT_NEAR(k[1].x, 492, 12);
  EXPECT_NEAR(k[1].y, 206, 12);
  EXPECT_NEAR(k[2].x, 450, 14);
  EXPECT_NEAR(k[2].y, 280, 14);
  EXPECT_TRUE(r.x0 < k[0].x && k[1].x < r.x1 && r.y0 < k[0].y && k[2].y < r.y1);

  // The same detection run directly on the quarter-size gray picture.
  const VK_OFFSCREEN* off = e->offscreen();
  const int w = off->width / 4, h = off->height / 4;
  std::vector<uint8_t> gray(w * h), mask(w * h);
  downsample4x4(off->plane[0], off->width, off->height, off->pitch[0], gray.data(), w, h, w);
  VK_OFFSCREEN g = offscreenRecord(VK_FMT_GRAY8, w, h, gray.data(), w);
  VK_OFFSCREEN m{};
  m.plane[0] = mask.data();
  FaceRect qr;
  FacePoint qk[3], q77[77];
  ASSERT_EQ(detectFaceAndLandmarks(&g, &qr, qk, q77, &m), 0);
  EXPECT_EQ(r.x0, 4 * qr.x0);
  EXPECT_EQ(r.y0, 4 * qr.y0);
  EXPECT_EQ(r.x1, 4 * qr.x1);
  EXPECT_EQ(r.y1, 4 * qr.y1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(k[i].x, 4 * qk[i].x);
    EXPECT_EQ(k[i].y, 4 * qk[i].y);
  }
  EXPECT_EQ(e->faceMarks77()[38].x, q77[38].x);  // the 77 points stay at quarter size
  const FeatMask* fm = e->featMask();
  EXPECT_EQ(fm->width, w);
  EXPECT_EQ(fm->height, h);
  EXPECT_EQ(fm->pitch, w);
  EXPECT_EQ(fm->rect.x1, r.x1);
  EXPECT_EQ(std::vector<uint8_t>(fm->data, fm->data + w * h), mask);
  EXPECT_EQ(fm->data[(k[0].y / 4) * w + k[0].x / 4] >= 250, true);  // an eye label
}

TEST_F(PortraitTest, LevelFourReshapesTheFaceAndEnlargesTheEyes) {
  auto e = engine();
  auto level4 = e->beautyImageFrom(pic, 4);
  auto level0 = e->beautyImageFrom(pic, 0);
  ASSERT_TRUE(level4 && level0);
  ASSERT_NE(e->faceRect(), nullptr);
  const FaceRect r = *e->faceRect();
  // Level 0: strength 0, no warp, so the smoothing alone.
  EXPECT_EQ(level0->data(), smoothedOnly(pic, 0)->data());
  EXPECT_GT(meanAbsDiff(level4, level0, r.x0, r.y0, r.x1, r.y1), 2.0);

  // The warp alone: level 4 against the level-4 smoothing without it. It moves the face and
  // leaves the picture away from the face as it was.
  auto unwarped = smoothedOnly(pic, 4);
  const int margin = (r.x1 - r.x0) / 2;
  const double inside = meanAbsDiff(level4, unwarped, r.x0, r.y0, r.x1, r.y1);
  EXPECT_GT(inside, 1.0);
  EXPECT_LT(meanAbsDiff(level4, unwarped, 0, 0, 1024, r.y0 - margin), 0.25);
  EXPECT_LT(meanAbsDiff(level4, unwarped, 0, r.y1 + margin, 1024, 1024), 0.25);
  EXPECT_LT(meanAbsDiff(level4, unwarped, 0, 0, r.x0 - margin, 1024), 0.25);
  EXPECT_LT(meanAbsDiff(level4, unwarped, r.x1 + margin, 0, 1024, 1024), 0.25);

  // Eyes: more dark iris and lash pixels around each eye centre.
  const FacePoint* k = e->faceMarks3();
  const int radius = (k[1].x - k[0].x) / 4;
  for (int i = 0; i < 2; ++i) {
    const int before = darkPixels(unwarped, k[i], radius, 90);
    const int after = darkPixels(level4, k[i], radius, 90);
    std::printf("eye %d: %d -> %d dark pixels\n", i, before, after);
    EXPECT_GT(after, before * 1.15) << "eye " << i;
  }
}

// The save road starts from the face warp alone, so the saved picture has the preview's face:
// neutral settings at level 4 give the preview picture again (within the YCbCr round trip).
TEST_F(PortraitTest, TheWarpAloneThenTheSaveStepsGiveThePreview) {
  auto e = engine();
  auto preview = e->beautyImageFrom(pic, 4);
  ASSERT_TRUE(preview);
  const FaceRect r = *e->faceRect();
  auto warped = e->faceWarpedImageFrom(pic, 4);
  ASSERT_TRUE(warped);
  EXPECT_EQ(e->decodeCount(), 1u);  // the held detection is reused
  EXPECT_GT(meanAbsDiff(warped, pic, r.x0, r.y0, r.x1, r.y1), 1.0);
  EXPECT_EQ(e->faceWarpedImageFrom(pic, 5), pic);

  auto neutral = ZREditParam::create();
  neutral->setBeautyLevel(4);
  neutral->setFilterIntensity(0);
  auto saved = e->resultImageWithParam(neutral, warped);
  auto savedUnwarped = e->resultImageWithParam(neutral, pic);
  ASSERT_TRUE(saved && savedUnwarped);
  const double withWarp = meanAbsDiff(saved, preview, r.x0, r.y0, r.x1, r.y1);
  const double without = meanAbsDiff(savedUnwarped, preview, r.x0, r.y0, r.x1, r.y1);
  std::printf("face difference to the preview: %.2f with the warp, %.2f without\n", withWarp, without);
  EXPECT_LT(withWarp, 1.5);
  EXPECT_LT(withWarp, without / 2);
}

// The save starts from the preview's own full-size picture when it was made from the same
// photo at the same level; another level (or photo) is warped and smoothed afresh, the same way.
TEST_F(PortraitTest, TheSaveReusesThePreviewPictureOfTheSamePhotoAndLevel) {
  auto e = engine();
  auto preview = e->beautyImageFrom(pic, 3);
  ASSERT_TRUE(preview);
  auto neutral = ZREditParam::create();
  neutral->setFilterIntensity(0);
  neutral->setBeautyLevel(3);
  EXPECT_EQ(e->savedImageFrom(neutral, pic), preview);  // no second warp and smoothing
  neutral->setBeautyLevel(1);
  auto other = e->savedImageFrom(neutral, pic);
  ASSERT_TRUE(other);
  EXPECT_NE(other, preview);
  EXPECT_EQ(other->data(), e->beautyImageFrom(pic, 1)->data());
  EXPECT_EQ(e->decodeCount(), 1u);
  neutral->setBeautyLevel(5);
  EXPECT_EQ(e->savedImageFrom(neutral, pic), pic);
}

}  // namespace
