// Live-preview beauty library: skin smoothing and whitening of one YCbCr 4:2:0 frame.
// Plain functions over an opaque handle; integer status codes; never throws.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"

extern "C" {

typedef struct BeautyHandle BeautyHandle;

// Status codes of beauty_create and beauty_process.
enum : int32_t {
  BEAUTY_OK = 0,
  BEAUTY_NO_SKIN_SAMPLE = 1,   // the region yields no skin-coloured sample
  BEAUTY_BAD_ARGUMENT = 2,     // no handle/record, unsupported format, null plane, pitch too small,
                               // source and destination luma overlapping
  BEAUTY_BAD_SIZE = 3,         // beauty_create: size not positive, too large, or below the mask factor
  BEAUTY_SIZE_MISMATCH = 5,    // source/destination differ in size or format, or differ from the handle
  BEAUTY_EMPTY_AREA = 100,     // the smoothing area is empty after rounding to the level grid
  BEAUTY_NO_SKIN_CELLS = 101,  // no mask cell reaches the threshold, or the strip estimate is too large
  BEAUTY_EMPTY_MASK = 102,     // the mask rectangle is empty, or the level plan has no level
  BEAUTY_NO_MEMORY = -201,     // working memory not available
};

// Largest frame side a handle accepts.
enum : int32_t { BEAUTY_MAX_SIDE = 16384 };

// Makes a handle for frames of width x height. 0, or 3 when out is null or the size is refused
// (out is then not written), or -201 when memory is short.
int32_t beauty_create(BeautyHandle** out, int32_t width, int32_t height);

// Releases a handle; null is ignored.
void beauty_destroy(BeautyHandle* handle);

// Smooths the skin and applies auto levels plus whitening to the luma of src, writing dst.
// src and dst: same size (that of the handle) and format (3, 4 or 5); their chroma is copied
// unchanged. maskOut (optional) receives the skin mask; its data must hold pitch*height bytes of a
// mask of at most 80 cells a side (320 with flag). topLeft/bottomRight: the region whose colours
// are taken as skin. smoothing 0..100, whitening 0 for none. flag selects the multi-level 16-bit
// variant. labels (optional): face-region labels that restrict the mask.
int32_t beauty_process(BeautyHandle* handle, const VK_OFFSCREEN* src, VK_OFFSCREEN* dst, FeatMask* maskOut,
                       FacePoint topLeft, FacePoint bottomRight, int32_t smoothing, int32_t whitening, int32_t flag,
                       const FeatMask* labels);

// beauty_process with the frame as both source and destination: the same luma as a call with
// a copy of the frame as source, without the copy.
int32_t beauty_process_in_place(BeautyHandle* handle, VK_OFFSCREEN* frame, FeatMask* maskOut, FacePoint topLeft,
                                FacePoint bottomRight, int32_t smoothing, int32_t whitening, int32_t flag,
                                const FeatMask* labels);

// Destination byte (x, y) = rounded mean of the 4 x 4 source block at (4x, 4y). Only blocks that
// lie wholly inside the source are written; null planes, negative sizes or pitches smaller than
// the width make it do nothing.
void downsample4x4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcPitch, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstPitch);

}  // extern "C"
