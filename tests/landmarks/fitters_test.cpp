#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "faceengine/asm_fit.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

// Left half dark, right half bright (a vertical edge), or top dark / bottom bright.
cv::Mat edge_image(bool vertical, int size = 40) {
  cv::Mat m(size, size, CV_8U, cv::Scalar(20));
  if (vertical)
    m(cv::Rect(size / 2, 0, size - size / 2, size)).setTo(220);
  else
    m(cv::Rect(0, size / 2, size, size - size / 2)).setTo(220);
  return m;
}

double bin_energy(const cv::Mat& d, int bin) {
  double e = 0;
  for (int cell = 0; cell < 20; ++cell) e += d.at<double>(cell * 8 + bin) * d.at<double>(cell * 8 + bin);
  return e;
}

cv::Mat shape_with(std::initializer_list<std::pair<int, cv::Point2d>> pts) {
  cv::Mat s = synth_mean() + 200.0;
  for (const auto& [i, p] : pts) {
    s.at<double>(i, 0) = p.x;
    s.at<double>(i, 1) = p.y;
  }
  return s;
}

std::vector<double> flat_regressor(double bias) {
  std::vector<double> row(kRegressorSize, 0.0);
  row[0] = bias;
  return row;
}

}  // namespace

TEST(Descriptor, FlatPatchIsZeroAndEdgesFillTheirBin) {
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, cv::Mat(40, 40, CV_8U, cv::Scalar(90)), 19);
  const cv::Mat flat = asm_descriptor(ctx, 20, 20);
  EXPECT_EQ(cv::countNonZero(flat), 0);

  // A vertical edge has gradients along x: direction 0, all energy in bin 0, length 10.
  asm_descriptor_setup(ctx, edge_image(true), 19);
  cv::Mat d = asm_descriptor(ctx, 20, 20);
  EXPECT_NEAR(cv::norm(d), 10.0, 1e-9);
  EXPECT_NEAR(bin_energy(d, 0), 100.0, 1e-9);
  // A horizontal edge (bright below, y grows downwards): direction 90 degrees, bin 2.
  asm_descriptor_setup(ctx, edge_image(false), 13);
  d = asm_descriptor(ctx, 20, 20);
  EXPECT_NEAR(bin_energy(d, 2), 100.0, 1e-9);
  // The reversed edge points the other way: bin 6.
  cv::Mat reversed = 240 - edge_image(false);
  asm_descriptor_setup(ctx, reversed, 7);
  EXPECT_NEAR(bin_energy(asm_descriptor(ctx, 20, 20), 6), 100.0, 1e-9);
}

TEST(Descriptor, PatchOutsideTheImageContributesNothing) {
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, edge_image(true), 19);
  // Far outside: nothing of the image reaches the patch.
  EXPECT_EQ(cv::countNonZero(asm_descriptor(ctx, -30, 20)), 0);
  // At the corner only the inside pixels count, and the result is still finite with length 10.
  const cv::Mat corner = asm_descriptor(ctx, 25, 0);
  EXPECT_TRUE(cv::checkRange(corner));
  EXPECT_NEAR(cv::norm(corner), 10.0, 1e-9);
  // The last row and column carry no gradient.
  asm_descriptor_rows(ctx, 0, 39);
  const auto magnitude = [&](int y, int x) {
    return ctx.split.at<cv::Vec2d>(y, x)[0] + ctx.split.at<cv::Vec2d>(y, x)[1];
  };
  EXPECT_EQ(magnitude(39, 25), 0.0);
  EXPECT_EQ(magnitude(10, 39), 0.0);
  EXPECT_DOUBLE_EQ(magnitude(10, 19), 200.0);
}

TEST(Descriptor, PatchTablesSpanTheCells) {
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, edge_image(true), 19);
  ASSERT_EQ(ctx.weight.size(), 361u);
  // First entry: offset (-9, -9) at vertical -0.5, horizontal -0.5; the centre at (1.5, 2).
  EXPECT_EQ(ctx.vcell[0], -1);
  EXPECT_DOUBLE_EQ(ctx.vfrac[0], 0.5);
  EXPECT_EQ(ctx.hcell[0], -1);
  EXPECT_EQ(ctx.vcell[180], 1);
  EXPECT_DOUBLE_EQ(ctx.vfrac[180], 0.5);
  EXPECT_EQ(ctx.hcell[180], 2);
  EXPECT_DOUBLE_EQ(ctx.weight[180], 1.0);
  EXPECT_NEAR(ctx.weight[0], std::exp(-0.1 * (4.0 + 6.25)), 1e-12);
}

namespace {

// The descriptor straight from its definition: every patch pixel's gradient magnitude split
// trilinearly over the cells and the two nearest orientation bins, square roots, norm 10.
std::vector<double> plain_descriptor(const cv::Mat& img, const DescriptorContext& ctx, int px, int py) {
  const int m = ctx.m, H = (m - 1) / 2;
  std::vector<double> hist(6 * 7 * 9, 0.0);
  for (int i = -H; i <= H; ++i)
    for (int j = -H; j <= H; ++j) {
      const int x = px + j, y = py + i;
      if (x < 0 || y < 0 || x + 1 >= img.cols || y + 1 >= img.rows) continue;
      const int gx = img.at<uint8_t>(y, x + 1) - img.at<uint8_t>(y, x);
      const int gy = img.at<uint8_t>(y + 1, x) - img.at<uint8_t>(y, x);
      const double a = std::sqrt(static_cast<double>(gx * gx + gy * gy));
      double angle = std::atan2(static_cast<double>(gy), static_cast<double>(gx)) * 180.0 / 3.141592653589793;
      if (angle < 0) angle += 360.0;
      const double o = angle * 0.022222222222222223;
      const int ob = static_cast<int>(o);
      const double hi = o - ob, lo = 1.0 - hi;
      const size_t k = static_cast<size_t>(i + H) * m + (j + H);
      const int cells[4] = {0, 9, 63, 72};
      for (int c = 0; c < 4; ++c) {
        hist[ctx.cell_offset[k] + cells[c] + ob] += ctx.share[k][c] * (a * lo);
        hist[ctx.cell_offset[k] + cells[c] + ob + 1] += ctx.share[k][c] * (a * hi);
      }
    }
  std::vector<double> d(kDescriptorSize);
  double norm2 = 0;
  for (int r = 0; r < kDescriptorRows; ++r)
    for (int c = 0; c < kDescriptorCols; ++c)
      for (int b = 0; b < kDescriptorBins; ++b) {
        const double* bins = &hist[static_cast<size_t>((r + 1) * 7 + c + 1) * 9];
        double& e = d[(r * kDescriptorCols + c) * kDescriptorBins + b];
        e = std::sqrt(bins[b] + (b == 0 ? bins[8] : 0.0));
        norm2 += e * e;
      }
  for (double& e : d) e *= 10.0 / std::sqrt(norm2);
  return d;
}

}  // namespace

TEST(Descriptor, NoiseGivesThePlainHistogramAtEveryLevelAndBorder) {
  cv::Mat img(48, 64, CV_8U);
  cv::randu(img, 0, 256);
  DescriptorContext ctx;
  for (int level = 0; level <= 2; ++level) {
    asm_descriptor_setup(ctx, img, asm_descriptor_patch_size(level));
    for (const cv::Point p : {cv::Point(30, 20), cv::Point(0, 0), cv::Point(63, 47), cv::Point(-3, 10)}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " at " << p);
      const cv::Mat d = asm_descriptor(ctx, p.x, p.y);
      const std::vector<double> want = plain_descriptor(img, ctx, p.x, p.y);
      for (int e = 0; e < kDescriptorSize; ++e) ASSERT_NEAR(d.at<double>(e), want[e], 1e-12) << "element " << e;
    }
  }
}

TEST(RegressorSearch, ScoresOfManyDescriptorsAreTheSingleScoresExactly) {
  cv::Mat img(40, 40, CV_8U);
  cv::randu(img, 0, 256);
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, img, 13);
  cv::Mat row(1, kRegressorSize, CV_64F);
  cv::randu(row, -1.0, 1.0);
  std::vector<Descriptor> ds(25);
  std::vector<const double*> ptrs;
  for (int k = 0; k < 25; ++k) {
    asm_descriptor(ctx, 8 + k, 10 + (k % 7), ds[k].data());
    ptrs.push_back(ds[k].data());
  }
  for (const int n : {25, 8, 3}) {
    std::vector<double> scores(n);
    asm_regressor_scores(row.ptr<double>(), ptrs.data(), n, scores.data());
    for (int k = 0; k < n; ++k) EXPECT_EQ(scores[k], asm_regressor(row.ptr<double>(), ds[k].data())) << n << " " << k;
  }
}

TEST(DescriptorCache, KeyIsUnsignedAndDropsTheLowBitOfX) {
  EXPECT_EQ(asm_descriptor_key(4, 3), (3u << 16) | 4u);
  EXPECT_EQ(asm_descriptor_key(5, 3), asm_descriptor_key(4, 3));
  // Candidates left of or above the image: well-defined unsigned keys.
  EXPECT_EQ(asm_descriptor_key(-2, 0), 0xfffeu);
  EXPECT_EQ(asm_descriptor_key(0, -2), 0xfffe0000u);
  EXPECT_NE(asm_descriptor_key(-2, -2), asm_descriptor_key(2, 2));
}

TEST(DescriptorCache, EveryKeyInsideOrOutsideTheImageKeepsItsOwnDescriptor) {
  cv::Mat img(40, 40, CV_8U);
  cv::randu(img, 0, 256);
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, img, 13);
  DescriptorCache cache;
  const cv::Point points[] = {{0, 0}, {38, 38}, {-4, -2}, {40, 10}, {10, 45}, {39, 6}, {-2, 50}};
  std::vector<const double*> first;
  for (const cv::Point p : points) first.push_back(cache.get(ctx, p.x, p.y));
  EXPECT_EQ(cache.size(), std::size(points));
  // Many more descriptors: the first ones stay where they were, with their values.
  for (int y = 0; y < 40; y += 2)
    for (int x = 0; x < 40; x += 4) cache.get(ctx, x + 1, y + 1);
  for (size_t i = 0; i < std::size(points); ++i) {
    SCOPED_TRACE(testing::Message() << points[i]);
    EXPECT_EQ(cache.get(ctx, points[i].x, points[i].y), first[i]);
    const cv::Mat want = asm_descriptor(ctx, points[i].x, points[i].y);
    EXPECT_TRUE(std::equal(first[i], first[i] + kDescriptorSize, want.ptr<double>()));
  }
  // x and x + 1 share a key: the descriptor computed first answers for both.
  EXPECT_EQ(cache.get(ctx, 38, 6), first[5]);
  cache.clear();
  EXPECT_TRUE(cache.empty());
  const double* again = cache.get(ctx, 10, 45);
  const cv::Mat want = asm_descriptor(ctx, 10, 45);
  EXPECT_TRUE(std::equal(again, again + kDescriptorSize, want.ptr<double>()));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(RegressorSearch, TiesTakeTheFirstCandidateAndTheGridIsEven) {
  asm_descriptor_level(cv::Mat(60, 60, CV_8U, cv::Scalar(50)), 0);
  const std::vector<double> row = flat_regressor(1.0);
  // All 25 candidates score the same: the first one, (-4, -4), wins.
  double x = 30, y = 30;
  asm_regressor_search(x, y, row.data());
  EXPECT_DOUBLE_EQ(x, 26);
  EXPECT_DOUBLE_EQ(y, 26);
  // x = 7.3: the grid is centred on 8, the point moves by the offset from 7.3.
  x = 7.3, y = 11.0;  // y: 11 / 2 = 5.5 rounds to 6, so the grid is centred on 12
  asm_regressor_search(x, y, row.data());
  EXPECT_DOUBLE_EQ(x, 3.3);
  EXPECT_DOUBLE_EQ(y, 7.0);
  // A score that is not a number never wins: the point stays.
  const std::vector<double> nan_row = flat_regressor(std::numeric_limits<double>::quiet_NaN());
  x = 30, y = 30;
  asm_regressor_search(x, y, nan_row.data());
  EXPECT_DOUBLE_EQ(x, 30);
  EXPECT_DOUBLE_EQ(y, 30);
}

TEST(RegressorSearch, PicksTheLowestCostAndCachesPerLevel) {
  // A bright square on a dark ground; the regressor rewards bin 0 in the left cells (a rising
  // edge left of the centre), so the winning candidate sits right of the square's left edge.
  cv::Mat img(80, 80, CV_8U, cv::Scalar(10));
  img(cv::Rect(40, 0, 40, 80)).setTo(240);
  asm_descriptor_level(img, 1);
  std::vector<double> row(kRegressorSize, 0.0);
  for (int r = 0; r < 4; ++r) row[1 + (r * 5 + 2) * 8 + 0] = -1.0;  // centre column, bin 0
  double x = 36, y = 40;
  asm_regressor_search(x, y, row.data());
  EXPECT_EQ(asm_descriptor_cache().size(), 25u);
  EXPECT_NEAR(x, 40, 2.0);
  // Searching again around the same point computes nothing new.
  double x2 = 36, y2 = 40;
  asm_regressor_search(x2, y2, row.data());
  EXPECT_EQ(asm_descriptor_cache().size(), 25u);
  EXPECT_EQ(x2, x);
  // Level 3 keeps the context and the cache; a new level 0-2 clears the cache.
  asm_descriptor_level(img, 3);
  EXPECT_EQ(asm_descriptor_cache().size(), 25u);
  EXPECT_EQ(asm_descriptor_context().m, 13);
  asm_descriptor_level(img, 2);
  EXPECT_TRUE(asm_descriptor_cache().empty());
  EXPECT_EQ(asm_descriptor_context().m, 7);
}

TEST(RegressorSearch, ANewLevelImageIsSearchedAfresh) {
  // The same regressor from the same point: the edge moved by four pixels, so does the winner.
  std::vector<double> row(kRegressorSize, 0.0);
  for (int r = 0; r < 4; ++r) row[1 + (r * 5 + 2) * 8 + 0] = -1.0;
  double moved[2];
  for (int k = 0; k < 2; ++k) {
    cv::Mat img(80, 80, CV_8U, cv::Scalar(10));
    img(cv::Rect(38 + 4 * k, 0, 42 - 4 * k, 80)).setTo(240);
    asm_descriptor_level(img, 1);
    double x = 40, y = 40;
    asm_regressor_search(x, y, row.data());
    moved[k] = x;
    // Again from the same point on the same image: the same answer.
    double x2 = 40, y2 = 40;
    asm_regressor_search(x2, y2, row.data());
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
  }
  EXPECT_EQ(moved[1] - moved[0], 4.0);
}

TEST(Whisker, DirectionsOfTheSynthMeanAndDegenerateNeighbours) {
  load_synth_model();
  const cv::Mat mean = synth_mean();
  // Chin points straight down; the jaw points away from the face.
  const cv::Point2d chin = asm_profile_normal(mean, 6);
  EXPECT_NEAR(chin.x, 0.0, 1e-6);
  EXPECT_DOUBLE_EQ(chin.y, 1.0);
  EXPECT_LT(asm_profile_normal(mean, 2).x, 0.0);
  EXPECT_GT(asm_profile_normal(mean, 10).x, 0.0);
  for (int lm = 0; lm < 77; ++lm) {
    const cv::Point2d d = asm_profile_normal(mean, lm);
    EXPECT_DOUBLE_EQ(std::max(std::fabs(d.x), std::fabs(d.y)), 1.0) << lm;
  }

  struct Case {
    const char* name;
    cv::Point2d prev, a, next, want;
  };
  // Landmark 1: neighbours 0 and 2.
  const Case cases[] = {
      {"previous at the point", {10, 10}, {10, 10}, {30, 40}, {1, 0}},
      {"next at the point", {0, 0}, {10, 10}, {10, 10}, {1, 0}},
      {"hairpin: perpendiculars cancel", {10, 30}, {10, 10}, {10, 30}, {0, 1}},
      {"straight line down", {10, 0}, {10, 10}, {10, 20}, {-1, 0}},
      {"straight line up", {10, 20}, {10, 10}, {10, 0}, {1, 0}},
      {"diagonal corner", {0, 10}, {10, 10}, {10, 20}, {-1, 1}},
  };
  for (const Case& c : cases) {
    const cv::Mat s = shape_with({{0, c.prev}, {1, c.a}, {2, c.next}});
    const cv::Point2d d = asm_profile_normal(s, 1);
    EXPECT_NEAR(d.x, c.want.x, 1e-9) << c.name;
    EXPECT_NEAR(d.y, c.want.y, 1e-9) << c.name;
  }
}

TEST(Profiles, SamplesRepeatTheBorderAndWindowsAreNormalised) {
  // Landmark 1 on a line going up at the image's left edge: whisker along +x.
  cv::Mat img(20, 20, CV_8U);
  for (int x = 0; x < 20; ++x) img.col(x).setTo(10 * x);
  const cv::Mat s = shape_with({{0, {0, 20}}, {1, {0, 10}}, {2, {0, 0}}});
  ASSERT_DOUBLE_EQ(asm_profile_normal(s, 1).x, 1.0);
  const cv::Mat p = asm_profile_sample(img, s, 1, 13);
  // Samples at x = -7 .. 6 clamp to 0 up to x = 0, then rise by 10 per step.
  const double want[13] = {0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10};
  for (int v = 0; v < 13; ++v) EXPECT_DOUBLE_EQ(p.at<double>(v), want[v]) << v;

  // Windows start at 0, 2, 4 and have mean absolute value 1.
  cv::Mat prof(1, 13, CV_64F);
  for (int v = 0; v < 13; ++v) prof.at<double>(v) = v + 1;
  for (int o : {-2, 0, 2}) {
    const cv::Mat w = asm_subprofile(o, 9, prof);
    EXPECT_NEAR(cv::norm(w, cv::NORM_L1), 9.0, 1e-12);
    EXPECT_NEAR(w.at<double>(1) / w.at<double>(0), (o + 6.0 - 4 + 1 + 1) / (o + 6.0 - 4 + 1), 1e-12);
  }
  // A flat window stays unscaled (zero).
  EXPECT_EQ(cv::countNonZero(asm_subprofile(0, 9, cv::Mat::zeros(1, 13, CV_64F))), 0);
}

TEST(Profiles, FitMovesTowardsTheTrainedProfileAndTiesGoBack) {
  cv::Mat img(40, 40, CV_8U, cv::Scalar(100));
  // A line going up: whisker along +x.
  const cv::Mat s = shape_with({{0, {20, 40}}, {1, {20, 20}}, {2, {20, 0}}});
  const cv::Mat M = cv::Mat::eye(9, 9, CV_64F);
  const cv::Mat mean = cv::Mat::zeros(1, 9, CV_64F);
  // Flat image: three equal distances, the landmark moves by -2 whisker steps.
  double x = 0, y = 0;
  asm_profile_fit(x, y, img, s, 1, mean, M);
  EXPECT_DOUBLE_EQ(x, 18);
  EXPECT_DOUBLE_EQ(y, 20);

  // A single step at x = 22 along the whisker (+x): the trained profile with the step in the
  // middle of the window is matched by the window centred at +2.
  img(cv::Rect(22, 0, 18, 40)).setTo(200);
  cv::Mat step = cv::Mat::zeros(1, 9, CV_64F);
  step.at<double>(4) = 9.0;  // all of the window's change at its centre, mean |.| = 1
  asm_profile_fit(x, y, img, s, 1, step, M);
  EXPECT_DOUBLE_EQ(x, 22);
  EXPECT_DOUBLE_EQ(y, 20);
}

TEST(Fitters, TableHoldsOneFitterPerLevelAndLandmark) {
  asm_fitters_init();
  int profiles = 0, regressors = 0;
  for (int level = 0; level < 4; ++level)
    for (int lm = 0; lm < 77; ++lm) {
      const DescriptorFitter* f = asm_fitter_table[level][lm];
      ASSERT_NE(f, nullptr);
      if (auto* p = dynamic_cast<const ProfileFitter*>(f)) {
        ++profiles;
        EXPECT_TRUE(level == 3 || lm < 16);
        EXPECT_EQ(p->model(), level == 3 ? 48 + lm : 16 * level + lm);
      } else if (auto* r = dynamic_cast<const RegressorFitter*>(f)) {
        ++regressors;
        EXPECT_EQ(r->regressor(), 61 * level + lm - 16);
      }
    }
  EXPECT_EQ(profiles, 125);
  EXPECT_EQ(regressors, 183);
}
