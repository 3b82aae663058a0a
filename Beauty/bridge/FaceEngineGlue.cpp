/*
 * Runs the face detector and the landmark engine on a gray picture and reduces their output to
 * plain rectangles and integer points. detectFaceAndLandmarks chains the three steps in order.
 * Each step creates its engine handle, uses it and frees it before returning, so no handle
 * outlives a call and no state is shared between calls.
 */
#include "FaceEngineGlue.h"

#include <cstring>
#include <vector>

#include "faceengine/facedet.h"
#include "faceengine/lmk.h"

int32_t detectFace(const VK_OFFSCREEN* gray, FaceRect* rect) {
  FaceDetHandle* det = facedet_create(nullptr, nullptr);
  facedet_set_image(det, gray, 0);
  int n = facedet_run(det, "face", nullptr);
  FaceRect found{};
  // A face counts only when there is a rectangle to write and the detector hands back face 0.
  // Otherwise the count drops to 0, so a caller never sees a positive count with rect unwritten.
  if (n >= 1 && (!rect || facedet_get_rect(det, 0, &found) != 1)) n = 0;
  facedet_free(det);
  if (n < 1) return 0;
  *rect = found;
  return n;
}

int32_t fitLandmarks(const VK_OFFSCREEN* gray, const FaceRect* rect, const FacePoint* keyPoints, FacePoint* marks77,
                     VK_OFFSCREEN* mask) {
  if (!rect || !marks77) return 2;
  LandmarkHandle* h = lmk_create(2, nullptr);
  const FacePoint topLeft{rect->x0, rect->y0}, bottomRight{rect->x1, rect->y1};
  int rc = keyPoints
               ? lmk_detect_points(h, gray, topLeft, bottomRight, keyPoints[0], keyPoints[1], keyPoints[2], nullptr, 0)
               : lmk_detect(h, gray, topLeft, bottomRight, nullptr, 0);
  if (rc != 0) {
    lmk_free(h);
    return rc;
  }
  lmk_set(h, "landmark-type", "default");
  int32_t n = facegl::kLandmarkCount;
  const char* valueType = nullptr;
  std::vector<uint8_t> transfer;
  FacePoint points[facegl::kLandmarkCount];
  rc = facegl::kFitFailed;
  // Success needs all 77 points in a type that can be read.
  if (lmk_get(h, "landmarks-number", &n) == 0 && n >= facegl::kLandmarkCount) {
    // 16 bytes per point hold an x,y pair of either doubles or 64-bit integers, the two value
    // types read below.
    transfer.assign(static_cast<std::size_t>(n) * 16, 0);
    if (lmk_get(h, "landmark-value-type", &valueType) == 0 && lmk_get(h, "landmarks", transfer.data()) == 0 &&
        valueType) {
      if (std::strcmp(valueType, "double*") == 0) {
        const auto* v = reinterpret_cast<const double*>(transfer.data());
        for (int i = 0; i < facegl::kLandmarkCount; ++i)
          points[i] = FacePoint{static_cast<int32_t>(v[2 * i]), static_cast<int32_t>(v[2 * i + 1])};
        rc = 0;
      } else if (std::strcmp(valueType, "long*") == 0) {
        const auto* v = reinterpret_cast<const int64_t*>(transfer.data());
        for (int i = 0; i < facegl::kLandmarkCount; ++i)
          points[i] = FacePoint{static_cast<int32_t>(v[2 * i]), static_cast<int32_t>(v[2 * i + 1])};
        rc = 0;
      }
    }
  }
  // The mask is fetched only after the points were read, and a failing fetch turns the whole call
  // into a failure.
  if (rc == 0 && mask && mask->plane[0] && lmk_get(h, "BENM-mask", mask->plane[0]) != 0) rc = facegl::kFitFailed;
  lmk_free(h);
  // Points go out only on full success, so marks77 is untouched on any error.
  if (rc == 0) std::memcpy(marks77, points, sizeof(points));
  return rc;
}

int32_t computeEyeMouthCentres(FacePoint* k, const FacePoint* p) {
  // Midpoint of the two eye corners by integer division: corners (100,40) and (121,43) give
  // (110,41).
  k[0] = FacePoint{(p[30].x + p[34].x) / 2, (p[30].y + p[34].y) / 2};
  k[1] = FacePoint{(p[40].x + p[44].x) / 2, (p[40].y + p[44].y) / 2};
  static constexpr int kOuterLips[12] = {59, 60, 61, 62, 63, 64, 65, 76, 75, 74, 73, 72};
  int32_t sx = 0, sy = 0;
  for (int i : kOuterLips) {
    sx += p[i].x;
    sy += p[i].y;
  }
  k[2] = FacePoint{sx / 12, sy / 12};
  return 0;
}

int32_t detectFaceAndLandmarks(const VK_OFFSCREEN* gray, FaceRect* rect, FacePoint* keyPoints3, FacePoint* marks77,
                               VK_OFFSCREEN* mask) {
  FaceRect found{};
  if (detectFace(gray, &found) == 0) return facegl::kNoFace;
  FacePoint points[facegl::kLandmarkCount];
  const int32_t rc = fitLandmarks(gray, &found, nullptr, points, mask);
  if (rc != 0) return rc;
  FacePoint keys[3];
  // Its status is always 0, so it is not checked.
  computeEyeMouthCentres(keys, points);
  if (rect) *rect = found;
  if (marks77) std::memcpy(marks77, points, sizeof(points));
  if (keyPoints3) std::memcpy(keyPoints3, keys, sizeof(keys));
  return 0;
}
