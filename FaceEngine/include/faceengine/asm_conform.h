// Shape conformance: pulls a shape back to the nearest shape the shape model allows, then (at
// the coarse levels) applies the rule-based mouth, chin and temple fixes.
#pragma once

#include <opencv2/core.hpp>

#include "faceengine/asm_model.h"

namespace faceengine {

// Fix mask bits of ShapeModel::fix_mask.
enum : int {
  ASM_FIX_MOUTH_CHIN = 1,  // ShiftMouthDown, ShiftBottomOfMouthDown, ShiftChinDown, ShiftChinUp
  ASM_FIX_TEMPLES = 16,    // LTempleOut, RTempleOut
};

// 77 x 1 weights of the conformance alignment (0 for landmarks 13-27), built once.
const cv::Mat& asm_conform_weights();

// b: 20 x 1 double mode parameters, read and rewritten. shape: 77 x 2 in pixels of `level`.
// Returns the conformed shape (new matrix); fixes are applied from level 2 on.
cv::Mat asm_conform_shape(const ShapeModel& model, cv::Mat& b, const cv::Mat& shape, int level);

cv::Mat asm_conform_step(cv::Mat& b, const cv::Mat& shape, const cv::Mat& mean, const cv::Mat& eigenvalues,
                         const cv::Mat& eigenvectors, const cv::Mat& eigenvectors_t, const cv::Mat& weights,
                         double limit);

// The six fixes, in order, on a 77-point shape (other row counts are left alone).
void asm_apply_fixes(cv::Mat& shape, int fix_mask);

}  // namespace faceengine
