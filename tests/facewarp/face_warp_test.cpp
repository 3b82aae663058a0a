/*
 * Tests the face-warp routines on NV21 pictures built in memory: the falloff tables, the argument
 * checks and derived values of fw_create, and the pixels fw_apply writes. Each test fills an Nv21
 * with its own buffers and wraps them with record() into a VK_OFFSCREEN. It creates a context from
 * three key points (two eyes, then a point below them), may call fw_reset or fw_set_source, then
 * runs fw_apply and compares the returned planes with the input. Ctx frees the context when it
 * leaves scope, so each loop iteration that declares one starts fresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FaceWarp.h"

namespace {

// A two-plane YCbCr picture with its own buffers; pitches may carry padding.
struct Nv21 {
  // Picture size in pixels; the chroma plane covers it at half resolution, rounded up.
  int w, h;
  // Row strides in bytes of the luma and interleaved chroma planes, each including the extra pad
  // bytes.
  int pitch0, pitch1;
  std::vector<uint8_t> luma, chroma;

  // A chroma row holds one two-byte pair per two pixels, rounded up, plus pad. For example, width
  // 101 with pad 3 gives pitch1 2*51+3 = 105, and height 77 gives 39 chroma rows. Both buffers
  // start zeroed.
  Nv21(int width, int height, int pad = 0)
      : w(width),
        h(height),
        pitch0(width + pad),
        pitch1(2 * ((width + 1) / 2) + pad),
        luma(size_t(pitch0) * height, 0),
        chroma(size_t(pitch1) * ((height + 1) / 2), 0) {}

  uint8_t& Y(int x, int y) { return luma[size_t(y) * pitch0 + x]; }
  // cx and cy are chroma-sample coordinates; k 0 picks the first byte of the pair and k 1 the
  // second.
  uint8_t& C(int cx, int cy, int k) { return chroma[size_t(cy) * pitch1 + 2 * cx + k]; }

  // Writes y to every luma byte, then alternates cb and cr from the start of the chroma buffer.
  void fill(uint8_t y, uint8_t cb, uint8_t cr) {
    std::fill(luma.begin(), luma.end(), y);
    for (size_t i = 0; i < chroma.size(); i += 2) {
      chroma[i] = cb;
      chroma[i + 1] = cr;
    }
  }
  // Deterministic for a given seed; each byte, padding included, takes the low 8 bits of one draw.
  void noise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& v : luma) v = uint8_t(rng());
    for (auto& v : chroma) v = uint8_t(rng());
  }
  // The record points into this object's vectors rather than copying them
  // (SetSourceNeedsSameSizeAndPitches checks the context keeps luma.data()), so the Nv21 must
  // outlive every context made from it.
  VK_OFFSCREEN record() { return offscreenRecord(VK_FMT_NV21, w, h, luma.data(), pitch0, chroma.data(), pitch1); }
};

// Indexes with the record's own pitch, so it reads fw_apply output and context planes whatever
// their stride.
uint8_t lumaAt(const VK_OFFSCREEN& r, int x, int y) { return r.plane[0][size_t(y) * r.pitch[0] + x]; }
uint8_t chromaAt(const VK_OFFSCREEN& r, int cx, int cy, int k) {
  return r.plane[1][size_t(cy) * r.pitch[1] + 2 * cx + k];
}

// Key points in the order fw_create takes them: first eye, second eye, then the lower point.
struct Face {
  FacePoint pts[3];
};

Face face(int ax, int ay, int bx, int by, int mx, int my) { return Face{{{ax, ay}, {bx, by}, {mx, my}}}; }

// Owns one context for a scope; fw_free(nullptr) is called directly in a test, so destroying a Ctx
// whose create was refused is harmless.
struct Ctx {
  FaceWarpContext* c = nullptr;
  ~Ctx() { fw_free(c); }
};

// The levels the still-photo engine uses: (eye repeat, face amount).
const std::pair<int, int> kLevels[] = {{1, 1}, {3, 1}, {5, 2}, {6, 3}};

// With n = 5 the linear table is 256*(1 - i/5) rounded, for example i = 1 gives 204.8, stored as
// 205; the cubic one starts at 255.
TEST(FaceWarpFalloff, RadiusFourTables) {
  int32_t cubic[5], linear[5];
  fw_make_falloff(cubic, 5, FW_FALLOFF_CUBIC);
  fw_make_falloff(linear, 5, FW_FALLOFF_LINEAR);
  EXPECT_EQ(std::vector<int32_t>(cubic, cubic + 5), (std::vector<int32_t>{255, 176, 110, 58, 21}));
  EXPECT_EQ(std::vector<int32_t>(linear, linear + 5), (std::vector<int32_t>{256, 205, 154, 103, 52}));
}

// The cubic is 255 - 433x + 169x^2 + 7x^3 at x = i / n; large eye radii must follow it
// instead of wrapping around in 32 bits.
TEST(FaceWarpFalloff, CubicStaysOnCurveForLargeRadii) {
  // Each table must stay within 1 of the clamped curve and never rise from one entry to the next.
  for (int n : {51, 161, 201, 401, 513}) {
    std::vector<int32_t> f(n);
    fw_make_falloff(f.data(), n, FW_FALLOFF_CUBIC);
    for (int i = 0; i < n; ++i) {
      double x = double(i) / n;
      // Near x = 1 the polynomial is 255-433+169+7 = -2, so the clamp takes the tail of every
      // table to 0.
      double expect = std::clamp(255 - 433 * x + 169 * x * x + 7 * x * x * x, 0.0, 256.0);
      ASSERT_NEAR(f[i], expect, 1.0) << "n=" << n << " i=" << i;
      if (i) {
        ASSERT_LE(f[i], f[i - 1]);
      }
    }
  }
}

// Every refused call must return FW_ERR_ARGUMENT and also write null to the out pointer.
TEST(FaceWarpCreate, RefusalsAlwaysClearTheOutPointer) {
  Nv21 pic(64, 64);
  VK_OFFSCREEN good = pic.record();
  VK_OFFSCREEN nv12 = good;
  nv12.format = VK_FMT_NV12;
  VK_OFFSCREEN noPlane = good;
  noPlane.plane[1] = nullptr;
  VK_OFFSCREEN shortPitch = good;
  shortPitch.pitch[0] = 63;
  Face ok = face(12, 20, 52, 20, 32, 50);
  Face close = face(30, 20, 37, 20, 33, 50);  // spacing 7: eye radius 1
  // The difference of INT32_MIN and INT32_MAX does not fit in 32 bits, so any spacing computed
  // from them has to be refused.
  Face wild = face(INT32_MIN, 20, INT32_MAX, 20, 33, 50);

  struct Case {
    const char* name;
    const VK_OFFSCREEN* pic;
    const FacePoint* pts;
  } cases[] = {
      {"null picture", nullptr, ok.pts},
      {"other format", &nv12, ok.pts},
      {"missing plane", &noPlane, ok.pts},
      {"pitch below width", &shortPitch, ok.pts},
      {"null key points", &good, nullptr},
      {"eyes under 8 px apart", &good, close.pts},
      {"key points out of any range", &good, wild.pts},
  };
  for (const auto& c : cases) {
    // Starts non-null so the check after the call shows that fw_create itself wrote null.
    FaceWarpContext* out = reinterpret_cast<FaceWarpContext*>(uintptr_t(0x1234));
    EXPECT_EQ(fw_create(&out, nullptr, c.pic, c.pts), FW_ERR_ARGUMENT) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  // A null out pointer is refused even when every other argument is valid.
  EXPECT_EQ(fw_create(nullptr, nullptr, &good, ok.pts), FW_ERR_ARGUMENT);

  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &good, ok.pts), FW_OK);
  ASSERT_NE(ctx.c, nullptr);
  // The tests' numbers fit radius = eye spacing / 4 rounded down: 40 gives 10, 7 gives 1 and 800
  // gives 200.
  EXPECT_EQ(ctx.c->eyeBrush->radius, 10);
  EXPECT_EQ(ctx.c->eyeBrush->strength, 38);
}

// Factor 0 at spacing 60, 10 at both 40 and 80, and 70 at 200.
TEST(FaceWarpCreate, FaceFactorAndBandPlacement) {
  Nv21 pic(400, 300);
  VK_OFFSCREEN rec = pic.record();
  struct Case {
    int spacing, factor;
  } cases[] = {{60, 0}, {40, 10}, {80, 10}, {200, 70}};
  for (auto c : cases) {
    Ctx ctx;
    Face f = face(200 - c.spacing / 2, 100, 200 + c.spacing / 2, 100, 200, 180);
    ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
    // The eyes sit on row 100 and the lower point on row 180, so every case expects band row
    // (100+1260)>>3 = 170.
    EXPECT_EQ(ctx.c->faceFactor, c.factor) << c.spacing;
    // The band line lies seven eighths of the way from the eyes to the mouth.
    EXPECT_EQ(ctx.c->faceA.y, (100 + 7 * 180) >> 3);
    EXPECT_LT(ctx.c->faceA.x, ctx.c->faceB.x);
  }
}

// A warp only moves pixels, so a uniform picture must come out unchanged at every level, for both
// planes.
TEST(FaceWarpApply, ConstantPictureStaysConstant) {
  Nv21 pic(160, 120);
  pic.fill(90, 100, 150);
  VK_OFFSCREEN rec = pic.record();
  Face f = face(50, 50, 110, 52, 80, 95);  // spacing 60 would disable the face step
  // Moving the second eye to x = 130 makes the spacing about 80, so the face factor is non-zero
  // and the face step really runs.
  f.pts[1].x = 130;
  for (auto [eyes, amount] : kLevels) {
    Ctx ctx;
    ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
    // Calling reset and then set_source with the same record before applying must leave the result
    // unchanged.
    fw_reset(ctx.c);
    fw_set_source(ctx.c, &rec);
    VK_OFFSCREEN out = fw_apply(ctx.c, eyes, amount, FW_FLAG_EYES | FW_FLAG_FACE);
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x) ASSERT_EQ(lumaAt(out, x, y), 90) << x << "," << y;
    for (int cy = 0; cy < pic.h / 2; ++cy)
      for (int cx = 0; cx < pic.w / 2; ++cx) {
        ASSERT_EQ(chromaAt(out, cx, cy, 0), 100);
        ASSERT_EQ(chromaAt(out, cx, cy, 1), 150);
      }
  }
}

// Pad 7 gives pitches that differ from the width. Pixels outside both eye discs and both band
// rectangles must equal the input.
TEST(FaceWarpApply, NothingChangesOutsideTheBrushes) {
  Nv21 pic(320, 260, 7);
  pic.noise(5);
  VK_OFFSCREEN rec = pic.record();
  Face f = face(120, 90, 210, 95, 165, 170);
  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
  VK_OFFSCREEN out = fw_apply(ctx.c, 6, 3, FW_FLAG_EYES | FW_FLAG_FACE);

  const WarpBrush* eye = ctx.c->eyeBrush;
  const WarpBrush* band = ctx.c->faceBrush;
  auto inDisc = [&](int x, int y, FacePoint c) {
    int dx = x - c.x, dy = y - c.y;
    // A strict comparison: a pixel exactly one radius from the centre counts as outside the disc.
    return dx * dx + dy * dy < eye->radius * eye->radius;
  };
  auto inBand = [&](int x, int y, int ox, int oy) {
    // Each band is an axis-aligned rectangle bandWidth by bandHeight whose top-left corner is the
    // given point.
    return x >= ox && x < ox + band->bandWidth && y >= oy && y < oy + band->bandHeight;
  };
  auto touched = [&](int x, int y) {
    return inDisc(x, y, ctx.c->eyeA) || inDisc(x, y, ctx.c->eyeB) || inBand(x, y, band->leftX, band->leftY) ||
           inBand(x, y, band->rightX, band->rightY);
  };
  int changed = 0;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) {
      if (lumaAt(out, x, y) != pic.Y(x, y)) ++changed;
      if (!touched(x, y)) {
        ASSERT_EQ(lumaAt(out, x, y), pic.Y(x, y)) << x << "," << y;
      }
    }
  // At least 1000 changed luma pixels, so the comparison above cannot pass because nothing was
  // warped.
  EXPECT_GT(changed, 1000);
  for (int cy = 0; cy < pic.h / 2; ++cy)
    for (int cx = 0; cx < pic.w / 2; ++cx) {
      // Each chroma pair covers a 2x2 block of luma pixels, so it is skipped if any of the four
      // lies under a brush.
      bool any = touched(2 * cx, 2 * cy) || touched(2 * cx + 1, 2 * cy) || touched(2 * cx, 2 * cy + 1) ||
                 touched(2 * cx + 1, 2 * cy + 1);
      if (any) continue;
      ASSERT_EQ(chromaAt(out, cx, cy, 0), pic.C(cx, cy, 0));
      ASSERT_EQ(chromaAt(out, cx, cy, 1), pic.C(cx, cy, 1));
    }
}

// How much darker than the 200 ground the square around c is, summed over its pixels.
long darkPixelsAround(const VK_OFFSCREEN& r, FacePoint c, int radius) {
  // A square of side 2*radius+1. Each pupil pixel at 20 on the 200 ground adds 180 to the sum.
  long n = 0;
  for (int y = c.y - radius; y <= c.y + radius; ++y)
    for (int x = c.x - radius; x <= c.x + radius; ++x) n += 200 - lumaAt(r, x, y);
  return n;
}

// Inclusive disc: pixels at exactly distance r are painted too.
void drawDisc(Nv21& pic, FacePoint c, int r, uint8_t v) {
  for (int y = c.y - r; y <= c.y + r; ++y)
    for (int x = c.x - r; x <= c.x + r; ++x)
      if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r) pic.Y(x, y) = v;
}

// More repeats must enlarge the dark pupil, so the darkness sum in a square as wide as the eye
// radius (spacing/4) grows at repeats 1, 3 and 6. The two eyes must also match.
TEST(FaceWarpApply, PupilGrowsWithRepeatCount) {
  struct Case {
    int width, height, spacing, pupil;
  } cases[] = {{240, 160, 100, 6}, {2048, 1536, 800, 40}};  // the second: eye radius 200
  for (auto c : cases) {
    Nv21 pic(c.width, c.height);
    pic.fill(200, 128, 128);
    Face f = face(c.width / 2 - c.spacing / 2, c.height / 3, c.width / 2 + c.spacing / 2, c.height / 3, c.width / 2,
                  c.height * 2 / 3);
    drawDisc(pic, f.pts[0], c.pupil, 20);
    drawDisc(pic, f.pts[1], c.pupil, 20);
    VK_OFFSCREEN rec = pic.record();
    Ctx ctx;
    ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
    long previous = darkPixelsAround(rec, f.pts[0], c.spacing / 4);
    for (int repeat : {1, 3, 6}) {
      // Resetting before each apply makes every repeat count start from the source instead of
      // building on the previous result.
      fw_reset(ctx.c);
      VK_OFFSCREEN out = fw_apply(ctx.c, repeat, 0, FW_FLAG_EYES);
      long a = darkPixelsAround(out, f.pts[0], c.spacing / 4);
      long b = darkPixelsAround(out, f.pts[1], c.spacing / 4);
      EXPECT_GT(a, previous) << c.spacing << " repeat " << repeat;
      // About 2% plus 2; for example a = 1000 allows the two eyes to differ by 22.
      const long tolerance = a / 50 + 2;
      EXPECT_NEAR(a, b, tolerance);
      previous = a;
    }
  }
}

// Applying repeat 2 twice without a reset must equal one repeat 4 from the source, and eyeRepeat
// must record the total.
TEST(FaceWarpApply, EyeFieldComposesUntilReset) {
  Nv21 pic(200, 150);
  pic.noise(11);
  VK_OFFSCREEN rec = pic.record();
  Face f = face(60, 60, 140, 60, 100, 120);
  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
  fw_apply(ctx.c, 2, 0, FW_FLAG_EYES);
  VK_OFFSCREEN twice = fw_apply(ctx.c, 2, 0, FW_FLAG_EYES);
  // The result is copied now because fw_reset below overwrites the work picture.
  std::vector<uint8_t> composed(twice.plane[0], twice.plane[0] + size_t(pic.pitch0) * pic.h);

  fw_reset(ctx.c);
  // After a reset the work luma must equal the source again.
  EXPECT_EQ(0, std::memcmp(ctx.c->work.plane[0], pic.luma.data(), pic.luma.size()));
  VK_OFFSCREEN once = fw_apply(ctx.c, 4, 0, FW_FLAG_EYES);
  EXPECT_EQ(0, std::memcmp(once.plane[0], composed.data(), composed.size()));
  EXPECT_EQ(ctx.c->eyeRepeat, 4);
}

// A bright face on a dark ground: the face step moves both cheek edges of the band row inward,
// whichever eye is given first.
TEST(FaceWarpApply, CheekEdgesMoveInward) {
  // Columns 120 to 519 are bright (220) on a 30 ground. Eye repeat 0 with only the face flag
  // isolates the face step.
  Nv21 pic(640, 480);
  pic.fill(30, 128, 128);
  for (int y = 0; y < pic.h; ++y)
    for (int x = 120; x < 520; ++x) pic.Y(x, y) = 220;
  VK_OFFSCREEN rec = pic.record();
  std::vector<uint8_t> results[2];
  for (int order = 0; order < 2; ++order) {
    Face f = order == 0 ? face(220, 200, 420, 200, 320, 330) : face(420, 200, 220, 200, 320, 330);
    Ctx ctx;
    ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, f.pts), FW_OK);
    VK_OFFSCREEN out = fw_apply(ctx.c, 0, 3, FW_FLAG_FACE);
    // The band row; with eyes on row 200 and the lower point on 330 it is (200+2310)>>3 = 313.
    const int row = ctx.c->faceA.y;
    int first = -1, last = -1;
    // 125 is midway between 30 and 220, so first and last mark where the bright run now begins and
    // ends on that row.
    for (int x = 0; x < pic.w; ++x)
      if (lumaAt(out, x, row) > 125) {
        if (first < 0) first = x;
        last = x;
      }
    EXPECT_GE(first, 123) << "order " << order;
    EXPECT_LE(last, 516) << "order " << order;
    // Left and right edges must move inward by the same amount, within one pixel.
    EXPECT_NEAR(first - 120, 519 - last, 1);
    // Rows far above the band keep their edges.
    EXPECT_EQ(lumaAt(out, 119, 20), 30);
    EXPECT_EQ(lumaAt(out, 120, 20), 220);
    results[order].assign(out.plane[0], out.plane[0] + pic.luma.size());
  }
  // Swapping which eye comes first must give byte-identical luma.
  EXPECT_EQ(results[0], results[1]);
}

// Spacing 60 gives face factor 0 (see FaceFactorAndBandPlacement).
TEST(FaceWarpApply, NoChangeWithoutWorkOrFactor) {
  Nv21 pic(200, 160);
  pic.noise(3);
  VK_OFFSCREEN rec = pic.record();
  Face sixty = face(70, 60, 130, 60, 100, 130);
  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, sixty.pts), FW_OK);
  // Covers eye repeat and amount both 0, flags 0, and flags 1 with and without eye work. None may
  // change either plane, so no reset is needed between calls.
  for (auto [eyes, amount, flags] : {std::tuple{0, 0, 3u}, {6, 3, 0u}, {0, 3, 1u}, {6, 3, 1u}}) {
    VK_OFFSCREEN out = fw_apply(ctx.c, eyes, amount, flags);
    EXPECT_EQ(0, std::memcmp(out.plane[0], pic.luma.data(), pic.luma.size()));
    EXPECT_EQ(0, std::memcmp(out.plane[1], pic.chroma.data(), pic.chroma.size()));
  }
  // A null context yields an empty record with no plane and width 0.
  VK_OFFSCREEN none = fw_apply(nullptr, 6, 3, 3);
  EXPECT_EQ(none.plane[0], nullptr);
  EXPECT_EQ(none.width, 0);
}

// A source of another pitch (padded), another width (smaller) or null must be ignored, leaving
// both the source pointer and the work copy untouched.
TEST(FaceWarpSource, SetSourceNeedsSameSizeAndPitches) {
  Nv21 a(120, 90), b(120, 90), padded(120, 90, 8), smaller(118, 90);
  a.fill(10, 20, 30);
  b.fill(40, 50, 60);
  padded.fill(70, 80, 90);
  smaller.fill(70, 80, 90);
  VK_OFFSCREEN ra = a.record(), rb = b.record(), rp = padded.record(), rs = smaller.record();
  Face f = face(30, 30, 90, 30, 60, 70);
  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &ra, f.pts), FW_OK);

  for (const VK_OFFSCREEN* refused : std::initializer_list<const VK_OFFSCREEN*>{&rp, &rs, nullptr}) {
    fw_set_source(ctx.c, refused);
    EXPECT_EQ(ctx.c->source.plane[0], a.luma.data());
    EXPECT_EQ(ctx.c->work.plane[0][0], 10);
  }
  // A matching source replaces the pointer and is copied into work: luma 40, and 60 as the second
  // byte of the first chroma pair.
  fw_set_source(ctx.c, &rb);
  EXPECT_EQ(ctx.c->source.plane[0], b.luma.data());
  EXPECT_EQ(ctx.c->work.plane[0][0], 40);
  EXPECT_EQ(ctx.c->work.plane[1][1], 60);
  // Each entry point must tolerate a null context.
  fw_set_source(nullptr, &rb);
  fw_reset(nullptr);
  fw_free(nullptr);
}

// Odd sizes keep their last chroma row, and faces reaching over the picture's corners never
// read or write outside it (run under AddressSanitizer).
TEST(FaceWarpEdges, OddSizesAndCornerFaces) {
  // The faces place an eye off the left edge, eyes past the right and bottom edges, eyes at
  // opposite corners, eyes given right to left, and a lower point far below the last row. Each
  // runs with pad 0 and 3.
  struct Case {
    int w, h;
    Face f;
  } cases[] = {
      {101, 77, face(-5, 3, 35, 3, 15, 40)},   {101, 77, face(70, 70, 110, 72, 90, 100)},
      {99, 75, face(0, 0, 98, 74, 49, 74)},    {64, 33, face(60, 30, 4, 30, 32, 32)},
      {97, 81, face(20, 40, 80, 40, 50, 200)},
  };
  for (auto& c : cases) {
    for (int pad : {0, 3}) {
      Nv21 pic(c.w, c.h, pad);
      pic.noise(c.w * 7 + pad);
      // Marks the last chroma row (row 38 for height 77), which exists only because of the
      // rounding up.
      for (int cx = 0; cx < (c.w + 1) / 2; ++cx) pic.C(cx, (c.h + 1) / 2 - 1, 0) = 77;
      VK_OFFSCREEN rec = pic.record();
      Ctx ctx;
      ASSERT_EQ(fw_create(&ctx.c, nullptr, &rec, c.f.pts), FW_OK) << c.w << "x" << c.h;
      // For example, 101x77 has 39 chroma rows of 102 bytes; fw_create must have copied each one
      // into work.
      const int chromaRows = (c.h + 1) / 2, chromaRowBytes = 2 * ((c.w + 1) / 2);
      for (int cy = 0; cy < chromaRows; ++cy)
        EXPECT_EQ(
            0, std::memcmp(ctx.c->work.plane[1] + size_t(cy) * ctx.c->work.pitch[1], &pic.C(0, cy, 0), chromaRowBytes))
            << "chroma row " << cy;
      for (auto [eyes, amount] : kLevels) {
        fw_reset(ctx.c);
        VK_OFFSCREEN out = fw_apply(ctx.c, eyes, amount, FW_FLAG_EYES | FW_FLAG_FACE);
        ASSERT_EQ(out.width, c.w);
      }
    }
  }
}

}  // namespace

// A picture whose planes end at their last pixel (a view into a larger frame: padded rows,
// no padding after the last one) is copied and warped without reading past that pixel
// (run under AddressSanitizer).
TEST(FaceWarpEdges, PlanesEndingAtTheLastPixel) {
  // Pad 12 gives pitches 109 and 110. Luma then ends at 60*109+97 = 6637 bytes and chroma at
  // 30*110+98 = 3398, and the copies below stop exactly there.
  Nv21 full(97, 61, 12);
  full.noise(5);
  const size_t lumaEnd = size_t(full.h - 1) * full.pitch0 + full.w;
  const size_t chromaEnd = size_t((full.h + 1) / 2 - 1) * full.pitch1 + 2 * ((full.w + 1) / 2);
  std::vector<uint8_t> luma(full.luma.begin(), full.luma.begin() + lumaEnd);
  std::vector<uint8_t> chroma(full.chroma.begin(), full.chroma.begin() + chromaEnd);
  VK_OFFSCREEN view =
      offscreenRecord(VK_FMT_NV21, full.w, full.h, luma.data(), full.pitch0, chroma.data(), full.pitch1);
  Face f = face(25, 20, 70, 22, 48, 50);
  Ctx ctx;
  ASSERT_EQ(fw_create(&ctx.c, nullptr, &view, f.pts), FW_OK);
  for (const auto& [eyes, amount] : kLevels) {
    fw_reset(ctx.c);
    fw_apply(ctx.c, eyes, amount, FW_FLAG_EYES | FW_FLAG_FACE);
  }
  // Reset and set_source must copy the very last luma byte and the last chroma byte without
  // needing bytes past them.
  fw_reset(ctx.c);
  fw_set_source(ctx.c, &view);
  EXPECT_EQ(lumaAt(ctx.c->work, full.w - 1, full.h - 1), full.Y(full.w - 1, full.h - 1));
  EXPECT_EQ(chromaAt(ctx.c->work, (full.w + 1) / 2 - 1, (full.h + 1) / 2 - 1, 1),
            full.C((full.w + 1) / 2 - 1, (full.h + 1) / 2 - 1, 1));
}
