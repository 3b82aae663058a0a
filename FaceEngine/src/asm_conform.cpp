/*
 * Projects a fitted 77-point shape onto the statistical shape model. The current model shape (mean
 * plus eigenvectors times b) is aligned onto the observed shape. The observed shape is then taken
 * into the model frame and projected onto the modes, with each coefficient clamped to limit times
 * the square root of its eigenvalue. The rebuilt shape is mapped back. b is both input and output,
 * so successive calls continue from the previous coefficients. asm_conform_shape scales the model
 * to a pyramid level and, from level 2 on, applies the geometric fixes of asm_apply_fixes.
 */
#include "faceengine/asm_conform.h"

#include <algorithm>
#include <cmath>

namespace faceengine {

// Built once, as a 77 x 1 column copied from the weight field of asm_landmark_table.
const cv::Mat& asm_conform_weights() {
  static const cv::Mat weights = [] {
    cv::Mat w(kLandmarkCount, 1, CV_64F);
    for (int i = 0; i < kLandmarkCount; ++i) w.at<double>(i) = asm_landmark_table[i].weight;
    return w;
  }();
  return weights;
}

namespace {

// Flattens every element (channels included) into one column; a non-continuous matrix is copied
// first so that reshape can work.
cv::Mat as_column(const cv::Mat& m) {
  cv::Mat c = m.isContinuous() ? m : m.clone();
  return c.reshape(1, static_cast<int>(c.total() * c.channels()));
}

// mean + eigenvectors * b, seen as 77 x 2.
cv::Mat model_shape(const cv::Mat& mean, const cv::Mat& vectors, const cv::Mat& b) {
  cv::Mat x = as_column(mean) + vectors * b;
  return x.reshape(1, mean.rows);
}

}  // namespace

cv::Mat asm_conform_step(cv::Mat& b, const cv::Mat& shape, const cv::Mat& mean, const cv::Mat& eigenvalues,
                         const cv::Mat& eigenvectors, const cv::Mat& eigenvectors_t, const cv::Mat& weights,
                         double limit) {
  const int modes = eigenvectors.cols;
  // A b of the wrong size or type starts from zero coefficients, that is, from the mean shape.
  if (b.rows != modes || b.cols != 1 || b.type() != CV_64F) b = cv::Mat::zeros(modes, 1, CV_64F);
  const cv::Mat x = model_shape(mean, eigenvectors, b);
  const cv::Mat M = shape_align_matrix(x, shape, weights);
  cv::Mat Minv;
  // If the alignment cannot be inverted, the shape is projected as it stands.
  if (cv::invert(M, Minv, cv::DECOMP_LU) == 0) Minv = cv::Mat::eye(3, 3, CV_64F);
  const cv::Mat y = shape_transformed(shape, Minv);
  cv::Mat nb = eigenvectors_t * (as_column(y) - as_column(mean));
  for (int i = 0; i < modes; ++i) {
    // Example: limit 3 and eigenvalue 4 clamp the coefficient to -6..6. A negative eigenvalue
    // counts as 0 and forces its coefficient to 0.
    const double lim = limit * std::sqrt(std::max(0.0, eigenvalues.at<double>(i)));
    double& v = nb.at<double>(i);
    if (v < -lim) v = -lim;
    if (v > lim) v = lim;
  }
  nb.copyTo(b);
  return shape_jittered(shape_transformed(model_shape(mean, eigenvectors, b), M));
}

cv::Mat asm_conform_shape(const ShapeModel& model, cv::Mat& b, const cv::Mat& shape, int level) {
  const cv::Mat& weights = asm_conform_weights();
  // Each level halves the coordinates, so level 2 divides the mean by 4 and the eigenvalues
  // (squared units) by 16.
  const cv::Mat mean_l = model.mean * std::ldexp(1.0, -level);
  const cv::Mat values_l = model.eigenvalues / std::pow(4.0, level);
  cv::Mat result =
      asm_conform_step(b, shape, mean_l, values_l, model.eigenvectors, model.eigenvectors_t, weights, model.limit);
  shape_jitter_origin(result);
  if (level >= 2) asm_apply_fixes(result, model.fix_mask);
  return result;
}

// Does nothing unless s is 77 x 2 double. The corrections are scaled by e, the eye-to-mouth
// distance.
void asm_apply_fixes(cv::Mat& s, int mask) {
  if (s.rows != kLandmarkCount || s.cols != 2 || s.type() != CV_64F) return;
  const double e = asm_eye_mouth_distance(s);
  auto X = [&](int i) -> double& { return s.at<double>(i, 0); };
  auto Y = [&](int i) -> double& { return s.at<double>(i, 1); };
  auto step = [](const char* name) {
    if (trace_switch_steps) trace_printf("%s ", name);
  };

  if (mask & ASM_FIX_MOUTH_CHIN) {
    // When point 62 lies less than 0.1 e below point 56, all points 59..76 move down by 0.06 e.
    if (Y(62) - Y(56) < 0.1 * e) {
      step("ShiftMouthDown");
      for (int i = 59; i <= 76; ++i) Y(i) += 0.06 * e;
    }
    // The lower lip (inner 69-71, outer 72-76) rose above the top of the upper lip: move it
    // down so its inner middle meets that point. The corners 59 and 65 belong to both lips and
    // stay with the upper lip.
    const double d = Y(70) - Y(62);
    if (d < 0) {
      step("ShiftBottomOfMouthDown");
      for (int i = 69; i <= 76; ++i) Y(i) -= d;
    }
    // Example: n = 40 and c = 15 (below 20) move chin points 4..8 down by 0.2 e; c = 100 (above
    // 96) moves them up by 0.1 e.
    const double m = (Y(62) + Y(74)) / 2;
    const double n = std::max(m - Y(56), 0.0);
    const double c = Y(6) - m;
    if (c < 0.5 * n) {
      step("ShiftChinDown");
      for (int i = 4; i <= 8; ++i) Y(i) += 0.2 * e;
    } else if (c > 2.4 * n) {
      step("ShiftChinUp");
      for (int i = 4; i <= 8; ++i) Y(i) -= 0.1 * e;
    }
  }
  if (mask & ASM_FIX_TEMPLES) {
    // Example, e = 80: X(0) = 95 and X(34) = 100 give 95 > 92, so g = 15, points 0..2 move 15 left
    // and point 3 moves 7.5 left. When X(0) equals X(34), g is 0 and nothing moves.
    if (X(0) > X(34) - 0.1 * e) {
      step("LTempleOut");
      const double g = 3 * std::fabs(X(34) - X(0));
      X(0) -= g, X(1) -= g, X(2) -= g;
      X(3) -= 0.5 * g;
    }
    if (X(12) < X(44) + 0.1 * e) {
      step("RTempleOut");
      const double h = 3 * std::fabs(X(44) - X(12));
      X(12) += h, X(11) += h, X(10) += h;
      X(9) += 0.5 * h;
    }
  }
}

}  // namespace faceengine
