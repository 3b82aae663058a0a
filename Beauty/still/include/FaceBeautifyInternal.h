// Building blocks of the still-photo smoothing, exposed for tests and benchmarks.
// Pictures are 3 or 4 bytes a pixel (channels 0, 1, 2 used); planes one byte a pixel.
#pragma once

#include <cstdint>

#include "FaceBeautify.h"

namespace fb {

// Constant tables, built once.
const uint8_t* overlayTable();    // [a * 256 + b]
const uint8_t* toneTable(int k);  // k = 0 (brightest skin) .. 4 (darkest)
const uint8_t* highPassWeightTable();
const uint8_t* rangeTable();
const uint8_t* detailTable();
const uint8_t* blendTable();
const uint8_t* finalCurveTable();
const uint8_t* selectiveRampTable();     // 128 entries
const uint16_t* stackBlurMultipliers();  // 255 entries, by radius
const uint8_t* stackBlurShifts();

// The tone table for a skin brightness.
int toneIndexForBrightness(int brightness);

// Blend weight in 1/256 for a strength 0..100.
int32_t blendFactor(int32_t strength);

// Size the pipeline works at: false and (W, H) when the picture is small enough to smooth
// directly, true and the reduced size that fits 480 x 640 otherwise (either side may be 0 for
// extreme aspect ratios, which the library refuses).
bool reducedSize(int32_t W, int32_t H, int32_t* w, int32_t* h);

// The one-channel blur of fb_box_blur (radius r >> 1, at least 1) from src into dst (which
// may be src).
void boxBlurInto(const uint8_t* src, uint8_t* dst, int32_t W, int32_t H, int32_t radius);

}  // namespace fb

extern "C" {

void fb_auto_levels(const VK_OFFSCREEN* in, VK_OFFSCREEN* out);
void fb_resize_area(const uint8_t* src, int32_t W, int32_t H, int32_t srcPitch, uint8_t* dst, int32_t w, int32_t h,
                    int32_t dstPitch, int32_t channels);

// One channel when pitch == width (running-sum box mean of radius r >> 1, at least 1);
// otherwise the stack blur of radius r on channels 0 to 2 in two threads. Radius 1..254.
void fb_box_blur(uint8_t* buf, int32_t width, int32_t height, int32_t pitch, int32_t radius, int32_t flag);

void fb_skin_map(const uint8_t* pic, int32_t W, int32_t H, int32_t pitch, uint8_t* skin, const FaceRect* rect,
                 int32_t* meanR, int32_t* meanG, int32_t* meanB);
void fb_high_pass(const uint8_t* gray, const uint8_t* skin, int32_t W, int32_t H, uint8_t* weight, uint8_t* texture);
void fb_edge_mask(const uint8_t* gray, uint8_t* out, int32_t W, int32_t H);
void fb_range_mask(const uint8_t* gray, uint8_t* out, int32_t W, int32_t H);
void fb_detail_mask(const uint8_t* gray, uint8_t* out, int32_t W, int32_t H);
void fb_blend_mask(const uint8_t* gray, uint8_t* out, const uint8_t* skin, int32_t W, int32_t H, const FaceRect* rect,
                   int32_t constant);
void fb_sharpen_luma(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount);
// settings[range][channel] in percent; ranges: reds, yellows, greens, cyans, blues, magentas,
// whites, neutrals, blacks.
void fb_selective_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, const int8_t settings[9][3]);
void fb_final_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch);

// The two pipeline variants. The direct one smooths `pic` in place; the scaled one writes the
// full-size result for the levelled picture into `out` (which may be the levelled picture
// itself) from the reduced copy, which it changes.
int32_t fb_smooth_direct(uint8_t* pic, int32_t W, int32_t H, const FaceRect* rect);
int32_t fb_smooth_scaled(uint8_t* out, const uint8_t* levelled, int32_t W, int32_t H, uint8_t* reduced, int32_t w,
                         int32_t h, const FaceRect* rect);

}  // extern "C"
