/*
 * Drives the public landmark interface through handles made by lmk_create and freed by lmk_free,
 * setting and reading keys with lmk_set and lmk_get and fitting with lmk_detect and
 * lmk_detect_points. Each picture is a blurred random texture whose VK_OFFSCREEN record points
 * into a byte buffer the Picture keeps. The synthetic model is loaded once before the suite, so
 * every handle of kind 2 can fit. Across the tests, 0 means success, 2 a refused argument or key,
 * and 5 that no fit is available yet or at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "faceengine/lmk.h"
#include "faceengine/lmk_layout.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

// Frees the handle when a test ends; the conversion operator lets a Handle be passed straight to
// the lmk_ calls. Kind 2 fits with the model, while kind 0 refuses fits with 5 but still runs fast
// mode.
struct Handle {
  LandmarkHandle* h;
  explicit Handle(int kind) : h(lmk_create(kind, nullptr)) {}
  ~Handle() { lmk_free(h); }
  operator LandmarkHandle*() const { return h; }
};

// The record's plane pointers point into bytes, so the record is only usable while this Picture's
// buffer is alive.
struct Picture {
  std::vector<uint8_t> bytes;
  VK_OFFSCREEN rec{};
};

// A blurred random texture, gray or two-plane.
Picture picture(int w, int h, uint32_t format = VK_FMT_GRAY8) {
  Picture p;
  const bool two = format != VK_FMT_GRAY8;
  // Gray takes w*h bytes; two-plane adds half as much for the second plane, e.g. 100x80 NV21 gives
  // 8000 + 4000 = 12000 bytes, the second plane left at 128.
  p.bytes.assign(static_cast<size_t>(w) * h * (two ? 3 : 2) / 2, 128);
  // The Mat wraps the buffer without copying, so randu and the in-place blur write the luma bytes
  // the record points at.
  cv::Mat luma(h, w, CV_8U, p.bytes.data());
  cv::randu(luma, 0, 255);
  cv::GaussianBlur(luma, luma, cv::Size(0, 0), 2.0);
  p.rec.format = format;
  p.rec.width = w;
  p.rec.height = h;
  p.rec.plane[0] = p.bytes.data();
  p.rec.pitch[0] = w;
  if (two) {
    // The second plane starts right after the w*h luma bytes and uses the same pitch w.
    p.rec.plane[1] = p.bytes.data() + static_cast<size_t>(w) * h;
    p.rec.pitch[1] = w;
  }
  return p;
}

// The sentinel shows whether lmk_get wrote the pointer; the kind 0 handle overwrites it with
// nullptr.
const char* get_string(LandmarkHandle* h, const char* key) {
  const char* s = "untouched";
  EXPECT_EQ(lmk_get(h, key, &s), 0) << key;
  return s;
}

// The -7 sentinel tells a written count from one lmk_get left alone.
int32_t get_int(LandmarkHandle* h, const char* key) {
  int32_t n = -7;
  EXPECT_EQ(lmk_get(h, key, &n), 0) << key;
  return n;
}

constexpr FacePoint P(int x, int y) { return {x, y}; }

class Interface : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so each test's handles find the model already
  // loaded.
  static void SetUpTestSuite() { load_synth_model(); }
};

}  // namespace

TEST_F(Interface, LayoutsAndTheirCounts) {
  // A new kind 2 handle starts on the eyes4 layout with 8 points.
  Handle h(2);
  EXPECT_STREQ(get_string(h, "landmark-type"), "eyes4");
  EXPECT_EQ(get_int(h, "landmarks-number"), 8);
  EXPECT_STREQ(get_string(h, "landmark-value-type"), "double*");
  struct Case {
    const char* name;
    int count;
  };
  const Case cases[] = {{"default", 77}, {"eyes4", 8},         {"outline15", 15},   {"BENM-mask", 43},
                        {"quendra", 22}, {"evaluation18", 18}, {"cosmetic_rt", 18}, {"cosmetic", 77}};
  for (const Case& c : cases) {
    ASSERT_EQ(lmk_set(h, "landmark-type", c.name), 0) << c.name;
    EXPECT_STREQ(get_string(h, "landmark-type"), c.name);
    EXPECT_EQ(get_int(h, "landmarks-number"), c.count) << c.name;
  }
  // Names are compared exactly; a refused name leaves the layout.
  EXPECT_EQ(lmk_set(h, "landmark-type", "Default"), 2);
  // The last accepted name in the loop was cosmetic, and the refused case-mismatched name leaves
  // it in place.
  EXPECT_STREQ(get_string(h, "landmark-type"), "cosmetic");
  EXPECT_EQ(lmk_layout_number(nullptr), 0);
  // A null name maps to number 0, and number 9, past the table, gives the same layout as number 0.
  EXPECT_EQ(lmk_layout_by_number(9), lmk_layout_by_number(0));

  // A kind 0 handle has no layout: the string keys read as nullptr and the count as 0.
  Handle light(0);
  EXPECT_EQ(get_string(light, "landmark-type"), nullptr);
  EXPECT_EQ(get_string(light, "landmark-value-type"), nullptr);
  EXPECT_EQ(get_int(light, "landmarks-number"), 0);
}

TEST_F(Interface, FastModesAndTheirKeys) {
  Handle h(2);
  ASSERT_EQ(lmk_set(h, "landmark-type", "fast"), 0);
  const char* s = nullptr;
  // In fast mode the landmark-type key is refused and the mode name is read from landmarks-type
  // instead.
  EXPECT_EQ(lmk_get(h, "landmark-type", &s), 2);
  EXPECT_STREQ(get_string(h, "landmarks-type"), "fast");
  EXPECT_EQ(get_int(h, "landmarks-number"), 3);
  double pts[32];
  // Before any detection the landmarks key answers 5.
  EXPECT_EQ(lmk_get(h, "landmarks", pts), 5);  // nothing prepared yet
  Picture pic = picture(200, 200);
  double out[6] = {};
  // Three fast points fill six doubles, each checked to lie inside the 200x200 picture.
  ASSERT_EQ(lmk_detect(h, &pic.rec, P(50, 50), P(150, 150), out, 0), 0);
  for (double v : out) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 200);
  }
  ASSERT_EQ(lmk_get(h, "landmarks", pts), 0);
  EXPECT_TRUE(std::equal(std::begin(out), std::end(out), pts));
  ASSERT_EQ(lmk_set(h, "landmark-type", "fast16"), 0);
  EXPECT_EQ(get_int(h, "landmarks-number"), 16);
  EXPECT_STREQ(get_string(h, "landmarks-type"), "fast");
  // The face-rect key answers 2 while a fast mode is on.
  EXPECT_EQ(lmk_get(h, "face-rect", pts), 2);
  // A layout name returns to normal mode on that layout.
  ASSERT_EQ(lmk_set(h, "landmark-type", "cosmetic"), 0);
  EXPECT_EQ(get_int(h, "landmarks-number"), 77);
  // An unrecognised name still leaves the fast modes.
  ASSERT_EQ(lmk_set(h, "landmark-type", "fast"), 0);
  // The unknown name is refused with 2, yet the handle leaves fast mode and counts 77 for the
  // cosmetic layout set before.
  EXPECT_EQ(lmk_set(h, "landmark-type", "nothing"), 2);
  EXPECT_EQ(get_int(h, "landmarks-number"), 77);
}

TEST_F(Interface, ArgumentChecks) {
  Handle h(2);
  Picture gray = picture(100, 80);
  Picture nv = picture(100, 80, VK_FMT_NV21);
  // Changes a copy of the record and returns it, so gray.rec and nv.rec stay valid for the other
  // cases.
  auto with = [](VK_OFFSCREEN r, auto change) {
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    VK_OFFSCREEN pic;
    FacePoint tl, br;
    int rotation;
    int want;
  };
  // The bottom-right corner is exclusive: (100, 80) covers a 100x80 picture, 101 does not.
  // Rotation must be a quarter turn, negative ones included.
  const Case cases[] = {
      {"whole picture", gray.rec, P(0, 0), P(100, 80), 0, 0},
      {"two-plane picture", nv.rec, P(10, 5), P(90, 75), 0, 0},
      {"left of the picture", gray.rec, P(-1, 0), P(10, 10), 0, 2},
      {"above the picture", gray.rec, P(0, -1), P(10, 10), 0, 2},
      {"no width", gray.rec, P(0, 0), P(0, 10), 0, 2},
      {"no height", gray.rec, P(0, 0), P(10, 0), 0, 2},
      {"wider than the picture", gray.rec, P(0, 0), P(101, 50), 0, 2},
      {"starts at the right edge", gray.rec, P(100, 0), P(140, 40), 0, 2},
      {"starts below the bottom", gray.rec, P(0, 85), P(40, 120), 0, 2},
      {"too small to fit", gray.rec, P(40, 40), P(43, 43), 0, 2},
      {"not a quarter turn", gray.rec, P(0, 0), P(100, 80), 45, 2},
      {"negative quarter turn", gray.rec, P(0, 0), P(100, 80), -90, 0},
      {"packed colour refused",
       with(gray.rec,
            [](auto& r) {
              r.format = VK_FMT_BGR24;
              r.pitch[0] = 300;
            }),
       P(0, 0), P(50, 50), 0, 2},
      {"planar refused", with(gray.rec, [](auto& r) { r.format = VK_FMT_YUV444P; }), P(0, 0), P(50, 50), 0, 2},
      {"short luma pitch", with(gray.rec, [](auto& r) { r.pitch[0] = 99; }), P(0, 0), P(50, 50), 0, 2},
      {"no luma", with(gray.rec, [](auto& r) { r.plane[0] = nullptr; }), P(0, 0), P(50, 50), 0, 2},
      {"short chroma pitch", with(nv.rec, [](auto& r) { r.pitch[1] = 99; }), P(0, 0), P(50, 50), 0, 2},
      {"no chroma", with(nv.rec, [](auto& r) { r.plane[1] = nullptr; }), P(0, 0), P(50, 50), 0, 2},
      {"no width", with(gray.rec, [](auto& r) { r.width = 0; }), P(0, 0), P(50, 50), 0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(lmk_detect(h, &c.pic, c.tl, c.br, nullptr, c.rotation), c.want) << c.name;
  EXPECT_EQ(lmk_detect(nullptr, &gray.rec, P(0, 0), P(10, 10), nullptr, 0), 2);
  EXPECT_EQ(lmk_detect(h, nullptr, P(0, 0), P(10, 10), nullptr, 0), 2);
  EXPECT_EQ(lmk_set(nullptr, "landmark-type", "default"), 2);
  EXPECT_EQ(lmk_set(h, nullptr, "default"), 2);
  EXPECT_EQ(lmk_set(h, "landmark-type", nullptr), 2);
  // An unknown key is ignored with 0 even when its value is null.
  EXPECT_EQ(lmk_set(h, "unknown-key", nullptr), 0);
  EXPECT_EQ(lmk_get(h, "landmarks-number", nullptr), 2);
  EXPECT_EQ(lmk_get(nullptr, "landmarks-number", &h), 2);
  lmk_free(nullptr);
}

TEST_F(Interface, DetectPointsChecksUprightPointsInsideThePicture) {
  Handle h(2);
  Picture pic = picture(200, 200);
  const FacePoint tl = P(0, 0), br = P(200, 200);
  struct Case {
    const char* name;
    FacePoint a, b, m;
    int rotation;
    int want;
  };
  // The eyes must lie at least 10 apart with A left of B, and the mouth at least 10 below them.
  // Turned by 90, A (120,80), B (120,120) and M (70,100) become upright (80,79), (120,79) and
  // (100,129), eyes 40 apart with the mouth 50 below.
  const Case cases[] = {
      {"eyes 10 apart", P(80, 80), P(90, 80), P(85, 130), 0, 0},
      {"eyes 9 apart", P(80, 80), P(89, 80), P(85, 130), 0, 2},
      {"eye A right of eye B", P(120, 80), P(80, 80), P(100, 130), 0, 2},
      {"mouth level with the eyes", P(80, 80), P(120, 80), P(100, 89), 0, 2},
      {"eye outside the picture", P(-5, 80), P(120, 80), P(100, 130), 0, 2},
      {"mouth below the picture", P(80, 80), P(120, 80), P(100, 200), 0, 2},
      // Turned a quarter clockwise: upright x is the picture's y, upright y is W - 1 - x.
      {"upright face in a turned picture", P(120, 80), P(120, 120), P(70, 100), 90, 0},
      {"same points unturned", P(120, 80), P(120, 120), P(70, 100), 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lmk_detect_points(h, &pic.rec, tl, br, c.a, c.b, c.m, nullptr, c.rotation), c.want) << c.name;
  // The face rectangle comes from the points.
  ASSERT_EQ(lmk_detect_points(h, &pic.rec, tl, br, P(80, 80), P(120, 80), P(100, 130), nullptr, 0), 0);
  int32_t r[4];
  ASSERT_EQ(lmk_get(h, "face-rect", r), 0);
  // The rectangle is symmetric about the eyes' mid x of 100: 48 and 152 both lie 52 away.
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{48, 40, 152, 175}));
}

TEST_F(Interface, ResultsBeforeAndAfterADetection) {
  Handle h(2);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  // 154 doubles hold 77 points as x, y pairs; the mask matches the 160x180 picture.
  std::vector<double> pts(154, -3.0);
  std::vector<uint8_t> mask(160 * 180, 9);
  // Nothing detected yet: fit failed, nothing written.
  EXPECT_EQ(lmk_get(h, "landmarks", pts.data()), 5);
  EXPECT_EQ(lmk_get(h, "BENM-mask", mask.data()), 5);
  EXPECT_EQ(pts[0], -3.0);
  EXPECT_EQ(mask[0], 9);
  int32_t r[4] = {1, 1, 1, 1};
  EXPECT_EQ(lmk_get(h, "face-rect", r), 0);

  Picture pic = picture(160, 180);
  std::vector<double> out(154, -3.0);
  ASSERT_EQ(lmk_detect(h, &pic.rec, P(10, 20), P(110, 140), out.data(), 0), 0);
  ASSERT_EQ(lmk_get(h, "face-rect", r), 0);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{10, 20, 110, 140}));
  ASSERT_EQ(lmk_get(h, "landmarks", pts.data()), 0);
  EXPECT_EQ(pts, out);
  for (int i = 0; i < 77; ++i) {
    EXPECT_GE(pts[2 * i], 0);
    EXPECT_LE(pts[2 * i], 159);
    EXPECT_GE(pts[2 * i + 1], 0);
    EXPECT_LE(pts[2 * i + 1], 179);
  }
  ASSERT_EQ(lmk_get(h, "BENM-mask", mask.data()), 0);
  std::vector<uint8_t> want(mask.size());
  // The BENM-mask key gives the same bytes as rasterizing the returned points into a picture-sized
  // mask.
  lmk_rasterize_mask(want.data(), 160, 180, pts.data());
  EXPECT_EQ(mask, want);

  // A refused detection changes nothing; the matrices are empty.
  EXPECT_EQ(lmk_detect(h, &pic.rec, P(200, 20), P(210, 40), nullptr, 0), 2);
  ASSERT_EQ(lmk_get(h, "face-rect", r), 0);
  EXPECT_EQ(r[0], 10);
  cv::Mat tri(2, 2, CV_8U);
  // The triangle key replaces the 2x2 matrix with an empty one.
  EXPECT_EQ(lmk_get(h, "triangle", &tri), 0);
  EXPECT_TRUE(tri.empty());
  // An unknown key writes nothing.
  double untouched = 4.5;
  EXPECT_EQ(lmk_get(h, "no-such-key", &untouched), 0);
  EXPECT_EQ(untouched, 4.5);
}

TEST_F(Interface, EachLayoutWritesOnlyItsOwnPairs) {
  Handle h(2);
  Picture pic = picture(160, 160);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  std::vector<double> all(154);
  ASSERT_EQ(lmk_detect(h, &pic.rec, P(30, 30), P(130, 130), all.data(), 0), 0);
  const char* names[] = {"eyes4",        "outline15",   "BENM-mask", "quendra",
                         "evaluation18", "cosmetic_rt", "cosmetic",  "default"};
  for (const char* name : names) {
    ASSERT_EQ(lmk_set(h, "landmark-type", name), 0);
    const int n = get_int(h, "landmarks-number");
    // Eight sentinel doubles past 2n catch writes beyond the layout's count; each of the first 2n
    // must have been overwritten.
    std::vector<double> out(2 * n + 8, -1234.0);
    ASSERT_EQ(lmk_get(h, "landmarks", out.data()), 0) << name;
    for (int k = 2 * n; k < 2 * n + 8; ++k) EXPECT_EQ(out[k], -1234.0) << name << " wrote past " << n;
    for (int k = 0; k < 2 * n; ++k) EXPECT_NE(out[k], -1234.0) << name << " left " << k;
  }
  // "quendra" picks fitted points: the chin and the nose tip among them.
  ASSERT_EQ(lmk_set(h, "landmark-type", "quendra"), 0);
  std::vector<double> q(44);
  ASSERT_EQ(lmk_get(h, "landmarks", q.data()), 0);
  // Quendra point 18 takes default landmark 6's x, and point 11 takes landmark 52's y.
  EXPECT_EQ(q[2 * 18], all[2 * 6]);
  EXPECT_EQ(q[2 * 11 + 1], all[2 * 52 + 1]);
}

TEST_F(Interface, LightHandleNeverFits) {
  Handle h(0);
  Picture pic = picture(120, 120);
  // Without a model the fit answers 5, yet face-rect below still holds the requested box, right
  // edge 100.
  EXPECT_EQ(lmk_detect(h, &pic.rec, P(20, 20), P(100, 100), nullptr, 0), 5);
  std::vector<uint8_t> mask(120 * 120, 3);
  EXPECT_EQ(lmk_get(h, "BENM-mask", mask.data()), 5);
  EXPECT_EQ(mask[0], 3);
  int32_t r[4];
  ASSERT_EQ(lmk_get(h, "face-rect", r), 0);
  EXPECT_EQ(r[2], 100);
  // Fast mode works without a model.
  ASSERT_EQ(lmk_set(h, "landmark-type", "fast"), 0);
  double out[6];
  EXPECT_EQ(lmk_detect(h, &pic.rec, P(20, 20), P(100, 100), out, 0), 0);
}

TEST_F(Interface, MaxSizeShrinksTheWorkingCrop) {
  Handle h(2);
  const int32_t bad[2] = {0, 100};
  // Both sizes must be positive, and a null value is refused.
  EXPECT_EQ(lmk_set(h, "max-size", bad), 2);
  EXPECT_EQ(lmk_set(h, "max-size", nullptr), 2);
  const int32_t small[2] = {60, 60};
  ASSERT_EQ(lmk_set(h, "max-size", small), 0);
  Picture pic = picture(400, 400);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  std::vector<double> pts(154);
  ASSERT_EQ(lmk_detect(h, &pic.rec, P(100, 100), P(300, 300), pts.data(), 0), 0);
  // With a 60x60 limit on the working crop, the points still come back within the 400-wide
  // picture.
  for (int i = 0; i < 77; ++i) EXPECT_LE(pts[2 * i], 399);
}
