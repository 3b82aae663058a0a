// The watermark stamp: where it sits on a picture and what it does to transparent areas.
#include <gtest/gtest.h>

#include <vector>

#include "Services/ZRWatermark.h"

namespace {

TEST(Watermark, FrameSitsAtTheBottomLeftCorner) {
  // The expected mark height is always its width times the ratio: 563.2 × 0.25 = 140.8, 75 × 1 =
  // 75, 256 × 0.5 = 128.
  struct Case {
    double w, h, ratio, x, y, mw, mh;
  } cases[] = {
      {2048, 1536, 0.25, 70.4, 1324.8, 563.2, 140.8},
      {1000, 1000, 1.0, 15, 910, 75, 75},
      {1536, 2048, 0.5, 38.4, 1881.6, 256, 128},
  };
  for (const auto& c : cases) {
    const kit::Rect f = watermarkFrame(c.w, c.h, c.ratio);
    EXPECT_NEAR(f.origin.x, c.x, 0.05) << c.w << "x" << c.h;
    EXPECT_NEAR(f.origin.y, c.y, 0.05) << c.w << "x" << c.h;
    EXPECT_NEAR(f.size.width, c.mw, 0.05) << c.w << "x" << c.h;
    EXPECT_NEAR(f.size.height, c.mh, 0.05) << c.w << "x" << c.h;
  }
}

TEST(Watermark, TransparentAreasComeOutWhiteAndTheMarkLandsInItsFrame) {
  // Every byte is zero, so all four channels, alpha included, start at 0.
  std::vector<std::uint8_t> px(200 * 100 * 4, 0);  // fully transparent
  for (int x = 100; x < 200; ++x)
    for (int y = 0; y < 100; ++y) {
      std::uint8_t* p = &px[(std::size_t(y) * 200 + x) * 4];
      p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;  // right half opaque blue
    }
  auto picture = kit::Image::create(200, 100, std::move(px));
  auto mark = kit::Image::filled(40, 10, 255, 0, 0);
  auto stamped = mergedImageOnMainImage(picture, mark);
  ASSERT_NE(stamped, nullptr);
  EXPECT_EQ(stamped->width(), 200);
  // The ratio 0.25 matches the mark's 10 / 40 pixel shape.
  const kit::Rect f = watermarkFrame(200, 100, 0.25);  // h 12.5, at (6.25, 75)
  // Copies the pixel's four channel bytes into ints so EXPECT_EQ can compare whole pixels and
  // print them.
  auto at = [&](int x, int y) { return std::vector<int>(stamped->pixel(x, y), stamped->pixel(x, y) + 4); };
  // The left half was fully transparent and must come out opaque white.
  EXPECT_EQ(at(50, 10), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(at(150, 10), (std::vector<int>{0, 0, 255, 255}));
  // Samples the centre of the frame; the loose bounds on red and green allow for blending or
  // scaling of the pure red mark.
  const auto inMark = at(int(f.origin.x + f.size.width / 2), int(f.origin.y + f.size.height / 2));
  EXPECT_GT(inMark[0], 240);
  EXPECT_LT(inMark[1], 15);
  // No mark picture: the photo is kept as it was.
  EXPECT_EQ(mergedImageOnMainImage(picture, nullptr), picture);
}

}  // namespace
