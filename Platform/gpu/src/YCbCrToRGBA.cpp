#include "YCbCrToRGBA.h"

#include "kit/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit::ycbcr {

namespace {

constexpr int kMaxBands = 4;
constexpr std::size_t kPixelsPerBand = 150000;

// One linear tap along an axis of n texels: texels i0, i1 and i1's weight in 1/256.
struct Tap {
  int i0, i1, w;
};

// Taps for `count` sample centres spread from coordinate `from` to `to` (texture units 0..1)
// over a texture axis of n texels, clamped at the edges.
std::vector<Tap> taps(int count, float from, float to, int n) {
  std::vector<Tap> out(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const float t = from + (to - from) * (float(k) + 0.5f) / float(count);
    const float p = t * float(n) - 0.5f;
    const float f = std::floor(p);
    const int i = int(f);
    out[std::size_t(k)] = {std::clamp(i, 0, n - 1), std::clamp(i + 1, 0, n - 1), int(std::lround((p - f) * 256.f))};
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

inline std::uint32_t clamp8(int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }

}  // namespace

void convert(const Source& src, const float corners[6], bool turns, GPUSize out, std::vector<std::uint8_t>& rgba) {
  const int w = src.size.width, h = src.size.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  rgba.resize(std::size_t(out.width) * out.height * 4);
  // Input rows follow one output axis (j), input columns the other (i).
  const float u0 = corners[0], v0 = corners[1];
  const int rows = turns ? out.width : out.height, cols = turns ? out.height : out.width;
  const float vSpan = (turns ? corners[3] : corners[5]) - v0, uSpan = (turns ? corners[4] : corners[2]) - u0;
  const auto lumaRows = taps(rows, v0, v0 + vSpan, h), chromaRows = taps(rows, v0, v0 + vSpan, ch);
  const auto lumaCols = taps(cols, u0, u0 + uSpan, w), chromaCols = taps(cols, u0, u0 + uSpan, cw);

  // BT.601 in 1/8192 applied to 8.8 samples: a value in 2^21 units of one level.
  const bool video = src.videoRange;
  const int kY = video ? 9535 : 8192, kRCr = video ? 13074 : 11469, kGCb = video ? -3211 : -2810;
  const int kGCr = video ? -6660 : -5825, kBCb = video ? 16523 : 14459;
  const int lumaOffset = video ? 16 * 256 : 0;
  constexpr int kHalf = 1 << 20, kShift = 21, kMid = 128 * 256;

  const std::size_t outPitch = std::size_t(out.width);  // in pixels
  const std::size_t step = turns ? outPitch : 1;         // pixels from one i to the next
  auto* pixels = reinterpret_cast<std::uint32_t*>(rgba.data());
  // Output lines [j0, j1): each blends its two input rows, then samples along them.
  auto lines = [&](int j0, int j1) {
    std::vector<std::uint16_t> y(static_cast<std::size_t>(w)), c(static_cast<std::size_t>(cw) * 2);
    for (int j = j0; j < j1; ++j) {
      const Tap ly = lumaRows[std::size_t(j)], cy = chromaRows[std::size_t(j)];
      blendRows(src.luma + src.lumaPitch * std::size_t(ly.i0), src.luma + src.lumaPitch * std::size_t(ly.i1), ly.w,
                w, y.data());
      blendRows(src.chroma + src.chromaPitch * std::size_t(cy.i0),
                src.chroma + src.chromaPitch * std::size_t(cy.i1), cy.w, 2 * cw, c.data());
      std::uint32_t* o = pixels + (turns ? std::size_t(j) : std::size_t(j) * outPitch);
      for (int i = 0; i < cols; ++i, o += step) {
        const Tap lx = lumaCols[std::size_t(i)], cx = chromaCols[std::size_t(i)];
        const int Y = kY * (lerp(y[std::size_t(lx.i0)], y[std::size_t(lx.i1)], lx.w) - lumaOffset);
        const std::uint16_t* p0 = &c[std::size_t(cx.i0) * 2];
        const std::uint16_t* p1 = &c[std::size_t(cx.i1) * 2];
        const int Cb = lerp(p0[0], p1[0], cx.w) - kMid, Cr = lerp(p0[1], p1[1], cx.w) - kMid;
        const std::uint32_t r = clamp8((Y + kRCr * Cr + kHalf) >> kShift);
        const std::uint32_t g = clamp8((Y + kGCb * Cb + kGCr * Cr + kHalf) >> kShift);
        const std::uint32_t b = clamp8((Y + kBCb * Cb + kHalf) >> kShift);
        // Bytes R, G, B, A in memory order.
        const std::uint8_t px[4] = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
        std::memcpy(o, px, 4);
      }
    }
  };
  // Large frames in bands: the calling thread takes the first, helpers of a queue of their own
  // (never one shared with work that could wait for the caller) take the others.
  const int bands = std::clamp(int(std::size_t(rows) * cols / kPixelsPerBand), 1, kMaxBands);
  if (bands == 1) {
    lines(0, rows);
    return;
  }
  static const auto helpers = DispatchQueue::create("kit.gpu.ycbcr", DispatchQueue::Kind::Concurrent);
  Semaphore done;
  for (int k = 1; k < bands; ++k)
    helpers->async([&, k] {
      lines(rows * k / bands, rows * (k + 1) / bands);
      done.signal();
    });
  lines(0, rows / bands);
  for (int k = 1; k < bands; ++k) done.wait();
}

}  // namespace kit::ycbcr
