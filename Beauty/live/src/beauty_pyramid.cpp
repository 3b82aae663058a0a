// Level pyramid of one rectangle and its mask-weighted local-mean smoothing.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "beauty_internal.h"

namespace beauty_live {

namespace {

// Horizontal half of the 2x enlargement: one source row to w target samples.
void hexpand(const uint8_t* s, int32_t w, uint8_t* o) {
  const int32_t sw = (w + 1) >> 1;
  int32_t k = 0;
#ifdef __SSE2__
  // Sixteen source samples a step; the byte average rounds up as (a + b + 1) >> 1 does.
  for (; k + 17 <= sw; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i mid = _mm_avg_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k), _mm_unpacklo_epi8(a, mid));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k + 16), _mm_unpackhi_epi8(a, mid));
  }
#endif
  for (; k + 1 < sw; ++k) {
    o[2 * k] = s[k];
    o[2 * k + 1] = static_cast<uint8_t>((s[k] + s[k + 1] + 1) >> 1);
  }
  o[2 * k] = s[k];
  if (2 * k + 1 < w) o[2 * k + 1] = s[k];
}

// Rows of the 2x enlargement of a plane, one at a time, without storing the whole result.
class ExpandRows {
 public:
  ExpandRows(const uint8_t* in, int32_t inPitch, int32_t w, int32_t h, uint8_t* bufA, uint8_t* bufB)
      : in_(in), pitch_(inPitch), w_(w), h_(h), a_(bufA), b_(bufB) {}
  // Target row y into out (w bytes); returns the row (possibly a cached buffer).
  const uint8_t* row(int32_t y, uint8_t* out) {
    if ((y & 1) == 0) return source(y >> 1);
    if (y + 1 >= h_) return source((y - 1) >> 1);
    const uint8_t* a = source(y >> 1);
    const uint8_t* b = source((y >> 1) + 1);
    for (int32_t x = 0; x < w_; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    return out;
  }

 private:
  const uint8_t* source(int32_t j) {
    if (j == ja_) return a_;
    if (j == jb_) return b_;
    // Replace the older of the two cached rows.
    if (ja_ < jb_) {
      hexpand(in_ + static_cast<ptrdiff_t>(j) * pitch_, w_, a_);
      ja_ = j;
      return a_;
    }
    hexpand(in_ + static_cast<ptrdiff_t>(j) * pitch_, w_, b_);
    jb_ = j;
    return b_;
  }
  const uint8_t* in_;
  int32_t pitch_, w_, h_;
  uint8_t* a_;
  uint8_t* b_;
  int32_t ja_ = -1, jb_ = -2;
};

// (recip * sum + 4096) >> 13 for recip = 8192 / count. Byte planes keep their sums (at most
// 63 * 255) in 16 bits: with X = 8 * sum * recip = hi * 65536 + lo, the result is hi plus the
// rounding bit, lo >> 15 (16-bit high and low products the compiler vectorizes).
inline uint16_t scaled_mean(uint16_t sum, uint32_t recip) {
  const uint32_t x = static_cast<uint32_t>(static_cast<uint16_t>(sum << 3)) * recip;
  return static_cast<uint16_t>((x >> 16) + ((x & 0xFFFF) >> 15));
}
inline uint32_t scaled_mean(uint32_t sum, uint32_t recip) { return (recip * sum + 4096) >> 13; }

// S: the sums' type, 16 bits for a byte plane with r <= 15.
template <typename T, typename S>
inline void box_mean(T* plane, int32_t w, int32_t h, int32_t pitch, int32_t r, int32_t* scratch) {
  int32_t recip[64];
  const int32_t maxCount = std::min(2 * r + 1, 63);
  for (int32_t c = 1; c <= maxCount; ++c) recip[c] = 8192 / c;
  S* orig = reinterpret_cast<S*>(scratch);  // w*h
  S* sums = orig + w * h;                   // w
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) orig[y * w + x] = plane[static_cast<ptrdiff_t>(y) * pitch + x];
  // Vertical pass with running column sums.
  std::fill(sums, sums + w, 0);
  for (int32_t y = 0; y <= std::min(r, h - 1); ++y)
    for (int32_t x = 0; x < w; ++x) sums[x] = static_cast<S>(sums[x] + orig[y * w + x]);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t cnt = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
    const uint32_t rc = static_cast<uint32_t>(recip[cnt]);
    T* out = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < w; ++x) out[x] = static_cast<T>(scaled_mean(sums[x], rc));
    if (y + r + 1 < h)
      for (int32_t x = 0; x < w; ++x) sums[x] = static_cast<S>(sums[x] + orig[(y + r + 1) * w + x]);
    if (y - r >= 0)
      for (int32_t x = 0; x < w; ++x) sums[x] = static_cast<S>(sums[x] - orig[(y - r) * w + x]);
  }
  // Horizontal pass along each row of the vertical result: the clipped ends one by one, the
  // interior (full windows) in fixed taps for the plans' radii, else as 2r + 1 shifted row
  // additions.
  S* row = orig;      // reused: w values
  S* acc = orig + w;  // and w sums
  const int32_t lo = std::min(r, w), hi = std::max(lo, w - r);
  const uint32_t full = static_cast<uint32_t>(recip[std::min(2 * r + 1, 63)]);
  for (int32_t y = 0; y < h; ++y) {
    T* p = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < w; ++x) row[x] = p[x];
    auto clipped = [&](int32_t x) {
      const int32_t a = std::max(0, x - r), b = std::min(w - 1, x + r);
      S sum = 0;
      for (int32_t k = a; k <= b; ++k) sum = static_cast<S>(sum + row[k]);
      p[x] = static_cast<T>(scaled_mean(sum, static_cast<uint32_t>(recip[b - a + 1])));
    };
    for (int32_t x = 0; x < lo; ++x) clipped(x);
    if (r == 2) {
      for (int32_t x = lo; x < hi; ++x)
        p[x] = static_cast<T>(
            scaled_mean(static_cast<S>(row[x - 2] + row[x - 1] + row[x] + row[x + 1] + row[x + 2]), full));
    } else if (r == 3) {
      for (int32_t x = lo; x < hi; ++x)
        p[x] = static_cast<T>(scaled_mean(
            static_cast<S>(row[x - 3] + row[x - 2] + row[x - 1] + row[x] + row[x + 1] + row[x + 2] + row[x + 3]),
            full));
    } else {
      for (int32_t x = lo; x < hi; ++x) acc[x] = row[x - r];
      for (int32_t d = 1 - r; d <= r; ++d)
        for (int32_t x = lo; x < hi; ++x) acc[x] = static_cast<S>(acc[x] + row[x + d]);
      for (int32_t x = lo; x < hi; ++x) p[x] = static_cast<T>(scaled_mean(acc[x], full));
    }
    for (int32_t x = hi; x < w; ++x) clipped(x);
  }
}

// One level of the pyramid: its image (R plus margins) and where it lies in the frame.
struct Level {
  uint8_t* data = nullptr;
  int32_t w = 0, h = 0, pitch = 0;
  int32_t margin = 0;
  int32_t ox = 0, oy = 0;  // R's origin at this level
  int32_t rw = 0, rh = 0;  // R's size at this level, cut at the frame
  int32_t fw = 0, fh = 0;  // frame size at this level
  uint8_t* at(int32_t x, int32_t y) const { return data + static_cast<ptrdiff_t>(y) * pitch + x; }
};

// Pixels of the image area [i0, i1) x [j0, j1) that lie outside the frame repeat the pixel at
// the frame's edge.
void replicate_border(const Level& L, int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
  const int32_t bx = L.ox - L.margin, by = L.oy - L.margin;              // frame position of image (0, 0)
  const int32_t inL = std::max(i0, -bx), inR = std::min(i1, L.fw - bx);  // in-frame columns
  const int32_t inT = std::max(j0, -by), inB = std::min(j1, L.fh - by);
  if (inL >= inR || inT >= inB) return;
  for (int32_t j = inT; j < inB; ++j) {
    uint8_t* row = L.at(0, j);
    for (int32_t i = i0; i < inL; ++i) row[i] = row[inL];
    for (int32_t i = inR; i < i1; ++i) row[i] = row[inR - 1];
  }
  for (int32_t j = j0; j < inT; ++j) std::memcpy(L.at(i0, j), L.at(i0, inT), i1 - i0);
  for (int32_t j = inB; j < j1; ++j) std::memcpy(L.at(i0, j), L.at(i0, inB - 1), i1 - i0);
}

// p[x] = p[x] - e[x] kept within the signed byte range (the detail of a level).
void subtract_detail(uint8_t* p, const uint8_t* e, int32_t x, int32_t end);
// p[x] = detail p[x] (a signed byte) + e[x], kept within 0..255.
void add_back_detail(uint8_t* p, const uint8_t* e, int32_t x, int32_t end);

inline uint8_t sat_detail(int32_t v) {
  v = v < -128 ? -128 : (v > 127 ? 127 : v);
  return static_cast<uint8_t>(v);
}

inline uint8_t add_detail(uint8_t detail, uint8_t base) {
  int32_t v = static_cast<int8_t>(detail) + base;
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return static_cast<uint8_t>(v);
}

// Both in sixteen bytes a step: with the bias of 128 taken off, the signed saturating byte
// operations give the clamped results exactly.
void subtract_detail(uint8_t* p, const uint8_t* e, int32_t x, int32_t end) {
#ifdef __SSE2__
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (; x + 16 <= end; x += 16) {
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), bias);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x)), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_subs_epi8(a, b));
  }
#endif
  for (; x < end; ++x) p[x] = sat_detail(p[x] - e[x]);
}

void add_back_detail(uint8_t* p, const uint8_t* e, int32_t x, int32_t end) {
#ifdef __SSE2__
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (; x + 16 <= end; x += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x)), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_xor_si128(_mm_adds_epi8(d, b), bias));
  }
#endif
  for (; x < end; ++x) p[x] = add_detail(p[x], e[x]);
}

struct Buffers {
  Level levels[4];
  uint8_t* tmp = nullptr;    // six rows of level-0 width for the enlarged next level
  uint8_t* base1 = nullptr;  // level 1 as reduced, before its own smoothing
  // With two levels or more, level 0 is the source itself: R's first pixel there and the pitch.
  const uint8_t* source = nullptr;
  int32_t sourcePitch = 0;
  uint8_t* lmask = nullptr;  // level mask
  int32_t lmw = 0, lmh = 0, lmp = 0;
  uint8_t* half = nullptr;     // blend: half image / mean / weights (8-bit)
  uint16_t* sq = nullptr;      // blend: squared deviations and variance (16-bit)
  uint8_t* fullW = nullptr;    // blend: enlarged weights
  uint8_t* fullM = nullptr;    // blend: enlarged mean
  uint16_t* wm = nullptr;      // 16-bit variant: w * mean
  int32_t* scratch = nullptr;  // box means
};

}  // namespace

// Every buffer with the bytes it holds; a buffer only grows.
struct Workspace {
  Buffers b;
  size_t levelBytes[4] = {0, 0, 0, 0};
  int32_t levels = 0;
  size_t base1Bytes = 0;
  size_t tmpBytes = 0, lmaskBytes = 0, halfBytes = 0, sqBytes = 0, fullWBytes = 0, fullMBytes = 0, wmBytes = 0,
         scratchBytes = 0;
  FaceRect rect{0, 0, 0, 0};  // the rectangle computed last; empty when nothing is ready to write
};

namespace {

template <typename T>
bool fit(T*& p, size_t& have, size_t bytes) {
  if (bytes <= have && p) return true;
  release(p);
  p = static_cast<T*>(alloc(kAllocWorker, bytes));
  have = p ? bytes : 0;
  return p != nullptr;
}

int32_t log2i(int32_t v) {
  int32_t l = -1;
  while (v > 0) {
    v >>= 1;
    ++l;
  }
  return l;
}

inline int32_t shift_signed(int32_t v, int32_t s) { return s >= 0 ? v >> s : v * (1 << -s); }

inline uint8_t level_mask_at(const Buffers& b, int32_t row, int32_t col) {
  row = std::clamp(row, 0, b.lmh - 1);
  col = std::clamp(col, 0, b.lmw - 1);
  return b.lmask[static_cast<ptrdiff_t>(row) * b.lmp + col];
}

// 8-bit blend: local statistics at half the level's resolution.
void blend8(const Level& P, const Buffers& b, int32_t radius, const uint8_t* table, int32_t cellX, int32_t cellY) {
  const int32_t n = P.w, c = P.h, T = P.margin, E = P.margin;
  const int32_t hw = n >> 1, hh = c >> 1;
  if (hw < 1 || hh < 1) return;
  uint8_t* H = b.half;                 // hw*hh
  uint8_t* Mean = b.half + hw * hh;    // hw*hh
  uint8_t* Wt = b.half + 2 * hw * hh;  // hw*hh
  for (int32_t y = 0; y < hh; ++y) {
    const uint8_t* r0 = P.at(0, 2 * y);
    const uint8_t* r1 = P.at(0, 2 * y + 1);
    for (int32_t x = 0; x < hw; ++x)
      H[y * hw + x] = static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
  }
  std::memcpy(Mean, H, static_cast<size_t>(hw) * hh);
  box_mean8(Mean, hw, hh, hw, radius, b.scratch);
  for (int32_t i = 0; i < hw * hh; ++i) {
    const int32_t s = std::abs(H[i] - Mean[i]);
    b.sq[i] = static_cast<uint16_t>(s * s);
  }
  box_mean16(b.sq, hw, hh, hw, radius, b.scratch);
  const int32_t fx = log2i(cellX) - 1, fy = log2i(cellY) - 1;
  const int32_t zr = T >= 4 ? T >> 2 : 0;
  const int32_t zc = E >= 2 ? E >> 1 : 0;
  const int32_t lastCol = std::min(hw - zc, hw - 1);
  // The level-mask column of every column, the same for all rows (the box means are done with
  // the scratch memory).
  int32_t* maskCol = b.scratch;
  for (int32_t k = zc; k <= lastCol; ++k) maskCol[k] = std::clamp(4 + shift_signed(k - (E >> 1), fx), 0, b.lmw - 1);
  for (int32_t r = 0; r < hh; ++r) {
    uint8_t* wrow = Wt + r * hw;
    std::memset(wrow, 0, hw);
    if (r < zr || r >= hh - zr) continue;
    const int32_t mrow = std::clamp(4 + shift_signed(r - (T >> 1), fy), 0, b.lmh - 1);
    const uint8_t* maskRow = b.lmask + static_cast<ptrdiff_t>(mrow) * b.lmp;
    for (int32_t k = zc; k <= lastCol; ++k) {
      const int32_t m = maskRow[maskCol[k]];
      if (!m) continue;
      const int32_t v = std::min<int32_t>(b.sq[r * hw + k], 1023);
      wrow[k] = static_cast<uint8_t>((table[v] * m) >> 8);
    }
  }
  // Weights and mean enlarged a row at a time (as expand2x would) into rows of the blend buffers.
  const int32_t tw = 2 * hw, th = 2 * hh;
  ExpandRows weights(Wt, hw, tw, th, b.fullW, b.fullW + tw);
  ExpandRows means(Mean, hw, tw, th, b.fullM, b.fullM + tw);
  for (int32_t y = 0; y < th; ++y) {
    uint8_t* p = P.at(0, y);
    const uint8_t* w = weights.row(y, b.fullW + 2 * tw);
    const uint8_t* m = means.row(y, b.fullM + 2 * tw);
    // A weight of 0 gives p back exactly, so every pixel takes the same arithmetic.
    for (int32_t x = 0; x < tw; ++x) p[x] = static_cast<uint8_t>((m[x] * w[x] + p[x] * (256 - w[x])) >> 8);
  }
}

// 16-bit variant: statistics at the level's full resolution.
void blend16(const Level& P, const Buffers& b, int32_t radius, const uint8_t* table, int32_t cellX, int32_t cellY) {
  const int32_t n = P.w, c = P.h, T = P.margin, E = P.margin;
  uint8_t* Mean = b.fullM;
  for (int32_t y = 0; y < c; ++y) std::memcpy(Mean + static_cast<ptrdiff_t>(y) * n, P.at(0, y), n);
  box_mean8(Mean, n, c, n, radius, b.scratch);
  for (int32_t y = 0; y < c; ++y) {
    const uint8_t* p = P.at(0, y);
    for (int32_t x = 0; x < n; ++x) {
      const int32_t s = std::abs(p[x] - Mean[y * n + x]);
      b.sq[y * n + x] = static_cast<uint16_t>(s * s);
    }
  }
  box_mean16(b.sq, n, c, n, radius, b.scratch);
  const int32_t fx = log2i(cellX), fy = log2i(cellY);
  const int32_t zr = T >> 1;
  const int32_t lastCol = std::min(n - E, n - 1);
  for (int32_t y = 0; y < c; ++y) {
    uint16_t* w = reinterpret_cast<uint16_t*>(b.fullW) + static_cast<ptrdiff_t>(y) * n;
    uint16_t* wm = b.wm + static_cast<ptrdiff_t>(y) * n;
    std::memset(w, 0, n * sizeof(uint16_t));
    std::memset(wm, 0, n * sizeof(uint16_t));
    if (y < zr || y >= c - zr) continue;
    const int32_t mrow = 4 + shift_signed(y - T, fy);
    for (int32_t x = E; x <= lastCol; ++x) {
      const int32_t m = level_mask_at(b, mrow, 4 + shift_signed(x - E, fx));
      if (!m) continue;
      const int32_t v = std::min<int32_t>(b.sq[y * n + x], 1023);
      w[x] = static_cast<uint16_t>((table[v] * m) >> 8);
      wm[x] = static_cast<uint16_t>(w[x] * Mean[y * n + x]);
    }
  }
  for (int32_t y = 0; y < c; ++y) {
    uint8_t* p = P.at(0, y);
    const uint16_t* w = reinterpret_cast<const uint16_t*>(b.fullW) + static_cast<ptrdiff_t>(y) * n;
    const uint16_t* wm = b.wm + static_cast<ptrdiff_t>(y) * n;
    for (int32_t x = 0; x < n; ++x) {
      const int32_t sum = p[x] * (256 - w[x]) + wm[x];
      p[x] = sum >= 65536 ? 255 : static_cast<uint8_t>(sum >> 8);
    }
  }
}

}  // namespace

void box_mean8(uint8_t* plane, int32_t w, int32_t h, int32_t pitch, int32_t radius, int32_t* scratch) {
  if (radius <= 15)
    box_mean<uint8_t, uint16_t>(plane, w, h, pitch, radius, scratch);
  else
    box_mean<uint8_t, uint32_t>(plane, w, h, pitch, radius, scratch);
}

void box_mean16(uint16_t* plane, int32_t w, int32_t h, int32_t pitch, int32_t radius, int32_t* scratch) {
  box_mean<uint16_t, uint32_t>(plane, w, h, pitch, radius, scratch);
}

namespace {

// reduce2x of an image whose row j is rowAt(j)[dx ...] (its columns [inL, inR) there; the columns
// left and right of them repeat the first and last of them, and so do their column sums).
template <typename RowAt>
void reduce_rows(RowAt rowAt, int32_t dx, int32_t inL, int32_t inR, int32_t w, int32_t h, uint8_t* out, int32_t ow,
                 int32_t oh, int32_t outPitch) {
  ow = std::min(ow, (w + 1) >> 1);
  oh = std::min(oh, (h + 1) >> 1);
  if (ow < 1 || oh < 1 || inL >= inR) return;
  std::vector<uint16_t> vsum(static_cast<size_t>(w));
  for (int32_t Y = 0; Y < oh; ++Y) {
    const int32_t cy = 2 * Y;
    const uint8_t* rc = rowAt(cy);
    const uint8_t* ru = cy > 0 ? rowAt(cy - 1) : nullptr;
    const uint8_t* rd = cy + 1 < h ? rowAt(cy + 1) : nullptr;
    // Vertical [1 2 1], or the two rows that exist with weight 1 each.
    int32_t vt;
    if (ru && rd) {
      vt = 4;
      for (int32_t x = inL; x < inR; ++x) vsum[x] = static_cast<uint16_t>(ru[dx + x] + 2 * rc[dx + x] + rd[dx + x]);
    } else if (ru || rd) {
      vt = 2;
      const uint8_t* o = ru ? ru : rd;
      for (int32_t x = inL; x < inR; ++x) vsum[x] = static_cast<uint16_t>(rc[dx + x] + o[dx + x]);
    } else {
      vt = 1;
      for (int32_t x = inL; x < inR; ++x) vsum[x] = rc[dx + x];
    }
    std::fill(vsum.begin(), vsum.begin() + inL, vsum[inL]);
    std::fill(vsum.begin() + inR, vsum.end(), vsum[inR - 1]);
    const int32_t full = 4 * vt, fullShift = log2i(full), edge = 2 * vt, edgeShift = log2i(edge);
    uint8_t* o = out + static_cast<ptrdiff_t>(Y) * outPitch;
    const uint16_t* v = vsum.data();
    // First column: no left neighbour.
    if (w > 1)
      o[0] = static_cast<uint8_t>((v[0] + v[1] + (edge >> 1)) >> edgeShift);
    else
      o[0] = static_cast<uint8_t>((v[0] + (vt >> 1)) >> log2i(vt));
    int32_t X = 1;
#ifdef __SSE2__
    // Eight columns a step: with s[k] = v[2X + k - 1] + v[2X + k], column X + j is s[2j] + s[2j + 1].
    const __m128i ones = _mm_set1_epi16(1), round = _mm_set1_epi16(static_cast<int16_t>(full >> 1));
    const __m128i shift = _mm_cvtsi32_si128(fullShift);
    for (; X + 8 <= ow && 2 * X + 15 < w; X += 8) {
      const uint16_t* q = v + 2 * X;
      const __m128i s0 = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1)));
      const __m128i s1 = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 7)));
      const __m128i sums = _mm_packs_epi32(_mm_madd_epi16(s0, ones), _mm_madd_epi16(s1, ones));
      const __m128i means = _mm_srl_epi16(_mm_add_epi16(sums, round), shift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + X), _mm_packus_epi16(means, means));
    }
#endif
    for (; X < ow && 2 * X + 1 < w; ++X)
      o[X] = static_cast<uint8_t>((v[2 * X - 1] + 2 * v[2 * X] + v[2 * X + 1] + (full >> 1)) >> fullShift);
    if (X < ow)  // last column without a right neighbour
      o[X] = static_cast<uint8_t>((v[2 * X - 1] + v[2 * X] + (edge >> 1)) >> edgeShift);
  }
}

}  // namespace

void reduce2x(const uint8_t* in, int32_t w, int32_t h, int32_t inPitch, uint8_t* out, int32_t ow, int32_t oh,
              int32_t outPitch) {
  reduce_rows([in, inPitch](int32_t j) { return in + static_cast<ptrdiff_t>(j) * inPitch; }, 0, 0, w, w, h, out, ow, oh,
              outPitch);
}

void expand2x(const uint8_t* in, int32_t inPitch, uint8_t* out, int32_t w, int32_t h, int32_t outPitch) {
  // Even rows first straight into the output, then odd rows from them.
  for (int32_t y = 0; y < h; y += 2)
    hexpand(in + static_cast<ptrdiff_t>(y >> 1) * inPitch, w, out + static_cast<ptrdiff_t>(y) * outPitch);
  for (int32_t y = 1; y < h; y += 2) {
    uint8_t* o = out + static_cast<ptrdiff_t>(y) * outPitch;
    const uint8_t* a = o - outPitch;
    if (y + 1 < h) {
      const uint8_t* b = o + outPitch;
      for (int32_t x = 0; x < w; ++x) o[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    } else {
      std::memcpy(o, a, w);
    }
  }
}

Workspace* workspace_new() { return new (std::nothrow) Workspace{}; }

void workspace_free(Workspace* ws) {
  if (!ws) return;
  Buffers& b = ws->b;
  for (Level& l : b.levels) release(l.data);
  release(b.tmp);
  release(b.base1);
  release(b.lmask);
  release(b.half);
  release(b.sq);
  release(b.fullW);
  release(b.fullM);
  release(b.wm);
  release(b.scratch);
  delete ws;
}

int32_t smooth_rect_compute(Workspace* ws, const View& src, const FaceRect& R, const FeatMask& mask, int32_t dx,
                            int32_t dy, const Plan& plan) {
  const int32_t L = std::clamp(plan.levels, 1, 4);
  ws->rect = {0, 0, 0, 0};
  Buffers& b = ws->b;
  for (Level& l : b.levels) {
    uint8_t* kept = l.data;
    l = Level{};
    l.data = kept;
  }
  // Geometry of every level.
  for (int32_t i = 0; i < L; ++i) {
    Level& l = b.levels[i];
    l.margin = 8 << (L - 1 - i);
    if (i == 0) {
      l.ox = R.x0;
      l.oy = R.y0;
      l.rw = R.x1 - R.x0;
      l.rh = R.y1 - R.y0;
      l.fw = src.width;
      l.fh = src.height;
      l.w = l.rw + 2 * l.margin;
      l.h = l.rh + 2 * l.margin;
    } else {
      const Level& p = b.levels[i - 1];
      l.ox = R.x0 >> i;
      l.oy = R.y0 >> i;
      l.fw = (p.fw + 1) >> 1;
      l.fh = (p.fh + 1) >> 1;
      l.rw = std::min((p.rw + 1) >> 1, l.fw - l.ox);
      l.rh = std::min((p.rh + 1) >> 1, l.fh - l.oy);
      l.w = (p.w + 1) >> 1;
      l.h = (p.h + 1) >> 1;
    }
    l.pitch = (l.w + 3) & ~3;
  }
  const Level& L0 = b.levels[0];
  // With a level below it, level 0 is only read (the source stays as it is until the rectangle
  // is written), so it is read where it lies in the source; alone, it is smoothed in a copy.
  for (int32_t i = L > 1 ? 1 : 0; i < L; ++i) {
    Level& l = b.levels[i];
    if (!fit(l.data, ws->levelBytes[i], static_cast<size_t>(l.pitch) * l.h)) return BEAUTY_NO_MEMORY;
  }
  b.lmw = (L0.rw / dx) + 8;
  b.lmh = (L0.rh / dy) + 8;
  b.lmp = (b.lmw + 3) & ~3;
  // Blend buffers sized for the largest blended level (level 1, or level 0 with the flag).
  const Level& B = b.levels[L > 1 ? 1 : 0];
  const size_t full = static_cast<size_t>(B.w + 1) * (B.h + 1);
  if (!fit(b.tmp, ws->tmpBytes, 6 * static_cast<size_t>(L0.pitch)) ||
      (L > 1 && !fit(b.base1, ws->base1Bytes, static_cast<size_t>(b.levels[1].pitch) * b.levels[1].h)) ||
      !fit(b.lmask, ws->lmaskBytes, static_cast<size_t>(b.lmp) * b.lmh) || !fit(b.half, ws->halfBytes, 3 * full) ||
      !fit(b.sq, ws->sqBytes, full * sizeof(uint16_t)) || !fit(b.fullW, ws->fullWBytes, full * sizeof(uint16_t)) ||
      !fit(b.fullM, ws->fullMBytes, full) || !fit(b.wm, ws->wmBytes, full * sizeof(uint16_t)) ||
      !fit(b.scratch, ws->scratchBytes, (full + B.w + 1) * sizeof(int32_t)))
    return BEAUTY_NO_MEMORY;

  // Level 0: R and its margin in the source luma, the frame's edge repeated outside it.
  const int32_t bx = L0.ox - L0.margin, by = L0.oy - L0.margin;
  const int32_t inL = std::max(0, -bx), inR = std::min(L0.w, src.width - bx);
  auto sourceRow = [&src, by](int32_t j) {
    return src.plane[0] + static_cast<ptrdiff_t>(std::clamp(by + j, 0, src.height - 1)) * src.pitch[0];
  };
  if (L > 1) {
    b.source = src.plane[0] + static_cast<ptrdiff_t>(R.y0) * src.pitch[0] + R.x0;
    b.sourcePitch = src.pitch[0];
  } else {
    for (int32_t j = 0; j < L0.h; ++j) {
      const uint8_t* s = sourceRow(j);
      uint8_t* d = L0.at(0, j);
      std::memcpy(d + inL, s + bx + inL, inR - inL);
      for (int32_t i = 0; i < inL; ++i) d[i] = s[0];
      for (int32_t i = inR; i < L0.w; ++i) d[i] = s[src.width - 1];
    }
  }
  // Pyramid: reduce, then keep each finer level as its detail. Level 0 keeps the source and
  // level 1 as reduced: the detail of level 0 is taken and given back in one step when the
  // rectangle is written.
  for (int32_t i = 0; i + 1 < L; ++i) {
    const Level& cur = b.levels[i];
    const Level& next = b.levels[i + 1];
    if (i == 0)
      reduce_rows(sourceRow, bx, inL, inR, cur.w, cur.h, next.data, next.w, next.h, next.pitch);
    else
      reduce2x(cur.data, cur.w, cur.h, cur.pitch, next.data, next.w, next.h, next.pitch);
    replicate_border(next, 0, 0, next.w, next.h);
    if (i == 0) {
      std::memcpy(b.base1, next.data, static_cast<size_t>(next.pitch) * next.h);
      continue;
    }
    ExpandRows up(next.data, next.pitch, cur.w, cur.h, b.tmp, b.tmp + L0.pitch);
    const int32_t i0 = cur.margin - 8, j0 = cur.margin - 8;
    const int32_t i1 = cur.margin + cur.rw + 8, j1 = cur.margin + cur.rh + 8;
    for (int32_t y = j0; y < j1; ++y) {
      uint8_t* p = cur.at(0, y);
      const uint8_t* e = up.row(y, b.tmp + 2 * L0.pitch);
      subtract_detail(p, e, i0, i1);
    }
    replicate_border(cur, i0, j0, i1, j1);
  }
  // Level mask: the mask cells under R with a border of 4 cells, edges repeated.
  {
    const int32_t cx0 = R.x0 / dx - 4, cy0 = R.y0 / dy - 4;
    for (int32_t j = 0; j < b.lmh; ++j) {
      const int32_t my = std::clamp(cy0 + j, 0, mask.height - 1);
      const uint8_t* mrow = mask.data + static_cast<ptrdiff_t>(my) * mask.pitch;
      for (int32_t i = 0; i < b.lmw; ++i)
        b.lmask[static_cast<ptrdiff_t>(j) * b.lmp + i] = mrow[std::clamp(cx0 + i, 0, mask.width - 1)];
    }
  }
  // Smooth from the coarsest level down to level 1; level 0 gets its detail back when written.
  for (int32_t lv = L - 1; lv >= 1; --lv) {
    const Level& cur = b.levels[lv];
    if (lv < L - 1) {
      const Level& next = b.levels[lv + 1];
      ExpandRows up(next.data, next.pitch, cur.w, cur.h, b.tmp, b.tmp + L0.pitch);
      const int32_t i0 = cur.margin - 8, j0 = cur.margin - 8;
      const int32_t i1 = cur.margin + cur.rw + 8, j1 = cur.margin + cur.rh + 8;
      for (int32_t y = j0; y < j1; ++y) {
        uint8_t* p = cur.at(0, y);
        const uint8_t* e = up.row(y, b.tmp + 2 * L0.pitch);
        add_back_detail(p, e, i0, i1);
      }
      replicate_border(cur, i0, j0, i1, j1);
    }
    const int32_t cellX = std::max(dx >> lv, 1), cellY = std::max(dy >> lv, 1);
    if (plan.flag)
      blend16(cur, b, plan.radius[lv], plan.weights, cellX, cellY);
    else
      blend8(cur, b, plan.radius[lv], plan.weights, cellX, cellY);
  }
  ws->rect = R;
  ws->levels = L;
  return 0;
}

void smooth_rect_write(Workspace* ws, const View& dst) {
  const FaceRect& R = ws->rect;
  const Buffers& b = ws->b;
  const Level& L0 = b.levels[0];
  const int32_t rw = R.x1 - R.x0;
  if (ws->levels == 1) {
    for (int32_t y = 0; y < R.y1 - R.y0; ++y)
      std::memcpy(dst.plane[0] + static_cast<ptrdiff_t>(R.y0 + y) * dst.pitch[0] + R.x0,
                  L0.at(L0.margin, L0.margin + y), rw);
    return;
  }
  // out = (source - enlarged level 1 as reduced, kept as a signed byte) + enlarged smoothed level 1.
  const Level& L1 = b.levels[1];
  const size_t row = static_cast<size_t>(L0.pitch);
  ExpandRows before(b.base1, L1.pitch, L0.w, L0.h, b.tmp, b.tmp + row);
  ExpandRows after(L1.data, L1.pitch, L0.w, L0.h, b.tmp + 2 * row, b.tmp + 3 * row);
  for (int32_t y = 0; y < R.y1 - R.y0; ++y) {
    const int32_t ly = L0.margin + y;
    const uint8_t* p = b.source + static_cast<ptrdiff_t>(y) * b.sourcePitch;
    const uint8_t* e = before.row(ly, b.tmp + 4 * row) + L0.margin;
    const uint8_t* f = after.row(ly, b.tmp + 5 * row) + L0.margin;
    uint8_t* out = dst.plane[0] + static_cast<ptrdiff_t>(R.y0 + y) * dst.pitch[0] + R.x0;
    int32_t x = 0;
#ifdef __SSE2__
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (; x + 16 <= rw; x += 16) {
      const __m128i detail =
          _mm_subs_epi8(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), bias),
                        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x)), bias));
      const __m128i back = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + x)), bias);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(_mm_adds_epi8(detail, back), bias));
    }
#endif
    for (; x < rw; ++x) out[x] = add_detail(sat_detail(p[x] - e[x]), f[x]);
  }
}

int32_t smooth_rect(const View& dst, const View& src, const FaceRect& R, const FeatMask& mask, int32_t dx, int32_t dy,
                    const Plan& plan) {
  Workspace* ws = workspace_new();
  if (!ws) return BEAUTY_NO_MEMORY;
  const int32_t rc = smooth_rect_compute(ws, src, R, mask, dx, dy, plan);
  if (rc == 0) smooth_rect_write(ws, dst);
  workspace_free(ws);
  return rc;
}

}  // namespace beauty_live
