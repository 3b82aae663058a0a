// Start shape: the model's mean shape placed on the face region, by the face box or by the known
// eye and mouth points.
#pragma once

#include <opencv2/core.hpp>

#include "faceengine/asm_model.h"

namespace faceengine {

// Cuts the face region (margins 1.0) and places the mean shape in region pixels. Returns 1.
int asm_start_shape(cv::Mat& shape, cv::Mat& region, FaceHints& region_hints, const FaceHints& image_hints,
                    const cv::Mat& gray, const AsmModelCore& core);

// The placed 77 x 2 shape in region pixels; empty for a start mode other than 1, 2 or 4.
cv::Mat asm_align_start(const FaceHints& region_hints, const cv::Mat& region, const cv::Mat& mean, int start_mode);

}  // namespace faceengine
