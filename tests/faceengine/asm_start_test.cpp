/*
 * Checks how asm_align_start places the mean shape in each start mode. It can place the shape from
 * the face box alone, or fit it to eye and mouth hints, with rows 38 and 39 as the eyes and the
 * midpoint of rows 62 and 74 as the mouth. A hint whose x is 99999 or -99999 counts as absent, and
 * a mode that lacks the hints it needs falls back to the box. The last test runs asm_start_shape
 * on a loaded model, which crops the face region before placing the shape.
 */
#include <gtest/gtest.h>

#include "faceengine/asm_start.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

// Reads landmark i as a point from row i of a 77 by 2 shape.
cv::Point2d pt(const cv::Mat& s, int i) { return {s.at<double>(i, 0), s.at<double>(i, 1)}; }
cv::Point2d mouth_mid(const cv::Mat& s) { return (pt(s, 62) + pt(s, 74)) * 0.5; }

// Builds hints with only the box set, so every other field keeps its default.
FaceHints box(double cx, double cy, double w, double h) {
  FaceHints f;
  f.cx = cx, f.cy = cy, f.width = w, f.height = h;
  return f;
}

void expect_near(cv::Point2d a, cv::Point2d b, double tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

}  // namespace

// Box placement scales x by 0.38 and y by 0.4275 about the box centre. Each is 0.00475 times its
// box side: 80 for the width and 90 for the height.
TEST(StartShape, FaceBoxPlacementScalesTheMean) {
  const cv::Mat mean = synth_mean();
  cv::Mat region(300, 300, CV_8U);
  cv::Mat placed = asm_align_start(box(100, 120, 80, 90), region, mean, 1);
  ASSERT_EQ(placed.rows, 77);
  for (int i = 0; i < 77; ++i) {
    EXPECT_NEAR(placed.at<double>(i, 0), mean.at<double>(i, 0) * 0.38 + 100, 1e-9) << i;
    EXPECT_NEAR(placed.at<double>(i, 1), mean.at<double>(i, 1) * 0.4275 + 120, 1e-9) << i;
  }
  // Start mode 2 with an eye missing falls back to the face box.
  FaceHints h = box(100, 120, 80, 90);
  h.eye_a_x = 60, h.eye_a_y = 80;
  // Eye A alone is not enough for mode 2, so the result equals the box placement above to within
  // 1e-12.
  EXPECT_LE(cv::norm(asm_align_start(h, region, mean, 2), placed, cv::NORM_INF), 1e-12);
}

TEST(StartShape, BothEyesAndMouthReproduceASimilarity) {
  const cv::Mat mean = synth_mean();
  // target is the mean under a similarity with scale 0.8, rotation 0.3 radians and shift (150,
  // 160). The hints are taken from it exactly, so mode 4 must reproduce all 77 points.
  const double c = 0.8 * std::cos(0.3), s = 0.8 * std::sin(0.3);
  const cv::Mat target = shape_transform6(mean, c, -s, 150, s, c, 160);
  FaceHints h = box(150, 160, 100, 100);
  h.eye_a_x = target.at<double>(38, 0), h.eye_a_y = target.at<double>(38, 1);
  h.eye_b_x = target.at<double>(39, 0), h.eye_b_y = target.at<double>(39, 1);
  const cv::Point2d m = mouth_mid(target);
  h.mouth_x = m.x, h.mouth_y = m.y;
  cv::Mat placed = asm_align_start(h, cv::Mat(), mean, 4);
  EXPECT_LE(cv::norm(placed, target, cv::NORM_INF), 1e-9);
}

TEST(StartShape, EyesWithEstimatedMouth) {
  // Eyes (60, 80) and (100, 80), box 90 wide: the estimated mouth is (80, 123.2), matched with
  // the bottom of the lower lip. The mean's eyes and lip bottom form an isosceles triangle, so
  // the least-squares fit is a pure scale a about the centroids.
  const cv::Mat mean = synth_mean();
  FaceHints h = box(80, 100, 90, 100);
  h.eye_a_x = 60, h.eye_a_y = 80, h.eye_b_x = 100, h.eye_b_y = 80;
  // The estimated mouth lies 43.2 below the eye line, which is 0.48 of the 90 box width. Modes 2
  // and 4 must agree here.
  for (int mode : {2, 4}) {
    cv::Mat placed = asm_align_start(h, cv::Mat(), mean, mode);
    // from (centred): (-37.5, -31), (37.5, -31), (0, 62); to: (-20, -14.4), (20, -14.4), (0, 28.8)
    const double a = (2 * (37.5 * 20 + 31 * 14.4) + 62 * 28.8) / (2 * (37.5 * 37.5 + 31 * 31) + 62 * 62);
    expect_near(pt(placed, 74), {80, (80 + 80 + 123.2) / 3 + a * 62}, 1e-9, "lip bottom");
    expect_near(pt(placed, 38), {80 - a * 37.5, (80 + 80 + 123.2) / 3 - a * 31}, 1e-9, "eye A");
  }
}

TEST(StartShape, OneEyeAndMouthPassExactlyThroughBoth) {
  const cv::Mat mean = synth_mean();
  FaceHints h = box(100, 100, 80, 80);
  h.eye_a_x = 70, h.eye_a_y = 90;
  h.eye_b_x = -99999, h.eye_b_y = 90;
  h.mouth_x = 95, h.mouth_y = 150;
  // One eye and the mouth are two points, and two points fix a similarity, so the fit must hit
  // both exactly.
  cv::Mat left = asm_align_start(h, cv::Mat(), mean, 4);
  expect_near(pt(left, 38), {70, 90}, 1e-9, "left eye");
  expect_near(mouth_mid(left), {95, 150}, 1e-9, "mouth");

  h.eye_a_x = 99999;
  h.eye_b_x = 130, h.eye_b_y = 88;
  cv::Mat right = asm_align_start(h, cv::Mat(), mean, 4);
  expect_near(pt(right, 39), {130, 88}, 1e-9, "right eye");
  expect_near(mouth_mid(right), {95, 150}, 1e-9, "mouth");

  // Only the mouth: the face box.
  h.eye_b_x = 99999;
  // An 80 by 80 box gives a y scale of 0.38, the same as the first test.
  cv::Mat box_only = asm_align_start(h, cv::Mat(), mean, 4);
  EXPECT_NEAR(box_only.at<double>(6, 1), mean.at<double>(6, 1) * 0.38 + 100, 1e-9);
}

TEST(StartShape, UnknownStartModesGiveAnEmptyShape) {
  // Modes 0, 3, 5 and -1 give a shape with no rows.
  for (int mode : {0, 3, 5, -1}) {
    cv::Mat placed = asm_align_start(box(10, 10, 10, 10), cv::Mat(), synth_mean(), mode);
    EXPECT_EQ(placed.rows, 0) << mode;
  }
}

TEST(StartShape, PlacesTheMeanInTheFaceRegion) {
  load_synth_model();
  ModelHolder m;
  ASSERT_EQ(m.status, ASM_MODEL_OK);
  cv::Mat gray(400, 400, CV_8U, cv::Scalar(0));
  cv::Mat shape, region;
  FaceHints rh;
  // An 80 by 90 box at (200, 200) gives a region twice its size, starting at (120, 110). The shape
  // is in region coordinates centred at (80, 90), and the call returns 1.
  EXPECT_EQ(asm_start_shape(shape, region, rh, box(200, 200, 80, 90), gray, *m.get()->core), 1);
  EXPECT_EQ(region.cols, 160);
  EXPECT_EQ(region.rows, 180);
  EXPECT_EQ(region.data, gray.ptr(110, 120));
  const cv::Mat mean = synth_mean();
  ASSERT_EQ(shape.rows, 77);
  EXPECT_NEAR(shape.at<double>(52, 0), mean.at<double>(52, 0) * 0.38 + 80, 1e-9);
  EXPECT_NEAR(shape.at<double>(52, 1), mean.at<double>(52, 1) * 0.4275 + 90, 1e-9);
}
