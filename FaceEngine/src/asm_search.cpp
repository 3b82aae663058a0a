// Landmark search: start shape, four-level pyramid, fitter passes and shape conformance.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "faceengine/asm_conform.h"
#include "faceengine/asm_fit.h"
#include "faceengine/asm_start.h"

namespace faceengine {

std::mutex& asm_fit_mutex() {
  static std::mutex m;
  return m;
}

namespace {

bool given(const cv::Point* p) {
  return p && p->x != static_cast<int>(kHintNotGiven) && p->y != static_cast<int>(kHintNotGiven);
}

}  // namespace

bool asm_fit_start(AsmFitStart& out, AsmModelCore& core, const cv::Mat& gray, const cv::Rect& box,
                   const cv::Point* eye_a, const cv::Point* eye_b, const cv::Point* mouth) {
  FaceHints& h = out.image_hints;
  h = FaceHints{};
  const int centreX = box.x + box.width / 2, centreY = box.y + box.height / 2;  // whole pixels
  h.cx = centreX;
  h.cy = centreY;
  h.width = box.width;
  h.height = box.height;
  if (eye_a) h.eye_a_x = eye_a->x, h.eye_a_y = eye_a->y;
  if (eye_b) h.eye_b_x = eye_b->x, h.eye_b_y = eye_b->y;
  if (mouth) h.mouth_x = mouth->x, h.mouth_y = mouth->y;
  core.start_mode = (!given(eye_a) || !given(eye_b)) ? 1 : !given(mouth) ? 2 : 4;

  cv::Mat g;
  asm_to_gray8(g, gray);
  out.scale = 0;
  asm_start_shape(out.start_shape, out.region, out.region_hints, h, g, core);
  if (out.region.empty() || out.start_shape.rows != kLandmarkCount) return false;
  const double e = asm_eye_mouth_distance(out.start_shape);
  if (!(e > 1e-6) || !std::isfinite(e)) return false;
  out.scale = 100.0 / e;
  return true;
}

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

void asm_fit_landmark(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image) {
  const cv::Mat snapshot = shape_clone(shape);
  const auto& fitters = core.fitters[level];
  for (int i = 0; i < shape.rows && i < static_cast<int>(fitters.size()); ++i) {
    const DescriptorFitter* f = fitters[i];
    if (!f) continue;
    f->fit(shape.at<double>(i, 0), shape.at<double>(i, 1), image, snapshot, level, i);
  }
}

double asm_pass_residual(const cv::Mat& proposed, const cv::Mat& conformed) {
  const int n = std::min(proposed.rows, conformed.rows);
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += std::hypot(proposed.at<double>(i, 0) - conformed.at<double>(i, 0),
                      proposed.at<double>(i, 1) - conformed.at<double>(i, 1));
  return sum / n;
}

double asm_search_level(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image, bool resume) {
  if (resume)
    asm_descriptor_resume(level);
  else
    asm_descriptor_level(image, level);
  cv::Mat b = cv::Mat::zeros(kModelModes, 1, CV_64F);
  double residual = 0.0;
  for (int pass = 0; pass < asm_search_passes(level); ++pass) {
    asm_fit_landmark(core, shape, level, image);
    const cv::Mat proposed = shape;
    shape = asm_conform_shape(core.shape_model, b, proposed, level);
    residual = asm_pass_residual(proposed, shape);
  }
  return residual;
}

cv::Mat asm_search(const AsmModelCore& core, const cv::Mat& start_shape, const cv::Mat& region) {
  const double e = asm_eye_mouth_distance(start_shape);
  if (!(e > 1e-6) || !std::isfinite(e)) return cv::Mat();
  const double s = 100.0 / e;
  std::array<cv::Mat, kPyramidLevels> pyr;
  if (!asm_build_pyramid(region, s, pyr)) return cv::Mat();
  cv::Mat shape = shape_clone(start_shape) * (s / 16.0);
  double residual = 0.0;
  for (int level = kPyramidLevels - 1; level >= 0; --level) {
    shape *= 2.0;
    residual = asm_search_level(core, shape, level, pyr[level]);
  }
  if (asm_search_refits(residual)) {
    shape /= std::ldexp(1.0, kRefitTopLevel + 1);
    for (int level = kRefitTopLevel; level >= 0; --level) {
      shape *= 2.0;
      asm_search_level(core, shape, level, pyr[level], true);
    }
  }
  return shape / s;
}

cv::Mat asm_shape_to_image(const cv::Mat& shape, const FaceHints& rh, const FaceHints& ih) {
  return shape_shifted(shape_clone(shape), ih.cx - rh.cx, ih.cy - rh.cy);
}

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
