// The camera screen's arithmetic: ratio rectangle, mask picture, emoji square, crop and scale.
#include <gtest/gtest.h>

#include "ImageHelper.h"
#include "Services/ZRCameraGeometry.h"

using namespace kit;
using namespace zr_camera;

TEST(CameraGeometry, RatioRectangleIsTheLargestCentredOneRounded) {
  struct Case {
    double ratio;
    Rect expected;
  } cases[] = {
      {4.0 / 3, {0, 0, 375, 500}},  // the preview's own ratio: all of it
      {1.0, {0, 63, 375, 375}},     // W/6 = 62.5 rounds up
      {0.75, {0, 109, 375, 281}},   // 281.25 high
      {2.0, {63, 0, 250, 500}},     // taller than the preview: full height, centred
  };
  for (const auto& c : cases) EXPECT_EQ(previewMaskFrame(c.ratio, {375, 500}), c.expected) << c.ratio;
  EXPECT_EQ(previewMaskFrame(1.0, {0, 0}), Rect{});
  EXPECT_EQ(previewMaskFrame(0, {375, 500}), Rect{});
}

TEST(CameraGeometry, MaskHidesOutsideAndDimsUnderTheCover) {
  const Rect container{0, 0, 40, 60};
  const Rect r{0, 10, 40, 40};
  auto alpha = [](const ImagePtr& img, int x, int y) { return int(img->pixel(x, y)[3]); };
  auto plain = patternImage(nullptr, r, container);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width(), 40);
  EXPECT_EQ(plain->height(), 60);
  EXPECT_EQ(alpha(plain, 20, 5), 0);
  EXPECT_EQ(alpha(plain, 20, 30), 255);
  EXPECT_EQ(alpha(plain, 20, 55), 0);
  // A cover opaque on its left half: 0.2 there, fully shown on the right.
  std::vector<std::uint8_t> px(40 * 40 * 4, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) px[(y * 40 + x) * 4 + 3] = px[(y * 40 + x) * 4] = 255;
  auto covered = patternImage(Image::create(40, 40, std::move(px)), r, container);
  ASSERT_TRUE(covered);
  EXPECT_NEAR(alpha(covered, 5, 30), 51, 2);
  EXPECT_EQ(alpha(covered, 35, 30), 255);
  EXPECT_EQ(alpha(covered, 5, 5), 0);
  EXPECT_FALSE(patternImage(nullptr, r, {0, 0, 0, 0}));
}

TEST(CameraGeometry, EmojiSquareSitsAtTheBottomLeft) {
  const Rect e = emojiFrame({0, 63, 375, 375});
  EXPECT_NEAR(e.x(), 18.75, 1e-4);
  EXPECT_NEAR(e.width(), 75, 1e-4);
  EXPECT_NEAR(e.height(), 75, 1e-4);
  EXPECT_NEAR(e.y() + e.height(), 438 - 18.75, 1e-4);
}

TEST(CameraGeometry, CropTableOfAPhoneSizedShot) {
  struct Case {
    double ratio;
    Rect crop;
  } cases[] = {{4.0 / 3, {0, 0, 2448, 3264}}, {1.0, {0, 408, 2448, 2448}}, {0.75, {0, 714, 2448, 1836}}};
  for (const auto& c : cases) {
    const Rect got = centredCropRect({2448, 3264}, c.ratio);
    EXPECT_NEAR(got.x(), c.crop.x(), 1e-6);
    EXPECT_NEAR(got.y(), c.crop.y(), 1e-6);
    EXPECT_NEAR(got.width(), c.crop.width(), 1e-6);
    EXPECT_NEAR(got.height(), c.crop.height(), 1e-6);
  }
  // Wider than tall pictures are cropped at the sides.
  const Rect side = centredCropRect({400, 200}, 1.0);
  EXPECT_EQ(side, (Rect{100, 0, 200, 200}));
}

// A 120 x 160 JPEG: red left half, blue right half, green bottom strip.
std::vector<std::uint8_t> quadrantJPEG() {
  const int w = 120, h = 160;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      const bool bottom = y >= h - 20;
      p[0] = !bottom && x < w / 2 ? 255 : 0;
      p[1] = bottom ? 255 : 0;
      p[2] = !bottom && x >= w / 2 ? 255 : 0;
      p[3] = 255;
    }
  return Image::create(w, h, std::move(px))->encodeJPEG(0.95);
}

TEST(CameraGeometry, SingleShotIsCroppedScaledAndMirroredOnlyWhenAsked) {
  const auto jpeg = quadrantJPEG();
  struct Case {
    double ratio;
    int w, h;
    bool mirrored;
    bool greenAtBottom;
  } cases[] = {{4.0 / 3, 1536, 2048, false, true},
               {4.0 / 3, 1536, 2048, true, true},
               {0.75, 2048, 1536, false, false}};  // the middle band: no green strip
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    auto photo = singleShotImage(jpeg, c.ratio, c.mirrored);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), c.w);  // enlarged to 2048 on the long side
    EXPECT_EQ(photo->height(), c.h);
    const std::uint8_t* left = photo->pixel(c.w / 8, c.h / 2);
    EXPECT_EQ(left[0] > 128, !c.mirrored) << "red on the left unless mirrored";
    EXPECT_EQ(left[2] > 128, c.mirrored);
    EXPECT_EQ(photo->pixel(c.w / 2, c.h - 5)[1] > 128, c.greenAtBottom);
  }
  EXPECT_FALSE(singleShotImage({1, 2, 3}, 1.0, false));
  EXPECT_FALSE(singleShotImage(jpeg, 0, false));
}

// A shot already of the output's size and ratio (the photo preset's 1536 x 2048 at 4:3) skips
// the resampling pass; it must give exactly the pixels of the general crop and scale.
TEST(CameraGeometry, WholeShotAtOutputSizeMatchesTheGeneralCropAndScale) {
  const int w = 1536, h = 2048;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(x ^ y), p[2] = std::uint8_t(y * 3), p[3] = 255;
    }
  const auto jpeg = Image::create(w, h, std::move(px))->encodeJPEG(0.9);
  auto decoded = Image::decodeData(jpeg);
  ASSERT_TRUE(decoded);
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    auto fast = singleShotImage(jpeg, 4.0 / 3, mirrored);
    auto general = ImageHelper::imageFromImage(decoded, {0, 0, double(w), double(h)}, {double(w), double(h)}, mirrored);
    ASSERT_TRUE(fast && general);
    ASSERT_EQ(fast->width(), w);
    ASSERT_EQ(fast->height(), h);
    EXPECT_TRUE(fast->data() == general->data());
  }
}
