#include "lmk_replay.h"

#include <cmath>

#include "faceengine/asm_conform.h"

using namespace faceengine;

namespace lmk_tools {

namespace {

// Carries one point's candidates from the engine's regressor search to the sink.
struct Visit {
  const CandidateSink* sink;
  int level, landmark, regressor;
  static void call(void* user, int x, int y, const double* descriptor) {
    const Visit& v = *static_cast<const Visit*>(user);
    (*v.sink)(v.level, v.landmark, v.regressor, descriptor, x, y);
  }
};

}  // namespace

// The level and pass loop is asm_search's; it is not called directly because its fitters read the
// loaded tables and the process-wide descriptor context, while replays run on several threads
// with tables that are still being solved.
cv::Mat replay_search(const AsmModelCore& core, const AsmModelData& data, const cv::Mat& gray, const cv::Rect& box,
                      DescriptorContext& ctx, ReplayFrame& frame, const CandidateSink& sink, bool second_descent) {
  AsmModelCore c = core;
  AsmFitStart st;
  if (!asm_fit_start(st, c, gray, box, nullptr, nullptr, nullptr)) return {};
  std::array<cv::Mat, kPyramidLevels> pyr;
  if (!asm_build_pyramid(st.region, st.scale, pyr)) return {};
  frame.scale = st.scale;
  frame.ox = st.image_hints.cx - st.region_hints.cx;
  frame.oy = st.image_hints.cy - st.region_hints.cy;
  cv::Mat shape = shape_clone(st.start_shape) * (st.scale / 16.0);
  DescriptorCache cache;
  // One level's passes on `current`; returns the residual of its last pass.
  auto search_level = [&](cv::Mat& current, int level) {
    const cv::Mat& img = pyr[level];
    if (level <= 2) asm_descriptor_setup(ctx, img, asm_descriptor_patch_size(level));
    cache.clear();
    cv::Mat b = cv::Mat::zeros(kModelModes, 1, CV_64F);
    double residual = 0.0;
    for (int pass = 0; pass < asm_search_passes(level); ++pass) {
      const cv::Mat snapshot = shape_clone(current);
      for (int lm = 0; lm < kLandmarkCount; ++lm) {
        double& x = current.at<double>(lm, 0);
        double& y = current.at<double>(lm, 1);
        if (asm_fitter_kind(level, lm) == FitterKind::Profile) {
          double* pm = const_cast<double*>(
              &data.profile_models[static_cast<size_t>(asm_profile_model_index(level, lm)) * kProfileModelSize]);
          const cv::Mat mean(1, kProfileLength, CV_64F, pm);
          const cv::Mat M(kProfileLength, kProfileLength, CV_64F, pm + kProfileLength);
          asm_profile_fit(x, y, img, snapshot, lm, mean, M);
          continue;
        }
        const int k = asm_regressor_index(level, lm);
        Visit v{&sink, level, lm, k};
        asm_regressor_search(x, y, &data.regressor_weights[static_cast<size_t>(k) * kRegressorSize], ctx, cache,
                             sink ? &Visit::call : nullptr, &v);
      }
      const cv::Mat proposed = current;
      current = asm_conform_shape(core.shape_model, b, proposed, level);
      residual = asm_pass_residual(proposed, current);
    }
    return residual;
  };
  // Levels `top` down to 0 from a shape in pixels of level top + 1.
  auto descend = [&](cv::Mat& current, int top) {
    double residual = 0.0;
    for (int level = top; level >= 0; --level) {
      current *= 2.0;
      residual = search_level(current, level);
    }
    return residual;
  };
  double residual = descend(shape, kPyramidLevels - 1);
  frame.refit = second_descent && asm_search_refits(residual);
  frame.restarts = 0;
  if (frame.refit) {
    shape /= std::ldexp(1.0, kRefitTopLevel + 1);
    residual = descend(shape, kRefitTopLevel);
  }
  if (frame.refit && asm_search_refits(residual)) {
    // asm_search_restarts with the tables of `data`; ctx holds level 0 after each descent.
    const double* regressors = data.regressor_weights.data();
    double best = asm_fit_score(ctx, shape, regressors);
    for (const cv::Mat& start : asm_restart_starts(st.start_shape)) {
      cv::Mat candidate = shape_clone(start) * (st.scale / 16.0);
      descend(candidate, kPyramidLevels - 1);
      ++frame.restarts;
      const double score = asm_fit_score(ctx, candidate, regressors);
      if (score < best) best = score, shape = candidate;
    }
  }
  return asm_shape_to_image(shape / st.scale, st.region_hints, st.image_hints);
}

}  // namespace lmk_tools
