/*
 * Builds the starting shape for a face fit by placing the model's mean shape into the detected
 * face region. asm_start_shape first computes the region and its hints from the gray image.
 * asm_align_start then chooses a placement from the start mode and the hints present, and jitters
 * the result. Finally the caller's shape goes through shape_jitter_origin.
 */
#include "faceengine/asm_start.h"

namespace faceengine {

namespace {

cv::Mat points(std::initializer_list<cv::Point2d> pts) {
  cv::Mat m(static_cast<int>(pts.size()), 2, CV_64F);
  int i = 0;
  for (const auto& p : pts) {
    m.at<double>(i, 0) = p.x;
    m.at<double>(i, 1) = p.y;
    ++i;
  }
  return m;
}

cv::Point2d row(const cv::Mat& s, int i) { return {s.at<double>(i, 0), s.at<double>(i, 1)}; }

void trace_step(const char* name) {
  if (trace_switch_steps) trace_printf("%s", name);
}

}  // namespace

cv::Mat asm_align_start(const FaceHints& h, const cv::Mat& /*region*/, const cv::Mat& mean, int start_mode) {
  // Any start mode other than 1, 2 or 4 yields an empty 0 x 2 shape, not the face-box placement.
  if (start_mode != 1 && start_mode != 2 && start_mode != 4) return cv::Mat(0, 2, CV_64F);
  // Each hint counts as present from its x coordinate alone.
  const bool a = hint_given(h.eye_a_x), b = hint_given(h.eye_b_x), m = hint_given(h.mouth_x);
  const cv::Point2d A(h.eye_a_x, h.eye_a_y), B(h.eye_b_x, h.eye_b_y), M(h.mouth_x, h.mouth_y);
  const cv::Point2d e38 = row(mean, 38), e39 = row(mean, 39), l74 = row(mean, 74);
  const cv::Point2d mouth = (row(mean, 62) + l74) * 0.5;

  // Mode 1 always keeps FaceDet. Mode 2 uses the eye hints only when both are present. Mode 4
  // tries all three hints, then both eyes, then one eye with the mouth, and otherwise falls back
  // to FaceDet.
  enum { FaceDet, BothEyesMouth, BothEyesEstMouth, LeftEyeMouth, RightEyeMouth } how = FaceDet;
  if (start_mode == 2 && a && b) how = BothEyesEstMouth;
  if (start_mode == 4) {
    if (a && b && m)
      how = BothEyesMouth;
    else if (a && b)
      how = BothEyesEstMouth;
    else if (a && m)
      how = LeftEyeMouth;
    else if (b && m)
      how = RightEyeMouth;
  }

  cv::Mat placed;
  switch (how) {
    case FaceDet:
      trace_step("AlignToFaceDet           ");
      // Scales the mean shape by 0.95 of the hinted width and height over 200 and moves it to the
      // hinted centre, with no rotation or shear.
      placed = shape_transform6(mean, 0.95 * h.width / 200.0, 0, h.cx, 0, 0.95 * h.height / 200.0, h.cy);
      break;
    case BothEyesMouth:
      trace_step("AlignToBothEyesMouth     ");
      placed = shape_transformed(mean, shape_align_matrix(points({e38, e39, mouth}), points({A, B, M})));
      break;
    case BothEyesEstMouth: {
      trace_step("AlignToBothEyesEstMouth  ");
      // With no mouth hint, the third target is the eye midpoint moved down by 0.48 of the face
      // width, and it is matched to mean row 74.
      const cv::Point2d E((A.x + B.x) / 2, (A.y + B.y) / 2 + 0.48 * h.width);
      placed = shape_transformed(mean, shape_align_matrix(points({e38, e39, l74}), points({A, B, E})));
      break;
    }
    case LeftEyeMouth:
      trace_step("AlignToLeftEyeMouth      ");
      placed = shape_transformed(mean, shape_align_matrix(points({e38, mouth}), points({A, M})));
      break;
    case RightEyeMouth:
      trace_step("AlignToRightEyeMouth     ");
      placed = shape_transformed(mean, shape_align_matrix(points({e39, mouth}), points({B, M})));
      break;
  }
  return shape_jittered(placed);
}

int asm_start_shape(cv::Mat& shape, cv::Mat& region, FaceHints& region_hints, const FaceHints& image_hints,
                    const cv::Mat& gray, const AsmModelCore& core) {
  asm_face_region(region, region_hints, gray, image_hints, 1.0, 1.0, 1.0, 1.0);
  shape = asm_align_start(region_hints, region, core.shape_model.mean, core.start_mode);
  shape_jitter_origin(shape);
  return 1;
}

}  // namespace faceengine
