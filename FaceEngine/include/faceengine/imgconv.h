// Image records of the face engine and the pixel moves between them: colour conversions,
// nearest-neighbour resizes (copies at equal size) and quarter-turn rotations.
// All functions take (target, source), write only the target and never allocate; a call whose
// records do not fit together (null data, wrong sizes) does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace faceengine {

// One plane of bytes: owned (allocated here) or a view into someone else's buffer.
struct ImagePlane {
  uint8_t* data = nullptr;
  bool owns = false;
  uint64_t size = 0;       // bytes reachable from data
  uint64_t row_bytes = 0;  // width x bytes per pixel
  uint64_t rows = 0;
  uint64_t pitch = 0;  // bytes from one row to the next

  uint8_t* row(uint64_t y) const { return data + y * pitch; }
};

// An 8-bit gray image, or a packed picture of three bytes a pixel (row_bytes = 3 x width).
class GrayImage {
 public:
  ImagePlane plane;
  int32_t width = 0;

  GrayImage() = default;
  ~GrayImage();
  GrayImage(GrayImage&& o) noexcept;
  GrayImage& operator=(GrayImage&& o) noexcept;
  GrayImage(const GrayImage&) = delete;
  GrayImage& operator=(const GrayImage&) = delete;

  // Owned, zero-filled, pitch = row length.
  static GrayImage allocate(int width, int height, int bytes_per_pixel = 1);
  // A view over foreign bytes (not owned).
  static GrayImage wrap(uint8_t* data, int width, int height, int pitch, int bytes_per_pixel = 1);

  int height() const { return static_cast<int>(plane.rows); }
  bool empty() const { return plane.data == nullptr || width <= 0 || plane.rows == 0; }
  void release();
};

// Luma plus interleaved half-resolution chroma (one pair per 2 x 2 block). The engine's own
// images hold the pairs Cr first (the order of format 0x802); a wrapped picture may hold either.
class TwoPlaneImage {
 public:
  uint8_t* buffer = nullptr;  // whole allocation (luma then chroma) when owned
  bool owns = false;
  uint64_t buffer_size = 0;
  ImagePlane luma;
  ImagePlane chroma;  // height / 2 rows of width bytes
  int32_t width = 0;

  TwoPlaneImage() = default;
  ~TwoPlaneImage();
  TwoPlaneImage(TwoPlaneImage&& o) noexcept;
  TwoPlaneImage& operator=(TwoPlaneImage&& o) noexcept;
  TwoPlaneImage(const TwoPlaneImage&) = delete;
  TwoPlaneImage& operator=(const TwoPlaneImage&) = delete;

  // Owned, one buffer of width x height x 3 / 2 bytes, pitch = width; luma 0, chroma 128.
  static TwoPlaneImage allocate(int width, int height);
  static TwoPlaneImage wrap(uint8_t* luma, int luma_pitch, uint8_t* chroma, int chroma_pitch, int width, int height);

  int height() const { return static_cast<int>(luma.rows); }
  bool empty() const { return luma.data == nullptr || width <= 0 || luma.rows == 0; }
  void release();
};

// Three full-resolution planes in the order Y, Cb, Cr.
class PlanarImage {
 public:
  uint8_t* buffer = nullptr;
  bool owns = false;
  uint64_t buffer_size = 0;
  ImagePlane planes[3];
  int32_t width = 0;

  PlanarImage() = default;
  ~PlanarImage();
  PlanarImage(PlanarImage&& o) noexcept;
  PlanarImage& operator=(PlanarImage&& o) noexcept;
  PlanarImage(const PlanarImage&) = delete;
  PlanarImage& operator=(const PlanarImage&) = delete;

  // Owned, one buffer of width x height x 3 bytes, pitch = width; luma 0, chroma 128.
  static PlanarImage allocate(int width, int height);
  static PlanarImage wrap(uint8_t* const planes[3], const int pitches[3], int width, int height);

  int height() const { return static_cast<int>(planes[0].rows); }
  bool empty() const { return planes[0].data == nullptr || width <= 0 || planes[0].rows == 0; }
  void release();
};

// JFIF full-range conversion in 16.16 fixed point: (v + 0x7fff) >> 16.
inline int imgconv_fixed(int v) { return (v + 0x7fff) >> 16; }
inline uint8_t imgconv_luma(int b, int g, int r) {
  return static_cast<uint8_t>(imgconv_fixed(7471 * b + 38470 * g + 19595 * r));
}
inline uint8_t imgconv_cb(int b, int g, int r) {
  return static_cast<uint8_t>(imgconv_fixed(32768 * b - 21709 * g - 11059 * r) + 128);
}
inline uint8_t imgconv_cr(int b, int g, int r) {
  return static_cast<uint8_t>(imgconv_fixed(32768 * r - 27439 * g - 5329 * b) + 128);
}

// Colour conversions (source and target of the same size).
void imgconv_bgr_to_gray(GrayImage& dst, const GrayImage& packed);
void imgconv_bgr_to_planar(PlanarImage& dst, const GrayImage& packed);
void imgconv_bgr_to_two_plane(TwoPlaneImage& dst, const GrayImage& packed);
void imgconv_gray_to_two_plane(TwoPlaneImage& dst, const GrayImage& src);
void imgconv_gray_to_planar(PlanarImage& dst, const GrayImage& src);
void imgconv_two_plane_to_gray(GrayImage& dst, const TwoPlaneImage& src);
void imgconv_planar_to_gray(GrayImage& dst, const PlanarImage& src);
void imgconv_planar_to_two_plane(TwoPlaneImage& dst, const PlanarImage& src);
void imgconv_vu_to_planar(PlanarImage& dst, const TwoPlaneImage& src_cr_first);
void imgconv_uv_to_planar(PlanarImage& dst, const TwoPlaneImage& src_cb_first);
void imgconv_uv_to_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src_cb_first);

// Nearest-neighbour resizes to the target's size; a copy when the sizes are equal.
// Indexes are clamped to the source, so enlarging never reads past it.
void imgconv_resize_gray(GrayImage& dst, const GrayImage& src);
void imgconv_resize_bgr(GrayImage& dst, const GrayImage& packed);
void imgconv_resize_planar(PlanarImage& dst, const PlanarImage& src);
void imgconv_resize_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src);
void imgconv_copy_planar(PlanarImage& dst, const PlanarImage& src);
void imgconv_copy_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src);

// Clockwise rotations by 90, 180 or 270 degrees (0 and 360 copy). The target must already have
// the turned size; sources are read as packed rows as the engine's own images are.
void imgconv_rotate_gray(GrayImage& dst, const GrayImage& src, int angle);
void imgconv_rotate_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src, int angle);

}  // namespace faceengine
