// Landmark interface: plain functions over an opaque handle.
//
//   LandmarkHandle* h = lmk_create(2, nullptr);             // 77-point aligner
//   lmk_set(h, "landmark-type", "default");
//   if (lmk_detect(h, &picture, top_left, bottom_right, nullptr, 0) == 0) {
//     int32_t n; lmk_get(h, "landmarks-number", &n);
//     std::vector<double> xy(2 * n); lmk_get(h, "landmarks", xy.data());
//   }
//   lmk_free(h);
//
// Statuses: 0 success, 2 bad argument, 5 fit failed. Pictures are gray (0x701) or two-plane
// (0x801, 0x802) records; rotations name how far the picture is turned clockwise from upright
// (quarter turns only). Points come back in the picture's own pixels. No function throws; fits
// of different handles are serialised inside the engine.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

extern "C" {

typedef struct LandmarkHandle LandmarkHandle;

enum : int {
  LMK_OK = 0,
  LMK_BAD_ARGUMENT = 2,
  LMK_FIT_FAILED = 5,
};

// Kind 2: the 77-point aligner (starts on layout "eyes4"); any other kind: the light aligner
// (no fit; starts on no layout). Null when out of memory.
LandmarkHandle* lmk_create(int kind, void* reserved);
void lmk_free(LandmarkHandle* handle);

// Fits the face in the rectangle [top_left, bottom_right). `out` (optional) receives the points
// in the current layout (or the fast points in a fast mode).
int lmk_detect(LandmarkHandle* handle, const VK_OFFSCREEN* picture, FacePoint top_left, FacePoint bottom_right,
               double* out, int rotation);
// Fits the face given by its eye centres and mouth; the rectangle is only checked.
int lmk_detect_points(LandmarkHandle* handle, const VK_OFFSCREEN* picture, FacePoint top_left, FacePoint bottom_right,
                      FacePoint eye_a, FacePoint eye_b, FacePoint mouth, double* out, int rotation);

// Keys: "landmark-type" (a layout name, "fast" or "fast16"; value a C string) and "max-size"
// (two int32: width, height). Other keys do nothing.
int lmk_set(LandmarkHandle* handle, const char* key, const void* value);
// Keys: "landmarks", "landmarks-number", "landmark-value-type", "landmark-type", "face-rect",
// "BENM-mask", "triangle", "connection" (cv::Mat*); in a fast mode "landmarks",
// "landmarks-number" and "landmarks-type".
int lmk_get(LandmarkHandle* handle, const char* key, void* out);

}  // extern "C"

namespace faceengine {

enum LandmarkLayout : int {
  LAYOUT_NONE = 0,
  LAYOUT_DEFAULT = 1,
  LAYOUT_EYES4 = 2,
  LAYOUT_OUTLINE15 = 3,
  LAYOUT_BENM_MASK = 4,
  LAYOUT_QUENDRA = 5,
  LAYOUT_EVALUATION18 = 6,
  LAYOUT_COSMETIC_RT = 7,
  LAYOUT_COSMETIC = 8,
};

struct LayoutEntry {
  int32_t count;
  const char* value_type;
  const char* name;
};
extern const LayoutEntry lmk_layout_table[9];

const LayoutEntry* lmk_layout_by_number(int n);
int lmk_layout_number(const char* name);
const LayoutEntry* lmk_layout_by_name(const char* name);
int lmk_layout_point_count(const LayoutEntry* entry);
// The 22 points of "quendra": brow ends, eye corners and centres, nose, mouth, chin, temples,
// forehead middle.
void lmk_layout_quendra(double* out, const double* in);
// Writes the handle's points in its current layout (nothing for a null out). Returns 1.
int lmk_write_landmarks(double* out, LandmarkHandle* handle);

}  // namespace faceengine
