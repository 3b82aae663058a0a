// Interface, argument checks, luma tables and whole-frame behaviour of the live beauty library.
#include <gtest/gtest.h>

#include <cmath>

#include "beauty_internal.h"
#include "frame.h"

using namespace beauty_test;
namespace bl = beauty_live;

namespace {

struct Handle {
  BeautyHandle* h = nullptr;
  Handle(int w, int h_) { EXPECT_EQ(beauty_create(&h, w, h_), 0); }
  ~Handle() { beauty_destroy(h); }
};

int process(BeautyHandle* h, const Frame& src, Frame& dst, int smoothing, int whitening, FeatMask* maskOut = nullptr,
            int flag = 0, const FeatMask* labels = nullptr) {
  const FacePoint tl{src.w / 4, src.h / 4}, br{3 * (src.w / 4), 3 * (src.h / 4)};
  return beauty_process(h, &src.rec, &dst.rec, maskOut, tl, br, smoothing, whitening, flag, labels);
}

// The luma table beauty_process builds for a source and a whitening strength.
std::vector<uint8_t> lumaTable(const Frame& src, int whitening) {
  uint8_t levels[256], white[256];
  bl::auto_levels(src.row(0, 0), src.w, src.h, src.pitch[0], levels);
  bl::whitening_table(whitening, white);
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[i] = white[levels[i]];
  return t;
}

}  // namespace

TEST(BeautyCreate, RefusesBadSizes) {
  struct Case {
    int w, h, rc;
  } cases[] = {
      {1280, 720, 0}, {4, 4, 0},     {0, 10, 3},
      {10, -1, 3},    {3, 3, 3},     {1280, 15, 3},  // below the mask factor 16: the mask would have no row
      {1280, 16, 0},  {15, 1280, 3}, {BEAUTY_MAX_SIDE + 1, 64, 3},
  };
  for (const Case& c : cases) {
    BeautyHandle* h = reinterpret_cast<BeautyHandle*>(0x1);
    const int rc = beauty_create(&h, c.w, c.h);
    EXPECT_EQ(rc, c.rc) << c.w << "x" << c.h;
    if (rc == 0)
      beauty_destroy(h);
    else
      EXPECT_EQ(h, reinterpret_cast<BeautyHandle*>(0x1)) << "out pointer written on failure";
  }
  EXPECT_EQ(beauty_create(nullptr, 64, 64), 3);
  beauty_destroy(nullptr);
}

TEST(BeautyProcess, RefusesBadArgumentsWithoutWriting) {
  Frame src(64, 48);
  skinScene(src);
  struct Case {
    const char* name;
    int rc;
    std::function<void(VK_OFFSCREEN& s, VK_OFFSCREEN& d)> mutate;
    bool nullHandle = false;
  } cases[] = {
      {"camera format code", 2, [](VK_OFFSCREEN& s, VK_OFFSCREEN&) { s.format = VK_FMT_NV12; }},
      {"rgba destination", 2, [](VK_OFFSCREEN&, VK_OFFSCREEN& d) { d.format = VK_FMT_RGBA32; }},
      {"formats differ", 5, [](VK_OFFSCREEN&, VK_OFFSCREEN& d) { d.format = VK_FMT_NV21_ONEBUF; }},
      {"sizes differ", 5, [](VK_OFFSCREEN&, VK_OFFSCREEN& d) { d.width = 62; }},
      {"frame differs from handle", 5, [](VK_OFFSCREEN& s, VK_OFFSCREEN& d) { s.height = d.height = 40; }},
      {"luma pitch below width", 2, [](VK_OFFSCREEN&, VK_OFFSCREEN& d) { d.pitch[0] = 63; }},
      {"chroma pitch below width", 2, [](VK_OFFSCREEN& s, VK_OFFSCREEN&) { s.pitch[1] = 10; }},
      {"negative pitch", 2, [](VK_OFFSCREEN& s, VK_OFFSCREEN&) { s.pitch[0] = -64; }},
      {"no chroma plane", 2, [](VK_OFFSCREEN&, VK_OFFSCREEN& d) { d.plane[1] = nullptr; }},
      {"destination is the source", 2, [](VK_OFFSCREEN& s, VK_OFFSCREEN& d) { d = s; }},
      {"no handle", 2, [](VK_OFFSCREEN&, VK_OFFSCREEN&) {}, true},
  };
  Handle h(64, 48);
  for (const Case& c : cases) {
    Frame dst(64, 48);
    Frame before(dst);
    VK_OFFSCREEN s = src.rec, d = dst.rec;
    c.mutate(s, d);
    const int rc =
        beauty_process(c.nullHandle ? nullptr : h.h, &s, &d, nullptr, {16, 12}, {48, 36}, 100, 25, 0, nullptr);
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_TRUE(dst.same(before) && dst.guardsIntact()) << c.name;
  }
  Frame dst(64, 48);
  EXPECT_EQ(beauty_process(h.h, nullptr, &dst.rec, nullptr, {0, 0}, {8, 8}, 50, 0, 0, nullptr), 2);
  EXPECT_EQ(beauty_process(h.h, &src.rec, nullptr, nullptr, {0, 0}, {8, 8}, 50, 0, 0, nullptr), 2);
  FeatMask badLabels{nullptr, 4, 4, 4, {0, 0, 64, 48}};
  EXPECT_EQ(process(h.h, src, dst, 50, 0, nullptr, 0, &badLabels), 2);
}

TEST(BeautyTables, WhiteningAndAutoLevels) {
  uint8_t t[256];
  bl::whitening_table(25, t);  // k = 32
  EXPECT_EQ(t[113], 131);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(t[12], 12 + ((32 * -11) >> 7));  // arithmetic shift: -3
  bl::whitening_table(100, t);               // k = 128: the curve itself
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], std::clamp(i + bl::kWhiteningCurve[i], 0, 255));

  // A grey frame: low = 128 >> 1, high = 128.
  std::vector<uint8_t> grey(1280 * 720, 128);
  bl::auto_levels(grey.data(), 1280, 720, 1280, t);
  EXPECT_EQ(t[64], 0);
  EXPECT_EQ(t[96], 127);  // 96 * 255/64 - 255 = 127.5, truncated
  EXPECT_EQ(t[128], 255);
  EXPECT_EQ(t[200], 255);
  // 8 x 8 or smaller: both counts are 0, so the stretch is the identity.
  bl::auto_levels(grey.data(), 8, 8, 1280, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
}

// Levels 0 and 5 of the camera road, and smoothing 0 with whitening, give the frame back bit for bit.
TEST(BeautyProcess, StrengthZeroLeavesFrameIdentical) {
  for (uint32_t fmt : {VK_FMT_NV12_ONEBUF, VK_FMT_NV21_ONEBUF, VK_FMT_I420}) {
    Frame f(320, 240, fmt);
    skinScene(f);
    const Frame original(f);
    for (int level : {0, 5, 7}) {
      EXPECT_EQ(previewCall(f, level), 0);
      EXPECT_TRUE(f.same(original)) << "format " << fmt << " level " << level;
      EXPECT_TRUE(f.guardsIntact());
    }
    Handle h(320, 240);
    Frame dst(320, 240, fmt);
    EXPECT_EQ(process(h.h, original, dst, 0, 25), 0);
    EXPECT_TRUE(dst.same(original));
  }
}

// Whatever the strength, format or outcome, the chroma is copied unchanged and nothing outside
// the planes' rows is written.
TEST(BeautyProcess, ChromaUnchangedAndPlanesRespected) {
  for (uint32_t fmt : {VK_FMT_NV12_ONEBUF, VK_FMT_NV21_ONEBUF, VK_FMT_I420}) {
    for (int flag : {0, 1}) {
      Frame src(320, 240, fmt, 40);
      skinScene(src);
      Handle h(320, 240);
      for (int strength : {25, 100}) {
        Frame dst(320, 240, fmt, 8);
        Lcg g(3);
        for (auto& b : dst.buf)
          for (size_t i = kGuard; i + kGuard < b.size(); ++i) b[i] = static_cast<uint8_t>(g.next(256));
        for (int i = 0; i < 3; ++i)
          for (int y = 0; y < dst.rows[i]; ++y)
            for (int x = dst.bytes[i]; x < dst.pitch[i]; ++x) dst.row(i, y)[x] = kCanary;
        EXPECT_EQ(process(h.h, src, dst, strength, strength / 4, nullptr, flag), 0);
        EXPECT_TRUE(dst.sameChroma(src)) << fmt << " flag " << flag << " strength " << strength;
        EXPECT_TRUE(dst.guardsIntact() && src.guardsIntact());
        EXPECT_FALSE(dst.samePlane(src, 0));
      }
    }
  }
}

// Small and odd sizes: every outcome stays inside the planes and keeps the chroma.
TEST(BeautyProcess, SmallAndOddSizesStayInsidePlanes) {
  const std::pair<int, int> sizes[] = {{4, 4}, {17, 9}, {64, 8}, {8, 64}, {321, 241}, {250, 18}};
  for (auto [w, h] : sizes)
    for (uint32_t fmt : {VK_FMT_NV12_ONEBUF, VK_FMT_I420})
      for (int flag : {0, 1}) {
        Frame src(w, h, fmt, 3);
        skinScene(src);
        Handle handle(w, h);
        for (int strength : {0, 100}) {
          Frame dst(w, h, fmt, 5);
          const int rc = beauty_process(handle.h, &src.rec, &dst.rec, nullptr, {0, 0}, {w, h}, strength, strength / 4,
                                        flag, nullptr);
          EXPECT_TRUE(rc == 0 || rc == 1 || rc == 100 || rc == 101) << w << "x" << h << " rc " << rc;
          EXPECT_TRUE(dst.sameChroma(src) && dst.guardsIntact()) << w << "x" << h << " flag " << flag;
        }
      }
}

// A flat skin patch comes out as exactly the luma table's value; the rest of the frame that no
// smoothing reaches is exactly table[source].
TEST(BeautyProcess, FlatSkinPatchIsTableValue) {
  Frame src(320, 240, VK_FMT_I420);
  const int px0 = 80, px1 = 240, py0 = 60, py1 = 180;
  src.fill(
      [&](int x, int y) {
        if (x >= px0 && x < px1 && y >= py0 && y < py1) return 120;
        return (x * 255) / 319;
      },
      [&](int cx, int cy) {
        const bool in = 2 * cx >= px0 && 2 * cx < px1 && 2 * cy >= py0 && 2 * cy < py1;
        return in ? std::pair{kSkinCb, kSkinCr} : std::pair{kOtherCb, kOtherCr};
      });
  for (int whitening : {0, 6, 25}) {
    Handle h(320, 240);
    Frame dst(320, 240, VK_FMT_I420);
    uint8_t mask[80 * 60];
    FeatMask out{mask, 0, 0, 0, {}};
    ASSERT_EQ(process(h.h, src, dst, 100, whitening, &out), 0);
    const std::vector<uint8_t> lut = whitening ? lumaTable(src, whitening) : [] {
      std::vector<uint8_t> id(256);
      for (int i = 0; i < 256; ++i) id[i] = static_cast<uint8_t>(i);
      return id;
    }();
    for (int y = py0 + 24; y < py1 - 24; ++y)
      for (int x = px0 + 24; x < px1 - 24; ++x)
        ASSERT_EQ(dst.Y(x, y), lut[120]) << x << "," << y << " whitening " << whitening;
    // Rows far above and below the skin cells are only converted through the table.
    for (int y : {0, 1, 20, 219, 238, 239})
      for (int x = 0; x < 320; x += 7) ASSERT_EQ(dst.Y(x, y), lut[src.Y(x, y)]) << x << "," << y;
    EXPECT_EQ(out.width, 80);
    EXPECT_EQ(out.height, 60);
    EXPECT_EQ(out.pitch, 80);
    EXPECT_EQ(mask[(120 / 4) * 80 + 160 / 4], 255);  // centre of the patch
    EXPECT_EQ(mask[2 * 80 + 2], 0);                  // background
  }
}

// Luma variance inside the skin ellipse falls as the smoothing level rises; the frame is the
// same for every run and every handle.
TEST(BeautyProcess, VarianceFallsWithLevelAndRunsRepeat) {
  Frame src(320, 240);
  skinScene(src, 150, 10);
  auto variance = [&](const Frame& f) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x)
        if (insideScene(f, x, y, 0.8)) {
          s += f.Y(x, y);
          s2 += double(f.Y(x, y)) * f.Y(x, y);
          ++n;
        }
    return s2 / n - (s / n) * (s / n);
  };
  double last = variance(src);
  Handle h(320, 240);
  for (int strength : {25, 50, 75, 100}) {
    Frame dst(320, 240);
    ASSERT_EQ(process(h.h, src, dst, strength, 0), 0);
    const double v = variance(dst);
    EXPECT_LT(v, last) << "strength " << strength;
    last = v;
    for (int run = 0; run < 2; ++run) {
      Handle other(320, 240);
      Frame again(320, 240);
      ASSERT_EQ(process(run ? h.h : other.h, src, again, strength, 0), 0);
      EXPECT_TRUE(again.same(dst)) << "strength " << strength << " run " << run;
    }
  }
  EXPECT_LT(last, variance(src) * 0.5);
}

// The camera road's call pattern: a 1280 x 720 frame smoothed in place, chroma unchanged,
// results repeatable.
TEST(BeautyProcess, CameraCallPattern) {
  Frame f(1280, 720);
  skinScene(f, 140, 8);
  const Frame original(f);
  ASSERT_EQ(previewCall(f, 4), 0);
  EXPECT_TRUE(f.sameChroma(original));
  EXPECT_FALSE(f.samePlane(original, 0));
  EXPECT_TRUE(f.guardsIntact());
  Frame again(original);
  ASSERT_EQ(previewCall(again, 4), 0);
  EXPECT_TRUE(again.same(f));
}

// A frame smoothed in place comes out byte for byte as a call with a copy of it as the source
// would leave it: same status, same luma and chroma, nothing outside the planes. The cases take
// the smoothed rows next to the split between the two halves (read by one half, written by the
// other), the table bands, the outcomes that fall back to the table and the labelled variant.
TEST(BeautyProcess, InPlaceMatchesASeparateSource) {
  Frame labelsOwner(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) labelsOwner.Y(x, y) = x < 40 ? 1 : 0;
  const FeatMask labels{labelsOwner.row(0, 0), labelsOwner.pitch[0], 64, 64, {0, 0, 320, 240}};
  struct Case {
    const char* name;
    int w, h;
    uint32_t fmt;
    int strength, whitening, flag;
    bool skin;
    const FeatMask* labels;
  } cases[] = {
      {"720p level 3", 1280, 720, VK_FMT_NV12_ONEBUF, 75, 18, 0, true, nullptr},
      {"1080p level 4", 1920, 1080, VK_FMT_NV12_ONEBUF, 100, 25, 0, true, nullptr},
      {"no whitening", 320, 240, VK_FMT_NV12_ONEBUF, 75, 0, 0, true, nullptr},
      {"Cr first", 320, 240, VK_FMT_NV21_ONEBUF, 50, 12, 0, true, nullptr},
      {"three planes", 320, 240, VK_FMT_I420, 100, 25, 0, true, nullptr},
      {"16-bit variant", 320, 240, VK_FMT_NV12_ONEBUF, 100, 25, 1, true, nullptr},
      {"odd size", 321, 241, VK_FMT_NV12_ONEBUF, 100, 25, 0, true, nullptr},
      {"no skin: table only", 320, 240, VK_FMT_NV12_ONEBUF, 75, 18, 0, false, nullptr},
      {"labels", 320, 240, VK_FMT_NV12_ONEBUF, 75, 18, 0, true, &labels},
  };
  for (const Case& c : cases) {
    Frame src(c.w, c.h, c.fmt, 12);
    if (c.skin)
      skinScene(src, 150, 10);
    else
      src.fill([](int x, int y) { return (x + 2 * y) % 256; }, [](int, int) { return std::pair{kOtherCb, kOtherCr}; });
    Handle h(c.w, c.h);
    Frame apart(c.w, c.h, c.fmt, 12);
    const int rcApart = process(h.h, src, apart, c.strength, c.whitening, nullptr, c.flag, c.labels);
    const FacePoint tl{c.w / 4, c.h / 4}, br{3 * (c.w / 4), 3 * (c.h / 4)};
    for (int run = 0; run < 2; ++run) {  // the second with the handle's kept memory
      Frame f(src);
      const int rc = beauty_process_in_place(h.h, &f.rec, nullptr, tl, br, c.strength, c.whitening, c.flag, c.labels);
      EXPECT_EQ(rc, rcApart) << c.name;
      // A labelled call that fails writes nothing: the frame keeps its source luma.
      EXPECT_TRUE(f.samePlane(rc != 0 && c.labels ? src : apart, 0)) << c.name << " run " << run;
      EXPECT_TRUE(f.sameChroma(src) && f.guardsIntact()) << c.name;
    }
  }
  Frame f(64, 48);
  EXPECT_EQ(beauty_process_in_place(nullptr, &f.rec, nullptr, {0, 0}, {32, 24}, 50, 0, 0, nullptr), 2);
  EXPECT_EQ(beauty_process_in_place(Handle(64, 48).h, nullptr, nullptr, {0, 0}, {32, 24}, 50, 0, 0, nullptr), 2);
}

// The luma of fixed scenes as the library gave it before its passes were vectorized and the
// frame was smoothed in place (FNV-1a of the rows), by both roads: a faster pass must not
// change a byte of what the camera shows.
TEST(BeautyProcess, LumaAsStoredBeforeTheVectorPasses) {
  struct Case {
    int w, h, base, noise, strength, flag, rc;
    uint64_t hash;
  } cases[] = {
      {1920, 1080, 150, 8, 75, 0, 0, 0xc79278cf8d227417ull},  {1920, 1080, 140, 20, 100, 0, 0, 0x7acec361b6049025ull},
      {1280, 960, 150, 8, 50, 0, 0, 0xeb286a2a45d26ac4ull},   {1280, 720, 130, 12, 25, 0, 0, 0x5ec58cbbce7897f1ull},
      {321, 241, 150, 10, 100, 0, 0, 0x3e9d64b17833d87eull},  {640, 480, 150, 10, 75, 1, 0, 0xb363ae11d1337953ull},
      {250, 18, 150, 10, 100, 0, 101, 0x0056178ee73e25ccull},
  };
  auto hashOf = [](const Frame& f) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) h = (h ^ f.Y(x, y)) * 1099511628211ull;
    return h;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " strength " << c.strength << " flag " << c.flag);
    Frame src(c.w, c.h, VK_FMT_NV12_ONEBUF, 16);
    skinScene(src, c.base, c.noise, 5);
    Handle h(c.w, c.h);
    Frame dst(c.w, c.h, VK_FMT_NV12_ONEBUF, 16);
    EXPECT_EQ(process(h.h, src, dst, c.strength, c.strength / 4, nullptr, c.flag), c.rc);
    EXPECT_EQ(hashOf(dst), c.hash);
    Frame f(src);
    EXPECT_EQ(beauty_process_in_place(h.h, &f.rec, nullptr, {c.w / 4, c.h / 4}, {3 * (c.w / 4), 3 * (c.h / 4)},
                                      c.strength, c.strength / 4, c.flag, nullptr),
              c.rc);
    EXPECT_EQ(hashOf(f), c.hash);
  }
}

// Corners are rounded down to even.
TEST(BeautyProcess, CornersRoundDownToEven) {
  Frame src(1280, 720);
  skinScene(src);
  std::vector<uint8_t> m1(80 * 45), m2(80 * 45);
  FeatMask o1{m1.data(), 0, 0, 0, {}}, o2{m2.data(), 0, 0, 0, {}};
  Handle h(1280, 720);
  Frame d1(1280, 720), d2(1280, 720);
  ASSERT_EQ(beauty_process(h.h, &src.rec, &d1.rec, &o1, {320, 180}, {960, 540}, 50, 12, 0, nullptr), 0);
  ASSERT_EQ(beauty_process(h.h, &src.rec, &d2.rec, &o2, {321, 181}, {961, 541}, 50, 12, 0, nullptr), 0);
  EXPECT_EQ(m1, m2);
  EXPECT_TRUE(d1.same(d2));
}

// Every failure after the argument checks leaves the source copy with the luma table applied.
TEST(BeautyProcess, FallbacksCopyAndApplyTable) {
  Frame skin(320, 240);
  skinScene(skin);
  Frame noSkin(320, 240);
  noSkin.fill([](int x, int y) { return (x + 2 * y) % 256; }, [](int, int) { return std::pair{kOtherCb, kOtherCr}; });

  struct Case {
    const char* name;
    const Frame* src;
    FacePoint tl, br;
    int allocFail;
    int rc;
    bool smoothed;  // the call succeeds but a worker's area keeps the source
  } cases[] = {
      {"region without skin colours", &noSkin, {80, 60}, {240, 180}, bl::kAllocNone, 1, false},
      {"region too small to sample", &skin, {150, 110}, {156, 116}, bl::kAllocNone, 101, false},
      {"no mask memory", &skin, {80, 60}, {240, 180}, bl::kAllocMask, -201, false},
      {"no component memory", &skin, {80, 60}, {240, 180}, bl::kAllocComponents, -201, false},
      {"no sample image", &skin, {80, 60}, {240, 180}, bl::kAllocSampleImage, -201, false},
      {"no blur memory", &skin, {80, 60}, {240, 180}, bl::kAllocBlur, -201, false},
      {"no plan", &skin, {80, 60}, {240, 180}, bl::kAllocPlan, -201, false},
      {"no level-table sets", &skin, {80, 60}, {240, 180}, bl::kAllocLevelSets, -201, false},
      {"worker without memory", &skin, {80, 60}, {240, 180}, bl::kAllocWorker, 0, true},
  };
  for (const Case& c : cases) {
    Handle h(320, 240);
    Frame dst(320, 240);
    bl::g_failAllocSite = c.allocFail;
    const int rc = beauty_process(h.h, &c.src->rec, &dst.rec, nullptr, c.tl, c.br, 75, 18, 0, nullptr);
    bl::g_failAllocSite = bl::kAllocNone;
    EXPECT_EQ(rc, c.rc) << c.name;
    const std::vector<uint8_t> lut = lumaTable(*c.src, 18);
    bool tableOnly = true;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) tableOnly &= dst.Y(x, y) == lut[c.src->Y(x, y)];
    EXPECT_TRUE(tableOnly) << c.name;
    EXPECT_TRUE(dst.sameChroma(*c.src) && dst.guardsIntact()) << c.name;
    // The handle stays usable.
    Frame next(320, 240);
    EXPECT_EQ(process(h.h, skin, next, 75, 18), 0) << c.name;
  }
}

// Without whitening no table is built: luma outside the smoothing area is the source's.
TEST(BeautyProcess, NoWhiteningKeepsLumaOutsideSkin) {
  Frame src(320, 240);
  skinScene(src);
  Handle h(320, 240);
  Frame dst(320, 240);
  ASSERT_EQ(process(h.h, src, dst, 100, 0), 0);
  for (int y : {0, 5, 234, 239})
    for (int x = 0; x < 320; ++x) ASSERT_EQ(dst.Y(x, y), src.Y(x, y));
}

TEST(BeautyProcess, LabelMaskRestrictsSkin) {
  Frame src(320, 240);
  skinScene(src);
  // Labels cover only the left half of the frame.
  std::vector<uint8_t> labels(16 * 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) labels[y * 16 + x] = 3;
  FeatMask lm{labels.data(), 16, 16, 16, {0, 0, 320, 240}};
  std::vector<uint8_t> mask(80 * 60);
  FeatMask out{mask.data(), 0, 0, 0, {}};
  Handle h(320, 240);
  Frame dst(320, 240);
  ASSERT_EQ(process(h.h, src, dst, 100, 0, &out, 0, &lm), 0);
  int left = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      if (x >= 44) {
        EXPECT_EQ(mask[y * 80 + x], 0) << x << "," << y;
      }
      if (x < 36) left += mask[y * 80 + x] > 200;
    }
  }
  EXPECT_GT(left, 100);
  EXPECT_TRUE(dst.sameChroma(src));
  // The right half of the skin is not smoothed.
  for (int y = 100; y < 140; ++y)
    for (int x = 200; x < 260; ++x) ASSERT_EQ(dst.Y(x, y), src.Y(x, y));
}

TEST(Downsample4x4, BlockMeansInsideTheSource) {
  const int sw = 18, sh = 9, sp = 21;
  std::vector<uint8_t> src(static_cast<size_t>(sp) * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sp; ++x) src[y * sp + x] = static_cast<uint8_t>(x * 13 + y * 7);
  std::vector<uint8_t> dst(8 * 6, 0xEE);
  // Destination larger than a quarter of the source: only whole blocks are written.
  downsample4x4(src.data(), sw, sh, sp, dst.data(), 6, 5, 8);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      if (x < 4 && y < 2) {
        int sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) sum += src[(4 * y + j) * sp + 4 * x + i];
        EXPECT_EQ(dst[y * 8 + x], (sum + 8) >> 4);
      } else {
        EXPECT_EQ(dst[y * 8 + x], 0xEE) << x << "," << y;
      }
    }
  std::vector<uint8_t> before = dst;
  downsample4x4(src.data(), sw, sh, 10, dst.data(), 6, 5, 8);  // pitch below width
  downsample4x4(nullptr, sw, sh, sp, dst.data(), 6, 5, 8);
  downsample4x4(src.data(), sw, sh, sp, dst.data(), -1, 5, 8);
  EXPECT_EQ(dst, before);
  // Rounding: a block of 15 zeros and one 8 gives (8 + 8) >> 4 = 1.
  uint8_t block[16] = {0};
  block[5] = 8;
  uint8_t one = 0;
  downsample4x4(block, 4, 4, 4, &one, 1, 1, 1);
  EXPECT_EQ(one, 1);
}
