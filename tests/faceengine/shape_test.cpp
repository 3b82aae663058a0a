/*
 * Tests the shape helpers on point sets held as n x 2 CV_64F matrices of x, y rows, where a point
 * near the origin counts as missing. The tests cover the missing-point rule and origin jitter,
 * six-parameter transforms, weighted similarity alignment, reduction to 17 points from several
 * landmark counts, spans, rounding, the neighbour and partner tables, matrix reshaping and
 * wrapping, and the trace printing switches. Transforms and alignment must leave missing rows out
 * of their work, and several checks hinge on that.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "faceengine/shape.h"

using namespace faceengine;

namespace {

// One row per point in list order.
cv::Mat shape_of(std::initializer_list<std::pair<double, double>> pts) {
  cv::Mat m(static_cast<int>(pts.size()), 2, CV_64F);
  int i = 0;
  for (auto [x, y] : pts) {
    m.at<double>(i, 0) = x;
    m.at<double>(i, 1) = y;
    ++i;
  }
  return m;
}

cv::Mat indexed_shape(int n) {  // point i at (i + 1, 1000 + i): all present, distinct
  cv::Mat m(n, 2, CV_64F);
  for (int i = 0; i < n; ++i) {
    m.at<double>(i, 0) = i + 1;
    m.at<double>(i, 1) = 1000 + i;
  }
  return m;
}

// NORM_INF is the largest absolute element difference, so tol bounds every entry.
void expect_mat_near(const cv::Mat& a, const cv::Mat& b, double tol) {
  ASSERT_EQ(a.rows, b.rows);
  ASSERT_EQ(a.cols, b.cols);
  EXPECT_LE(cv::norm(a, b, cv::NORM_INF), tol);
}

}  // namespace

TEST(Shape, MissingPointsAndOriginJitter) {
  // In these cases a point is missing when both |x| and |y| are below 0.1; exactly 0.1 on either
  // axis counts as present.
  EXPECT_TRUE(shape_point_missing(0.05, -0.09));
  EXPECT_FALSE(shape_point_missing(0.1, 0));
  EXPECT_FALSE(shape_point_missing(0, -0.1));

  cv::Mat s = shape_of({{0, 5}, {0.02, 0.03}, {3, 4}});
  // Only the near-origin point (0.02, 0.03) moves, by setting x to 0.1 and keeping y; (0, 5) is
  // already present.
  shape_jitter_origin(s);
  EXPECT_EQ(s.at<double>(0, 0), 0);
  EXPECT_EQ(s.at<double>(1, 0), 0.1);
  EXPECT_EQ(s.at<double>(1, 1), 0.03);

  // A present point mapped onto the origin is kept off it; missing points are never moved.
  cv::Mat t = shape_of({{2, 3}, {0, 0}});
  // x' = x - 2, y' = y - 3 maps (2, 3) onto the origin, which is then pushed to x = 0.1; the
  // missing (0, 0) is not translated to (-2, -3).
  shape_transform6_inplace(t, 1, 0, -2, 0, 1, -3);
  EXPECT_EQ(t.at<double>(0, 0), 0.1);
  EXPECT_EQ(t.at<double>(0, 1), 0);
  EXPECT_EQ(t.at<double>(1, 0), 0);
  EXPECT_EQ(t.at<double>(1, 1), 0);
  // The missing point stays at the origin while (1, 1) moves to (6, 6).
  cv::Mat shifted = shape_shifted(shape_of({{0, 0}, {1, 1}}), 5, 5);
  EXPECT_EQ(shifted.at<double>(0, 0), 0);
  EXPECT_EQ(shifted.at<double>(1, 0), 6);
}

TEST(Shape, AlignMatrixIsWeightedLeastSquaresSimilarity) {
  cv::Mat from = shape_of({{1, 2}, {5, -3}, {-4, 7}, {2, 2}});
  expect_mat_near(shape_align_matrix(from, from), cv::Mat::eye(3, 3, CV_64F), 1e-9);

  // Scale 2 with offset (10, -5): the recovered matrix holds the same six numbers above a last row
  // of 0, 0, 1.
  cv::Mat to = shape_transform6(from, 2, 0, 10, 0, 2, -5);
  cv::Mat expected = (cv::Mat_<double>(3, 3) << 2, 0, 10, 0, 2, -5, 0, 0, 1);
  expect_mat_near(shape_align_matrix(from, to), expected, 1e-9);

  // A rotation by 90 degrees plus scale is recovered as (a, -b; b, a).
  cv::Mat rot = shape_transform6(from, 0, -3, 1, 3, 0, 2);
  cv::Mat m = shape_align_matrix(from, rot);
  EXPECT_NEAR(m.at<double>(0, 0), 0, 1e-9);
  EXPECT_NEAR(m.at<double>(1, 0), 3, 1e-9);

  // An outlier does not count when either side is missing or its weight is zero.
  cv::Mat bad = to.clone();
  // One target point at x = 500 would spoil the fit; each of the three variants below drops row 3
  // and must still recover the exact matrix.
  bad.at<double>(3, 0) = 500;
  cv::Mat from_missing = from.clone();
  from_missing.at<double>(3, 0) = from_missing.at<double>(3, 1) = 0;
  expect_mat_near(shape_align_matrix(from_missing, bad), expected, 1e-9);
  cv::Mat to_missing = bad.clone();
  // 0.05 on both axes falls inside the missing range.
  to_missing.at<double>(3, 0) = to_missing.at<double>(3, 1) = 0.05;
  expect_mat_near(shape_align_matrix(from, to_missing), expected, 1e-9);
  // Per-point weights as a 4 x 1 column; weight 0 drops row 3.
  cv::Mat w = (cv::Mat_<double>(4, 1) << 1, 1, 1, 0);
  expect_mat_near(shape_align_matrix(from, bad, w), expected, 1e-9);

  // Too few pairs: a finite answer (the centroid translation).
  cv::Mat one_from = shape_of({{1, 1}}), one_to = shape_of({{4, 6}});
  // One pair cannot fix scale or rotation; the result is finite and its translation moves (1, 1)
  // onto (4, 6).
  cv::Mat t = shape_align_matrix(one_from, one_to);
  EXPECT_TRUE(cv::checkRange(t));
  EXPECT_NEAR(t.at<double>(0, 2), 3, 1e-9);
  EXPECT_NEAR(t.at<double>(1, 2), 5, 1e-9);
  EXPECT_TRUE(cv::checkRange(shape_align_matrix(shape_of({{0, 0}}), shape_of({{0, 0}}))));
}

TEST(Shape, To17PicksTheListedRows) {
  cv::Mat s77 = indexed_shape(77);
  // indexed_shape stores i + 1 in x, so each output x names its source row plus one.
  cv::Mat s17 = shape_to17(s77);
  const int rows77[] = {38, 39, 59, 65, 18, 21, 22, 25, 34, 30, 40, 44, 52, 51, 53, 62, 74};
  ASSERT_EQ(s17.rows, 17);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(s17.at<double>(k, 0), rows77[k] + 1) << k;

  // From 68 points, output 12 is source row 67.
  EXPECT_EQ(shape_to17(indexed_shape(68)).at<double>(12, 0), 68);
  cv::Mat id = shape_to17(indexed_shape(17));
  expect_mat_near(id, indexed_shape(17), 0);

  // Unsupported counts give an empty 0 x 2 CV_64F matrix.
  for (int n : {78, 0, 5}) {
    cv::Mat none = shape_to17(indexed_shape(n));
    EXPECT_EQ(none.rows, 0) << n;
    EXPECT_EQ(none.cols, 2);
    EXPECT_EQ(none.type(), CV_64F);
  }

  // 194 points: eye centres are the midpoints of the eye corners, nose points lifted.
  cv::Mat s194 = indexed_shape(194);
  cv::Mat r = shape_to17(s194);
  // From 194 points, output 0 averages rows 144 and 134 (x 145 and 135), and output 1 rows 124 and
  // 114.
  EXPECT_DOUBLE_EQ(r.at<double>(0, 0), (145 + 135) / 2.0);
  EXPECT_DOUBLE_EQ(r.at<double>(1, 0), (125 + 115) / 2.0);
  // l is a tenth of the distance between outputs 0 and 1; output 12's y is row 49's 1049 moved up
  // by 2l, toward smaller y.
  const double l = 0.1 * std::hypot(r.at<double>(0, 0) - r.at<double>(1, 0), r.at<double>(0, 1) - r.at<double>(1, 1));
  EXPECT_NEAR(r.at<double>(12, 1), 1049 - 2 * l, 1e-9);
}

TEST(Shape, SpansRoundingAndNeighbours) {
  cv::Mat s = shape_of({{0, 0}, {-3, 10}, {7, 2}});
  // Missing points are left out: without (0, 0), x runs from -3 to 7 for a span of 10, and y from
  // 2 to 10 for 8.
  EXPECT_EQ(shape_x_span(s), 10);
  EXPECT_EQ(shape_y_span(s), 8);
  // With both points missing the result is this fixed value rather than a span.
  EXPECT_EQ(shape_x_span(shape_of({{0, 0}, {0.01, 0}})), 6.805646932770577e38);

  // Halves round to even: 2.5 to 2, 3.5 to 4, -2.5 to -2.
  cv::Mat r = shape_round(shape_of({{2.5, 3.5}, {-2.5, 0.49}}));
  EXPECT_EQ(r.at<double>(0, 0), 2);
  EXPECT_EQ(r.at<double>(0, 1), 4);
  EXPECT_EQ(r.at<double>(1, 0), -2);
  EXPECT_EQ(r.at<double>(1, 1), 0);

  struct Case {
    int i, prev, next;
  } cases[] = {{5, 4, 6}, {0, 1, 30}, {76, 59, 75}, {56, 55, 57}, {14, 13, 15}, {12, 11, 40}};
  // Neighbours come from a table, not always i plus or minus one: point 0's next is 30, point 76's
  // previous is 59, point 12's next is 40.
  for (const auto& c : cases) {
    int p = -1, n = -1;
    asm_landmark_neighbours(c.i, 77, &p, &n);
    EXPECT_EQ(p, c.prev) << c.i;
    EXPECT_EQ(n, c.next) << c.i;
  }
  // Partners are symmetric and weights zero exactly on forehead and brows.
  for (int i = 0; i < kLandmarkCount; ++i) {
    // Partner -1 means none; any other partner must point back.
    const int p = asm_landmark_table[i].partner;
    if (p >= 0) {
      EXPECT_EQ(asm_landmark_table[p].partner, i);
    }
    EXPECT_EQ(asm_landmark_table[i].weight, (i >= 13 && i <= 27) ? 0.0 : 1.0);
  }
  // These nine points have no partner.
  for (int i : {6, 14, 49, 52, 56, 62, 67, 70, 74}) EXPECT_EQ(asm_landmark_table[i].partner, -1);
}

TEST(Shape, ResizeKeepSharesOrCopiesTheBlock) {
  cv::Mat v(154, 1, CV_64F);
  for (int i = 0; i < 154; ++i) v.at<double>(i) = i;
  // The 154 x 1 column seen as 77 x 2 shares its data; row 3, column 1 is element 7.
  cv::Mat s = asm_resize_keep(v, 77, 2);
  EXPECT_EQ(s.data, v.data);
  EXPECT_EQ(s.at<double>(3, 1), 7);
  EXPECT_EQ(asm_resize_keep(v, 154, 1).data, v.data);

  cv::Mat big(154, 154, CV_64F);
  for (int r = 0; r < 154; ++r)
    for (int c = 0; c < 154; ++c) big.at<double>(r, c) = r * 1000 + c;
  // Keeping 20 of 154 columns gives a copy of the leading block; element (100, 19) is 100019.
  cv::Mat block = asm_resize_keep(big, 154, 20);
  EXPECT_NE(block.data, big.data);
  EXPECT_EQ(block.cols, 20);
  EXPECT_EQ(block.at<double>(100, 19), 100019);
  // Growing keeps the old cells and fills the new ones with 0.
  cv::Mat grown = asm_resize_keep(cv::Mat::ones(2, 2, CV_64F), 3, 3);
  EXPECT_EQ(grown.at<double>(1, 1), 1);
  EXPECT_EQ(grown.at<double>(2, 2), 0);

  const double data[] = {1, 2, 3, 4, 5, 6};
  // The matrix wraps the caller's array without copying, so the array must outlive it.
  cv::Mat h = asm_matrix_from(2, 3, data);
  EXPECT_EQ(h.ptr<double>(), data);
  EXPECT_EQ(h.at<double>(1, 0), 4);
}

TEST(Shape, TraceWritesOnlyWhenTurnedOnAndStopsAfterAHundred) {
  // Off by default: nothing written.
  ASSERT_FALSE(trace_switch_verbose);
  ASSERT_EQ(trace_log_stream, nullptr);
  // Both switches are off, so this writes nowhere.
  trace_printf("invisible %d\n", 1);

  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  // Setting the stream alone turns output on, without the verbose switch.
  trace_log_stream = f;
  trace_printf("line %d\n", 7);
  int counter = 0;
  // trace_print_once prints while the counter is below 100, then writes the closing message once;
  // later calls print nothing and the counter stays at 100.
  for (int i = 0; i < 150; ++i) trace_print_once(counter, "again\n");
  trace_log_stream = nullptr;
  std::rewind(f);
  char buf[64];
  int lines = 0, again = 0;
  std::string last;
  while (std::fgets(buf, sizeof buf, f)) {
    ++lines;
    if (std::strcmp(buf, "again\n") == 0) ++again;
    last = buf;
  }
  std::fclose(f);
  EXPECT_EQ(again, 100);
  // One line, 100 repeats and the closing message make 102.
  EXPECT_EQ(lines, 102);
  EXPECT_EQ(last, "no more prints of the above message (printed == 100)\n");
  EXPECT_EQ(counter, 100);
}
