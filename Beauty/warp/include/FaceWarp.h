// Face warp: enlarges both eyes and pulls both cheeks inward in a two-plane YCbCr picture
// (format VK_FMT_NV21: luma plane, then an interleaved chroma plane of half width and height).
// Positions and displacements are fixed point with 128 units to the pixel.
// No threads, no shared state: a context belongs to one caller at a time.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

extern "C" {

enum : int32_t {
  FW_OK = 0,
  FW_ERR_ARGUMENT = -2,
  FW_ERR_MEMORY = -4,
};

// fw_apply flags.
enum : uint32_t {
  FW_FLAG_FACE = 1,
  FW_FLAG_EYES = 2,
};

// WarpBrush::type
enum : uint32_t {
  FW_BRUSH_FACE = 0,
  FW_BRUSH_EYE = 128,
};

// WarpBrush::falloffKind
enum : uint32_t {
  FW_FALLOFF_CUBIC = 0,
  FW_FALLOFF_LINEAR = 1,
};

// A precomputed displacement field: an eye disc or a face band.
typedef struct WarpBrush {
  uint32_t type;
  int32_t radius;  // disc radius, or the band's half height
  uint32_t falloffKind;
  int32_t falloffLength;  // radius + 1
  int32_t* falloff;       // weights 0..256 by normalised squared distance
  int16_t* stepDx;        // displacement field, 1/128 pixel; face band: its middle row, then
  int16_t* stepDy;        // the two rows being applied (it moves sideways only: stepDy null)
  int32_t strength;       // strength * 128 / 100
  int32_t fromX, fromY, toX, toY;
  int32_t bandWidth, bandHeight;  // face band only
  int32_t leftX, leftY;           // band origin at the first creation point
  int32_t rightX, rightY;         // band origin at the second creation point
  int16_t* rowFalloff;            // bandHeight / 2 entries (face band only)
  int16_t* accDx;                 // eye field composed over the repeats (eye disc only)
  int16_t* accDy;
  int32_t bufWidth, bufHeight;
  int16_t* nextDx;  // scratch of one composition step (eye disc only)
  int16_t* nextDy;
} WarpBrush;

typedef struct FaceWarpContext {
  WarpBrush* faceBrush;
  WarpBrush* eyeBrush;
  VK_OFFSCREEN source;     // the caller's picture, not owned
  VK_OFFSCREEN work;       // the result picture; shows the source's planes from create, reset or
                           // set-source until the next apply gives it a copy of its own
  VK_OFFSCREEN eyeResult;  // two rows after the eye step, which the face step reads while it warps them
  int32_t faceFactor;      // ||dx| - 60| >> 1 for the eye spacing dx
  FacePoint eyeA, eyeB;
  int32_t eyeRepeat;
  FacePoint faceA, faceB;  // left and right cheek points
} FaceWarpContext;

// Makes a context for a picture and three key points (eye A, eye B, mouth centre).
// The out pointer is always set: the context on success, null on any failure.
// reserved is not used. The picture's record is copied, its buffers are not.
int32_t fw_create(FaceWarpContext** out, void* reserved, const VK_OFFSCREEN* picture, const FacePoint keyPoints[3]);

// The work picture becomes the source (copied at the next apply) and the eye accumulators
// are cleared.
int32_t fw_reset(FaceWarpContext* ctx);

// Replaces the source by a picture of the same format, size and row pitches, which the work
// picture then shows (copied at the next apply); any other picture is ignored.
void fw_set_source(FaceWarpContext* ctx, const VK_OFFSCREEN* picture);

// Runs the eye step (flag FW_FLAG_EYES, eyeRepeat > 0) and the face step (FW_FLAG_FACE,
// faceAmount > 0) on the work picture, first a copy of the source when it was reset or given a
// source since the last apply. Returns the work record; its planes stay owned by the context.
// A null context gives an all-zero record.
VK_OFFSCREEN fw_apply(FaceWarpContext* ctx, int32_t eyeRepeat, int32_t faceAmount, uint32_t flags);

void fw_free(FaceWarpContext* ctx);

// Building blocks, exposed for tests.
void fw_make_falloff(int32_t* out, int32_t n, uint32_t kind);
int32_t fw_brush_create(WarpBrush** out, int32_t radius, int32_t strength, const FacePoint* p0, const FacePoint* p1,
                        uint32_t type);
void fw_brush_free(WarpBrush* brush);

}  // extern "C"
