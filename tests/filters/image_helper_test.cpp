/*
 * Checks ImageHelper's size fitting and centring, its cropping, turning, mirroring and stretching,
 * its conversions between bitmaps and pictures, and imageWithColor, along with
 * ZRCameraHelper::fixOrientationForImage. Most tests build small synthetic pictures whose pixel
 * bytes show their source position or region, so a moved pixel shows up as a wrong value. Each
 * test builds its own inputs, so no test depends on another's state.
 */
#include <gtest/gtest.h>

#include "ImageHelper.h"
#include "ZRCameraHelper.h"
#include "kit/Bundle.h"

namespace {

using kit::Image;
using kit::ImageOrientation;
using kit::ImagePtr;

// A picture whose pixels tell where they are: R = x * 16, G = y * 16, B = 50, opaque.
ImagePtr positional(int w, int h, ImageOrientation o = ImageOrientation::Up) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), 50, 255});
  return Image::create(w, h, std::move(px), 1.0, o);
}

// Returns the pixel's four bytes as ints, so EXPECT_EQ compares them and prints a failure as
// numbers rather than characters.
std::array<int, 4> at(const ImagePtr& img, int x, int y) {
  const std::uint8_t* p = img->pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(ImageHelperTest, FitSizeShrinksHeightFirstAndTruncates) {
  struct Case {
    kit::Size size, bounds, want;
  };
  // Each case expects the aspect ratio kept and the fraction dropped. For example, 1000x3000 in
  // 1000x1000 scales by 1/3, giving 333.3 x 1000 and so 333 x 1000. Sizes already inside the
  // bounds come back unchanged, apart from truncation, as 333.9 -> 333 shows.
  const Case cases[] = {
      {{4000, 3000}, {1000, 1000}, {1000, 750}}, {{300, 200}, {1000, 1000}, {300, 200}},
      {{0, 500}, {100, 100}, {0, 100}},          {{1000, 1000}, {1000, 1000}, {1000, 1000}},
      {{333.9, 10}, {1000, 1000}, {333, 10}},    {{1000, 3000}, {1000, 1000}, {333, 1000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageHelper::fitSize(c.size, c.bounds), c.want) << c.size.width << "x" << c.size.height;
  // The frame is centred: x = (1000 - 300) / 2 = 350 and y = (1000 - 200) / 2 = 400.
  EXPECT_EQ(ImageHelper::frameSize({300, 200}, {1000, 1000}), (kit::Rect{350, 400, 300, 200}));
}

TEST(ImageHelperTest, FitInSizeCentresUnscaledWithTransparentMargins) {
  // A 100x50 picture in 200x200 is not scaled. It sits at x 50..149 and y 75..124, so the asserts
  // below check both corners and the first transparent pixel past each edge.
  auto out = ImageHelper::image(Image::filled(100, 50, 200, 10, 10), {200, 200});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 200);
  EXPECT_EQ(out->height(), 200);
  EXPECT_EQ(at(out, 50, 75), (std::array<int, 4>{200, 10, 10, 255}));
  EXPECT_EQ(at(out, 149, 124), (std::array<int, 4>{200, 10, 10, 255}));
  EXPECT_EQ(at(out, 49, 75)[3], 0);
  EXPECT_EQ(at(out, 100, 74)[3], 0);
  EXPECT_EQ(at(out, 100, 125)[3], 0);
}

TEST(ImageHelperTest, CropTurnsUprightMirrorsAndStretches) {
  auto pic = positional(8, 4);
  auto same = ImageHelper::imageFromImage(pic, {0, 0, 8, 4}, {8, 4}, false);
  ASSERT_TRUE(same);
  // A crop of the whole picture, at its own size and without mirroring, must give identical bytes.
  EXPECT_EQ(same->data(), pic->data());

  auto mirror = ImageHelper::imageFromImage(pic, {0, 0, 8, 4}, {8, 4}, true);
  ASSERT_TRUE(mirror);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(at(mirror, x, y), at(pic, 7 - x, y)) << x << "," << y;

  // Stored turned: orientation Right shows the stored picture turned 90 degrees clockwise,
  // so the upright picture is 4 x 8 and its top-left pixel is the stored bottom-left one.
  auto turned = positional(8, 4, ImageOrientation::Right);
  auto upright = ImageHelper::imageFromImage(turned, {0, 0, 4, 8}, {4, 8}, false);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 4; ++u) ASSERT_EQ(at(upright, u, v), at(turned, v, 3 - u)) << u << "," << v;

  // The orientation fix must match the crop's bytes for a turned picture. For an Up picture
  // without mirroring it hands back the very same pointer, and with mirroring it matches the
  // mirrored crop.
  auto fixed = ZRCameraHelper::fixOrientationForImage(turned, false);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->data(), upright->data());
  EXPECT_EQ(ZRCameraHelper::fixOrientationForImage(pic, false), pic);
  EXPECT_EQ(ZRCameraHelper::fixOrientationForImage(pic, true)->data(), mirror->data());

  // The middle half of the width, stretched to exactly 40 x 80.
  auto wide = Image::create(8, 4, [] {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const std::uint8_t v = (x >= 2 && x < 6) ? 200 : 0;
        px.insert(px.end(), {v, v, v, 255});
      }
    return px;
  }());
  // The 4x4 region becomes 40x80, so each source pixel covers 10 output columns and 20 output
  // rows.
  auto middle = ImageHelper::imageFromImage(wide, {2, 0, 4, 4}, {40, 80}, false);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->width(), 40);
  EXPECT_EQ(middle->height(), 80);
  // Inside half a source pixel of the region's edges (5 output pixels) the smooth scaling
  // blends with the neighbours; everywhere else it is the middle's grey.
  for (int y = 0; y < 80; y += 7)
    for (int x = 5; x < 35; x += 3) ASSERT_EQ(at(middle, x, y)[0], 200) << x << "," << y;
  // Column 0 still lies inside the region, so its blend with the black column beside it stays
  // closer to the grey.
  EXPECT_GT(at(middle, 0, 40)[0], 100);

  // Inputs no caller passes give nothing rather than reading outside a buffer.
  EXPECT_EQ(ImageHelper::imageFromImage(pic, {20, 20, 4, 4}, {4, 4}, false), nullptr);
  EXPECT_EQ(ImageHelper::imageFromImage(pic, {0, 0, 8, 4}, {0, 4}, false), nullptr);
  EXPECT_EQ(ImageHelper::imageFromImage(nullptr, {0, 0, 8, 4}, {8, 4}, false), nullptr);
}

TEST(ImageHelperTest, CropOfTheSamplePortraitKeepsItsCentre) {
  auto portrait = Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  ASSERT_TRUE(portrait);
  // The crop has its output size equal to the region's size, so it is an unscaled copy. Crop (x,
  // y) is portrait (x + 128, y), for example (100, 300) -> (228, 300).
  auto crop = ImageHelper::imageFromImage(portrait, {128, 0, 256, 512}, {256, 512}, false);
  ASSERT_TRUE(crop);
  EXPECT_EQ(at(crop, 0, 0), at(portrait, 128, 0));
  EXPECT_EQ(at(crop, 100, 300), at(portrait, 228, 300));
}

TEST(ImageHelperTest, BitmapRoundTripAndColourPictures) {
  auto pic = Image::createFromStraightRGBA(2, 1, std::array<std::uint8_t, 8>{255, 0, 0, 128, 0, 0, 255, 255}.data());
  auto bits = ImageHelper::bitmapFromImage(pic);
  ASSERT_EQ(bits.size(), 8u);
  EXPECT_EQ(bits, pic->data());  // premultiplied
  auto back = ImageHelper::imageWithBits(std::move(bits), {2, 1});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data(), pic->data());
  // Seven bytes cannot fill 2 x 1 x 4 = 8, so no picture is made.
  EXPECT_EQ(ImageHelper::imageWithBits(std::vector<std::uint8_t>(7), {2, 1}), nullptr);

  // A scale-2 picture: its size in points.
  auto retina = Image::filled(4, 4, 9, 9, 9, 255, 2.0);
  // 4x4 pixels at scale 2 are 2x2 points, giving 2 x 2 x 4 = 16 bytes.
  EXPECT_EQ(ImageHelper::bitmapFromImage(retina).size(), 2u * 2 * 4);

  auto full = imageWithColor({1, 0, 0, 1}, {0, 0, 10, 20});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width(), 10);
  EXPECT_EQ(full->height(), 20);
  EXPECT_EQ(at(full, 9, 19), (std::array<int, 4>{255, 0, 0, 255}));
  // With the rect starting at x 5, column 4 stays transparent and the red begins at column 5.
  auto half = imageWithColor({1, 0, 0, 1}, {5, 0, 10, 20});
  EXPECT_EQ(at(half, 4, 10)[3], 0);
  EXPECT_EQ(at(half, 5, 10), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
