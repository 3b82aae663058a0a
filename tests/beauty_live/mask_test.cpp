// Skin mask: mask factors, sampling raster, scoring gate, patch removal and the box blur.
#include <gtest/gtest.h>

#include "beauty_internal.h"
#include "frame.h"

using namespace beauty_test;
namespace bl = beauty_live;

namespace {

bl::View viewOf(const Frame& f) {
  bl::View v;
  v.width = f.w;
  v.height = f.h;
  v.format = static_cast<uint32_t>(bl::internal_format(f.fmt));
  for (int i = 0; i < 3; ++i) {
    v.pitch[i] = f.rec.pitch[i];
    v.plane[i] = f.rec.plane[i];
  }
  return v;
}

struct MaskBuf {
  std::vector<uint8_t> data;
  FeatMask m{};
  MaskBuf(int w, int h, uint8_t fill = 0) : data(static_cast<size_t>((w + 3) & ~3) * h, fill) {
    m = FeatMask{data.data(), (w + 3) & ~3, w, h, {0, 0, w, h}};
  }
  uint8_t& at(int x, int y) { return data[static_cast<size_t>(y) * m.pitch + x]; }
};

}  // namespace

TEST(SkinMask, FactorsForCameraSizes) {
  struct Case {
    int w, h, flag, d, mw, mh;
  } cases[] = {
      {640, 480, 0, 8, 80, 60}, {1280, 720, 0, 16, 80, 45}, {1920, 1080, 0, 32, 60, 33},
      {64, 48, 0, 4, 16, 12},   {8, 8, 0, 4, 2, 2},         {1280, 720, 1, 4, 320, 180},
  };
  for (const Case& c : cases) {
    const int d = bl::mask_factor(c.w, c.h, c.flag);
    EXPECT_EQ(d, c.d) << c.w << "x" << c.h;
    EXPECT_EQ(c.w / d, c.mw);
    EXPECT_EQ(c.h / d, c.mh);
  }
  EXPECT_EQ(1920 / (1920 / 32), 32);  // sampling steps fx = fy = 32 for 1080p
  EXPECT_EQ(1080 / (1080 / 32), 32);
}

TEST(SkinMask, SamplingRasterOf720pRegion) {
  const bl::Region r{320, 180, 960, 540, 0};
  const bl::Raster ras = bl::sample_raster(r, 1280, 720);
  EXPECT_FALSE(ras.none);
  EXPECT_EQ(ras.sx, 40);
  EXPECT_EQ(ras.sy, 23);
  EXPECT_EQ(ras.cx, 640);
  EXPECT_EQ(ras.cy, 360);
  EXPECT_EQ(ras.hx, 160);
  EXPECT_EQ(ras.hy, 88);
  EXPECT_EQ(ras.xFirst, 480);
  EXPECT_EQ(ras.xFirst + 7 * ras.sx, 760);
  EXPECT_LT(ras.xFirst + 7 * ras.sx, ras.xEnd);
  EXPECT_GE(ras.xFirst + 8 * ras.sx, ras.xEnd);
  EXPECT_EQ(ras.yFirst, 272);
  EXPECT_EQ(ras.yFirst + 7 * ras.sy, 433);
  EXPECT_GT(ras.yFirst + 8 * ras.sy, ras.yLast);
  EXPECT_EQ(bl::region_cell_unit(r, 16, 16), 57);
  // Too small for the raster; huge coordinates neither overflow nor read outside.
  EXPECT_TRUE(bl::sample_raster({100, 100, 108, 108, 0}, 1280, 720).none);
  EXPECT_TRUE(bl::sample_raster({100, 100, 100, 300, 0}, 1280, 720).none);
  const bl::Raster huge = bl::sample_raster({-2147483647, -2147483647, 2147483646, 2147483646, 0}, 64, 64);
  EXPECT_FALSE(huge.none);
  EXPECT_EQ(huge.yLast, 63);
}

// A region far outside the frame: no sample lies inside it, so the build reports 1, reading nothing
// outside the planes.
TEST(SkinMask, RegionOutsideFrame) {
  Frame f(64, 48, VK_FMT_I420, 0);
  skinScene(f);
  bl::Engine e;
  for (bl::Region r : {bl::Region{-2000000000, -2000000000, 2000000000, 2000000000, 0},
                       bl::Region{1000, 1000, 2000, 2000, 0}, bl::Region{-500, 10, -100, 40, 0}}) {
    const int rc = bl::build_skin_mask(&e, 64, 48, viewOf(f), &r, 1, nullptr, 0);
    EXPECT_TRUE(rc == 0 || rc == 1);
  }
  bl::release(e.mask.data);
}

// Cells whose colour fails the gate stay 0 next to a perfect sample; skin cells near the
// samples score high and the mask rectangle covers the mask.
TEST(SkinMask, GateAndScores) {
  Frame f(320, 240);
  // Skin everywhere except a vertical stripe of non-skin chroma through the middle.
  f.fill([](int, int) { return 150; },
         [](int cx, int) {
           return cx >= 78 && cx < 82 ? std::pair{kOtherCb, kOtherCr} : std::pair{kSkinCb, kSkinCr};
         });
  bl::Engine e;
  bl::Region r{80, 60, 240, 180, 0};
  std::vector<uint8_t> out(80 * 60);
  FeatMask mo{out.data(), 0, 0, 0, {}};
  ASSERT_EQ(bl::build_skin_mask(&e, 320, 240, viewOf(f), &r, 1, &mo, 0, false), 0);
  // Unblurred: the stripe (pixel columns 156..163 -> cells 39, 40) is 0, its neighbours 255.
  for (int y = 0; y < 60; ++y) {
    EXPECT_EQ(e.mask.data[y * e.mask.pitch + 39], 0);
    EXPECT_EQ(e.mask.data[y * e.mask.pitch + 40], 0);
    EXPECT_EQ(e.mask.data[y * e.mask.pitch + 30], 255);
  }
  EXPECT_EQ(e.mask.rect.x1, 80);
  EXPECT_EQ(e.mask.rect.y1, 60);
  bl::release(e.mask.data);
}

TEST(SkinMask, SmallWeakPatchesRemoved) {
  // 80 x 45 mask: T = 3. A patch of 100 cells of 200 has strong count 1 and goes; a patch of
  // 100 cells of 230 (strong) stays; a value of 120 or less always goes.
  MaskBuf mb(80, 45);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) mb.at(x, y) = 200;
  for (int y = 20; y < 30; ++y)
    for (int x = 40; x < 50; ++x) mb.at(x, y) = 230;
  mb.at(70, 40) = 120;
  std::vector<uint8_t> ws(80 * 45 * 16);
  bl::mask_components(mb.data.data(), mb.m.pitch, 80, 45, ws.data());
  EXPECT_EQ(mb.at(10, 10), 0);
  EXPECT_EQ(mb.at(5, 5), 0);
  EXPECT_EQ(mb.at(45, 25), 230);
  EXPECT_EQ(mb.at(70, 40), 0);

  // Two arms joined late (a U shape) merge into one component: the weak arm, which alone would
  // go, takes the joined counts and stays.
  MaskBuf u(80, 45);
  for (int y = 0; y < 10; ++y) {
    u.at(10, y) = 200;
    u.at(12, y) = 230;
  }
  u.at(11, 9) = 200;
  bl::mask_components(u.data.data(), u.m.pitch, 80, 45, ws.data());
  EXPECT_EQ(u.at(10, 0), 200);
  EXPECT_EQ(u.at(12, 0), 230);

  // A mid-valued patch mostly of weak cells (cells / strong >= 2) below 64 * T cells goes even
  // with enough strong cells.
  MaskBuf w(80, 45);
  for (int x = 0; x < 12; ++x) w.at(x, 30) = x < 4 ? 240 : 150;
  bl::mask_components(w.data.data(), w.m.pitch, 80, 45, ws.data());
  EXPECT_EQ(w.at(0, 30), 0);
}

TEST(SkinMask, BlurUsesWrappingIntegral) {
  // An 80 x 60 mask of 254: the integral's sums pass 65535 many times, the box sums stay exact.
  MaskBuf mb(80, 60, 254);
  ASSERT_EQ(bl::mask_blur(&mb.m, 4), 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(mb.at(x, y), 254);

  // Random content against a plain 4 x 4 box of the edge-repeated rectangle; the second
  // rectangle makes the bordered copy an odd number of bytes (31 x 23).
  Lcg g(11);
  for (const FaceRect r : {FaceRect{3, 2, 30, 20}, FaceRect{3, 2, 30, 21}}) {
    MaskBuf rnd(37, 23);
    for (auto& b : rnd.data) b = static_cast<uint8_t>(g.next(256));
    rnd.m.rect = r;
    const std::vector<uint8_t> before = rnd.data;
    ASSERT_EQ(bl::mask_blur(&rnd.m, 4), 0);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const int p = y * rnd.m.pitch + x;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) {
          ASSERT_EQ(rnd.data[p], before[p]);
          continue;
        }
        int sum = 0;
        for (int j = -2; j < 2; ++j)
          for (int i = -2; i < 2; ++i) {
            const int sx = std::clamp(x + i, r.x0, r.x1 - 1), sy = std::clamp(y + j, r.y0, r.y1 - 1);
            sum += before[sy * rnd.m.pitch + sx];
          }
        ASSERT_EQ(rnd.data[p], sum >> 4) << x << "," << y;
      }
  }

  // A rectangle 3 cells wide is not blurred.
  MaskBuf narrow(16, 16);
  for (auto& b : narrow.data) b = static_cast<uint8_t>(g.next(256));
  narrow.m.rect = {2, 0, 5, 16};
  const std::vector<uint8_t> before = narrow.data;
  EXPECT_EQ(bl::mask_blur(&narrow.m, 4), 0);
  EXPECT_EQ(narrow.data, before);
}
