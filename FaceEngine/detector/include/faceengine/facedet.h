// Face-detector interface: plain functions over an opaque handle.
//
//   FaceDetHandle* h = facedet_create(nullptr, nullptr);
//   facedet_set_image(h, &picture, angle);          // 0, or 2 for a bad argument
//   int n = facedet_run(h, "face", nullptr);        // faces found, largest first
//   for (int i = 0; i < n; ++i) facedet_get_rect(h, i, &rect);
//   facedet_free(h);
//
// Rectangles are in the picture's own pixels (x1, y1 one past the face), mapped back through
// the working scale and the rotation angle (clockwise turn of the picture from upright).
// No function throws.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

extern "C" {

typedef struct FaceDetHandle FaceDetHandle;

typedef struct FaceDetKeyPair {
  const char* key;
  void* value;  // not used
} FaceDetKeyPair;

typedef struct FaceDetKeyList {
  int32_t count;
  FaceDetKeyPair* pairs;
} FaceDetKeyList;

// A handle with a "face" detector when `keys` is null, its pairs are null, or a pair has the
// key "face"; otherwise a handle without detector. `reserved` is not used. Null when out of
// memory.
FaceDetHandle* facedet_create(void* reserved, const FaceDetKeyList* keys);
void facedet_free(FaceDetHandle* handle);

// Shrinks the picture into the gray working image (at most 300 x 300) and turns it upright.
// 0 on success; 2 for a null handle or picture or a picture record that is not valid (unknown
// format, sides below 2, pitch below the row length, a missing plane), nothing changed then.
int facedet_set_image(FaceDetHandle* handle, const VK_OFFSCREEN* picture, int angle);

// Detects under `key` ("face", compared exactly): the number of faces, 0 for a null handle or
// key or another key (the previous faces stay), -2 for a handle without detector.
// `params` (two values) is optional and not used.
int facedet_run(FaceDetHandle* handle, const char* key, const float* params);

// Face `index` (0 = largest) into `out`: 1, or 0 without a run, for a null `out` or an index
// outside 0 .. count - 1 (out untouched).
int facedet_get_rect(FaceDetHandle* handle, int index, FaceRect* out);

}  // extern "C"
