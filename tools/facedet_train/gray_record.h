// The image record of a one-channel 8-bit OpenCV picture, as the face engine takes it. The
// record points into the picture's pixels: it is valid while the picture lives.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "VKOffscreen.h"

namespace facedet_tools {

inline VK_OFFSCREEN gray_record(const cv::Mat& gray) {
  return offscreenRecord(VK_FMT_GRAY8, gray.cols, gray.rows, const_cast<uint8_t*>(gray.ptr<uint8_t>(0)),
                         static_cast<int32_t>(gray.step[0]));
}

}  // namespace facedet_tools
