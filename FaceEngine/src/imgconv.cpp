/*
 * Provides the image records and pixel routines that the engine image uses: owned or borrowed
 * planes, format conversions, nearest-neighbour resizes and quarter-turn rotations. Most routines
 * check their inputs with the *_ok helpers and return silently on a shape mismatch, leaving dst
 * untouched, so callers size dst first. A two-plane image keeps one half-height chroma plane of
 * byte pairs, one pair per 2 x 2 luma block. A planar image keeps three full-size planes. An owned
 * record frees its buffer on release or destruction, and a move leaves the source empty.
 */
#include "faceengine/imgconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace faceengine {

namespace {

ImagePlane make_plane(uint8_t* data, uint64_t row_bytes, uint64_t rows, uint64_t pitch, bool owns) {
  ImagePlane p;
  p.data = data;
  p.owns = owns;
  p.row_bytes = row_bytes;
  p.rows = rows;
  p.pitch = pitch;
  // Span from the first byte to the end of the last row: 3 rows of 10 bytes at pitch 16 give 16 *
  // 2 + 10 = 42, and zero rows give 0.
  p.size = rows == 0 ? 0 : pitch * (rows - 1) + row_bytes;
  return p;
}

// Needs equal row width and row count with both data present; pitches may differ.
bool same_plane_shape(const ImagePlane& a, const ImagePlane& b) {
  return a.data && b.data && a.row_bytes == b.row_bytes && a.rows == b.rows;
}

void copy_plane(const ImagePlane& dst, const ImagePlane& src) {
  if (!same_plane_shape(dst, src)) return;
  // When both planes are tightly packed, a single memcpy covers every row.
  if (dst.pitch == dst.row_bytes && src.pitch == src.row_bytes) {
    std::memcpy(dst.data, src.data, src.row_bytes * src.rows);
    return;
  }
  for (uint64_t y = 0; y < src.rows; ++y) std::memcpy(dst.row(y), src.row(y), src.row_bytes);
}

void fill_plane(const ImagePlane& p, uint8_t v) {
  if (!p.data) return;
  for (uint64_t y = 0; y < p.rows; ++y) std::memset(p.row(y), v, p.row_bytes);
}

// Nearest index by a single-precision ratio: rounded (ties to even) or truncated, clamped.
inline int idx_round(float r, int i, int limit) {
  // nearbyintf follows the current rounding mode, ties to even by default. With r = 1.5, i = 3
  // gives 4.5 and index 4, while i = 1 gives 1.5 and index 2; idx_trunc gives 1 for i = 1.
  int v = static_cast<int>(std::nearbyintf(r * static_cast<float>(i)));
  return std::clamp(v, 0, limit - 1);
}
inline int idx_trunc(float r, int i, int limit) {
  int v = static_cast<int>(r * static_cast<float>(i));
  return std::clamp(v, 0, limit - 1);
}

bool gray_ok(const GrayImage& g, int bpp) {
  // row_bytes must equal width * bpp, which tells a gray image (bpp 1) from packed BGR (bpp 3) of
  // the same width.
  return !g.empty() && g.plane.row_bytes == static_cast<uint64_t>(g.width) * bpp;
}
bool two_ok(const TwoPlaneImage& t) {
  // Chroma must have at least half the luma rows and cover the even width in bytes, one pair per
  // two pixels.
  return !t.empty() && t.chroma.data != nullptr && t.chroma.rows >= t.luma.rows / 2 &&
         t.chroma.row_bytes >= static_cast<uint64_t>(t.width & ~1);
}
bool planar_ok(const PlanarImage& p) {
  if (p.empty()) return false;
  for (const auto& pl : p.planes)
    if (!pl.data || pl.rows != p.planes[0].rows || pl.row_bytes != static_cast<uint64_t>(p.width)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- records

GrayImage::~GrayImage() { release(); }
// The source is left empty, so its destructor frees nothing.
GrayImage::GrayImage(GrayImage&& o) noexcept : plane(o.plane), width(o.width) {
  o.plane = ImagePlane{};
  o.width = 0;
}
GrayImage& GrayImage::operator=(GrayImage&& o) noexcept {
  if (this != &o) {
    release();
    plane = std::exchange(o.plane, ImagePlane{});
    width = std::exchange(o.width, 0);
  }
  return *this;
}
void GrayImage::release() {
  // Borrowed planes are only forgotten, never freed.
  if (plane.owns) delete[] plane.data;
  plane = ImagePlane{};
  width = 0;
}
GrayImage GrayImage::allocate(int width, int height, int bpp) {
  GrayImage g;
  if (width <= 0 || height <= 0 || bpp <= 0) return g;
  uint64_t rb = static_cast<uint64_t>(width) * bpp;
  // The () zero-fills the pixels; rows are tightly packed, with pitch equal to the row width.
  auto* data = new uint8_t[rb * height]();
  g.plane = make_plane(data, rb, height, rb, true);
  g.width = width;
  return g;
}
GrayImage GrayImage::wrap(uint8_t* data, int width, int height, int pitch, int bpp) {
  GrayImage g;
  if (!data || width <= 0 || height <= 0 || bpp <= 0) return g;
  // Borrowed: the pitch comes from the caller, and the memory must outlive this record.
  g.plane = make_plane(data, static_cast<uint64_t>(width) * bpp, height, pitch, false);
  g.width = width;
  return g;
}

TwoPlaneImage::~TwoPlaneImage() { release(); }
// Moves through the assignment, which first releases whatever this object holds.
TwoPlaneImage::TwoPlaneImage(TwoPlaneImage&& o) noexcept { *this = std::move(o); }
TwoPlaneImage& TwoPlaneImage::operator=(TwoPlaneImage&& o) noexcept {
  if (this != &o) {
    release();
    buffer = std::exchange(o.buffer, nullptr);
    owns = std::exchange(o.owns, false);
    buffer_size = std::exchange(o.buffer_size, 0);
    luma = std::exchange(o.luma, ImagePlane{});
    chroma = std::exchange(o.chroma, ImagePlane{});
    width = std::exchange(o.width, 0);
  }
  return *this;
}
void TwoPlaneImage::release() {
  if (owns) delete[] buffer;
  buffer = nullptr;
  owns = false;
  buffer_size = 0;
  luma = chroma = ImagePlane{};
  width = 0;
}
TwoPlaneImage TwoPlaneImage::allocate(int width, int height) {
  TwoPlaneImage t;
  if (width <= 0 || height <= 0) return t;
  uint64_t w = width, h = height;
  uint64_t luma_size = w * h, chroma_size = w * (h / 2);
  // One block holds luma followed by chroma. The plane records are marked non-owning, and the
  // record's own owns flag frees the block. Example: 6 x 4 gives 24 luma bytes and 12 chroma bytes
  // in 2 rows of 6.
  t.buffer = new uint8_t[luma_size + chroma_size];
  std::memset(t.buffer, 0, luma_size);
  std::memset(t.buffer + luma_size, 128, chroma_size);
  t.owns = true;
  t.buffer_size = luma_size + chroma_size;
  t.luma = make_plane(t.buffer, w, h, w, false);
  // With an odd height, h / 2 rounds down, so chroma has rows only for the even rows of luma.
  t.chroma = make_plane(t.buffer + luma_size, w, h / 2, w, false);
  t.width = width;
  return t;
}
TwoPlaneImage TwoPlaneImage::wrap(uint8_t* luma, int luma_pitch, uint8_t* chroma, int chroma_pitch, int width,
                                  int height) {
  TwoPlaneImage t;
  if (!luma || !chroma || width <= 0 || height <= 0) return t;
  t.luma = make_plane(luma, width, height, luma_pitch, false);
  t.chroma = make_plane(chroma, width, height / 2, chroma_pitch, false);
  t.width = width;
  return t;
}

PlanarImage::~PlanarImage() { release(); }
PlanarImage::PlanarImage(PlanarImage&& o) noexcept { *this = std::move(o); }
PlanarImage& PlanarImage::operator=(PlanarImage&& o) noexcept {
  if (this != &o) {
    release();
    buffer = std::exchange(o.buffer, nullptr);
    owns = std::exchange(o.owns, false);
    buffer_size = std::exchange(o.buffer_size, 0);
    for (int k = 0; k < 3; ++k) planes[k] = std::exchange(o.planes[k], ImagePlane{});
    width = std::exchange(o.width, 0);
  }
  return *this;
}
void PlanarImage::release() {
  if (owns) delete[] buffer;
  buffer = nullptr;
  owns = false;
  buffer_size = 0;
  for (auto& p : planes) p = ImagePlane{};
  width = 0;
}
PlanarImage PlanarImage::allocate(int width, int height) {
  PlanarImage p;
  if (width <= 0 || height <= 0) return p;
  uint64_t n = static_cast<uint64_t>(width) * height;
  // The three planes sit back to back; plane 0 starts at 0 and planes 1 and 2 at 128.
  p.buffer = new uint8_t[3 * n];
  std::memset(p.buffer, 0, n);
  std::memset(p.buffer + n, 128, 2 * n);
  p.owns = true;
  p.buffer_size = 3 * n;
  for (int k = 0; k < 3; ++k) p.planes[k] = make_plane(p.buffer + k * n, width, height, width, false);
  p.width = width;
  return p;
}
PlanarImage PlanarImage::wrap(uint8_t* const planes[3], const int pitches[3], int width, int height) {
  PlanarImage p;
  if (width <= 0 || height <= 0) return p;
  // One null plane yields an empty record even when the sides are valid.
  for (int k = 0; k < 3; ++k)
    if (!planes[k]) return p;
  for (int k = 0; k < 3; ++k) p.planes[k] = make_plane(planes[k], width, height, pitches[k], false);
  p.width = width;
  return p;
}

// ---------------------------------------------------------------- conversions

void imgconv_bgr_to_gray(GrayImage& dst, const GrayImage& packed) {
  if (!gray_ok(dst, 1) || !gray_ok(packed, 3) || dst.width != packed.width || dst.height() != packed.height()) return;
  for (int y = 0; y < dst.height(); ++y) {
    const uint8_t* s = packed.plane.row(y);
    uint8_t* d = dst.plane.row(y);
    // Unweighted mean, truncated: B, G, R of 30, 60, 91 give 181 / 3 = 60.
    for (int x = 0; x < dst.width; ++x, s += 3) d[x] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
  }
}

void imgconv_bgr_to_planar(PlanarImage& dst, const GrayImage& packed) {
  if (!planar_ok(dst) || !gray_ok(packed, 3) || dst.width != packed.width || dst.height() != packed.height()) return;
  for (int y = 0; y < dst.height(); ++y) {
    const uint8_t* s = packed.plane.row(y);
    uint8_t* py = dst.planes[0].row(y);
    uint8_t* pcb = dst.planes[1].row(y);
    uint8_t* pcr = dst.planes[2].row(y);
    for (int x = 0; x < dst.width; ++x, s += 3) {
      int b = s[0], g = s[1], r = s[2];
      py[x] = imgconv_luma(b, g, r);
      pcb[x] = imgconv_cb(b, g, r);
      pcr[x] = imgconv_cr(b, g, r);
    }
  }
}

void imgconv_bgr_to_two_plane(TwoPlaneImage& dst, const GrayImage& packed) {
  if (!two_ok(dst) || !gray_ok(packed, 3) || dst.width != packed.width || dst.height() != packed.height()) return;
  // Works in 2 x 2 blocks, so a trailing odd row or column is left as it was.
  const int w = dst.width & ~1, h = dst.height() & ~1;
  for (int y = 0; y < h; y += 2) {
    const uint8_t* s0 = packed.plane.row(y);
    const uint8_t* s1 = packed.plane.row(y + 1);
    uint8_t* l0 = dst.luma.row(y);
    uint8_t* l1 = dst.luma.row(y + 1);
    uint8_t* c = dst.chroma.row(y / 2);
    for (int x = 0; x < w; x += 2) {
      const uint8_t* p[4] = {s0 + 3 * x, s0 + 3 * x + 3, s1 + 3 * x, s1 + 3 * x + 3};
      l0[x] = imgconv_luma(p[0][0], p[0][1], p[0][2]);
      l0[x + 1] = imgconv_luma(p[1][0], p[1][1], p[1][2]);
      l1[x] = imgconv_luma(p[2][0], p[2][1], p[2][2]);
      l1[x + 1] = imgconv_luma(p[3][0], p[3][1], p[3][2]);
      // Chroma comes from the block's mean colour, truncated by the shift, and each pair is stored
      // Cr then Cb.
      int b = (p[0][0] + p[1][0] + p[2][0] + p[3][0]) >> 2;
      int g = (p[0][1] + p[1][1] + p[2][1] + p[3][1]) >> 2;
      int r = (p[0][2] + p[1][2] + p[2][2] + p[3][2]) >> 2;
      c[x] = imgconv_cr(b, g, r);
      c[x + 1] = imgconv_cb(b, g, r);
    }
  }
}

void imgconv_gray_to_two_plane(TwoPlaneImage& dst, const GrayImage& src) {
  if (!two_ok(dst) || !gray_ok(src, 1) || dst.width != src.width || dst.height() != src.height()) return;
  copy_plane(dst.luma, src.plane);
  // Neutral chroma of 128 in every pair.
  fill_plane(dst.chroma, 128);
}

void imgconv_gray_to_planar(PlanarImage& dst, const GrayImage& src) {
  if (!planar_ok(dst) || !gray_ok(src, 1) || dst.width != src.width || dst.height() != src.height()) return;
  copy_plane(dst.planes[0], src.plane);
  fill_plane(dst.planes[1], 128);
  fill_plane(dst.planes[2], 128);
}

void imgconv_two_plane_to_gray(GrayImage& dst, const TwoPlaneImage& src) {
  if (!gray_ok(dst, 1) || src.empty()) return;
  // Copies luma only when dst has the same row width and row count; otherwise dst is left
  // unchanged.
  copy_plane(dst.plane, src.luma);
}

void imgconv_planar_to_gray(GrayImage& dst, const PlanarImage& src) {
  if (!gray_ok(dst, 1) || src.empty()) return;
  copy_plane(dst.plane, src.planes[0]);
}

void imgconv_planar_to_two_plane(TwoPlaneImage& dst, const PlanarImage& src) {
  if (!two_ok(dst) || !planar_ok(src) || dst.width != src.width || dst.height() != src.height()) return;
  copy_plane(dst.luma, src.planes[0]);
  const int w = dst.width & ~1, h = dst.height() & ~1;
  for (int y = 0; y < h; y += 2) {
    // Chroma is taken from the top-left pixel of each 2 x 2 block, with no averaging, and stored
    // Cr then Cb.
    const uint8_t* cb = src.planes[1].row(y);
    const uint8_t* cr = src.planes[2].row(y);
    uint8_t* c = dst.chroma.row(y / 2);
    for (int x = 0; x < w; x += 2) {
      c[x] = cr[x];
      c[x + 1] = cb[x];
    }
  }
}

namespace {
// Spreads each chroma pair over its 2 x 2 block; `first` and `second` are the planes that the
// pair's first and second byte go to.
void pairs_to_planar(PlanarImage& dst, const TwoPlaneImage& src, int first, int second) {
  if (!planar_ok(dst) || !two_ok(src)) return;
  // Unlike the other conversions the sizes need not match; only the smaller even area is written,
  // and the rest of dst is kept.
  const int w = std::min(dst.width, src.width) & ~1;
  const int h = std::min(dst.height(), src.height()) & ~1;
  for (int y = 0; y < h; ++y) std::memcpy(dst.planes[0].row(y), src.luma.row(y), w);
  for (int y = 0; y < h; y += 2) {
    const uint8_t* c = src.chroma.row(y / 2);
    uint8_t* a0 = dst.planes[first].row(y);
    uint8_t* a1 = dst.planes[first].row(y + 1);
    uint8_t* b0 = dst.planes[second].row(y);
    uint8_t* b1 = dst.planes[second].row(y + 1);
    for (int x = 0; x < w; x += 2) {
      a0[x] = a0[x + 1] = a1[x] = a1[x + 1] = c[x];
      b0[x] = b0[x + 1] = b1[x] = b1[x + 1] = c[x + 1];
    }
  }
}
}  // namespace

// Sends each pair's first byte to plane 2 and its second to plane 1; the uv form below does the
// opposite.
void imgconv_vu_to_planar(PlanarImage& dst, const TwoPlaneImage& src) { pairs_to_planar(dst, src, 2, 1); }
void imgconv_uv_to_planar(PlanarImage& dst, const TwoPlaneImage& src) { pairs_to_planar(dst, src, 1, 2); }

void imgconv_uv_to_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src) {
  if (!two_ok(dst) || !two_ok(src) || dst.width != src.width || dst.height() != src.height()) return;
  copy_plane(dst.luma, src.luma);
  const int w = dst.width & ~1, rows = dst.height() / 2;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src.chroma.row(y);
    uint8_t* d = dst.chroma.row(y);
    for (int x = 0; x < w; x += 2) {
      // Swaps the two bytes of each pair; luma is copied unchanged.
      uint8_t cb = s[x], cr = s[x + 1];
      d[x] = cr;
      d[x + 1] = cb;
    }
  }
}

// ---------------------------------------------------------------- resizes and copies

void imgconv_resize_gray(GrayImage& dst, const GrayImage& src) {
  if (!gray_ok(dst, 1) || !gray_ok(src, 1)) return;
  const int dw = dst.width, dh = dst.height(), sw = src.width, sh = src.height();
  // At equal sizes the plane is copied without sampling.
  if (dw == sw && dh == sh) {
    copy_plane(dst.plane, src.plane);
    return;
  }
  const float rx = static_cast<float>(sw) / static_cast<float>(dw);
  const float ry = static_cast<float>(sh) / static_cast<float>(dh);
  std::vector<int> cols(static_cast<size_t>(dw));
  // Column indices are computed once per resize: shrinking 640 to 320 gives rx = 2 and cols[x] =
  // 2x.
  for (int x = 0; x < dw; ++x) cols[x] = idx_round(rx, x, sw);
  for (int y = 0; y < dh; ++y) {
    const uint8_t* s = src.plane.row(idx_round(ry, y, sh));
    uint8_t* d = dst.plane.row(y);
    for (int x = 0; x < dw; ++x) d[x] = s[cols[x]];
  }
}

void imgconv_resize_bgr(GrayImage& dst, const GrayImage& src) {
  if (!gray_ok(dst, 3) || !gray_ok(src, 3)) return;
  const int dw = dst.width, dh = dst.height(), sw = src.width, sh = src.height();
  if (dw == sw && dh == sh) {
    copy_plane(dst.plane, src.plane);
    return;
  }
  const float rx = static_cast<float>(sw) / static_cast<float>(dw);
  const float ry = static_cast<float>(sh) / static_cast<float>(dh);
  for (int y = 0; y < dh; ++y) {
    // Indices truncate here but round in the gray resize, so at a ratio of 1.5 output column 1
    // reads source column 1 here and column 2 there.
    const uint8_t* s = src.plane.row(idx_trunc(ry, y, sh));
    uint8_t* d = dst.plane.row(y);
    for (int x = 0; x < dw; ++x) {
      const uint8_t* p = s + 3 * idx_trunc(rx, x, sw);
      d[3 * x] = p[0];
      d[3 * x + 1] = p[1];
      d[3 * x + 2] = p[2];
    }
  }
}

void imgconv_copy_planar(PlanarImage& dst, const PlanarImage& src) {
  for (int k = 0; k < 3; ++k) copy_plane(dst.planes[k], src.planes[k]);
}

void imgconv_copy_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src) {
  if (!same_plane_shape(dst.luma, src.luma) || !dst.chroma.data || !src.chroma.data) return;
  copy_plane(dst.luma, src.luma);
  copy_plane(dst.chroma, src.chroma);
  // The width is set to the source width rounded down to even.
  dst.width = src.width & ~1;
}

void imgconv_resize_planar(PlanarImage& dst, const PlanarImage& src) {
  if (!planar_ok(dst) || !planar_ok(src)) return;
  const int dw = dst.width, dh = dst.height(), sw = src.width, sh = src.height();
  if (dw == sw && dh == sh) {
    imgconv_copy_planar(dst, src);
    return;
  }
  const float rx = static_cast<float>(sw) / static_cast<float>(dw);
  const float ry = static_cast<float>(sh) / static_cast<float>(dh);
  for (int y = 0; y < dh; ++y) {
    const int sy = idx_trunc(ry, y, sh);
    for (int k = 0; k < 3; ++k) {
      const uint8_t* s = src.planes[k].row(sy);
      uint8_t* d = dst.planes[k].row(y);
      // Each plane uses the same row and column mapping, so the planes stay aligned.
      for (int x = 0; x < dw; ++x) d[x] = s[idx_trunc(rx, x, sw)];
    }
  }
}

void imgconv_resize_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src) {
  if (!two_ok(dst) || !two_ok(src)) return;
  const int dw = dst.width, dh = dst.height(), sw = src.width, sh = src.height();
  if (dw == sw && dh == sh) {
    imgconv_copy_two_plane(dst, src);
    return;
  }
  const float rx = static_cast<float>(sw) / static_cast<float>(dw);
  const float ry = static_cast<float>(sh) / static_cast<float>(dh);
  const int crows = static_cast<int>(src.chroma.rows);
  const int cwidth = static_cast<int>(src.chroma.row_bytes) & ~1;
  // Writes 2 x 2 output blocks; a trailing odd output row or column is left unwritten.
  for (int y = 0; y + 1 < dh; y += 2) {
    const int y0 = idx_round(ry, y, sh), y1 = idx_round(ry, y + 1, sh);
    const uint8_t* l0 = src.luma.row(y0);
    const uint8_t* l1 = src.luma.row(y1);
    // Source chroma rows are clamped to the last row the plane has.
    const uint8_t* c0 = src.chroma.row(std::min(y0 / 2, crows - 1));
    const uint8_t* c1 = src.chroma.row(std::min(y1 / 2, crows - 1));
    uint8_t* d0 = dst.luma.row(y);
    uint8_t* d1 = dst.luma.row(y + 1);
    uint8_t* dc = dst.chroma.row(y / 2);
    for (int x = 0; x + 1 < dw; x += 2) {
      const int x0 = idx_round(rx, x, sw), x1 = idx_round(rx, x + 1, sw);
      d0[x] = l0[x0];
      d0[x + 1] = l0[x1];
      d1[x] = l1[x0];
      d1[x + 1] = l1[x1];
      // Each output pair averages the source pairs at the two chosen columns in the two chosen
      // chroma rows, clamped to the last full pair. Shrinking 8 to 4 wide gives x0 = 0 and x1 = 2
      // for x = 0, so e0 = 0 and e1 = 2.
      const int e0 = std::min(x0 & ~1, cwidth - 2), e1 = std::min(x1 & ~1, cwidth - 2);
      dc[x] = static_cast<uint8_t>((c0[e0] + c0[e1] + c1[e0] + c1[e1]) >> 2);
      dc[x + 1] = static_cast<uint8_t>((c0[e0 + 1] + c0[e1 + 1] + c1[e0 + 1] + c1[e1 + 1]) >> 2);
    }
  }
}

// ---------------------------------------------------------------- rotations

namespace {
// Moves units of `unit` bytes from an sw x sh grid to the turned grid.
void rotate_units(const ImagePlane& dst, const ImagePlane& src, int sw, int sh, int unit, int angle) {
  // For a quarter turn the target is sh wide and sw high. With sw = 4, sh = 2 and angle 90, target
  // row 0 column 0 reads source row 1 column 0.
  if (angle == 90 || angle == 270) {
    for (int y = 0; y < sw; ++y) {  // target is sh wide, sw high
      uint8_t* d = dst.row(y);
      for (int x = 0; x < sh; ++x) {
        int sx, sy;
        if (angle == 90) {
          sx = y;
          sy = sh - 1 - x;
        } else {
          // At 270, target row y column x reads source row x column sw - 1 - y.
          sx = sw - 1 - y;
          sy = x;
        }
        if (unit == 1)
          d[x] = src.row(sy)[sx];
        else
          std::memcpy(d + x * unit, src.row(sy) + sx * unit, unit);
      }
    }
  } else if (angle == 180) {
    for (int y = 0; y < sh; ++y) {
      uint8_t* d = dst.row(y);
      // At 180 both the row order and the unit order within each row are reversed.
      const uint8_t* s = src.row(sh - 1 - y);
      for (int x = 0; x < sw; ++x) std::memcpy(d + x * unit, s + (sw - 1 - x) * unit, unit);
    }
  } else {
    // Any other angle reaching here, in practice 0, copies row by row.
    for (int y = 0; y < sh; ++y) std::memcpy(dst.row(y), src.row(y), static_cast<size_t>(sw) * unit);
  }
}

bool turned_size_ok(int dw, int dh, int sw, int sh, int angle) {
  // A quarter turn needs the target sides swapped; any other angle needs them equal.
  if (angle == 90 || angle == 270) return dw == sh && dh == sw;
  return dw == sw && dh == sh;
}
}  // namespace

void imgconv_rotate_gray(GrayImage& dst, const GrayImage& src, int angle) {
  // Normalises first, so -90 becomes 270; a mismatch leaves dst unchanged.
  angle = ((angle % 360) + 360) % 360;
  if (angle % 90 != 0 || !gray_ok(dst, 1) || !gray_ok(src, 1) ||
      !turned_size_ok(dst.width, dst.height(), src.width, src.height(), angle))
    return;
  rotate_units(dst.plane, src.plane, src.width, src.height(), 1, angle);
}

void imgconv_rotate_two_plane(TwoPlaneImage& dst, const TwoPlaneImage& src, int angle) {
  angle = ((angle % 360) + 360) % 360;
  if (angle % 90 != 0 || !two_ok(dst) || !two_ok(src) ||
      !turned_size_ok(dst.width, dst.height(), src.width, src.height(), angle))
    return;
  rotate_units(dst.luma, src.luma, src.width, src.height(), 1, angle);
  // Chroma is turned as a half-size grid of 2-byte units, so each pair keeps its byte order and
  // moves with its 2 x 2 block.
  rotate_units(dst.chroma, src.chroma, src.width / 2, src.height() / 2, 2, angle);
}

}  // namespace faceengine
