// Weight tables, level plan, the split over the two workers, the luma-table bands and the level
// pyramid filter.
#include <gtest/gtest.h>

#include <cmath>

#include "beauty_internal.h"
#include "frame.h"

using namespace beauty_test;
namespace bl = beauty_live;

namespace {

struct Plane {
  int w, h, pitch;
  std::vector<uint8_t> data;
  Plane(int w_, int h_, uint8_t v) : w(w_), h(h_), pitch(w_ + 12), data(static_cast<size_t>(pitch) * h_, v) {}
  uint8_t& at(int x, int y) { return data[static_cast<size_t>(y) * pitch + x]; }
  bl::View view() {
    bl::View v;
    v.width = w;
    v.height = h;
    v.format = bl::kFmtI420;
    v.pitch[0] = pitch;
    v.plane[0] = data.data();
    return v;  // chroma is not touched by the steps tested here
  }
};

struct MaskBuf {
  std::vector<uint8_t> data;
  FeatMask m{};
  MaskBuf(int w, int h, uint8_t fill = 0) : data(static_cast<size_t>((w + 3) & ~3) * h, fill) {
    m = FeatMask{data.data(), (w + 3) & ~3, w, h, {0, 0, w, h}};
  }
  void set(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) data[static_cast<size_t>(y) * m.pitch + x] = v;
  }
};

bl::Plan livePlan(const uint8_t* weights, int level = 100) {
  bl::Plan p;
  bl::plan_levels(&p, level, int64_t(1280) * 720, 16, 0);
  p.weights = weights;
  return p;
}

}  // namespace

TEST(SmoothPlan, WeightTables) {
  struct Case {
    int w, h, level, flag;
    double eps;
  } cases[] = {{1280, 720, 100, 0, 96}, {1280, 720, 25, 0, 6}, {1920, 1080, 100, 0, 144}, {1280, 720, 100, 1, 28.8}};
  for (const Case& c : cases) {
    bl::Engine e;
    uint8_t table[1024] = {0};
    e.weights = table;
    e.width = c.w;
    e.height = c.h;
    bl::build_weight_luts(&e, c.level, c.flag);
    EXPECT_EQ(e.activeLevel, c.level);
    EXPECT_EQ(table[0], 255);
    for (int v : {1, 7, 96, 500, 1023})
      EXPECT_NEAR(table[v], 256 * c.eps / (c.eps + v), 1.0) << c.w << " level " << c.level << " v " << v;
    // Cached per level and flag; level 0 is all zeros.
    table[5] = 77;
    bl::build_weight_luts(&e, c.level, c.flag);
    EXPECT_EQ(table[5], 77);
    bl::build_weight_luts(&e, 0, c.flag);
    for (int v = 0; v < 1024; ++v) ASSERT_EQ(table[v], 0);
    EXPECT_EQ(e.activeLevel, 0);
  }
}

TEST(SmoothPlan, LevelCountsAndOptions) {
  struct Case {
    int level;
    int64_t area;
    int d, flag, levels;
    uint8_t opt0, opt1;
  } cases[] = {
      {100, 1280 * 720, 16, 0, 2, 0x33, 0x30}, {50, 1280 * 720, 16, 0, 2, 0x00, 0x30},
      {100, 60000, 4, 0, 2, 0x33, 0x30},       {100, 60000, 4, 1, 1, 0x30, 0x31},
      {100, 200000, 16, 1, 2, 0x33, 0x30},     {100, 900000, 16, 1, 3, 0x33, 0x31},
      {100, 2000000, 16, 1, 4, 0x33, 0x31},    {100, 2000000, 4, 1, 3, 0x33, 0x31},
  };
  for (const Case& c : cases) {
    bl::Plan p;
    bl::plan_levels(&p, c.level, c.area, c.d, c.flag);
    EXPECT_EQ(p.levels, c.levels) << c.area << " d " << c.d << " flag " << c.flag;
    EXPECT_EQ(p.options[0], c.opt0);
    EXPECT_EQ(p.options[1], c.opt1);
    for (int k = 0; k < p.levels; ++k) EXPECT_EQ(p.radius[k], k == p.levels - 1 ? 2 : 3);
  }
  const uint8_t opts[4] = {0x33, 0x30, 0, 0};
  // A strip 1920 wide and 32 high: well below the 2 MiB limit.
  EXPECT_LT(bl::memory_estimate(1920, 32, 2, opts, 32, 32), 0x200000 / 4);
}

TEST(SmoothSplit, WorkedNumbersOf720p) {
  uint8_t weights[1024] = {0};
  const bl::Plan p = livePlan(weights);
  struct Case {
    int cx0, cy0, cx1, cy1;  // skin cells [cx0, cx1) x [cy0, cy1)
    FaceRect rect;
    int mid, bandStart, bandEnd;
  } cases[] = {
      {20, 5, 60, 40, {320, 80, 960, 640}, 360, 344, 376},
      {20, 5, 60, 45, {320, 80, 960, 720}, 400, 384, 416},  // reaching the last mask row
      {0, 0, 80, 2, {0, 0, 1280, 32}, 16, 0, 32},           // band start below 1
      {0, 44, 80, 45, {0, 704, 1280, 720}, 712, 696, 719},  // band end at the frame height
  };
  for (const Case& c : cases) {
    MaskBuf mb(80, 45);
    mb.set(c.cx0, c.cy0, c.cx1, c.cy1, 200);
    bl::Split s{};
    ASSERT_EQ(bl::find_split(mb.m, 16, 16, p, 1280, 720, &s), 0);
    EXPECT_EQ(s.cells.x0, c.cx0);
    EXPECT_EQ(s.cells.x1, c.cx1);
    EXPECT_EQ(s.rect.x0, c.rect.x0);
    EXPECT_EQ(s.rect.y0, c.rect.y0);
    EXPECT_EQ(s.rect.x1, c.rect.x1);
    EXPECT_EQ(s.rect.y1, c.rect.y1);
    EXPECT_EQ(s.mid, c.mid);
    EXPECT_EQ(s.bandStart, c.bandStart);
    EXPECT_EQ(s.bandEnd, c.bandEnd);
  }
}

TEST(SmoothSplit, RefusedAreas) {
  uint8_t weights[1024] = {0};
  const bl::Plan p = livePlan(weights);
  bl::Split s{};
  // Only cells of 16: nothing reaches the threshold 17.
  MaskBuf weak(80, 45);
  weak.set(10, 10, 30, 30, 16);
  EXPECT_EQ(bl::find_split(weak.m, 16, 16, p, 1280, 720, &s), BEAUTY_NO_SKIN_CELLS);
  // A 17 made even by the mask step counts as 16.
  MaskBuf odd(80, 45);
  odd.set(10, 10, 30, 30, 17);
  odd.m.rect = {0, 0, 40, 40};
  bl::even_mask(&odd.m);
  EXPECT_EQ(odd.data[10 * odd.m.pitch + 10], 16);
  EXPECT_EQ(bl::find_split(odd.m, 16, 16, p, 1280, 720, &s), BEAUTY_NO_SKIN_CELLS);
  // Skin only in the last mask row of a frame 20 rows high (d = 4): top 16, bottom floor8(20) = 16.
  MaskBuf low(16, 5);
  low.set(0, 4, 16, 5, 200);
  EXPECT_EQ(bl::find_split(low.m, 4, 4, p, 64, 20, &s), BEAUTY_EMPTY_AREA);
  // A strip estimate beyond the limit refuses the band.
  bl::Plan big = p;
  big.levels = 4;
  big.options[2] = big.options[3] = 0x31;
  MaskBuf wide(320, 180);
  wide.set(0, 0, 320, 180, 200);
  EXPECT_EQ(bl::find_split(wide.m, 64, 64, big, 20480, 11520, &s), BEAUTY_NO_SKIN_CELLS);
  // No level in the plan.
  bl::Plan none = p;
  none.levels = 0;
  Plane f(64, 48, 10);
  EXPECT_EQ(bl::smooth_threaded(f.view(), f.view(), weak.m, 4, 4, none, nullptr), BEAUTY_EMPTY_MASK);
}

// The luma table is applied exactly once to every row, whichever of the three parties (worker 1,
// the calling thread, worker 2) converts it, including when the band is clipped at either end.
TEST(SmoothThreads, LumaTableOncePerRow) {
  uint8_t weights[1024];
  for (int v = 0; v < 1024; ++v)
    weights[v] = static_cast<uint8_t>(256 * 40.0 / (40.0 + v) > 255 ? 255 : 256 * 40.0 / (40.0 + v));
  uint8_t plusOne[256];
  for (int i = 0; i < 256; ++i) plusOne[i] = static_cast<uint8_t>(std::min(i + 1, 255));
  struct Case {
    int w, h, cx0, cy0, cx1, cy1;
    int mid, bandStart, bandEnd;
  } cases[] = {
      {128, 96, 4, 4, 28, 20, 48, 32, 64},   // band in the middle
      {128, 96, 0, 0, 32, 2, 4, 0, 20},      // band start clipped to row 0
      {128, 96, 0, 22, 32, 24, 92, 76, 95},  // band end clipped to the last row
      {128, 64, 0, 0, 32, 16, 32, 16, 48},   // area covering the frame
  };
  for (const Case& c : cases) {
    const int d = bl::mask_factor(c.w, c.h, 0);
    ASSERT_EQ(d, 4);
    MaskBuf mb(c.w / d, c.h / d);
    mb.set(c.cx0, c.cy0, c.cx1, c.cy1, 254);
    bl::Plan p;
    bl::plan_levels(&p, 100, int64_t(c.w) * c.h, d, 0);
    p.weights = weights;
    bl::Split s{};
    ASSERT_EQ(bl::find_split(mb.m, d, d, p, c.w, c.h, &s), 0);
    EXPECT_EQ(s.mid, c.mid);
    EXPECT_EQ(s.bandStart, c.bandStart);
    EXPECT_EQ(s.bandEnd, c.bandEnd);
    Plane src(c.w, c.h, 100), dst(c.w, c.h, 100);
    ASSERT_EQ(bl::smooth_threaded(dst.view(), src.view(), mb.m, d, d, p, plusOne), 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(dst.at(x, y), 101) << x << "," << y << " split " << s.mid;
    // Padding beyond the width is never touched.
    for (int y = 0; y < c.h; ++y) ASSERT_EQ(dst.at(c.w, y), 100);
  }
}

TEST(Pyramid, BoxMeanAtCorner) {
  // Radius 2 at a corner covers 3 x 3: columns of 3 scaled by 2730, then again along the row.
  Plane p(8, 8, 0);
  Lcg g(5);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p.at(x, y) = static_cast<uint8_t>(g.next(256));
  Plane orig = p;
  std::vector<int32_t> scratch(8 * 8 + 8);
  bl::box_mean8(p.data.data(), 8, 8, p.pitch, 2, scratch.data());
  int col[3];
  for (int x = 0; x < 3; ++x) col[x] = (2730 * (orig.at(x, 0) + orig.at(x, 1) + orig.at(x, 2)) + 4096) >> 13;
  EXPECT_EQ(p.at(0, 0), (2730 * (col[0] + col[1] + col[2]) + 4096) >> 13);
  // Interior: 5 x 5 with 1638.
  int c5[5];
  for (int x = 1; x < 6; ++x) {
    int s = 0;
    for (int y = 1; y < 6; ++y) s += orig.at(x, y);
    c5[x - 1] = (1638 * s + 4096) >> 13;
  }
  EXPECT_EQ(p.at(3, 3), (1638 * (c5[0] + c5[1] + c5[2] + c5[3] + c5[4]) + 4096) >> 13);
  // 16-bit planes keep large values.
  std::vector<uint16_t> sq(6 * 6, 65025);
  bl::box_mean16(sq.data(), 6, 6, 6, 2, scratch.data());
  for (uint16_t v : sq) EXPECT_NEAR(v, 65025, 40);
}

// Box means against the plain definition: every radius the table covers (the byte plane's sums
// change width above 15), planes narrower and shorter than a window, the vectorized interior and
// its ends, the largest values.
TEST(Pyramid, BoxMeansMatchThePlainDefinition) {
  auto reference = [](std::vector<int>& v, int w, int h, int r) {
    auto pass = [&](bool down) {
      const std::vector<int> in = v;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int at = down ? y : x, n = down ? h : w;
          const int a = std::max(0, at - r), b = std::min(n - 1, at + r);
          int sum = 0;
          for (int k = a; k <= b; ++k) sum += down ? in[k * w + x] : in[y * w + k];
          v[y * w + x] = ((8192 / (b - a + 1)) * sum + 4096) >> 13;
        }
    };
    pass(true);
    pass(false);
  };
  struct Case {
    int w, h, r;
  } cases[] = {{1, 1, 2},  {3, 9, 2},   {5, 5, 2},    {37, 23, 2},  {64, 40, 3},
               {6, 50, 3}, {41, 17, 1}, {90, 20, 15}, {90, 40, 16}, {70, 70, 31}};
  Lcg g(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radius " << c.r);
    std::vector<int32_t> scratch(static_cast<size_t>(c.w) * c.h + c.w);
    for (int maxValue : {255, 65025}) {
      std::vector<int> want(static_cast<size_t>(c.w) * c.h);
      for (int& v : want) v = g.next(8) == 0 ? maxValue : g.next(maxValue + 1);
      const int pitch = c.w + 3;
      std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * c.h, 0xA5);
      std::vector<uint16_t> words(static_cast<size_t>(pitch) * c.h, 0xA5A5);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          bytes[y * pitch + x] = static_cast<uint8_t>(want[y * c.w + x] & 0xFF);
          words[y * pitch + x] = static_cast<uint16_t>(want[y * c.w + x]);
        }
      std::vector<int> wantBytes(want.size());
      for (size_t i = 0; i < want.size(); ++i) wantBytes[i] = want[i] & 0xFF;
      reference(wantBytes, c.w, c.h, c.r);
      reference(want, c.w, c.h, c.r);
      bl::box_mean8(bytes.data(), c.w, c.h, pitch, c.r, scratch.data());
      bl::box_mean16(words.data(), c.w, c.h, pitch, c.r, scratch.data());
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          ASSERT_EQ(bytes[y * pitch + x], wantBytes[y * c.w + x]) << x << "," << y;
          ASSERT_EQ(words[y * pitch + x], want[y * c.w + x]) << x << "," << y;
        }
        for (int x = c.w; x < pitch; ++x) ASSERT_TRUE(bytes[y * pitch + x] == 0xA5 && words[y * pitch + x] == 0xA5A5);
      }
    }
  }
}

TEST(Pyramid, ReduceAndExpandRules) {
  // 5 x 5 input: interior [1 2 1] x [1 2 1], edges with two rows or columns, corners 2 x 2.
  Plane in(5, 5, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) in.at(x, y) = static_cast<uint8_t>(10 * x + 40 * y);
  uint8_t out[3 * 3];
  bl::reduce2x(in.data.data(), 5, 5, in.pitch, out, 3, 3, 3);
  auto v = [&](int x, int y) { return int(in.at(x, y)); };
  EXPECT_EQ(out[0], (v(0, 0) + v(1, 0) + v(0, 1) + v(1, 1) + 2) >> 2);
  EXPECT_EQ(out[1], (v(1, 0) + 2 * v(2, 0) + v(3, 0) + v(1, 1) + 2 * v(2, 1) + v(3, 1) + 4) >> 3);
  EXPECT_EQ(out[4], (v(1, 1) + 2 * v(2, 1) + v(3, 1) + 2 * (v(1, 2) + 2 * v(2, 2) + v(3, 2)) + v(1, 3) + 2 * v(2, 3) +
                     v(3, 3) + 8) >>
                        4);
  // Expand of 2 x 2 to 4 x 3: odd columns average, the even width repeats its last column, the
  // odd height interpolates its middle row.
  const uint8_t s[4] = {10, 21, 100, 0};
  uint8_t e[4 * 3];
  bl::expand2x(s, 2, e, 4, 3, 4);
  const uint8_t want[12] = {10, 16, 21, 21, 55, 33, 11, 11, 100, 50, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(e[i], want[i]) << i;
}

TEST(Pyramid, FlatSkinStaysFlatAndDetailIsLimited) {
  uint8_t weights[1024];
  for (int v = 0; v < 1024; ++v) weights[v] = static_cast<uint8_t>(std::min(255.0, 256 * 96.0 / (96.0 + v)));
  const bl::Plan p = livePlan(weights);
  // Flat 100 under mask cells of 254: weight 253, value stays 100.
  {
    Plane src(128, 96, 100), dst(128, 96, 0);
    MaskBuf mb(32, 24, 254);
    ASSERT_EQ(bl::smooth_rect(dst.view(), src.view(), {0, 0, 128, 96}, mb.m, 4, 4, p), 0);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x) ASSERT_EQ(dst.at(x, y), 100);
  }
  // A single 255 at an even position on flat 20 with no skin: level 1 is 79 there, the detail 176
  // is cut to 127, so the pixel comes back as 206; every other pixel is unchanged.
  {
    Plane src(64, 64, 20), dst(64, 64, 0);
    src.at(32, 32) = 255;
    MaskBuf mb(16, 16, 0);
    ASSERT_EQ(bl::smooth_rect(dst.view(), src.view(), {16, 16, 48, 48}, mb.m, 4, 4, p), 0);
    for (int y = 16; y < 48; ++y)
      for (int x = 16; x < 48; ++x) ASSERT_EQ(dst.at(x, y), (x == 32 && y == 32) ? 206 : 20) << x << "," << y;
    EXPECT_EQ(dst.at(0, 0), 0);  // outside the rectangle nothing is written
  }
  // With the flag and a one-level plan nothing is blended: R is written back unchanged.
  {
    bl::Plan one;
    bl::plan_levels(&one, 100, 60000, 4, 1);
    one.weights = weights;
    ASSERT_EQ(one.levels, 1);
    Plane src(64, 48, 0), dst(64, 48, 0);
    Lcg g(9);
    for (auto& b : src.data) b = static_cast<uint8_t>(g.next(256));
    MaskBuf mb(16, 12, 254);
    ASSERT_EQ(bl::smooth_rect(dst.view(), src.view(), {0, 0, 64, 48}, mb.m, 4, 4, one), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(dst.at(x, y), src.at(x, y));
  }
}

// Noise under the mask is smoothed, noise beside it is not; rectangles touching every frame
// edge read only inside the plane.
TEST(Pyramid, MaskWeightsTheSmoothing) {
  uint8_t weights[1024];
  for (int v = 0; v < 1024; ++v) weights[v] = static_cast<uint8_t>(std::min(255.0, 256 * 96.0 / (96.0 + v)));
  for (int flag : {0, 1}) {
    bl::Plan p;
    bl::plan_levels(&p, 100, flag ? 2000000 : 1280 * 720, 16, flag);
    p.weights = weights;
    const int W = 256, H = 128;
    Plane src(W, H, 0), dst(W, H, 0);
    Lcg g(21);
    for (int y = 0; y < H; y += 4)
      for (int x = 0; x < W; x += 4) {
        const int v = 120 + g.next(13) - 6;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) src.at(x + i, y + j) = static_cast<uint8_t>(v);
      }
    MaskBuf mb(16, 8, 0);
    mb.set(0, 0, 8, 8, 254);  // skin on the left half only
    ASSERT_EQ(bl::smooth_rect(dst.view(), src.view(), {0, 0, W, H}, mb.m, 16, 16, p), 0);
    auto variance = [&](Plane& f, int x0, int x1) {
      double sum = 0, sum2 = 0;
      int n = 0;
      for (int y = 8; y < H - 8; ++y)
        for (int x = x0; x < x1; ++x) {
          sum += f.at(x, y);
          sum2 += double(f.at(x, y)) * f.at(x, y);
          ++n;
        }
      return sum2 / n - (sum / n) * (sum / n);
    };
    EXPECT_LT(variance(dst, 8, 96), 0.5 * variance(src, 8, 96)) << "flag " << flag;
    // Far from the skin cells nothing changes.
    for (int y = 0; y < H; ++y)
      for (int x = 192; x < W; ++x) ASSERT_EQ(dst.at(x, y), src.at(x, y)) << x << "," << y;
  }
}

namespace {

TEST(LumaTable, EveryByteGoesThroughTheTableWhateverTheRowWidthAndPitch) {
  // Widths around the 64-byte steps of the vector path, rows with padding that must stay as it
  // was, and a table that sends each value somewhere else.
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - ((i * 37) & 0xFF));
  for (const int width : {1, 63, 64, 65, 130, 1920}) {
    SCOPED_TRACE(width);
    const int pitch = width + 13, height = 3;
    std::vector<uint8_t> plane(static_cast<size_t>(pitch) * height);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 7 + i / 5);
    std::vector<uint8_t> want = plane;
    for (int y = 1; y < height; ++y)  // rows 1 and 2 only
      for (int x = 0; x < width; ++x) want[size_t(y * pitch + x)] = lut[want[size_t(y * pitch + x)]];
    bl::View v;
    v.width = width;
    v.height = height;
    v.pitch[0] = pitch;
    v.plane[0] = plane.data();
    bl::apply_lut(v, lut, 1, height + 5);
    EXPECT_EQ(plane, want);
  }
}

}  // namespace

namespace {

// On a textured frame (the smoothing changes rows) the table still comes after the smoothing,
// on every row: the result equals smoothing alone followed by the table over the whole frame.
TEST(SmoothThreads, TableAfterSmoothingOnATexturedFrame) {
  uint8_t weights[1024];
  for (int v = 0; v < 1024; ++v) weights[v] = static_cast<uint8_t>(std::min(255.0, 256 * 40.0 / (40.0 + v)));
  uint8_t curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 * std::sqrt(i / 255.0));
  struct Case {
    int w, h, cx0, cy0, cx1, cy1;
  } cases[] = {{128, 96, 4, 4, 28, 20}, {128, 96, 0, 0, 32, 2}, {128, 96, 0, 22, 32, 24}, {200, 64, 0, 0, 50, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 1000 + c.cy0);
    const int d = bl::mask_factor(c.w, c.h, 0);
    MaskBuf mb(c.w / d, c.h / d);
    mb.set(c.cx0, c.cy0, c.cx1, c.cy1, 254);
    bl::Plan p;
    bl::plan_levels(&p, 100, int64_t(c.w) * c.h, d, 0);
    p.weights = weights;
    Plane src(c.w, c.h, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        src.at(x, y) = static_cast<uint8_t>(120 + 40 * std::sin(x * 0.7) * std::cos(y * 0.45) + (x * y) % 9);
    Plane together(c.w, c.h, 7), apart(c.w, c.h, 7);
    ASSERT_EQ(bl::smooth_threaded(together.view(), src.view(), mb.m, d, d, p, curve), 0);
    ASSERT_EQ(bl::smooth_threaded(apart.view(), src.view(), mb.m, d, d, p, nullptr), 0);
    bl::apply_lut(apart.view(), curve, 0, c.h);
    ASSERT_NE(apart.data, [&] {
      Plane plain = src;
      bl::apply_lut(plain.view(), curve, 0, c.h);
      return plain.data;
    }()) << "the smoothing changed nothing: no test";
    EXPECT_EQ(together.data, apart.data);
  }
}

}  // namespace
