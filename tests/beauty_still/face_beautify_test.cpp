/*
 * Checks the still-picture face beautifier through its public calls, Init_FaceBeautify,
 * Do_FaceBeautify and Free_FaceBeautify, and two internal helpers, fb::blendFactor and
 * fb::reducedSize. Init takes an RGBA record and a face rectangle and fills the context's levelled
 * and smoothed three-byte planes; Do then blends those planes back into the caller's RGBA picture
 * at a given strength. Init must therefore succeed before Do is called with the same picture size.
 * Several tests write into the context planes directly to pin down the blend arithmetic apart from
 * the smoothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "FaceBeautify.h"
#include "FaceBeautifyInternal.h"
#include "SyntheticPortrait.h"

namespace {

// Integer quarters, so 120 x 100 gives {30, 25, 90, 75}; the division comes before the factor of
// 3, which keeps x1 and y1 at most 3 * w / 4.
FaceRect centreHalf(int w, int h) { return FaceRect{w / 4, h / 4, 3 * (w / 4), 3 * (h / 4)}; }

// Frees whatever context Init stored when the test scope ends, so a failed ASSERT does not leak
// it.
struct Ctx {
  FaceBeautifyContext* c = nullptr;
  ~Ctx() { Free_FaceBeautify(c); }
};

// A non-null sentinel that is never dereferenced; presetting the out pointer to it proves that a
// failing Init writes nullptr rather than leaving the old value.
FaceBeautifyContext* const kStale = reinterpret_cast<FaceBeautifyContext*>(uintptr_t(0x5678));

// Per the table: the 100 x 100 case passes, while 99 wide, 101 or 98 high, an odd width of 151 and
// three-byte pixels are unsupported; a rectangle must start at 0 or more and end below the width
// and height, and an empty rectangle is accepted.
TEST(FaceBeautifyInit, StatusTable) {
  struct Case {
    const char* name;
    int w, h;
    uint32_t format;
    FaceRect rect;
    int32_t status;
  } cases[] = {
      {"100 x 100", 100, 100, VK_FMT_RGBA32, {25, 25, 75, 75}, FB_OK},
      {"99 wide", 99, 100, VK_FMT_RGBA32, {25, 25, 75, 75}, FB_ERR_UNSUPPORTED},
      {"101 high", 100, 101, VK_FMT_RGBA32, {25, 25, 75, 75}, FB_ERR_UNSUPPORTED},
      {"98 high", 100, 98, VK_FMT_RGBA32, {25, 25, 75, 75}, FB_ERR_UNSUPPORTED},
      {"odd width", 151, 120, VK_FMT_RGBA32, {25, 25, 75, 75}, FB_ERR_UNSUPPORTED},
      {"three bytes a pixel", 100, 100, VK_FMT_RGB24, {25, 25, 75, 75}, FB_ERR_UNSUPPORTED},
      {"x0 negative", 100, 100, VK_FMT_RGBA32, {-1, 25, 75, 75}, FB_ERR_ARGUMENT},
      {"y0 negative", 100, 100, VK_FMT_RGBA32, {25, -1, 75, 75}, FB_ERR_ARGUMENT},
      {"x1 at the width", 100, 100, VK_FMT_RGBA32, {25, 25, 100, 75}, FB_ERR_ARGUMENT},
      {"y1 at the height", 100, 100, VK_FMT_RGBA32, {25, 25, 75, 100}, FB_ERR_ARGUMENT},
      {"rect to the last pixel", 100, 100, VK_FMT_RGBA32, {0, 0, 99, 99}, FB_OK},
      {"empty rect", 120, 100, VK_FMT_RGBA32, {50, 50, 50, 50}, FB_OK},
  };
  for (const auto& c : cases) {
    RgbaPicture pic = syntheticPortrait(c.w, c.h, c.w / 3);
    VK_OFFSCREEN rec = pic.record();
    // The format is overridden after record() so that the same buffer is offered under a different
    // format.
    rec.format = c.format;
    FaceBeautifyContext* ctx = kStale;
    EXPECT_EQ(Init_FaceBeautify(&ctx, &rec, &c.rect), c.status) << c.name;
    if (c.status == FB_OK) {
      ASSERT_NE(ctx, nullptr) << c.name;
      EXPECT_EQ(ctx->width, c.w);
      EXPECT_EQ(ctx->levelled.format, VK_FMT_RGB24);
      // Both planes come from one block, with levelled first and each packed at 3 bytes per pixel
      // without padding; Free_FaceBeautify must release only that one block.
      EXPECT_EQ(ctx->smoothed.plane[0], ctx->levelled.plane[0] + 3 * c.w * c.h);
      Free_FaceBeautify(ctx);
    } else {
      EXPECT_EQ(ctx, nullptr) << c.name;
    }
  }

  // Null arguments: a missing record or rectangle still clears the out pointer, and Free accepts
  // null.
  RgbaPicture pic(100, 100);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect{10, 10, 20, 20};
  FaceBeautifyContext* ctx = kStale;
  EXPECT_EQ(Init_FaceBeautify(&ctx, nullptr, &rect), FB_ERR_ARGUMENT);
  EXPECT_EQ(ctx, nullptr);
  ctx = kStale;
  EXPECT_EQ(Init_FaceBeautify(&ctx, &rec, nullptr), FB_ERR_ARGUMENT);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(Init_FaceBeautify(nullptr, &rec, &rect), FB_ERR_ARGUMENT);
  Free_FaceBeautify(nullptr);
}

// So tall and narrow that the reduced width would be 0: refused before any work.
TEST(FaceBeautifyInit, RefusesPicturesThatReduceToNothing) {
  // reducedSize maps 100 x 64002 to a width of 0 (100 * 640 / 64002 is below 1), so Init refuses
  // the picture instead of working on an empty plane.
  RgbaPicture pic(100, 64002);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect{10, 10, 90, 90};
  FaceBeautifyContext* ctx = kStale;
  EXPECT_EQ(Init_FaceBeautify(&ctx, &rec, &rect), FB_ERR_UNSUPPORTED);
  EXPECT_EQ(ctx, nullptr);
}

// Each rejected call must leave the picture byte-identical; only the final strength-100 call may
// write.
TEST(FaceBeautifyDo, StatusTable) {
  RgbaPicture pic = syntheticPortrait(120, 100, 40);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect = centreHalf(120, 100);
  Ctx ctx;
  ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);

  // Two pixels wider than the context's 120, so Do reports a size mismatch, and its fill values
  // show that nothing was written.
  RgbaPicture other(122, 100);
  other.fill(1, 2, 3, 4);
  VK_OFFSCREEN otherRec = other.record();
  VK_OFFSCREEN rgb = rec;
  rgb.format = VK_FMT_RGB24;
  const std::vector<uint8_t> before = pic.px;
  struct Case {
    const char* name;
    FaceBeautifyContext* ctx;
    VK_OFFSCREEN* pic;
    int strength, flag;
    int32_t status;
  } cases[] = {
      {"null context", nullptr, &rec, 50, 1, FB_ERR_ARGUMENT},
      {"null picture", ctx.c, nullptr, 50, 1, FB_ERR_ARGUMENT},
      {"strength 101", ctx.c, &rec, 101, 1, FB_ERR_ARGUMENT},
      {"strength -1", ctx.c, &rec, -1, 1, FB_ERR_ARGUMENT},
      {"not RGBA", ctx.c, &rgb, 50, 1, FB_ERR_ARGUMENT},
      {"flag 0", ctx.c, &rec, 50, 0, FB_ERR_UNSUPPORTED},
      {"other size", ctx.c, &otherRec, 50, 1, FB_ERR_SIZE_MISMATCH},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Do_FaceBeautify(c.ctx, c.pic, c.strength, 100, c.flag), c.status) << c.name;
    EXPECT_EQ(pic.px, before) << c.name;
  }
  EXPECT_EQ(other.at(5, 5)[0], 1);
  EXPECT_EQ(other.at(5, 5)[3], 4);
  EXPECT_EQ(Do_FaceBeautify(ctx.c, &rec, 100, 100, 1), FB_OK);
  EXPECT_NE(pic.px, before);
}

// The blend from levelled l toward smoothed s: l + ((s - l) * f >> 8), f from the strength,
// rounding toward minus infinity; the fourth byte is never touched.
TEST(FaceBeautifyDo, BlendFactorsAndFourthByte) {
  // Strength to factor out of 256: 0 still gives 51, and 100 gives a full 256, so strength 100
  // copies the smoothed plane.
  const std::pair<int, int> factors[] = {{0, 51}, {25, 102}, {50, 153}, {75, 204}, {100, 256}};
  for (auto [strength, f] : factors) EXPECT_EQ(fb::blendFactor(strength), f) << strength;

  // A pad of 12 makes the pitch 412; byte 400 is then the first padding byte of row 0.
  RgbaPicture pic(100, 100, 12);
  pic.fill(9, 9, 9, 201);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect = centreHalf(100, 100);
  Ctx ctx;
  ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);
  const size_t n = size_t(3) * 100 * 100;
  // The planes are overwritten after Init, so Do must blend the stored planes without recomputing
  // them. At strength 50, f = 153 and 100 + (100 * 153 >> 8) = 159.
  std::memset(ctx.c->levelled.plane[0], 100, n);
  std::memset(ctx.c->smoothed.plane[0], 200, n);
  // One pixel goes the other way, to show the rounding of negative steps.
  ctx.c->levelled.plane[0][0] = 200;
  ctx.c->smoothed.plane[0][0] = 100;
  for (auto [strength, f] : factors) {
    ASSERT_EQ(Do_FaceBeautify(ctx.c, &rec, strength, 100, 1), FB_OK);
    EXPECT_EQ(pic.at(50, 50)[1], 100 + ((100 * f) >> 8)) << strength;
    // The arithmetic shift floors negative steps: -15300 >> 8 is -60, so at strength 50 this byte
    // becomes 140 rather than 141.
    EXPECT_EQ(pic.at(0, 0)[0], 200 + ((-100 * f) >> 8)) << strength;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) ASSERT_EQ(pic.at(x, y)[3], 201);
    // The row padding is not ours either.
    EXPECT_EQ(pic.px[400], 0);
  }
  // At f = 256 the step is exact: 200 + (-100 * 256 >> 8) = 100. Byte 9, which is pixel 3 channel
  // 0, kept the smoothed 200.
  EXPECT_EQ(pic.at(0, 0)[0], 100);
  EXPECT_EQ(pic.at(3, 0)[0], 200);

  // Every byte pair, both directions.
  std::mt19937 rng(12);
  // Random pairs cover steps of both signs and every size before the full formula is checked byte
  // by byte.
  for (size_t i = 0; i < n; ++i) {
    ctx.c->levelled.plane[0][i] = uint8_t(rng());
    ctx.c->smoothed.plane[0][i] = uint8_t(rng());
  }
  for (auto [strength, f] : factors) {
    ASSERT_EQ(Do_FaceBeautify(ctx.c, &rec, strength, 100, 1), FB_OK);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        for (int c = 0; c < 3; ++c) {
          const int l = ctx.c->levelled.plane[0][(y * 100 + x) * 3 + c];
          const int sm = ctx.c->smoothed.plane[0][(y * 100 + x) * 3 + c];
          ASSERT_EQ(pic.at(x, y)[c], l + (((sm - l) * f) >> 8)) << strength << " at " << x << "," << y;
        }
  }
}

// A uniform grey of 128 comes out of the levelling step as 134 in every byte of the levelled
// plane.
TEST(FaceBeautifyInit, FlatPictureLevelsTo134) {
  RgbaPicture pic(140, 120);
  pic.fill(128, 128, 128, 0);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect = centreHalf(140, 120);
  Ctx ctx;
  ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);
  const uint8_t* l = ctx.c->levelled.plane[0];
  for (size_t i = 0; i < size_t(3) * 140 * 120; ++i) ASSERT_EQ(l[i], 134) << i;
}

// With f = 256 the output must equal the smoothed plane exactly.
TEST(FaceBeautifyDo, StrengthHundredGivesTheSmoothedPicture) {
  RgbaPicture pic = syntheticPortrait(200, 240, 70);
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect = centreHalf(200, 240);
  Ctx ctx;
  ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);
  ASSERT_EQ(Do_FaceBeautify(ctx.c, &rec, 100, 100, 1), FB_OK);
  const uint8_t* s = ctx.c->smoothed.plane[0];
  int differ = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(pic.at(x, y)[c], s[(size_t(y) * 200 + x) * 3 + c]);
        if (s[(size_t(y) * 200 + x) * 3 + c] != ctx.c->levelled.plane[0][(size_t(y) * 200 + x) * 3 + c]) ++differ;
      }
  // More than w * h differing bytes means the smoothing changed on average more than one channel
  // per pixel.
  EXPECT_GT(differ, 200 * 240);  // the pipeline did change the picture
}

// Noise on the skin disc is smoothed away; a strongly textured non-skin ground keeps most of
// its texture. Compared with the levelled picture, on both paths.
TEST(FaceBeautifySmoothing, SkinNoiseReducedFarMoreThanBackground) {
  struct Case {
    int w, h;
  } cases[] = {{320, 400}, {800, 600}};
  for (auto c : cases) {
    const int radius = std::min(c.w, c.h) / 3;
    RgbaPicture pic = syntheticPortrait(c.w, c.h, radius, 7);
    VK_OFFSCREEN rec = pic.record();
    FaceRect rect = centreHalf(c.w, c.h);
    Ctx ctx;
    ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);
    const int cx = c.w / 2, cy = c.h / 2;
    // The 10-pixel margins on each side of the disc edge are excluded, since pixels there mix skin
    // and ground.
    auto disc = [&](int x, int y) {
      const int r = radius - 10;
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
    };
    auto ground = [&](int x, int y) {
      const int r = radius + 10;
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r;
    };
    const uint8_t* l = ctx.c->levelled.plane[0];
    const uint8_t* s = ctx.c->smoothed.plane[0];
    // roughness reads channel 1 of the packed three-byte planes, so the pitch is 3 * w.
    const double skinBefore = roughness(l, c.w, c.h, 3 * c.w, 3, disc);
    const double skinAfter = roughness(s, c.w, c.h, 3 * c.w, 3, disc);
    const double groundBefore = roughness(l, c.w, c.h, 3 * c.w, 3, ground);
    const double groundAfter = roughness(s, c.w, c.h, 3 * c.w, 3, ground);
    // The ratios measure the smoothed plane against the levelled plane, which keeps the levelling
    // itself out of the comparison.
    const double skinRatio = skinAfter / skinBefore, groundRatio = groundAfter / groundBefore;
    EXPECT_LT(skinRatio, 0.5) << c.w << "x" << c.h;
    EXPECT_GT(groundRatio, 0.7) << c.w << "x" << c.h;
    EXPECT_LT(skinRatio * 2, groundRatio) << c.w << "x" << c.h;
  }
}

// The table shows reducedSize leaves at most 480 x 640 untouched and otherwise scales to fit
// inside 480 x 640 with the aspect kept. For example, 482 x 640 gives 640 * 480 / 482 = 637.3, so
// 637, and the outputs are written even when it returns false.
TEST(FaceBeautifySmoothing, PathThresholds) {
  struct Case {
    int W, H;
    bool reduced;
    int w, h;
  } cases[] = {
      {480, 640, false, 480, 640},  {100, 100, false, 100, 100},  {482, 640, true, 480, 637},
      {640, 480, true, 480, 360},   {2048, 1536, true, 480, 359},  // in single precision 1536 / (2048 / 480) is just under 360
      {1536, 2048, true, 480, 640}, {100, 64002, true, 0, 640},
  };
  for (auto c : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(fb::reducedSize(c.W, c.H, &w, &h), c.reduced) << c.W << "x" << c.H;
    EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
  }
  // Sizes on each side of the threshold must pass Init and Do on both paths.
  for (auto [W, H] : {std::pair{480, 640}, {482, 640}, {640, 480}}) {
    RgbaPicture pic = syntheticPortrait(W, H, 150, 3);
    VK_OFFSCREEN rec = pic.record();
    FaceRect rect = centreHalf(W, H);
    Ctx ctx;
    EXPECT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK) << W << "x" << H;
    EXPECT_EQ(Do_FaceBeautify(ctx.c, &rec, 50, 100, 1), FB_OK);
  }
}

// On the reduced path the last full rows and columns sample the last reduced row and column;
// they are smoothed like their neighbours instead of being left as a strip.
TEST(FaceBeautifySmoothing, ReducedPathSmoothsTheLastRowsAndColumns) {
  // 962 x 642 fills the frame with noisy skin, and the rectangle reaches the last pixel, so the
  // outermost three rows and columns lie inside the face area on the reduced path.
  const int W = 962, H = 642;
  RgbaPicture pic(W, H);
  std::mt19937 rng(9);
  std::normal_distribution<double> noise(0.0, 10.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double n = noise(rng);
      uint8_t* p = pic.at(x, y);
      p[0] = clampByte(205 + n);
      p[1] = clampByte(150 + n);
      p[2] = clampByte(130 + n);
    }
  VK_OFFSCREEN rec = pic.record();
  FaceRect rect{0, 0, W - 1, H - 1};
  Ctx ctx;
  ASSERT_EQ(Init_FaceBeautify(&ctx.c, &rec, &rect), FB_OK);
  const uint8_t* l = ctx.c->levelled.plane[0];
  const uint8_t* s = ctx.c->smoothed.plane[0];
  // A ratio below 0.5 means the region lost more than half its roughness; an edge strip left
  // unsmoothed would stay near 1.
  auto ratio = [&](auto region) { return roughness(s, W, H, 3 * W, 3, region) / roughness(l, W, H, 3 * W, 3, region); };
  const double inner = ratio([&](int x, int y) { return x > 200 && x < 700 && y > 200 && y < 400; });
  const double lastColumns = ratio([&](int x, int y) { return x >= W - 3 && y > 10 && y < H - 10; });
  const double lastRows = ratio([&](int x, int y) { return y >= H - 3 && x > 10 && x < W - 10; });
  EXPECT_LT(inner, 0.5);
  EXPECT_LT(lastColumns, 0.5);
  EXPECT_LT(lastRows, 0.5);
}

}  // namespace
