// Glue between the still-photo edit engine and the face landmark engine: the largest face of a
// gray picture, its 77 landmarks (default layout), the region mask, and the three key points of
// the face warp (eye A, eye B, mouth centre). Every call makes and frees its own engine handle.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

namespace facegl {
// Statuses besides those of the landmark interface (2 bad picture or rectangle, 5 fit failed).
enum : int32_t { kOk = 0, kNoFace = 1, kFitFailed = 5 };
constexpr int kLandmarkCount = 77;
}  // namespace facegl

// Number of faces of a gray picture (0x701); face 0 (the largest) goes to `rect`. 0 and
// nothing written when there is none.
int32_t detectFace(const VK_OFFSCREEN* gray, FaceRect* rect);

// Fits the 77 landmarks inside `rect` and writes them as integers (truncated toward zero) into
// `marks77`; with `mask` (optional) its plane 0 receives the region labels (at least
// width x height bytes of the picture). With `keyPoints` (eye A, eye B, mouth) they guide the
// start of the fit. 0 on success; otherwise the landmark interface's code, or 5 when the engine
// gave fewer than 77 points or points of a type that cannot be read; nothing written then.
int32_t fitLandmarks(const VK_OFFSCREEN* gray, const FaceRect* rect, const FacePoint* keyPoints, FacePoint* marks77,
                     VK_OFFSCREEN* mask);

// Eye A (corners 30, 34), eye B (corners 40, 44) and the mouth (mean of the 12 outer-lip
// points) of 77 landmarks. Always 0.
int32_t computeEyeMouthCentres(FacePoint* keyPoints3, const FacePoint* marks77);

// detectFace, fitLandmarks and computeEyeMouthCentres in turn: 0 when all went well (only then
// are rectangle, points and mask valid), 1 when no face was found, otherwise fitLandmarks' code.
int32_t detectFaceAndLandmarks(const VK_OFFSCREEN* gray, FaceRect* rect, FacePoint* keyPoints3, FacePoint* marks77,
                               VK_OFFSCREEN* mask);
