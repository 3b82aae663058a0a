// Shape utilities of the landmark fit: shapes are n x 2 one-channel double matrices (row i =
// point i as x, y in pixels, y downwards). A point with |x| < 0.1 and |y| < 0.1 is missing and
// the shape routines skip it; operations that could move a present point onto the origin set
// its x to 0.1 instead (origin jitter).
#pragma once

#include <cstdio>

#include <opencv2/core.hpp>

namespace faceengine {

constexpr int kLandmarkCount = 77;
constexpr double kMissingThreshold = 0.1;
// Span of a shape without present points.
constexpr double kNoSpan = 6.805646932770577e38;

inline bool shape_point_missing(double x, double y) {
  return x > -kMissingThreshold && x < kMissingThreshold && y > -kMissingThreshold && y < kMissingThreshold;
}
inline bool shape_point_present(const cv::Mat& shape, int i) {
  return !shape_point_missing(shape.at<double>(i, 0), shape.at<double>(i, 1));
}

// Neighbour table of the 77 landmarks: mirror partner (-1 on the midline), contour neighbours
// (-1 = the previous / next index) and the weight in the conformance alignment.
struct LandmarkInfo {
  int partner;
  int prev;
  int next;
  double weight;
};
extern const LandmarkInfo asm_landmark_table[kLandmarkCount];

// The 17-point reference face (y up; only distances and extents are used).
const cv::Mat& shape17_reference();

double shape_coord_mean(const cv::Mat& shape, int i, int j, int c);
// Contour neighbours of landmark i in a shape of n rows (defaults wrap around).
void asm_landmark_neighbours(int i, int n, int* prev, int* next);

// m itself when already r x c; the same data seen as r x c when m has r*c elements and is
// continuous; otherwise a new zero r x c double matrix holding m's top-left block.
cv::Mat asm_resize_keep(const cv::Mat& m, int r, int c);
// r x c double header over constant data (no copy).
cv::Mat asm_matrix_from(int r, int c, const double* data);

cv::Mat shape_clone(const cv::Mat& m);  // deep copy as one-channel double
cv::Mat shape_round(const cv::Mat& s);  // nearest integer, halves to even
double shape_x_span(const cv::Mat& s);  // over present points; kNoSpan when none
double shape_y_span(const cv::Mat& s);
void shape_jitter_origin(cv::Mat& s);  // every point near the origin gets x = 0.1
cv::Mat shape_jittered(const cv::Mat& s);

// Affine maps: the first six values of a 2 x 3 or 3 x 3 continuous double matrix.
// Present points are mapped (and kept off the origin); missing points stay.
void shape_transform_inplace(cv::Mat& s, const cv::Mat& m);
void shape_transform6_inplace(cv::Mat& s, double a, double b, double c, double d, double e, double f);
cv::Mat shape_transform6(const cv::Mat& s, double a, double b, double c, double d, double e, double f);
cv::Mat shape_transformed(const cv::Mat& s, const cv::Mat& m);
// dx, dy added to every point that is present.
cv::Mat shape_shifted(const cv::Mat& s, double dx, double dy);

// Weighted least-squares similarity (3 x 3) carrying `from` onto `to` over the rows present in
// both. A singular system gives the translation of the weighted centroids (identity when no
// pair counts).
cv::Mat shape_align_matrix(const cv::Mat& from, const cv::Mat& to, const cv::Mat& weights = cv::Mat());

// 17-point version of a shape of 17, 20, 21, 22, 68, 76, 77, 194 or 199 rows; an empty 0 x 2
// double matrix for any other row count.
cv::Mat shape_to17(const cv::Mat& s);

// Diagnostic trace; everything is off unless a caller turns it on.
extern bool trace_switch_verbose;
extern bool trace_switch_steps;
extern std::FILE* trace_log_stream;
void trace_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace_print_once(int& counter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace faceengine
