// Sharpening of the luma followed by the final colour correction, fused so that the picture is
// read once into luma and chroma (possibly row pair by row pair while it is being made) and
// written back once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fb {

// Luma of a pixel whose channel 2 is taken as red and channel 0 as blue.
inline uint8_t lumaOf(int32_t c0, int32_t c1, int32_t c2) {
  return static_cast<uint8_t>((3736 * c0 + 19235 * c1 + 9798 * c2 + 16384) >> 15);
}

class Finisher {
 public:
  // Allocates the luma and chroma planes (may throw std::bad_alloc).
  Finisher(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount);

  // Luma and chroma of rows [y0, y1); y0 even. Different row pairs may be taken on different
  // threads.
  void takeRows(int32_t y0, int32_t y1);

  // The same when the caller has already written the luma of those rows into lumaRow(y).
  uint8_t* lumaRow(int32_t y) { return Y_.get() + size_t(y) * W_; }
  void takeChromaRows(int32_t y0, int32_t y1);

  // Blurs the luma, sharpens it and writes the picture back; with finalColour also applies the
  // fixed selective colour and the final curve. Two threads.
  void finish(bool finalColour);

 private:
  uint8_t* pic_;
  int32_t W_, H_, pitch_, bpp_, cw_;
  int32_t D_[511];
  std::unique_ptr<uint8_t[]> Y_, Yb_, C_;
};

// The last two steps of both pipeline variants: luma sharpening, then the final colour.
void sharpenAndFinish(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount);

}  // namespace fb
