/*
 * Implements the face detector and landmark C interfaces over one shared Script. Faces, status
 * codes, points and the mask label come from the script, and each handle keeps only what its own
 * calls set. Every create, free and detect is counted in the script, and detect records the
 * corners it was given. facedet_set_image must come before facedet_run, which fixes how many
 * rectangles facedet_get_rect will hand out.
 */
#include "scripted_engine.h"

#include <cstring>

#include "faceengine/facedet.h"
#include "faceengine/lmk.h"

namespace scripted {
Script& script() {
  static Script s;
  return s;
}
// Replaces the whole script, so the counters and the scripted answers return to their defaults
// between tests.
void reset() { script() = Script{}; }
}  // namespace scripted

using scripted::script;

struct FaceDetHandle {
  bool hasImage = false;
  int found = 0;
};
struct LandmarkHandle {
  int width = 0, height = 0;
  bool fitted = false;
};

extern "C" {

FaceDetHandle* facedet_create(void*, const FaceDetKeyList*) {
  ++script().detCreated;
  return new FaceDetHandle;
}
void facedet_free(FaceDetHandle* h) {
  if (!h) return;
  ++script().detFreed;
  delete h;
}
int facedet_set_image(FaceDetHandle* h, const VK_OFFSCREEN* pic, int) {
  if (!h || !pic) return 2;
  h->hasImage = true;
  return 0;
}
int facedet_run(FaceDetHandle* h, const char* key, const float*) {
  // Any key other than "face" reports zero faces instead of an error.
  if (!h || !key || std::strcmp(key, "face") != 0) return 0;
  if (!h->hasImage) return -2;
  h->found = static_cast<int>(script().faces.size());
  return h->found;
}
int facedet_get_rect(FaceDetHandle* h, int i, FaceRect* out) {
  if (!h || !out || i < 0 || i >= h->found) return 0;
  *out = script().faces[i];
  return 1;
}

LandmarkHandle* lmk_create(int, void*) {
  ++script().lmkCreated;
  return new LandmarkHandle;
}
void lmk_free(LandmarkHandle* h) {
  if (!h) return;
  ++script().lmkFreed;
  delete h;
}
int lmk_detect(LandmarkHandle* h, const VK_OFFSCREEN* pic, FacePoint tl, FacePoint br, double*, int) {
  // Counted and recorded before the null check, so a refused call is still seen by the test.
  ++script().detectCalls;
  script().lastTopLeft = tl;
  script().lastBottomRight = br;
  if (!h || !pic) return 2;
  h->width = pic->width;
  h->height = pic->height;
  // The frame size kept here sizes the mask; before any detect it is 0 x 0 and the mask fill
  // writes nothing.
  h->fitted = script().detectCode == 0;
  return script().detectCode;
}
int lmk_detect_points(LandmarkHandle* h, const VK_OFFSCREEN* pic, FacePoint tl, FacePoint br, FacePoint, FacePoint,
                      FacePoint, double* out, int rot) {
  ++script().detectPointsCalls;
  // Cancels the increment lmk_detect makes, so a points call counts only in detectPointsCalls.
  --script().detectCalls;
  return lmk_detect(h, pic, tl, br, out, rot);
}
int lmk_set(LandmarkHandle* h, const char* key, const void* value) {
  if (!h || !key || !value) return 2;
  if (std::strcmp(key, "landmark-type") == 0) script().layout = static_cast<const char*>(value);
  return 0;
}
int lmk_get(LandmarkHandle* h, const char* key, void* out) {
  if (!h || !key || !out) return 2;
  auto& s = script();
  if (std::strcmp(key, "landmarks-number") == 0) {
    const int32_t n = s.pointCount;
    std::memcpy(out, &n, sizeof n);
  } else if (std::strcmp(key, "landmark-value-type") == 0) {
    *static_cast<const char**>(out) = s.valueType;
  } else if (std::strcmp(key, "landmarks") == 0) {
    // Non-empty longPoints win over points, and the caller's buffer must hold the whole vector.
    if (!s.longPoints.empty())
      std::memcpy(out, s.longPoints.data(), s.longPoints.size() * sizeof(long long));
    else
      std::memcpy(out, s.points.data(), s.points.size() * sizeof(double));
  } else if (std::strcmp(key, "BENM-mask") == 0) {
    // A nonzero maskCode is returned before anything is written.
    if (s.maskCode) return s.maskCode;
    std::memset(out, s.maskLabel, static_cast<size_t>(h->width) * h->height);
  }
  return 0;
}

}  // extern "C"
