// Shared by the landmark trainer and its evaluation: the mapping between the common 68-point
// scheme and the 77-point numbering, the face box derived from the points, mirroring, and the
// detector call of the application.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "face_data.h"
#include "faceengine/facedet.h"
#include "faceengine/shape.h"
#include "gray_record.h"

namespace lmk_tools {

using facedet_tools::gray_record;
using Pts = std::vector<cv::Point2d>;

// Direct correspondences: (77-point index, 68-point index).
inline const std::vector<std::pair<int, int>>& direct_pairs() {
  static const std::vector<std::pair<int, int>> p = {
      // jaw (every third 77-point jaw point meets a 68-point one)
      {0, 0},
      {3, 4},
      {6, 8},
      {9, 12},
      {12, 16},
      // brows: ends and upper edges
      {18, 17},
      {17, 18},
      {16, 20},
      {21, 21},
      {22, 22},
      {23, 23},
      {24, 25},
      {25, 26},
      // nose
      {49, 28},
      {52, 30},
      {58, 31},
      {57, 32},
      {56, 33},
      {55, 34},
      {54, 35},
      // eyes
      {34, 36},
      {33, 37},
      {31, 38},
      {30, 39},
      {37, 40},
      {35, 41},
      {40, 42},
      {41, 43},
      {43, 44},
      {44, 45},
      {45, 46},
      {47, 47},
      // outer lips
      {59, 48},
      {60, 49},
      {61, 50},
      {62, 51},
      {63, 52},
      {64, 53},
      {65, 54},
      {72, 55},
      {73, 56},
      {74, 57},
      {75, 58},
      {76, 59},
      // inner lips
      {66, 63},
      {67, 62},
      {68, 61},
      {69, 67},
      {70, 66},
      {71, 65},
  };
  return p;
}

// The 77 points of a face annotated with 68 (see docs/landmarks.md for the rules).
inline Pts map68to77(const Pts& s) {
  Pts o(faceengine::kLandmarkCount);
  auto mid = [](cv::Point2d a, cv::Point2d b) { return 0.5 * (a + b); };
  // Jaw: 77-point jaw point k lies at 68-point jaw position 4k/3 (linear along the contour).
  for (int k = 0; k <= 12; ++k) {
    const double t = k * 4.0 / 3.0;
    const int i = std::min(static_cast<int>(std::floor(t)), 15);
    const double f = t - i;
    o[k] = (1 - f) * s[i] + f * s[i + 1];
  }
  for (const auto& [a, b] : direct_pairs()) o[a] = s[b];
  // Eye centres: mean of the six ring points.
  cv::Point2d ea(0, 0), eb(0, 0);
  for (int i = 36; i < 42; ++i) ea += s[i] / 6.0;
  for (int i = 42; i < 48; ++i) eb += s[i] / 6.0;
  o[38] = ea;
  o[39] = eb;
  // Eye tops and bottoms: midpoints of the two lid points.
  o[32] = mid(s[37], s[38]);
  o[36] = mid(s[40], s[41]);
  o[42] = mid(s[43], s[44]);
  o[46] = mid(s[46], s[47]);
  // Face axes: across (eye A centre to eye B centre) and down (perpendicular, towards the chin).
  const cv::Point2d across = eb - ea;
  const double iod = std::max(1e-6, std::hypot(across.x, across.y));
  cv::Point2d down(-across.y / iod, across.x / iod);
  if ((s[8] - ea).dot(down) < 0) down = -down;
  // Lower brow edges: the upper edge points moved down by 0.1 x the eye-centre distance.
  const cv::Point2d thick = 0.1 * iod * down;
  o[19] = s[18] + thick;
  o[20] = s[20] + thick;
  o[27] = s[23] + thick;
  o[26] = s[25] + thick;
  // Between brow and eye: midpoint of the eye centre and the brow's highest point.
  o[29] = mid(ea, s[19]);
  o[28] = mid(eb, s[24]);
  // Forehead: above the eye midpoint by 0.6 (middle) and 0.5 (sides) of the eye-chin distance,
  // the sides 0.6 of the half face width out.
  const cv::Point2d c = mid(ea, eb);
  const cv::Point2d v = s[8] - c;
  const cv::Point2d u = 0.5 * (s[16] - s[0]);
  o[14] = c - 0.6 * v;
  o[15] = c - 0.5 * v - 0.6 * u;
  o[13] = c - 0.5 * v + 0.6 * u;
  // Nose row below the eyes: the bridge point 28 and 0.3 of the wing-to-wing vector either side.
  const cv::Point2d wings = s[35] - s[31];
  o[48] = s[28] + 0.3 * wings;
  o[50] = s[28] - 0.3 * wings;
  // Nostrils: centroid of the tip, the wing and the base point on that side.
  o[51] = (s[30] + s[31] + s[32]) / 3.0;
  o[53] = (s[30] + s[35] + s[34]) / 3.0;
  return o;
}

// The mirror image of a 77-point shape in a picture of width W.
inline Pts mirror77(const Pts& s, int W) {
  Pts o(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    const int p = faceengine::asm_landmark_table[k].partner;
    const cv::Point2d q = s[p < 0 ? k : static_cast<size_t>(p)];
    o[k] = {W - 1 - q.x, q.y};
  }
  return o;
}

// The detector-like box derived from the points: the square box of the 68 points
// (facedet_tools::face_box) moved and scaled by the average relation of our detector's boxes
// to it, measured on the training faces.
constexpr double kTruthBoxDx = -0.0159;  // centre shift, fraction of the square side
constexpr double kTruthBoxDy = -0.0266;
constexpr double kTruthBoxScale = 0.9349;  // detector side / square side

inline cv::Rect truth_box(const std::vector<cv::Point2f>& pts68) {
  const cv::Rect2f sq = facedet_tools::face_box(pts68);
  const double side = sq.width * kTruthBoxScale;
  const double cx = sq.x + 0.5 * sq.width + kTruthBoxDx * sq.width;
  const double cy = sq.y + 0.5 * sq.height + kTruthBoxDy * sq.height;
  return {static_cast<int>(std::lround(cx - side / 2)), static_cast<int>(std::lround(cy - side / 2)),
          static_cast<int>(std::lround(side)), static_cast<int>(std::lround(side))};
}

// Faces found by our detector, largest first, as the application asks for them.
inline std::vector<cv::Rect> detect_faces(FaceDetHandle* h, const cv::Mat& gray) {
  std::vector<cv::Rect> out;
  const VK_OFFSCREEN pic = gray_record(gray);
  if (facedet_set_image(h, &pic, 0) != 0) return out;
  const int n = facedet_run(h, "face", nullptr);
  for (int i = 0; i < n; ++i) {
    FaceRect r;
    if (facedet_get_rect(h, i, &r)) out.emplace_back(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  }
  return out;
}

// The detection that matches the annotated face (IoU with its square box at least 0.5), or an
// empty rectangle.
inline cv::Rect matching_face(const std::vector<cv::Rect>& dets, const std::vector<cv::Point2f>& pts68) {
  const cv::Rect2f sq = facedet_tools::face_box(pts68);
  double best = 0.5;
  cv::Rect hit;
  for (const cv::Rect& d : dets) {
    const double v = facedet_tools::iou(cv::Rect2f(d), sq);
    if (v >= best) {
      best = v;
      hit = d;
    }
  }
  return hit;
}

}  // namespace lmk_tools
