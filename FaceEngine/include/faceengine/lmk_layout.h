// Layout converters of the 77 fitted points and the labelled region mask.
// Points come as 154 doubles x0, y0, ..., x76, y76 in picture pixels.
#pragma once

#include <cstdint>

namespace faceengine {

// Each converter writes exactly its layout's (x, y) pairs into `out`.
using LayoutConverter = void (*)(double* out, const double* in);
void lmk_layout_eyes4(double* out, const double* in);         // 8 pairs
void lmk_layout_outline15(double* out, const double* in);     // 15 pairs
void lmk_layout_benm43(double* out, const double* in);        // 43 pairs
void lmk_layout_evaluation18(double* out, const double* in);  // 18 pairs
void lmk_layout_cosmetic_rt(double* out, const double* in);   // 18 pairs (as evaluation18)
void lmk_layout_cosmetic(double* out, const double* in);      // 77 pairs, unchanged
void lmk_layout_noop(double* out, const double* in);          // nothing

// Mask labels.
enum : uint8_t {
  MASK_BACKGROUND = 0,
  MASK_CHEEK_LEFT = 50,
  MASK_CHEEK_RIGHT = 51,
  MASK_FOREHEAD = 127,
  MASK_CHIN = 128,
  MASK_MIDDLE = 200,
  MASK_MOUTH = 250,
  MASK_NOSE = 251,
  MASK_EYE_B = 252,
  MASK_EYE_A = 253,
  MASK_BROW_RIGHT = 254,
  MASK_BROW_LEFT = 255,
};

// Paints the face regions into a width x height byte buffer (stride = width): cleared first,
// later regions over earlier ones. Returns 1; 0 (nothing written) for a null buffer or points,
// or a size that is not positive.
int lmk_rasterize_mask(uint8_t* buffer, int width, int height, const double* points);
int lmk_mask_none();

// Even-odd fill of a closed polygon (vertices as x, y floats) with `label`; pixels outside the
// picture are never written.
void lmk_mask_fill_polygon(uint8_t* buffer, int width, int height, const float* xy, int n, uint8_t label);

}  // namespace faceengine
