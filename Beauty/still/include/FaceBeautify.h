// Still-photo skin smoothing. Init_FaceBeautify does the expensive work once per picture
// (auto levels into one working copy, the smoothing pipeline into a second one);
// Do_FaceBeautify blends the two into the caller's picture at a strength of 0 to 100 and can be
// repeated for another strength. Pictures are RGBA (format VK_FMT_RGBA32); the fourth byte is
// never read or written. Heavier passes run on two threads started and joined inside a call.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

extern "C" {

enum : int32_t {
  FB_OK = 0,
  FB_ERR_ARGUMENT = 2,
  FB_ERR_UNSUPPORTED = 3,
  FB_ERR_MEMORY = 4,
  FB_ERR_SIZE_MISMATCH = 5,
};

typedef struct FaceBeautifyContext {
  VK_OFFSCREEN levelled;  // format VK_FMT_RGB24, pitch 3W; plane 0 is the context's buffer
  VK_OFFSCREEN smoothed;  // format VK_FMT_RGB24, pitch 3W; plane 0 at buffer + 3W * H
  int32_t width;
  int32_t height;
} FaceBeautifyContext;

// Builds a context for a picture of even width and height of at least 100 and a face
// rectangle (x1, y1 exclusive) inside it. The out pointer is null after any failure.
int32_t Init_FaceBeautify(FaceBeautifyContext** out, const VK_OFFSCREEN* picture, const FaceRect* rect);

// Overwrites channels 0 to 2 of every pixel with the levelled picture blended toward the
// smoothed one by the strength (0..100). `reserved` is not used; flag 0 is refused.
int32_t Do_FaceBeautify(FaceBeautifyContext* ctx, VK_OFFSCREEN* picture, int32_t strength, int32_t reserved,
                        int32_t flag);

void Free_FaceBeautify(FaceBeautifyContext* ctx);

}  // extern "C"
