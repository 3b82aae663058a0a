// The first descent of the landmark search taken step by step, and a search from another start
// with its caches: tests compare asm_search and the restarts against them.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include <opencv2/core.hpp>

#include "faceengine/asm_fit.h"

struct FirstDescent {
  faceengine::AsmFitStart start;
  std::array<cv::Mat, faceengine::kPyramidLevels> pyr;
  cv::Mat shape;  // level-0 pixels
  double residual = 0.0;
};

// Levels 3-0 from the face box's start, as asm_search goes down first.
inline FirstDescent first_descent(faceengine::AsmModelCore& core, const cv::Mat& img, const cv::Rect& box) {
  using namespace faceengine;
  FirstDescent d;
  EXPECT_TRUE(asm_fit_start(d.start, core, img, box, nullptr, nullptr, nullptr));
  EXPECT_TRUE(asm_build_pyramid(d.start.region, d.start.scale, d.pyr));
  d.shape = shape_clone(d.start.start_shape) * (d.start.scale / 16.0);
  for (int level = kPyramidLevels - 1; level >= 0; --level) {
    d.shape *= 2.0;
    d.residual = asm_search_level(core, d.shape, level, d.pyr[level]);
  }
  return d;
}

// Levels 3-0 from a start in region pixels, with the caches of the first descent.
inline cv::Mat search_from(const faceengine::AsmModelCore& core, const FirstDescent& d, const cv::Mat& start) {
  using namespace faceengine;
  cv::Mat shape = shape_clone(start) * (d.start.scale / 16.0);
  for (int level = kPyramidLevels - 1; level >= 0; --level) {
    shape *= 2.0;
    asm_search_level(core, shape, level, d.pyr[level], true);
  }
  return shape;
}
