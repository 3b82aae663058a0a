#include "YCbCrToRGBA.h"

#include "kit/gpu/FrameBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit::ycbcr {

namespace {

// One linear tap along an axis of n texels, on a row padded with a copy of its edge texel at
// each end: padded texels at and after `at` (at = texel + 1), the second one's weight in 1/256.
// Past the edges both texels are the edge's, so the weight does not matter there.
struct Tap {
  int at, w;
};

// Taps for `count` sample centres spread from coordinate `from` to `to` (texture units 0..1)
// over a texture axis of n texels, clamped at the edges.
std::vector<Tap> taps(int count, float from, float to, int n) {
  std::vector<Tap> out(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const float t = from + (to - from) * (float(k) + 0.5f) / float(count);
    const float p = t * float(n) - 0.5f;
    const float f = std::floor(p);
    out[std::size_t(k)] = {std::clamp(int(f), -1, n - 1) + 1, int(std::lround((p - f) * 256.f))};
  }
  return out;
}

// out[x] = a[x] * (256 - w) + b[x] * w: two rows blended in 8.8 fixed point.
void blendRows(const std::uint8_t* a, const std::uint8_t* b, int w, int n, std::uint16_t* out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w)), wa = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), hi);
  }
#endif
  for (; x < n; ++x) out[x] = static_cast<std::uint16_t>(a[x] * (256 - w) + b[x] * w);
}

// The 8.8 fixed-point value between two blended samples, still in 8.8.
inline int lerp(int a, int b, int w) { return (a * (256 - w) + b * w + 128) >> 8; }

// Samples one blended line along its taps: Y from the padded luma row, Cb and Cr from the
// padded row of Cb,Cr pairs.
void sampleScalar(const std::uint16_t* y, const std::uint16_t* c, const Tap* lumaCols, const Tap* chromaCols, int n,
                  int* Y, int* Cb, int* Cr) {
  for (int i = 0; i < n; ++i) {
    const Tap lx = lumaCols[i], cx = chromaCols[i];
    Y[i] = lerp(y[lx.at], y[lx.at + 1], lx.w);
    const std::uint16_t* p = c + std::size_t(cx.at) * 2;
    Cb[i] = lerp(p[0], p[2], cx.w);
    Cr[i] = lerp(p[1], p[3], cx.w);
  }
}

#if defined(__SSE2__)
// The same four pixels at a time. Samples are biased by -32768 into signed 16 bits so that one
// multiply-add gives a * (256 - w) + b * w - 32768 * 256 exactly.
void sampleSSE2(const std::uint16_t* y, const std::uint16_t* c, const Tap* lumaCols, const Tap* chromaCols, int n,
                int* Y, int* Cb, int* Cr) {
  const __m128i bias = _mm_set1_epi16(short(-32768)), unbias = _mm_set1_epi32(32768 * 256 + 128);
  auto pair = [](const std::uint16_t* p) {  // two neighbouring samples
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
  };
  auto weights = [](const Tap& t) { return (t.w << 16) | (256 - t.w); };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const Tap* lx = lumaCols + i;
    const __m128i ab = _mm_xor_si128(_mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(y + lx[0].at), pair(y + lx[1].at)),
                                                        _mm_unpacklo_epi32(pair(y + lx[2].at), pair(y + lx[3].at))),
                                     bias);
    const __m128i lw = _mm_set_epi32(weights(lx[3]), weights(lx[2]), weights(lx[1]), weights(lx[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + i),
                     _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(ab, lw), unbias), 8));

    // Cb0 Cr0 Cb1 Cr1 of a pixel turned into Cb0 Cb1 Cr0 Cr1, two pixels a register.
    const Tap* cx = chromaCols + i;
    auto quad = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + std::size_t(cx[k].at) * 2)); };
    auto two = [&](int k) {
      const __m128i v = _mm_unpacklo_epi64(quad(k), quad(k + 1));
      return _mm_xor_si128(
          _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0)), bias);
    };
    auto cw = [&](int k) {
      return _mm_set_epi32(weights(cx[k + 1]), weights(cx[k + 1]), weights(cx[k]), weights(cx[k]));
    };
    auto blend = [&](int k) {  // Cb_k Cr_k Cb_k+1 Cr_k+1
      return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(two(k), cw(k)), unbias), 8);
    };
    const __m128i lo = _mm_shuffle_epi32(blend(0), _MM_SHUFFLE(3, 1, 2, 0));  // Cb0 Cb1 Cr0 Cr1
    const __m128i hi = _mm_shuffle_epi32(blend(2), _MM_SHUFFLE(3, 1, 2, 0));  // Cb2 Cb3 Cr2 Cr3
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Cb + i), _mm_unpacklo_epi64(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Cr + i), _mm_unpackhi_epi64(lo, hi));
  }
  sampleScalar(y, c, lumaCols + i, chromaCols + i, n - i, Y + i, Cb + i, Cr + i);
}
#endif

// BT.601 on 8.8 samples: colour = lumaScale * (Y - lumaOffset) + chroma terms, in levels.
struct Matrix {
  float lumaScale, lumaOffset, rCr, gCb, gCr, bCb;
};

// Pixels [0, n) from 8.8 luma and chroma: rounded, saturated bytes R, G, B, 255 in `out`.
void toRGBA(const int* Y, const int* Cb, const int* Cr, int n, const Matrix& m, std::uint32_t* out) {
  constexpr float kUnit = 1.f / 256.f, kMid = 128.f * 256.f;
  int i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(m.lumaScale * kUnit), offset = _mm_set1_ps(m.lumaOffset * 256.f);
  const __m128 unit = _mm_set1_ps(kUnit), mid = _mm_set1_ps(kMid);
  const __m128 rCr = _mm_set1_ps(m.rCr), gCb = _mm_set1_ps(m.gCb), gCr = _mm_set1_ps(m.gCr), bCb = _mm_set1_ps(m.bCb);
  const __m128i alpha = _mm_set1_epi32(255);
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_mul_ps(
        _mm_sub_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + i))), offset), scale);
    const __m128 cb =
        _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cb + i))), mid), unit);
    const __m128 cr =
        _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cr + i))), mid), unit);
    const __m128i r = _mm_cvtps_epi32(_mm_add_ps(l, _mm_mul_ps(rCr, cr)));
    const __m128i g = _mm_cvtps_epi32(_mm_add_ps(l, _mm_add_ps(_mm_mul_ps(gCb, cb), _mm_mul_ps(gCr, cr))));
    const __m128i b = _mm_cvtps_epi32(_mm_add_ps(l, _mm_mul_ps(bCb, cb)));
    // R0..3 B0..3 G0..3 A0..3 as saturated bytes, then interleaved into R G B A per pixel.
    const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(r, b), _mm_packs_epi32(g, alpha));
    const __m128i rgba = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 8));  // R G pairs, B A pairs
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(rgba, _mm_srli_si128(rgba, 8)));
  }
#endif
  for (; i < n; ++i) {
    const float l = (float(Y[i]) - m.lumaOffset * 256.f) * m.lumaScale * kUnit;
    const float cb = (float(Cb[i]) - kMid) * kUnit, cr = (float(Cr[i]) - kMid) * kUnit;
    auto byte = [](float v) { return std::uint8_t(std::clamp(std::nearbyint(v), 0.f, 255.f)); };
    const std::uint8_t px[4] = {byte(l + m.rCr * cr), byte(l + m.gCb * cb + m.gCr * cr), byte(l + m.bCb * cb), 255};
    std::memcpy(out + i, px, 4);
  }
}

}  // namespace

void convert(const Source& src, const float corners[6], bool turns, GPUSize out, std::vector<std::uint8_t>& rgba,
             Road road) {
  const bool vector = road == Road::Vector;
  const int w = src.size.width, h = src.size.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  rgba.resize(std::size_t(out.width) * out.height * 4);
  // Input rows follow one output axis (j), input columns the other (i).
  const float u0 = corners[0], v0 = corners[1];
  const int rows = turns ? out.width : out.height, cols = turns ? out.height : out.width;
  const float vSpan = (turns ? corners[3] : corners[5]) - v0, uSpan = (turns ? corners[4] : corners[2]) - u0;
  const auto lumaRows = taps(rows, v0, v0 + vSpan, h), chromaRows = taps(rows, v0, v0 + vSpan, ch);
  const auto lumaCols = taps(cols, u0, u0 + uSpan, w), chromaCols = taps(cols, u0, u0 + uSpan, cw);
  const Matrix m = src.videoRange ? Matrix{1.164f, 16.f, 1.596f, -0.392f, -0.813f, 2.017f}
                                  : Matrix{1.0f, 0.f, 1.4f, -0.343f, -0.711f, 1.765f};

  const std::size_t outPitch = std::size_t(out.width);  // in pixels
  auto* pixels = reinterpret_cast<std::uint32_t*>(rgba.data());
  // Output lines [j0, j1): each blends its two input rows, samples along them, converts. Turned
  // lines go down columns: they are made kTurnedBlock at a time and written a row of the block
  // (a cache line of pixels) at once.
  constexpr int kTurnedBlock = 16;
  auto lines = [&](int j0, int j1) {
    // Blended rows with their edge texels repeated once at each end.
    std::vector<std::uint16_t> y(static_cast<std::size_t>(w) + 2), c((static_cast<std::size_t>(cw) + 2) * 2);
    std::vector<int> Y(static_cast<std::size_t>(cols)), Cb(Y.size()), Cr(Y.size());
    std::vector<std::uint32_t> block(turns ? Y.size() * kTurnedBlock : 0);  // turned lines, line after line
    int blockStart = j0;
    auto writeBlock = [&](int end) {  // lines [blockStart, end) down their columns
      const std::size_t n = std::size_t(end - blockStart);
      for (std::size_t i = 0; i < Y.size(); ++i) {
        std::uint32_t* o = pixels + i * outPitch + std::size_t(blockStart);
        for (std::size_t k = 0; k < n; ++k) o[k] = block[k * Y.size() + i];
      }
      blockStart = end;
    };
    for (int j = j0; j < j1; ++j) {
      const Tap ly = lumaRows[std::size_t(j)], cy = chromaRows[std::size_t(j)];
      // Rows are not padded: the taps' texels clamped to the plane.
      auto row0 = [](const Tap& t) { return std::size_t(std::max(t.at - 1, 0)); };
      auto row1 = [](const Tap& t, int n) { return std::size_t(std::min(t.at, n - 1)); };
      blendRows(src.luma + src.lumaPitch * row0(ly), src.luma + src.lumaPitch * row1(ly, h), ly.w, w, y.data() + 1);
      y[0] = y[1];
      y[std::size_t(w) + 1] = y[std::size_t(w)];
      blendRows(src.chroma + src.chromaPitch * row0(cy), src.chroma + src.chromaPitch * row1(cy, ch), cy.w, 2 * cw,
                c.data() + 2);
      std::copy_n(c.begin() + 2, 2, c.begin());
      std::copy_n(c.begin() + 2 * cw, 2, c.begin() + 2 * (cw + 1));
#if defined(__SSE2__)
      if (vector)
        sampleSSE2(y.data(), c.data(), lumaCols.data(), chromaCols.data(), cols, Y.data(), Cb.data(), Cr.data());
      else
#endif
        sampleScalar(y.data(), c.data(), lumaCols.data(), chromaCols.data(), cols, Y.data(), Cb.data(), Cr.data());
      if (!turns) {
        toRGBA(Y.data(), Cb.data(), Cr.data(), cols, m, pixels + std::size_t(j) * outPitch);
        continue;
      }
      toRGBA(Y.data(), Cb.data(), Cr.data(), cols, m, block.data() + std::size_t(j - blockStart) * Y.size());
      if (j + 1 - blockStart == kTurnedBlock) writeBlock(j + 1);
    }
    if (turns && blockStart < j1) writeBlock(j1);
  };
  forRowBands(rows, cols, lines);
}

}  // namespace kit::ycbcr
