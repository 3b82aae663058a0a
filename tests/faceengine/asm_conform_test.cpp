/*
 * Tests the shape-model conforming step and the rule-based shape fixes against a synthetic model
 * loaded once per suite. asm_conform_shape takes the model, a coefficient vector b it fills in
 * place, a 77-point shape and a pyramid level, and returns the conformed shape. The tests check
 * that mean and similarity-moved shapes come back unchanged, that modes are limited to 1.5
 * deviations scaled by the level, that landmarks 13-27 carry no weight in the alignment, and that
 * fixes act only from level 2 and by mask. asm_apply_fixes is judged by the shape it yields and
 * the first name it traces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "faceengine/asm_conform.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

class Conform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_synth_model(); }
  void SetUp() override {
    // Each test stops here if the suite-wide load did not succeed.
    ASSERT_EQ(holder_.status, ASM_MODEL_OK);
    model_ = holder_.get()->core->shape_model;
    b_ = cv::Mat::zeros(20, 1, CV_64F);
  }
  // A column of a multi-column Mat is not continuous, so it is cloned before reshape turns it into
  // 77 rows of (x, y).
  cv::Mat mode(int k) const { return model_.eigenvectors.col(k).clone().reshape(1, 77); }
  // Deviation of mode k: square root of its eigenvalue.
  double sd(int k) const { return std::sqrt(model_.eigenvalues.at<double>(k)); }

  ModelHolder holder_;
  ShapeModel model_;
  cv::Mat b_;
};

// Largest absolute element difference.
double max_diff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace

TEST_F(Conform, TheMeanAtAnyLevelComesBackUnchanged) {
  for (int level = 0; level < 4; ++level) {
    cv::Mat b = cv::Mat::zeros(20, 1, CV_64F);
    // ldexp(1, -level) = 2^-level: level 2 shrinks the mean to a quarter.
    const cv::Mat mean_l = synth_mean() * std::ldexp(1.0, -level);
    cv::Mat out = asm_conform_shape(model_, b, mean_l, level);
    EXPECT_LE(max_diff(out, mean_l), 1e-9) << "level " << level;
    EXPECT_LE(cv::norm(b, cv::NORM_INF), 1e-9);
  }
}

TEST_F(Conform, SimilarityIsAbsorbedByTheAlignment) {
  // Scaled by 2, turned by 10 degrees and moved.
  const double c = 2 * std::cos(0.1745), s = 2 * std::sin(0.1745);
  cv::Mat shape = shape_transform6(synth_mean(), c, -s, 300, s, c, 200);
  cv::Mat out = asm_conform_shape(model_, b_, shape, 0);
  EXPECT_LE(max_diff(out, shape), 1e-8);
  // A pure similarity leaves nothing for the modes, so b stays zero.
  EXPECT_LE(cv::norm(b_, cv::NORM_INF), 1e-8);
}

TEST_F(Conform, ModesAreLimitedToOneAndAHalfDeviationsPerLevel) {
  // The brow mode moves only landmarks 13-27, which have no say in the alignment.
  for (int level : {0, 2}) {
    const double f = std::ldexp(1.0, -level);
    cv::Mat b = cv::Mat::zeros(20, 1, CV_64F);
    // Ten deviations along the brow mode, scaled like the mean so each level sees the same
    // relative push.
    cv::Mat shape = synth_mean() * f + mode(asm_synth::MODE_BROWS) * (10 * sd(0) * f);
    cv::Mat out = asm_conform_shape(model_, b, shape, level);
    // Clamped to 1.5 deviations times the level factor, e.g. 1.5 x sd(0) x 0.25 at level 2.
    EXPECT_NEAR(b.at<double>(0), 1.5 * sd(0) * f, 1e-8) << "level " << level;
    cv::Mat expected = synth_mean() * f + mode(asm_synth::MODE_BROWS) * (1.5 * sd(0) * f);
    EXPECT_LE(max_diff(out, expected), 1e-8);
  }
  // Within the limit a mode is kept as it is.
  cv::Mat shape = synth_mean() + mode(asm_synth::MODE_BROWS) * sd(0);
  cv::Mat out = asm_conform_shape(model_, b_, shape, 0);
  EXPECT_NEAR(b_.at<double>(0), sd(0), 1e-8);
  EXPECT_LE(max_diff(out, shape), 1e-8);
}

TEST_F(Conform, ForeheadAndBrowsHaveNoSayInTheAlignment) {
  cv::Mat shape = shape_transform6(synth_mean(), 1.5, 0, 40, 0, 1.5, 60);
  cv::Mat moved = shape.clone();
  // Rows 13 to 27 move by (+30, -25), yet both alignment matrices must agree to 1e-12.
  for (int i = 13; i <= 27; ++i) moved.at<double>(i, 0) += 30, moved.at<double>(i, 1) -= 25;
  cv::Mat m1 = shape_align_matrix(synth_mean(), shape, asm_conform_weights());
  cv::Mat m2 = shape_align_matrix(synth_mean(), moved, asm_conform_weights());
  EXPECT_LE(max_diff(m1, m2), 1e-12);
}

TEST_F(Conform, FixesOnlyFromLevelTwoAndByTheMask) {
  // A mean whose image-left temple lies inside the eye corner: LTempleOut applies to it.
  cv::Mat mean = synth_mean();
  mean.at<double>(0, 0) = -55;
  ShapeModel m = asm_shape_model_build(mean, model_.eigenvalues, model_.eigenvectors, 20, 17, 1.5);
  for (int level = 0; level < 4; ++level) {
    cv::Mat b = cv::Mat::zeros(20, 1, CV_64F);
    const double f = std::ldexp(1.0, -level);
    cv::Mat out = asm_conform_shape(m, b, mean * f, level);
    const double moved = out.at<double>(0, 0) - mean.at<double>(0, 0) * f;
    // Levels 0 and 1 leave the temple; from level 2 it moves by -12 times the factor: -3 at level
    // 2, -1.5 at level 3.
    if (level < 2)
      EXPECT_NEAR(moved, 0, 1e-9) << level;
    else
      EXPECT_NEAR(moved, -3 * 4 * f, 1e-9) << level;  // g = 3 |x34 - x0|
  }
  m.fix_mask = ASM_FIX_MOUTH_CHIN;
  cv::Mat b = cv::Mat::zeros(20, 1, CV_64F);
  cv::Mat out = asm_conform_shape(m, b, mean * 0.25, 2);
  // With the mask reduced to the mouth-chin bit, the temple stays at -55 x 0.25 even at level 2.
  EXPECT_NEAR(out.at<double>(0, 0), -55 * 0.25, 1e-9);
}

namespace {

struct FixCase {
  const char* name;
  int mask;
  std::function<void(cv::Mat&)> make;    // turns the mean into the faulty shape
  std::function<void(cv::Mat&)> expect;  // applies the expected change to the faulty shape
};

void add_y(cv::Mat& s, int from, int to, double dy) {
  for (int i = from; i <= to; ++i) s.at<double>(i, 1) += dy;
}
void add_x(cv::Mat& s, std::initializer_list<int> idx, double dx) {
  for (int i : idx) s.at<double>(i, 0) += dx;
}

}  // namespace

TEST(ShapeFixes, EachFixOnAHandMadeShape) {
  const double e = 93.0;  // eye-mouth distance of the synthetic mean
  const FixCase cases[] = {
      {"ShiftMouthDown", 1, [](cv::Mat& s) { s.at<double>(62, 1) = s.at<double>(56, 1) + 0.05 * 93.0; },
       [&](cv::Mat& s) { add_y(s, 59, 76, 0.06 * e); }},
      // The inner lower lip rose 5 above the top of the upper lip; corners and the upper inner
      // lip stay.
      {"ShiftBottomOfMouthDown", 1,
       [](cv::Mat& s) { add_y(s, 69, 71, -(s.at<double>(70, 1) - s.at<double>(62, 1)) - 5); },
       [](cv::Mat& s) { add_y(s, 69, 76, 5); }},
      {"ShiftChinDown", 1, [](cv::Mat& s) { s.at<double>(6, 1) = 59.5 + 5; },
       [&](cv::Mat& s) { add_y(s, 4, 8, 0.2 * e); }},
      {"ShiftChinUp", 1, [](cv::Mat& s) { s.at<double>(6, 1) = 59.5 + 70; },
       [&](cv::Mat& s) { add_y(s, 4, 8, -0.1 * e); }},
      {"LTempleOut", 16, [](cv::Mat& s) { s.at<double>(0, 0) = -55; },
       [](cv::Mat& s) {
         // The temple and the two landmarks below move 12 out; landmark 3 half as far.
         add_x(s, {0, 1, 2}, -12);
         add_x(s, {3}, -6);
       }},
      {"RTempleOut", 16, [](cv::Mat& s) { s.at<double>(12, 0) = 53; },
       [](cv::Mat& s) {
         // On the right the move is 6, and 3 at landmark 9.
         add_x(s, {12, 11, 10}, 6);
         add_x(s, {9}, 3);
       }},
  };
  for (const auto& c : cases) {
    cv::Mat shape = synth_mean();
    c.make(shape);
    cv::Mat expected = shape.clone();
    c.expect(expected);

    cv::Mat fixed = shape.clone();
    // The first traced line must be the fix's name and a space, showing which rule fired first.
    std::FILE* log = std::tmpfile();
    trace_log_stream = log;
    trace_switch_steps = true;
    asm_apply_fixes(fixed, c.mask);
    // Both trace globals are reset at once so later calls do not write to the file closed below.
    trace_switch_steps = false;
    trace_log_stream = nullptr;
    EXPECT_LE(max_diff(fixed, expected), 1e-9) << c.name;
    char line[128] = {};
    std::rewind(log);
    std::fgets(line, sizeof line, log);
    std::fclose(log);
    EXPECT_EQ(std::string(line), std::string(c.name) + " ") << c.name;

    // The other bit leaves the shape alone.
    cv::Mat untouched = shape.clone();
    // The swapped bit, 16 for 1 and 1 for 16, must leave the shape exactly as it was.
    asm_apply_fixes(untouched, c.mask == 1 ? 16 : 1);
    EXPECT_LE(max_diff(untouched, shape), 0) << c.name;
  }
  // The mean needs no fix; other row counts are not fixed.
  cv::Mat mean = synth_mean();
  // 17 sets both bits.
  asm_apply_fixes(mean, 17);
  EXPECT_LE(max_diff(mean, synth_mean()), 0);
  // 76 rows, one short of the 77 landmarks: every value stays zero.
  cv::Mat small = cv::Mat::zeros(76, 2, CV_64F);
  asm_apply_fixes(small, 17);
  EXPECT_EQ(cv::countNonZero(small), 0);
}
