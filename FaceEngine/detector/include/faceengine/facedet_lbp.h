// Multi-block local binary pattern of a 3 x 3 grid of cells, read from a 32-bit integral image.
// Header-only so that the model trainer computes exactly the codes the detector computes.
#pragma once

#include <cstdint>

namespace faceengine {

// Integral image I of (width + 1) x (height + 1) values, `stride` values per row:
// I[y * stride + x] = sum of the pixels above and left of (x, y).
// The grid's top-left corner is (X, Y); each cell is cw x ch pixels.
// Bit k is set when neighbour k is strictly brighter (by sum) than the centre cell; the
// neighbours in bit order are the cells (col, row) (0,0) (1,0) (2,0) (0,1) (2,1) (0,2) (1,2) (2,2).
inline int facedet_lbp_grid(const int32_t* I, int stride, int X, int Y, int cw, int ch) {
  int32_t v[4][4];
  for (int j = 0; j < 4; ++j) {
    const int32_t* row = I + static_cast<std::ptrdiff_t>(Y + j * ch) * stride + X;
    for (int i = 0; i < 4; ++i) v[j][i] = row[i * cw];
  }
  auto cell = [&](int i, int j) { return v[j][i] - v[j][i + 1] - v[j + 1][i] + v[j + 1][i + 1]; };
  const int32_t c = cell(1, 1);
  return (cell(0, 0) > c ? 1 : 0) | (cell(1, 0) > c ? 2 : 0) | (cell(2, 0) > c ? 4 : 0) | (cell(0, 1) > c ? 8 : 0) |
         (cell(2, 1) > c ? 16 : 0) | (cell(0, 2) > c ? 32 : 0) | (cell(1, 2) > c ? 64 : 0) | (cell(2, 2) > c ? 128 : 0);
}

}  // namespace faceengine
