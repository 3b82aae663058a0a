// Hand-made cascades for the detector tests.
#pragma once

#include <array>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "faceengine/cascade.h"

namespace facedet_test {

using faceengine::CascadeFeature;
using faceengine::CascadeModel;

// No stages: every window is accepted.
inline const CascadeModel& accept_all_model() {
  static const CascadeModel m{0, nullptr, nullptr, nullptr, nullptr, nullptr};
  return m;
}

// One stage of one weak classifier over a grid of 8 x 8 cells covering the window; the table
// scores +1 for `code` and -1 otherwise, stage threshold 0: accepts windows of exactly that code.
struct OneCodeModel {
  int32_t bins[1] = {256};
  int32_t weak[1] = {1};
  float thresholds[2] = {0.0f, -9999999.0f};
  CascadeFeature features[1] = {{0, 0, 0, 8, 8, 0}};
  std::array<float, 256> table{};
  CascadeModel model{};

  explicit OneCodeModel(int code) {
    table.fill(-1.0f);
    table[static_cast<size_t>(code)] = 1.0f;
    model = CascadeModel{1, bins, weak, thresholds, features, table.data()};
  }
};

inline std::string resource(const char* name) {
  const char* dir = std::getenv("ZORVI_RESOURCES");
  return std::string(dir ? dir : "build/bin/Resources") + "/" + name;
}

// The sample portrait in gray (512 x 512).
inline cv::Mat portrait_gray() { return cv::imread(resource("astronaut.png"), cv::IMREAD_GRAYSCALE); }

}  // namespace facedet_test
