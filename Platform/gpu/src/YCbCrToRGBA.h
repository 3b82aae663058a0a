// Bi-planar 4:2:0 YCbCr to RGBA on the CPU, sampled as a GL_LINEAR texture with clamped edges
// would be: the conversion GPUYCbCrInput hands its targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/gpu/GPUContext.h"

namespace kit::ycbcr {

struct Source {
  const std::uint8_t* luma;
  std::size_t lumaPitch;
  const std::uint8_t* chroma;  // ceil(w/2) x ceil(h/2) Cb,Cr pairs
  std::size_t chromaPitch;
  GPUSize size;  // of the luma plane
  bool videoRange;
};

// Fills `out` (out.width x out.height RGBA, alpha 255, rows packed) with the frame seen
// through the corner texture coordinates `corners` (u,v of the output's top-left, top-right,
// bottom-left corners; the fourth follows), each output pixel sampled at its centre.
// `turns`: u follows the output's rows and v its columns (a quarter turn); otherwise u
// follows the columns. BT.601 with the full- or video-range matrix. The roads of the sampling
// give the same bytes; Scalar is the plain one, kept to check the vector one against.
enum class Road { Vector, Scalar };
void convert(const Source& src, const float corners[6], bool turns, GPUSize out, std::vector<std::uint8_t>& rgba,
             Road road = Road::Vector);

}  // namespace kit::ycbcr
