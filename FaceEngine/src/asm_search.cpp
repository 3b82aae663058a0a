// Landmark search: start shape, four-level pyramid, fitter passes and shape conformance.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "faceengine/asm_conform.h"
#include "faceengine/asm_fit.h"
#include "faceengine/asm_start.h"

namespace faceengine {

// Function-local static, constructed on first use. asm_fit holds it for a whole fit, so fits on
// any model run one at a time; the descriptor calls in this file take no per-model context.
std::mutex& asm_fit_mutex() {
  static std::mutex m;
  return m;
}

namespace {

// A hint counts only when the pointer is non-null and neither coordinate equals kHintNotGiven.
bool given(const cv::Point* p) {
  return p && p->x != static_cast<int>(kHintNotGiven) && p->y != static_cast<int>(kHintNotGiven);
}

}  // namespace

bool asm_fit_start(AsmFitStart& out, AsmModelCore& core, const cv::Mat& gray, const cv::Rect& box,
                   const cv::Point* eye_a, const cv::Point* eye_b, const cv::Point* mouth) {
  FaceHints& h = out.image_hints;
  h = FaceHints{};
  // Integer division: a box at x 10 with width 31 gives centreX 25.
  const int centreX = box.x + box.width / 2, centreY = box.y + box.height / 2;  // whole pixels
  h.cx = centreX;
  h.cy = centreY;
  h.width = box.width;
  h.height = box.height;
  if (eye_a) h.eye_a_x = eye_a->x, h.eye_a_y = eye_a->y;
  if (eye_b) h.eye_b_x = eye_b->x, h.eye_b_y = eye_b->y;
  if (mouth) h.mouth_x = mouth->x, h.mouth_y = mouth->y;
  // 1 when either eye is missing, 2 when both eyes are given but no mouth, 4 when all three are
  // given.
  core.start_mode = (!given(eye_a) || !given(eye_b)) ? 1 : !given(mouth) ? 2 : 4;

  cv::Mat g;
  asm_to_gray8(g, gray);
  out.scale = 0;
  asm_start_shape(out.start_shape, out.region, out.region_hints, h, g, core);
  if (out.region.empty() || out.start_shape.rows != kLandmarkCount) return false;
  const double e = asm_eye_mouth_distance(out.start_shape);
  if (!(e > 1e-6) || !std::isfinite(e)) return false;
  // Scale that brings the eye–mouth distance to 100; e.g. e 40 gives 2.5. out.scale stays 0 on
  // every early return.
  out.scale = 100.0 / e;
  return true;
}

// Level 0 is the region scaled by s. Level k is level 0 scaled by 1/2^k, resized from level 0 each
// time, not from the level above. Returns false for an empty region, a non-positive or non-finite
// s, or a level 0 side outside 8..8192.
bool asm_build_pyramid(const cv::Mat& region, double s, std::array<cv::Mat, kPyramidLevels>& out) {
  if (region.empty() || !(s > 0) || !std::isfinite(s)) return false;
  const double w0 = std::nearbyint(region.cols * s), h0 = std::nearbyint(region.rows * s);
  // Keep every level non-empty and level 0 within a sane size.
  if (w0 < 8 || h0 < 8 || w0 > 8192 || h0 > 8192) return false;
  cv::resize(region, out[0], cv::Size(), s, s, cv::INTER_CUBIC);
  for (int k = 1; k < kPyramidLevels; ++k) {
    const double f = 1.0 / (1 << k);
    cv::resize(out[0], out[k], cv::Size(), f, f, cv::INTER_CUBIC);
    if (out[k].empty()) return false;
  }
  return true;
}

// Each fitter adjusts its point's x and y in place and receives the shape as it was before this
// pass. Null fitters, and points beyond the fitter list, stay where they are.
void asm_fit_landmark(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image) {
  const cv::Mat snapshot = shape_clone(shape);
  const auto& fitters = core.fitters[level];
  for (int i = 0; i < shape.rows && i < static_cast<int>(fitters.size()); ++i) {
    const DescriptorFitter* f = fitters[i];
    if (!f) continue;
    f->fit(shape.at<double>(i, 0), shape.at<double>(i, 1), image, snapshot, level, i);
  }
}

// Mean Euclidean distance between matching rows over the shorter shape; 0 if either is empty.
double asm_pass_residual(const cv::Mat& proposed, const cv::Mat& conformed) {
  const int n = std::min(proposed.rows, conformed.rows);
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += std::hypot(proposed.at<double>(i, 0) - conformed.at<double>(i, 0),
                      proposed.at<double>(i, 1) - conformed.at<double>(i, 1));
  return sum / n;
}

// With resume, the descriptor data already prepared for this level is reused rather than
// recomputed from image. Coefficients b start at zero for each level. Returns the last pass's
// residual, or 0 if the level has no passes.
double asm_search_level(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image, bool resume) {
  if (resume)
    asm_descriptor_resume(level);
  else
    asm_descriptor_level(image, level);
  cv::Mat b = cv::Mat::zeros(kModelModes, 1, CV_64F);
  double residual = 0.0;
  for (int pass = 0; pass < asm_search_passes(level); ++pass) {
    asm_fit_landmark(core, shape, level, image);
    // proposed keeps the fitted points, because the next line rebinds shape to the conformed
    // result instead of writing into this buffer.
    const cv::Mat proposed = shape;
    shape = asm_conform_shape(core.shape_model, b, proposed, level);
    residual = asm_pass_residual(proposed, shape);
  }
  return residual;
}

namespace {

// Levels `top` down to 0 from a shape in pixels of level top + 1; returns the residual of the last
// pass.
double asm_descend(const AsmModelCore& core, cv::Mat& shape, int top, const std::array<cv::Mat, kPyramidLevels>& pyr,
                   bool resume) {
  double residual = 0.0;
  for (int level = top; level >= 0; --level) {
    // The incoming shape is in pixels of the level above, which has half the resolution, so
    // doubling maps it onto this level.
    shape *= 2.0;
    residual = asm_search_level(core, shape, level, pyr[level], resume);
  }
  return residual;
}

}  // namespace

// Lower is better, since the regressor outputs are negated. Returns 0 when regressors is null or
// no landmark uses a regressor at level 0.
double asm_fit_score(DescriptorContext& ctx, const cv::Mat& shape, const double* regressors) {
  if (!regressors) return 0.0;
  // Descriptors computed apart from the cache: the searches keep the descriptor first computed
  // under a key, so an odd pixel put there by the score would move them.
  Descriptor d;
  double sum = 0.0;
  int n = 0;
  for (int i = 0; i < shape.rows && i < kLandmarkCount; ++i) {
    if (asm_fitter_kind(0, i) != FitterKind::Regressor) continue;
    const double* row = regressors + static_cast<size_t>(asm_regressor_index(0, i)) * kRegressorSize;
    asm_descriptor(ctx, shape.at<double>(i, 0), shape.at<double>(i, 1), d.data());
    sum -= asm_regressor(row, d.data());
    ++n;
  }
  return n > 0 ? sum / n : 0.0;
}

double asm_fit_score(const cv::Mat& shape) {
  // Resumes level-0 descriptors, so a search must already have prepared level 0.
  asm_descriptor_resume(0);
  return asm_fit_score(asm_descriptor_context(), shape, asm_regressor_row(0));
}

// One start per roll angle: the start shape rotated by that many degrees about its mean point,
// which the translation terms keep fixed.
std::vector<cv::Mat> asm_restart_starts(const cv::Mat& start_shape) {
  const double cx = cv::mean(start_shape.col(0))[0], cy = cv::mean(start_shape.col(1))[0];
  std::vector<cv::Mat> starts;
  for (const double degrees : kRestartRolls) {
    const double a = degrees * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    starts.push_back(shape_transform6(start_shape, c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy));
  }
  return starts;
}

int asm_search_restarts(const AsmModelCore& core, const std::array<cv::Mat, kPyramidLevels>& pyr, double s,
                        const std::vector<cv::Mat>& starts, cv::Mat& shape) {
  // The baseline is the current shape, so it must already be in level-0 pixels, as asm_search
  // leaves it.
  double best = asm_fit_score(shape);
  int chosen = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    // s/16 is level-0 scale halved four times, one level above the top of the four levels;
    // asm_descend doubles it on entry.
    cv::Mat candidate = shape_clone(starts[k]) * (s / 16.0);
    asm_descend(core, candidate, kPyramidLevels - 1, pyr, true);
    const double score = asm_fit_score(candidate);
    // Only a strictly lower score replaces shape, so a tie keeps the earlier shape. The return
    // value is 0 if no start wins, or else the 1-based index of the best start.
    if (score < best) {
      best = score;
      shape = candidate;
      chosen = static_cast<int>(k) + 1;
    }
  }
  return chosen;
}

// Returns the shape in region pixels, or an empty Mat when the scale or pyramid is unusable. Refit
// and restarts run only while asm_search_refits accepts the latest residual.
cv::Mat asm_search(const AsmModelCore& core, const cv::Mat& start_shape, const cv::Mat& region) {
  const double e = asm_eye_mouth_distance(start_shape);
  if (!(e > 1e-6) || !std::isfinite(e)) return cv::Mat();
  const double s = 100.0 / e;
  std::array<cv::Mat, kPyramidLevels> pyr;
  if (!asm_build_pyramid(region, s, pyr)) return cv::Mat();
  cv::Mat shape = shape_clone(start_shape) * (s / 16.0);
  double residual = asm_descend(core, shape, kPyramidLevels - 1, pyr, false);
  if (asm_search_refits(residual)) {
    // Dividing level-0 pixels by 2^(kRefitTopLevel+1) gives pixels of the level above
    // kRefitTopLevel, which asm_descend doubles on entry.
    shape /= std::ldexp(1.0, kRefitTopLevel + 1);
    residual = asm_descend(core, shape, kRefitTopLevel, pyr, true);
  }
  if (asm_search_refits(residual)) asm_search_restarts(core, pyr, s, asm_restart_starts(start_shape), shape);
  return shape / s;
}

// Shifts by the difference between the image and region hint centres. For hints made by
// asm_face_region, that difference is the region's top-left corner.
cv::Mat asm_shape_to_image(const cv::Mat& shape, const FaceHints& rh, const FaceHints& ih) {
  return shape_shifted(shape_clone(shape), ih.cx - rh.cx, ih.cy - rh.cy);
}

// On success, returns 1 and stores the rounded shape in image coordinates in model.shape. On any
// failure or exception it returns 0 and leaves model.shape unchanged. The fit mutex is held
// throughout.
int asm_fit(AsmModel& model, const cv::Mat& gray, const cv::Rect& box, const cv::Point* eye_a, const cv::Point* eye_b,
            const cv::Point* mouth) {
  if (!model.core || gray.empty()) return 0;
  try {
    std::lock_guard<std::mutex> lock(asm_fit_mutex());
    AsmFitStart st;
    if (!asm_fit_start(st, *model.core, gray, box, eye_a, eye_b, mouth)) return 0;
    cv::Mat shape = asm_search(*model.core, st.start_shape, st.region);
    if (shape.rows != kLandmarkCount) return 0;
    shape = asm_shape_to_image(shape, st.region_hints, st.image_hints);
    model.shape = shape_round(shape);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace faceengine
