/*
 * Checks the still-picture beautify routines against small reference loops and hand-worked
 * expectations. Seeded random pictures are blurred both by fb_box_blur and by plain per-pixel
 * sums, and the bytes must match exactly. The fb lookup tables are pinned at sample points and
 * checked to be monotone. The skin, mask, colour, sharpening, levels and resize passes run on
 * flat, stepped or patched pictures whose results can be worked out by hand. Each test builds its
 * own buffers, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FaceBeautifyInternal.h"
#include "SyntheticPortrait.h"

namespace {

// The same seed gives the same bytes on every run, so a failing case reproduces; each byte keeps
// the low 8 bits of a 32-bit draw.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Stack blur written out as a weighted sum with the edge pixels repeated.
std::vector<uint8_t> referenceStackBlur(std::vector<uint8_t> px, int w, int h, int bpp, int r) {
  // The weights r + 1 - |k| for k = -r..r sum to (r + 1)^2, and mul >> shr scales that sum back
  // down. For r = 1 the weights 1, 2, 1 sum to 4, and 512 >> 11 is exactly 1/4.
  const uint64_t mul = fb::stackBlurMultipliers()[r];
  const int shr = fb::stackBlurShifts()[r];
  auto pass = [&](bool horizontal) {
    // Reads come from px while writes go to a copy, so every output uses this pass's unblurred
    // neighbours. With bpp 4 the fourth byte is never written and keeps its value.
    std::vector<uint8_t> out = px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          uint64_t sum = 0;
          for (int k = -r; k <= r; ++k) {
            // Clamping repeats the edge pixel: at x = 0 with r = 2, the taps k = -2 and k = -1
            // both read column 0.
            const int xx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
            const int yy = horizontal ? y : std::clamp(y + k, 0, h - 1);
            sum += uint64_t(r + 1 - std::abs(k)) * px[(size_t(yy) * w + xx) * bpp + c];
          }
          out[(size_t(y) * w + x) * bpp + c] = uint8_t((sum * mul) >> shr);
        }
    px = out;
  };
  // Horizontal runs before vertical, and each pass rounds to bytes, so swapping the order could
  // change the low bits that an exact match compares.
  pass(true);
  pass(false);
  return px;
}

// Box mean of radius r, clipped windows, 13-bit reciprocals: columns first, then rows.
std::vector<uint8_t> referenceBoxMean(std::vector<uint8_t> px, int w, int h, int r) {
  // Windows are clipped at the border rather than padded, so n shrinks there: at x = 0 with r = 1
  // only two samples count.
  auto pass = [&](bool vertical) {
    std::vector<uint8_t> out = px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sum = 0, n = 0;
        for (int k = -r; k <= r; ++k) {
          const int xx = vertical ? x : x + k, yy = vertical ? y + k : y;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          sum += px[size_t(yy) * w + xx];
          ++n;
        }
        // 8192 / n is a truncated reciprocal and + 4096 rounds. For n = 3 and sum 300: 2730 * 300
        // = 819000, plus 4096, shifted right by 13 gives 100.
        out[size_t(y) * w + x] = uint8_t((sum * (8192 / n) + 4096) >> 13);
      }
    px = out;
  };
  pass(true);
  pass(false);
  return px;
}

// These are the tables the reference blur reads, so these pinned values are what keeps the exact
// comparisons meaningful.
TEST(StillBlur, StackBlurTables) {
  const uint16_t* mul = fb::stackBlurMultipliers();
  const uint8_t* shr = fb::stackBlurShifts();
  // Index r goes with the reference weights. For r = 0, 512 >> 9 is 1, which keeps the picture.
  // For r = 3 the weights sum to 16, and 512 >> 13 is 1/16.
  EXPECT_EQ(std::vector<int>(mul, mul + 8), (std::vector<int>{512, 512, 456, 512, 328, 456, 335, 512}));
  EXPECT_EQ(std::vector<int>(shr, shr + 8), (std::vector<int>{9, 11, 12, 13, 13, 14, 14, 15}));
  // An entry at 254 means the tables cover radii up to 254; radius 255 is among those the
  // out-of-range test expects to be ignored.
  EXPECT_EQ(mul[254], 259);
  EXPECT_EQ(shr[254], 24);
}

TEST(StillBlur, MultiChannelMatchesStackBlur) {
  // A pitch of w * bpp with bpp 3 or 4 takes the interleaved path. Radius 30 exceeds both w = 23
  // and h = 17, so edge repetition dominates that case.
  for (int bpp : {3, 4})
    for (int r : {1, 2, 7, 30}) {
      const int w = 23, h = 17;
      std::vector<uint8_t> px = randomBytes(size_t(w) * h * bpp, r * 10 + bpp);
      std::vector<uint8_t> expect = referenceStackBlur(px, w, h, bpp, r);
      fb_box_blur(px.data(), w, h, w * bpp, r, 1);
      EXPECT_EQ(px, expect) << "bpp " << bpp << " radius " << r;
    }
}

// A pitch equal to the width takes the one-channel path. That path is matched by a clipped box
// mean of half the radius, at least 1: radius 9 gives 4, radius 1 gives 1.
TEST(StillBlur, OneChannelMatchesBoxMean) {
  const int w = 31, h = 19;
  const std::vector<uint8_t> src = randomBytes(size_t(w) * h, 4);
  struct Case {
    int radius, boxRadius;
  } cases[] = {{1, 1}, {2, 1}, {4, 2}, {9, 4}, {12, 6}, {20, 10}, {60, 30}};
  for (auto c : cases) {
    // The blur works in place, so each case starts again from the untouched source.
    std::vector<uint8_t> px = src;
    fb_box_blur(px.data(), w, h, w, c.radius, 1);
    EXPECT_EQ(px, referenceBoxMean(src, w, h, c.boxRadius)) << c.radius;
  }
}

// Radius 0, negative radii and radii from 255 up must leave every byte as it was, including
// padding and alpha bytes, for all three pitch layouts.
TEST(StillBlur, OutOfRangeRadiiLeaveThePictureAlone) {
  for (int pitchFactor : {1, 3, 4})
    for (int r : {0, -3, 255, 1000}) {
      const int w = 20, h = 10;
      std::vector<uint8_t> px = randomBytes(size_t(w) * h * pitchFactor, 8);
      const std::vector<uint8_t> before = px;
      fb_box_blur(px.data(), w, h, w * pitchFactor, r, 1);
      EXPECT_EQ(px, before) << pitchFactor << " " << r;
    }
}

// Each tone row lifts the midtones a little more than the one before; at 128 the rows give 150,
// 153, 155, 157, 161. Every row keeps 0 and 255 fixed.
TEST(StillTables, CurvesKeepTheirTellingValuesAndAreMonotone) {
  const int toneX[11] = {0, 16, 32, 48, 64, 96, 128, 160, 192, 224, 255};
  const int toneRows[5][11] = {
      {0, 20, 40, 59, 79, 116, 150, 180, 206, 231, 255}, {0, 20, 41, 61, 81, 118, 153, 182, 209, 232, 255},
      {0, 21, 41, 62, 82, 120, 155, 184, 210, 233, 255}, {0, 21, 42, 63, 83, 122, 157, 186, 211, 234, 255},
      {0, 22, 44, 65, 86, 126, 161, 190, 214, 235, 255},
  };
  for (int k = 0; k < 5; ++k) {
    const uint8_t* t = fb::toneTable(k);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(t[toneX[i]], toneRows[k][i]) << k << " at " << toneX[i];
    for (int v = 1; v < 256; ++v) ASSERT_GE(t[v], t[v - 1]) << k;
  }
  struct Curve {
    const char* name;
    const uint8_t* table;
    int size;
    bool rising;
    std::vector<std::pair<int, int>> points;
  } curves[] = {
      {"high-pass weight",
       fb::highPassWeightTable(),
       256,
       false,
       {{0, 255}, {71, 255}, {72, 254}, {96, 243}, {128, 120}, {160, 11}, {183, 1}, {184, 0}, {255, 0}}},
      {"blend",
       fb::blendTable(),
       256,
       true,
       {{0, 0}, {32, 33}, {64, 64}, {96, 90}, {128, 128}, {160, 185}, {192, 237}, {219, 255}, {255, 255}}},
      {"final",
       fb::finalCurveTable(),
       256,
       true,
       {{0, 0}, {32, 37}, {64, 73}, {96, 108}, {128, 140}, {160, 172}, {192, 201}, {224, 229}, {255, 255}}},
      {"ramp", fb::selectiveRampTable(), 128, true, {{0, 0}, {32, 14}, {64, 34}, {96, 60}, {127, 99}}},
      {"range", fb::rangeTable(), 256, true, {{0, 0}, {1, 31}, {5, 151}, {9, 240}, {10, 255}, {255, 255}}},
      {"detail", fb::detailTable(), 256, true, {{0, 0}, {1, 26}, {6, 151}, {11, 242}, {12, 255}, {255, 255}}},
  };
  // Rising curves must never step down and the high-pass weight must never step up. The weight
  // stays at 255 through 71 and is 0 from 184 on.
  for (const auto& c : curves) {
    for (auto [x, y] : c.points) EXPECT_EQ(c.table[x], y) << c.name << " at " << x;
    for (int v = 1; v < c.size; ++v) {
      if (c.rising) {
        ASSERT_GE(c.table[v], c.table[v - 1]) << c.name << " at " << v;
      } else {
        ASSERT_LE(c.table[v], c.table[v - 1]) << c.name << " at " << v;
      }
    }
  }
  // Brighter input picks a lower tone index. Index 0 starts above 200 and index 4 at 60 and below;
  // 138 falls in the band of index 2.
  EXPECT_EQ(fb::toneIndexForBrightness(201), 0);
  EXPECT_EQ(fb::toneIndexForBrightness(200), 1);
  EXPECT_EQ(fb::toneIndexForBrightness(138), 2);
  EXPECT_EQ(fb::toneIndexForBrightness(61), 3);
  EXPECT_EQ(fb::toneIndexForBrightness(60), 4);
}

TEST(StillSkin, SkinColourSampleAndDefault) {
  const int w = 60, h = 50;
  RgbaPicture blue(w, h);
  // A blue ground in which no pixel counts as skin-coloured.
  blue.fill(40, 90, 200, 0);
  RgbaPicture skin(w, h);
  skin.fill(40, 90, 200, 0);
  // A skin-coloured patch covering x 10..39 and y 10..29.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 40; ++x) {
      uint8_t* p = skin.at(x, y);
      p[0] = 210;
      p[1] = 160;
      p[2] = 140;
    }
  struct Case {
    const char* name;
    RgbaPicture* pic;
    FaceRect rect;
    int r, g, b;
  } cases[] = {
      {"no skin-coloured pixel", &blue, {0, 0, w, h}, 160, 130, 126},
      {"empty rectangle", &skin, {20, 20, 20, 25}, 160, 130, 126},
      {"skin inside", &skin, {0, 0, w, h}, 210, 160, 140},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> map(size_t(w) * h);
    int32_t r, g, b;
    // The rectangle is read as left, top, right, bottom, as {0, 0, w, h} shows. So {20, 20, 20,
    // 25} has zero width and holds no pixel even though it lies inside the patch, and the default
    // colour comes back.
    fb_skin_map(c.pic->px.data(), w, h, 4 * w, map.data(), &c.rect, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.name;
    EXPECT_EQ(g, c.g) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
  }
  // The map marks the skin and not the blue ground.
  std::vector<uint8_t> map(size_t(w) * h);
  int32_t r, g, b;
  FaceRect all{0, 0, w, h};
  fb_skin_map(skin.px.data(), w, h, 4 * w, map.data(), &all, &r, &g, &b);
  // (25, 20) lies inside the patch and (55, 45) on the blue ground.
  EXPECT_EQ(map[20 * w + 25], 255);
  EXPECT_EQ(map[45 * w + 55], 0);
}

TEST(StillMasks, FlatPictureHasNoTextureEdgesOrDetail) {
  const int w = 90, h = 70;
  std::vector<uint8_t> gray(size_t(w) * h, 140), skin(size_t(w) * h, 255);
  std::vector<uint8_t> weight(gray.size()), texture(gray.size()), edge(gray.size()), range(gray.size()),
      detail(gray.size());
  // On flat grey 140 with skin everywhere, the texture sits at its midpoint 128, and the weight is
  // skin scaled by the curve at 128: 255 * 120 / 255 = 120.
  fb_high_pass(gray.data(), skin.data(), w, h, weight.data(), texture.data());
  fb_edge_mask(gray.data(), edge.data(), w, h);
  fb_range_mask(gray.data(), range.data(), w, h);
  fb_detail_mask(gray.data(), detail.data(), w, h);
  for (size_t i = 0; i < gray.size(); ++i) {
    ASSERT_EQ(texture[i], 128);
    ASSERT_EQ(weight[i], skin[i] * fb::highPassWeightTable()[128] / 255);
    ASSERT_EQ(edge[i], 0);
    ASSERT_EQ(range[i], 0);
    ASSERT_EQ(detail[i], 0);
  }
  // A sharp step is an edge, a soft ramp is not.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) gray[size_t(y) * w + x] = x < 45 ? 60 : 200;
  // The step lies between columns 44 and 45.
  fb_edge_mask(gray.data(), edge.data(), w, h);
  // The pixel just left of the step is fully marked and column 20 is not. Row 0 stays 0 even at
  // the step, so the top border row is never marked.
  EXPECT_EQ(edge[30 * w + 44], 255);
  EXPECT_EQ(edge[30 * w + 20], 0);
  EXPECT_EQ(edge[0 * w + 44], 0);
}

// On flat skin everything may be blurred inside the rectangle; outside it at most 116.
TEST(StillMasks, BlendMaskIsWeakerOutsideTheRectangle) {
  // (60, 50) lies inside the rectangle {30, 25, 90, 75}; (5, 5) and (110, 50) lie outside it.
  const int w = 120, h = 100;
  std::vector<uint8_t> gray(size_t(w) * h, 150), skin(size_t(w) * h, 255), mask(gray.size());
  FaceRect rect{30, 25, 90, 75};
  fb_blend_mask(gray.data(), mask.data(), skin.data(), w, h, &rect, 36);
  EXPECT_EQ(mask[50 * w + 60], 255);
  EXPECT_EQ(mask[5 * w + 5], 116);
  EXPECT_EQ(mask[50 * w + 110], 116);
  for (uint8_t m : mask) ASSERT_GE(m, 116);
  // No skin: nothing is blurred.
  std::fill(skin.begin(), skin.end(), 0);
  fb_blend_mask(gray.data(), mask.data(), skin.data(), w, h, &rect, 36);
  // With skin at zero, the mask is zero inside the rectangle as well.
  for (uint8_t m : mask) ASSERT_EQ(m, 0);
}

TEST(StillColour, SelectiveColourNeedsAUniqueExtreme) {
  // Nine rows of three offsets. Here only row 0 or only row 1 is non-zero, so no other row can
  // move a pixel.
  int8_t redsOnly[9][3] = {{-10, 10, -8}};
  int8_t yellowsOnly[9][3] = {{}, {1, -15, -15}};
  struct Case {
    const char* name;
    int8_t (*settings)[3];
    uint8_t c0, c1, c2;
    bool changes;
  } cases[] = {
      {"unique red maximum", redsOnly, 200, 100, 100, true},
      {"two equal largest", redsOnly, 200, 200, 100, false},
      {"channel 1 largest", redsOnly, 100, 200, 100, false},
      {"unique smallest channel 2", yellowsOnly, 200, 150, 60, true},
      {"two equal smallest", yellowsOnly, 200, 60, 60, false},
      {"grey", yellowsOnly, 90, 90, 90, false},
  };
  for (const auto& c : cases) {
    // Two identical pixels: width 2, height 1, pitch 6, three bytes each. Only the first pixel is
    // compared.
    uint8_t px[6] = {c.c0, c.c1, c.c2, c.c0, c.c1, c.c2};
    fb_selective_color(px, 2, 1, 6, c.settings);
    const bool changed = px[0] != c.c0 || px[1] != c.c1 || px[2] != c.c2;
    // The cases show that a pixel changes only when its largest channel (row 0) or smallest
    // channel (row 1) is unique; ties and grey are left alone.
    EXPECT_EQ(changed, c.changes) << c.name;
  }
  // The fixed correction: reds lose channel 1, a pure grey only goes through the curve.
  uint8_t px[6] = {200, 100, 100, 128, 128, 128};
  fb_final_color(px, 2, 1, 6);
  EXPECT_EQ(px[3], fb::finalCurveTable()[128]);
  // Channel 1 of the red pixel must end below what the curve alone gives for 100.
  EXPECT_LT(px[1], fb::finalCurveTable()[100]);
}

TEST(StillColour, SharpeningKeepsFlatAreasAndSteepensEdges) {
  const int w = 40, h = 20;
  std::vector<uint8_t> flat(size_t(w) * h * 3, 128);
  const std::vector<uint8_t> before = flat;
  // The flat picture must come back byte for byte.
  fb_sharpen_luma(flat.data(), w, h, 3 * w, 26);
  EXPECT_EQ(flat, before);

  std::vector<uint8_t> step(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) step[(size_t(y) * w + x) * 3 + c] = x < 20 ? 80 : 160;
  // Step from 80 to 160 between columns 19 and 20; channel 1 of middle row 10 is checked.
  fb_sharpen_luma(step.data(), w, h, 3 * w, 26);
  const size_t row = size_t(10) * w * 3;
  EXPECT_LT(step[row + 19 * 3 + 1], 80);   // the dark side darkens at the edge
  EXPECT_GT(step[row + 20 * 3 + 1], 160);  // the bright side brightens
  EXPECT_EQ(step[row + 2 * 3 + 1], 80);    // far away nothing changes
}

TEST(StillLevels, ClipsTheDarkAndBrightEnds) {
  RgbaPicture pic(100, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = pic.at(x, y);
      // The same value goes into all three channels, cycling through 60..180 over the rows.
      p[0] = p[1] = p[2] = uint8_t(60 + (y * 100 + x) % 121);  // 60 .. 180
    }
  // Two outliers, in channel 0 only, at pixels (0, 0) and (1, 0).
  pic.at(0, 0)[0] = 10;
  pic.at(1, 0)[0] = 250;
  VK_OFFSCREEN in = pic.record();
  std::vector<uint8_t> out(3 * 100 * 100);
  // RGB24 output, 100 x 100 with pitch 300: three bytes per pixel and no row padding.
  VK_OFFSCREEN lv{};
  lv.format = VK_FMT_RGB24;
  lv.width = lv.height = 100;
  lv.plane[0] = out.data();
  lv.pitch[0] = 300;
  fb_auto_levels(&in, &lv);
  // The 0.3 % clip ignores the two outliers, then lo = min(60, 50) and hi = max(180, 200):
  // v maps to (int)((v - 49) * 1.7 + 0.4), below lo to 0 and from hi on to 255.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[6], 22);  // 62: 13 * 1.7 = 22.1
  EXPECT_EQ(out[7], 22);
  EXPECT_EQ(out[3 * 18 + 1], 49);  // 78: 29 * 1.7 = 49.3
}

TEST(StillResize, AreaMeans) {
  // Exact 2:1: each output is the mean of its 2 x 2 block (truncated).
  const int W = 8, H = 4;
  std::vector<uint8_t> src(W * H);
  // The values run from 0 to 217 in steps of 7 without wrapping. Block (0, 0) holds 0, 7, 56 and
  // 63: sum 126, mean 31.
  for (int i = 0; i < W * H; ++i) src[i] = uint8_t(i * 7);
  std::vector<uint8_t> dst(4 * 2);
  fb_resize_area(src.data(), W, H, W, dst.data(), 4, 2, 4, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const int s = src[2 * y * W + 2 * x] + src[2 * y * W + 2 * x + 1] + src[(2 * y + 1) * W + 2 * x] +
                    src[(2 * y + 1) * W + 2 * x + 1];
      EXPECT_EQ(dst[y * 4 + x], s / 4) << x << "," << y;
    }
  // A non-integer factor keeps a flat picture (within the truncation of partial weights).
  std::vector<uint8_t> flat(size_t(640) * 480 * 3, 200), small(size_t(480) * 360 * 3);
  // 640 to 480 is a 4/3 factor, so each output pixel covers a source pixel and a third; the
  // partial weights may cost one unit.
  fb_resize_area(flat.data(), 640, 480, 640 * 3, small.data(), 480, 360, 480 * 3, 3);
  for (uint8_t v : small) ASSERT_NEAR(v, 200, 1);
}

}  // namespace
