/*
 * Tests the landmark layout converters and the region-mask rasterizer on 77-point shapes.
 * Converters take flat interleaved x, y arrays with no length, so run() surrounds the output with
 * NaN sentinels and reports both which pairs were written and whether anything past them changed.
 * The mask tests place the synthetic model's mean shape in a picture, rasterize it with
 * lmk_rasterize_mask and check which labels appear, where they land and how large they are.
 * lmk_mask_fill_polygon is compared against a brute-force even-odd reference on random,
 * self-crossing polygons, and the last test covers its edge rule and the null and zero-size
 * guards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "faceengine/lmk_layout.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

// Point k at (1.5 k + 0.25, 1000 + 2 k): every point distinct.
std::vector<double> numbered_points() {
  // Interleaved layout: x of point k at 2k, y at 2k + 1; x stays below 115 and y at or above 1000,
  // so swapped coordinates fail the checks.
  std::vector<double> p(154);
  for (int k = 0; k < 77; ++k) {
    p[2 * k] = 1.5 * k + 0.25;
    p[2 * k + 1] = 1000 + 2.0 * k;
  }
  return p;
}

struct Pt {
  double x, y;
};
Pt P(const std::vector<double>& in, int k) { return {in[2 * k], in[2 * k + 1]}; }
Pt mid(Pt a, Pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Runs a converter into a buffer guarded by NaN sentinels; returns the pairs written.
std::vector<Pt> run(LayoutConverter fn, const std::vector<double>& in, int pairs) {
  // The 40 doubles past the expected 2 * pairs stay NaN unless the converter overruns its layout;
  // the next loop flags any that changed.
  std::vector<double> out(2 * pairs + 40, std::nan(""));
  fn(out.data(), in.data());
  for (size_t i = 2 * pairs; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << "wrote " << i;
  std::vector<Pt> r;
  for (int k = 0; k < pairs; ++k) {
    // A pair counts as written when its x is no longer NaN.
    EXPECT_FALSE(std::isnan(out[2 * k])) << "pair " << k << " not written";
    r.push_back({out[2 * k], out[2 * k + 1]});
  }
  return r;
}

void expect_pts(const std::vector<Pt>& got, const std::vector<Pt>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_DOUBLE_EQ(got[k].x, want[k].x) << what << " pair " << k;
    EXPECT_DOUBLE_EQ(got[k].y, want[k].y) << what << " pair " << k;
  }
}

std::vector<Pt> pick(const std::vector<double>& in, std::initializer_list<int> idx) {
  std::vector<Pt> r;
  for (int k : idx) r.push_back(P(in, k));
  return r;
}

}  // namespace

TEST(Layouts, PickedLayoutsWriteExactlyTheirPairs) {
  const auto in = numbered_points();
  // Pairs are compared in order, so each converter must write its picked points in exactly the
  // listed sequence.
  expect_pts(run(lmk_layout_eyes4, in, 8), pick(in, {34, 32, 30, 36, 40, 42, 44, 46}), "eyes4");
  expect_pts(run(lmk_layout_evaluation18, in, 18),
             pick(in, {38, 39, 59, 65, 18, 21, 22, 25, 34, 30, 40, 44, 52, 51, 53, 62, 74, 6}), "evaluation18");
  // For cosmetic_rt only the count of 18 pairs and the absence of overrun are checked, not the
  // values.
  run(lmk_layout_cosmetic_rt, in, 18);
  std::vector<Pt> all;
  for (int k = 0; k < 77; ++k) all.push_back(P(in, k));
  expect_pts(run(lmk_layout_cosmetic, in, 77), all, "cosmetic");
  // With zero pairs, all 40 sentinels must stay NaN.
  run(lmk_layout_noop, in, 0);
}

TEST(Layouts, Outline15AveragesTheEyeRings) {
  auto in = numbered_points();
  const Pt ring[] = {{10, 20}, {14, 20}, {14, 24}, {10, 24}};
  const int idx[] = {41, 43, 45, 47};
  // Points 41, 43, 45 and 47 are moved to the corners of a square around (12, 22), so their plain
  // mean is exactly that centre.
  for (int k = 0; k < 4; ++k) in[2 * idx[k]] = ring[k].x, in[2 * idx[k] + 1] = ring[k].y;
  auto out = run(lmk_layout_outline15, in, 15);
  // Output order: points 0, 1, 2, 5, 6, 7, 10, 11, 12, the mean of 41 to 47, the mean of 31, 33,
  // 35, 37, point 49, the midpoint of 62 and 67, then points 59 and 65.
  std::vector<Pt> want = pick(in, {0, 1, 2, 5, 6, 7, 10, 11, 12});
  want.push_back({12, 22});
  // With numbered points the mean index is 34, so this is (1.5 * 34 + 0.25, 1000 + 68) = (51.25,
  // 1068).
  want.push_back({(P(in, 33).x + P(in, 31).x + P(in, 35).x + P(in, 37).x) / 4,
                  (P(in, 33).y + P(in, 31).y + P(in, 35).y + P(in, 37).y) / 4});
  want.push_back(P(in, 49));
  want.push_back(mid(P(in, 62), P(in, 67)));
  want.push_back(P(in, 59));
  want.push_back(P(in, 65));
  expect_pts(out, want, "outline15");
}

TEST(Layouts, Benm43) {
  const auto in = numbered_points();
  auto out = run(lmk_layout_benm43, in, 43);
  // Each three-point run is a midpoint, the midpoint of two midpoints, and another midpoint; the
  // middle one therefore equals the mean of all four source points.
  const Pt o1 = mid(P(in, 17), P(in, 19)), o3 = mid(P(in, 16), P(in, 20));
  const Pt o6 = mid(P(in, 23), P(in, 27)), o8 = mid(P(in, 24), P(in, 26));
  const Pt o23 = mid(P(in, 30), P(in, 40)), o25 = mid(P(in, 50), P(in, 48));
  // The first ten outputs are point 18, the run built from 17/19 and 16/20, point 21, then the
  // same pattern over 22 to 27 ending at point 25.
  std::vector<Pt> want = {P(in, 18), o1, mid(o1, o3), o3, P(in, 21), P(in, 22), o6, mid(o6, o8), o8, P(in, 25)};
  for (Pt p : pick(in, {34, 33, 31, 30, 37, 35, 40, 41, 43, 44, 45, 47})) want.push_back(p);
  // Output 22 is the midpoint of points 21 and 22, followed by a run built from 30/40 and 50/48,
  // then 17 picked points for 43 pairs in all.
  want.push_back(mid(P(in, 21), P(in, 22)));
  want.push_back(o23);
  want.push_back(mid(o23, o25));
  want.push_back(o25);
  for (Pt p : pick(in, {58, 57, 56, 55, 54, 59, 60, 61, 62, 63, 64, 65, 72, 73, 74, 75, 76})) want.push_back(p);
  expect_pts(out, want, "BENM-mask");
  // The worked identity: out 2 is the mean of the four brow middle points.
  EXPECT_DOUBLE_EQ(out[2].x, (P(in, 17).x + P(in, 19).x + P(in, 16).x + P(in, 20).x) / 4);
}

namespace {

// The synthetic mean scaled and placed in picture pixels.
std::vector<double> face_points(double scale, double cx, double cy) {
  const cv::Mat mean = synth_mean();
  std::vector<double> p(154);
  for (int k = 0; k < 77; ++k) {
    // Model coordinates are scaled, then offset, so (cx, cy) is where the model's origin lands in
    // the picture.
    p[2 * k] = mean.at<double>(k, 0) * scale + cx;
    p[2 * k + 1] = mean.at<double>(k, 1) * scale + cy;
  }
  return p;
}

std::map<int, int> label_counts(const std::vector<uint8_t>& m) {
  std::map<int, int> c;
  for (uint8_t v : m) c[v]++;
  return c;
}

uint8_t label_at(const std::vector<uint8_t>& m, int w, double x, double y) {
  // Reads the label at the nearest pixel; there is no bounds check, so callers must pass a point
  // inside the w-wide picture.
  return m[static_cast<int>(std::lround(y)) * w + static_cast<int>(std::lround(x))];
}

}  // namespace

TEST(RegionMask, HandBuiltFaceGetsEveryRegion) {
  const int W = 400, H = 420;
  const auto pts = face_points(1.5, 200, 200);
  // 77 is not among the expected labels, so any pixel the rasterizer leaves unwritten is counted
  // under it.
  std::vector<uint8_t> mask(W * H, 77);
  // 1 reports success; the guard test gets 0 for null or zero-size input.
  ASSERT_EQ(lmk_rasterize_mask(mask.data(), W, H, pts.data()), 1);
  auto counts = label_counts(mask);
  // Each of these twelve labels must cover some pixel, and the count of distinct values that
  // follows allows no others.
  for (int label : {0, 50, 51, 127, 128, 200, 250, 251, 252, 253, 254, 255})
    EXPECT_GT(counts[label], 0) << "label " << label;
  EXPECT_EQ(counts[77], 0);  // the whole buffer was cleared first
  int labels = 0;
  for (auto [v, n] : counts) labels += n > 0;
  EXPECT_EQ(labels, 12);

  // Label under landmark k, read at its rounded pixel.
  auto at = [&](int k) { return label_at(mask, W, pts[2 * k], pts[2 * k + 1]); };
  EXPECT_EQ(at(38), MASK_EYE_A);
  EXPECT_EQ(at(39), MASK_EYE_B);
  EXPECT_EQ(at(52), MASK_NOSE);
  // A point on the centre column x = 200, halfway in y between points 62 and 74.
  EXPECT_EQ(label_at(mask, W, 200, (pts[2 * 62 + 1] + pts[2 * 74 + 1]) / 2), MASK_MOUTH);
  EXPECT_EQ(label_at(mask, W, (pts[2 * 19] + pts[2 * 16]) / 2, (pts[2 * 19 + 1] + pts[2 * 16 + 1]) / 2),
            MASK_BROW_LEFT);
  // Ten pixels further down, toward larger y, than point 14.
  EXPECT_EQ(label_at(mask, W, 200, pts[2 * 14 + 1] + 10), MASK_FOREHEAD);
  // Five pixels up, toward smaller y, from point 6.
  EXPECT_EQ(label_at(mask, W, 200, pts[2 * 6 + 1] - 5), MASK_CHIN);
  EXPECT_EQ(label_at(mask, W, pts[2 * 2] + 10, pts[2 * 2 + 1] - 10), MASK_CHEEK_LEFT);
  EXPECT_EQ(label_at(mask, W, pts[2 * 10] - 10, pts[2 * 10 + 1] - 10), MASK_CHEEK_RIGHT);
  EXPECT_EQ(mask[0], MASK_BACKGROUND);
  EXPECT_EQ(mask[W * H - 1], MASK_BACKGROUND);
  // The face is symmetric: mirrored regions come out about the same size.
  for (auto [a, b] : {std::pair{50, 51}, {252, 253}, {254, 255}})
    EXPECT_NEAR(counts[a], counts[b], 0.05 * counts[a]) << a << "/" << b;
  // The eye outline grows the ring outwards: more pixels than the ring itself encloses.
  std::vector<float> ring;
  // These eight points, in this order, make the ring that the plain fill covers with label 1.
  for (int k : {34, 35, 36, 37, 30, 31, 32, 33}) {
    ring.push_back(static_cast<float>(pts[2 * k]));
    ring.push_back(static_cast<float>(pts[2 * k + 1]));
  }
  std::vector<uint8_t> plain(W * H, 0);
  lmk_mask_fill_polygon(plain.data(), W, H, ring.data(), 8, 1);
  EXPECT_GT(counts[253], label_counts(plain)[1]);
}

TEST(RegionMask, RectangularMouthHasItsExactArea) {
  // The outer lip contour made an axis-aligned 20 x 8 rectangle: the mouth, painted last, covers
  // exactly its 160 pixels (top and left edges in, bottom and right out).
  const int W = 400, H = 420;
  auto pts = face_points(1.5, 200, 200);
  // Twelve points are moved onto the edges of the rectangle x 190 to 210, y 280 to 288; all others
  // keep the scaled mean shape.
  const std::pair<int, std::pair<double, double>> lips[] = {
      {59, {190, 280}}, {76, {190, 288}}, {75, {195, 288}}, {74, {200, 288}}, {73, {205, 288}}, {72, {210, 288}},
      {65, {210, 280}}, {64, {205, 280}}, {63, {200, 280}}, {62, {195, 280}}, {61, {192, 280}}, {60, {191, 280}}};
  for (auto [k, p] : lips) pts[2 * k] = p.first, pts[2 * k + 1] = p.second;
  std::vector<uint8_t> mask(W * H, 0);
  ASSERT_EQ(lmk_rasterize_mask(mask.data(), W, H, pts.data()), 1);
  // 20 * 8 = 160: columns 190 to 209 and rows 280 to 287.
  EXPECT_EQ(label_counts(mask)[MASK_MOUTH], 160);
  EXPECT_EQ(mask[280 * W + 190], MASK_MOUTH);
  EXPECT_EQ(mask[287 * W + 209], MASK_MOUTH);
  // Row 288 is the bottom edge and column 210 the right edge, both outside.
  EXPECT_NE(mask[288 * W + 200], MASK_MOUTH);
  EXPECT_NE(mask[284 * W + 210], MASK_MOUTH);
}

TEST(RegionMask, FaceOverTheLeftEdgeIsClampedOrCut) {
  const int W = 200, H = 300;
  const auto pts = face_points(1.5, 40, 150);  // jaw reaches x = -81.5
  std::vector<uint8_t> mask(W * H, 0);
  ASSERT_EQ(lmk_rasterize_mask(mask.data(), W, H, pts.data()), 1);
  std::map<int, int> column0;
  // Tally of labels down column 0 only.
  for (int y = 0; y < H; ++y) column0[mask[y * W]]++;
  EXPECT_GT(column0[MASK_BROW_LEFT], 0);  // clamped onto column 0
  EXPECT_GT(column0[MASK_MOUTH], 0);
  EXPECT_GT(label_counts(mask)[MASK_EYE_A], 0);
}

// The even-odd rule edge by edge, pixel by pixel: the reference the fill must match.
std::vector<uint8_t> brute_fill(int w, int h, const std::vector<float>& xy) {
  const int n = static_cast<int>(xy.size() / 2);
  std::vector<uint8_t> m(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      int count = 0;
      // j trails i around the polygon, so the first edge joins the last vertex to the first.
      for (int i = 0, j = n - 1; i < n; j = i++) {
        const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        // An edge counts only when the pixel's y lies in its half-open span [min y, max y), so
        // horizontal edges never count and a shared vertex counts once; the crossing must lie
        // strictly right of the pixel.
        if (((fy >= yi && fy < yj) || (fy < yi && fy >= yj)) && fx < xi + (fy - yi) * (xj - xi) / (yj - yi)) ++count;
      }
      // An odd count of crossings means inside.
      if (count % 2) m[y * w + x] = 1;
    }
  return m;
}

TEST(RegionMask, FillMatchesTheEdgeByEdgeRuleOnSelfCrossingPolygons) {
  const int W = 64, H = 48;
  uint32_t seed = 7;
  // A fixed linear congruential generator keeps the polygons the same on every run; the top 24
  // bits are scaled into [lo, hi).
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<float> xy;
    // Vertex counts cycle from 3 to 11.
    const int n = 3 + round % 9;
    for (int k = 0; k < n; ++k) {
      // Every fourth round uses whole-number vertices, so pixels fall exactly on vertices and
      // edges and the half-open rule is exercised; coordinates reach 10 beyond each side of the 64
      // x 48 picture.
      xy.push_back(round % 4 == 0 ? std::round(rnd(-10, 74)) : rnd(-10, 74));
      xy.push_back(round % 4 == 0 ? std::round(rnd(-10, 58)) : rnd(-10, 58));
    }
    std::vector<uint8_t> got(W * H, 0);
    lmk_mask_fill_polygon(got.data(), W, H, xy.data(), n, 1);
    EXPECT_EQ(got, brute_fill(W, H, xy)) << "round " << round;
  }
}

TEST(RegionMask, FillRuleAndGuards) {
  const int W = 50, H = 50;
  std::vector<uint8_t> m(W * H, 0);
  const float rect[] = {10, 20, 30, 20, 30, 40, 10, 40};
  // A 20 x 20 rectangle with corners (10, 20) and (30, 40), filled with 9.
  lmk_mask_fill_polygon(m.data(), W, H, rect, 4, 9);
  EXPECT_EQ(m[20 * W + 10], 9);  // top and left edges are inside
  EXPECT_EQ(m[20 * W + 29], 9);
  EXPECT_EQ(m[40 * W + 15], 0);  // bottom and right edges are not
  EXPECT_EQ(m[25 * W + 30], 0);
  // Columns 10 to 29 times rows 20 to 39.
  EXPECT_EQ(label_counts(m)[9], 20 * 20);

  // Polygons partly or wholly outside, or not finite, never write outside the picture.
  const float outside[] = {-100, -100, 500, -90, 500, 500};
  lmk_mask_fill_polygon(m.data(), W, H, outside, 3, 3);
  const float far[] = {1e30f, 1e30f, 2e30f, 1e30f, 2e30f, 2e30f};
  lmk_mask_fill_polygon(m.data(), W, H, far, 3, 4);
  const float nan[] = {NAN, 1, 5, 5, 1, 5};
  lmk_mask_fill_polygon(m.data(), W, H, nan, 3, 5);
  EXPECT_EQ(label_counts(m)[4], 0);
  EXPECT_EQ(label_counts(m)[5], 0);

  const auto pts = face_points(1.0, 25, 25);
  // Each null or zero argument makes lmk_rasterize_mask return 0.
  EXPECT_EQ(lmk_rasterize_mask(nullptr, W, H, pts.data()), 0);
  EXPECT_EQ(lmk_rasterize_mask(m.data(), 0, H, pts.data()), 0);
  EXPECT_EQ(lmk_rasterize_mask(m.data(), W, H, nullptr), 0);
  EXPECT_EQ(lmk_mask_none(), 0);
}
