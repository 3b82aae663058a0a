// Interface of the still-photo smoothing: auto levels, the size split of the pipeline and the
// strength blend.
#include "FaceBeautify.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FaceBeautifyInternal.h"
#include "Workers.h"

namespace fb {

int32_t blendFactor(int32_t strength) { return int32_t((float(strength) * 0.008f + 0.2f) * 256.0f); }

bool reducedSize(int32_t W, int32_t H, int32_t* w, int32_t* h) {
  if (W <= 480 && H <= 640) {
    *w = W;
    *h = H;
    return false;
  }
  const float sy = float(H) / 640.0f, sx = float(W) / 480.0f;
  if (sy > sx) {
    *w = int32_t(float(W) / sy);
    *h = 640;
  } else {
    *w = 480;
    *h = int32_t(float(H) / sx);
  }
  return true;
}

}  // namespace fb

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 28;

// out[i] = l[i] + (((s[i] - l[i]) * f) >> 8) for f in 0..256.
void blendBytes(const uint8_t* l, const uint8_t* s, int32_t f, uint8_t* out, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  // ((s - l) * f) >> 8 is the high half of (s - l) * 128 times 2f, all within 16 bits.
  const __m128i zero = _mm_setzero_si128(), f2 = _mm_set1_epi16(static_cast<int16_t>(2 * f));
  for (; i + 16 <= n; i += 16) {
    const __m128i lv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i half[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i l16 = k ? _mm_unpackhi_epi8(lv, zero) : _mm_unpacklo_epi8(lv, zero);
      const __m128i s16 = k ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
      half[k] = _mm_add_epi16(l16, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(s16, l16), 7), f2));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(half[0], half[1]));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(l[i] + (((s[i] - l[i]) * f) >> 8));
}

bool isRgba(const VK_OFFSCREEN* p) {
  return p->format == VK_FMT_RGBA32 && p->plane[0] && p->width > 0 && p->height > 0 && p->pitch[0] >= 4 * p->width;
}

int32_t smooth(FaceBeautifyContext* ctx, const FaceRect* rect) {
  if (ctx->levelled.format != VK_FMT_RGB24 || ctx->smoothed.format != VK_FMT_RGB24) return FB_ERR_ARGUMENT;
  const int32_t W = ctx->width, H = ctx->height;
  uint8_t* P = ctx->smoothed.plane[0];
  const uint8_t* L = ctx->levelled.plane[0];
  int32_t w, h;
  try {
    if (!fb::reducedSize(W, H, &w, &h)) {
      std::memcpy(P, L, size_t(3) * W * H);
      return fb_smooth_direct(P, W, H, rect);
    }
    if (w < 1 || h < 1) return FB_ERR_UNSUPPORTED;
    std::vector<uint8_t> reduced(size_t(3) * w * h);
    fb_resize_area(ctx->levelled.plane[0], W, H, 3 * W, reduced.data(), w, h, 3 * w, 3);
    const float scale = float(w) / float(W);
    const FaceRect r{int32_t(float(rect->x0) * scale), int32_t(float(rect->y0) * scale),
                     int32_t(float(rect->x1) * scale), int32_t(float(rect->y1) * scale)};
    return fb_smooth_scaled(P, L, W, H, reduced.data(), w, h, &r);
  } catch (const std::bad_alloc&) {
    // The levelled picture is intact; the smoothed one becomes a copy of it.
    std::memcpy(P, L, size_t(3) * W * H);
    return FB_ERR_MEMORY;
  }
}

}  // namespace

extern "C" {

void fb_auto_levels(const VK_OFFSCREEN* in, VK_OFFSCREEN* out) {
  const int32_t W = in->width, H = in->height;
  uint32_t halves[2][3][256] = {};
  fb::runOnTwoThreads(H, [&](int32_t y0, int32_t y1) {
    auto& hist = halves[y0 == 0 ? 0 : 1];
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* p = in->plane[0] + size_t(y) * in->pitch[0];
      for (int32_t x = 0; x < W; ++x, p += 4) {
        ++hist[0][p[0]];
        ++hist[1][p[1]];
        ++hist[2][p[2]];
      }
    }
  });
  uint32_t hist[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) hist[c][v] = halves[0][c][v] + halves[1][c][v];
  const uint64_t clip = uint64_t(float(W) * float(H) * 0.003f + 0.5f);
  int32_t lo = 50, hi = 200;
  for (int c = 0; c < 3; ++c) {
    int32_t low = 0, high = 255;
    uint64_t sum = 0;
    for (int32_t v = 0; v < 256; ++v) {
      sum += hist[c][v];
      if (sum >= clip) {
        low = v;
        break;
      }
    }
    sum = 0;
    for (int32_t v = 255; v >= 0; --v) {
      sum += hist[c][v];
      if (sum >= clip) {
        high = v;
        break;
      }
    }
    lo = std::min(lo, low);
    hi = std::max(hi, high);
  }
  uint8_t table[256];
  const float step = 255.0f / float(hi - lo);
  float c = 0.0f;
  for (int32_t v = 0; v < 256; ++v) {
    if (v < lo) {
      table[v] = 0;
    } else if (v >= hi) {
      table[v] = 255;
    } else {
      c += step;
      table[v] = static_cast<uint8_t>(std::min(int32_t(c + 0.4f), 255));
    }
  }
  fb::runOnTwoThreads(H, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* p = in->plane[0] + size_t(y) * in->pitch[0];
      uint8_t* o = out->plane[0] + size_t(y) * out->pitch[0];
      for (int32_t x = 0; x < W; ++x, p += 4, o += 3) {
        o[0] = table[p[0]];
        o[1] = table[p[1]];
        o[2] = table[p[2]];
      }
    }
  });
}

void fb_resize_area(const uint8_t* src, int32_t W, int32_t H, int32_t srcPitch, uint8_t* dst, int32_t w, int32_t h,
                    int32_t dstPitch, int32_t ch) {
  const double scaleX = double(W) / w, scaleY = double(H) / h;
  // Horizontal taps: source column and weight in 1/256.
  struct Tap {
    int32_t col, weight;
  };
  std::vector<Tap> taps;
  std::vector<size_t> first(w + 1);
  for (int32_t x = 0; x < w; ++x) {
    first[x] = taps.size();
    const double start = x * scaleX, end = start + scaleX;
    const int32_t ceilStart = int32_t(start + 1 - 0.000001);
    const int32_t floorEnd = int32_t(end);
    if (ceilStart - start > 0.001) taps.push_back({std::min(ceilStart - 1, W - 1), int32_t((ceilStart - start) * 256)});
    for (int32_t c = ceilStart; c < floorEnd; ++c) taps.push_back({std::min(c, W - 1), 256});
    if (end - floorEnd > 0.001) taps.push_back({std::min(floorEnd, W - 1), int32_t((end - floorEnd) * 256)});
  }
  first[w] = taps.size();
  const int64_t divisor = int64_t(scaleX * scaleY * 65536);

  const size_t n = size_t(w) * ch;
  auto horizontal = [&](int32_t sy, int64_t* rowSum) {
    const uint8_t* row = src + size_t(sy) * srcPitch;
    for (int32_t x = 0; x < w; ++x) {
      int64_t s[4] = {0, 0, 0, 0};
      for (size_t t = first[x]; t < first[x + 1]; ++t) {
        const uint8_t* p = row + size_t(taps[t].col) * ch;
        for (int32_t c = 0; c < ch; ++c) s[c] += int64_t(p[c]) * taps[t].weight;
      }
      for (int32_t c = 0; c < ch; ++c) rowSum[size_t(x) * ch + c] = s[c];
    }
  };
  // Source row sy ends output row dy when it reaches the end of that row's span; past it by
  // more than 0.001 it straddles the end and gives its part beyond to the next output row.
  auto beyondOf = [&](int32_t sy, int32_t dy) { return (sy + 1) - (dy + 1) * scaleY; };

  // Output rows [dy0, dy1), starting at source row sy0 with a carried part of row sy0 - 1
  // weighted carryK (0 for none).
  // Each half has its own three rows of sums: the current source row, the output row being
  // accumulated and the next one.
  std::vector<int64_t> sums(6 * n, 0);
  auto rows = [&](int32_t dy0, int32_t dy1, int32_t sy0, int32_t carryK) {
    int64_t* rowSum = sums.data() + (dy0 == 0 ? 0 : 3 * n);
    int64_t* acc = rowSum + n;
    int64_t* next = acc + n;
    auto emit = [&](int32_t dy) {
      uint8_t* o = dst + size_t(dy) * dstPitch;
      for (size_t i = 0; i < n; ++i)
        o[i] = static_cast<uint8_t>(std::min<int64_t>(divisor > 0 ? acc[i] / divisor : 0, 255));
    };
    if (carryK > 0) {
      horizontal(sy0 - 1, rowSum);
      for (size_t i = 0; i < n; ++i) acc[i] = rowSum[i] * carryK;
    }
    int32_t dy = dy0;
    for (int32_t sy = sy0; sy < H && dy < dy1; ++sy) {
      horizontal(sy, rowSum);
      const double beyond = beyondOf(sy, dy);
      if (beyond > 0.001) {
        const int32_t k = int32_t(beyond * 256);
        for (size_t i = 0; i < n; ++i) {
          acc[i] += rowSum[i] * (256 - k);
          next[i] = rowSum[i] * k;
        }
        emit(dy++);
        std::swap(acc, next);
      } else {
        for (size_t i = 0; i < n; ++i) acc[i] += rowSum[i] * 256;
        if (beyond > -0.001) {
          emit(dy++);
          std::fill(acc, acc + n, 0);
        }
      }
    }
    // A last output row that rounding left short of its span.
    while (dy < dy1) {
      emit(dy++);
      std::fill(acc, acc + n, 0);
    }
  };

  // The second half starts where a sequential pass would be on reaching its first output row:
  // the same row walk without the pixel work.
  const int32_t half = h / 2;
  int32_t sy = 0, dy = 0, carry = 0;
  for (; sy < H && dy < half; ++sy) {
    const double beyond = beyondOf(sy, dy);
    if (beyond > -0.001) {
      carry = beyond > 0.001 ? int32_t(beyond * 256) : 0;
      ++dy;
    }
  }
  if (dy < half) {  // no row left for the second half: one pass does everything
    rows(0, h, 0, 0);
    return;
  }
  const int32_t secondStart = sy, secondCarry = carry;
  fb::runOnTwoThreads(2, [&](int32_t part, int32_t end) {
    for (int32_t i = part; i < end; ++i) {
      if (i == 0)
        rows(0, half, 0, 0);
      else
        rows(half, h, secondStart, secondCarry);
    }
  });
}

int32_t Init_FaceBeautify(FaceBeautifyContext** out, const VK_OFFSCREEN* picture, const FaceRect* rect) {
  if (out) *out = nullptr;
  if (!out || !picture || !rect) return FB_ERR_ARGUMENT;
  const int32_t W = picture->width, H = picture->height;
  if (H < 100 || W < 100 || (W & 1) || (H & 1) || picture->format != VK_FMT_RGBA32) return FB_ERR_UNSUPPORTED;
  // Far beyond any photo; keeps every size and offset computation well inside its type.
  if (int64_t(W) * H > kMaxPixels) return FB_ERR_UNSUPPORTED;
  if (!isRgba(picture)) return FB_ERR_ARGUMENT;
  if (rect->x0 < 0 || rect->y0 < 0 || rect->y1 >= H || rect->x1 >= W) return FB_ERR_ARGUMENT;
  int32_t w, h;
  if (fb::reducedSize(W, H, &w, &h) && (w < 1 || h < 1)) return FB_ERR_UNSUPPORTED;

  auto* ctx = static_cast<FaceBeautifyContext*>(std::calloc(1, sizeof(FaceBeautifyContext)));
  if (!ctx) return FB_ERR_MEMORY;
  const size_t one = size_t(3) * W * H;
  auto* buffer = static_cast<uint8_t*>(std::malloc(2 * one));
  if (!buffer) {
    std::free(ctx);
    return FB_ERR_MEMORY;
  }
  ctx->width = W;
  ctx->height = H;
  for (VK_OFFSCREEN* p : {&ctx->levelled, &ctx->smoothed}) {
    p->format = VK_FMT_RGB24;
    p->width = W;
    p->height = H;
    p->pitch[0] = 3 * W;
  }
  ctx->levelled.plane[0] = buffer;
  ctx->smoothed.plane[0] = buffer + one;

  fb_auto_levels(picture, &ctx->levelled);
  const int32_t status = smooth(ctx, rect);
  *out = ctx;
  return status;
}

int32_t Do_FaceBeautify(FaceBeautifyContext* ctx, VK_OFFSCREEN* picture, int32_t strength, int32_t reserved,
                        int32_t flag) {
  (void)reserved;
  if (!ctx || !picture || strength < 0 || strength > 100) return FB_ERR_ARGUMENT;
  if (!isRgba(picture)) return FB_ERR_ARGUMENT;
  if (flag == 0) return FB_ERR_UNSUPPORTED;
  if (picture->width != ctx->width || picture->height != ctx->height) return FB_ERR_SIZE_MISMATCH;

  const int32_t f = fb::blendFactor(strength);
  const int32_t W = ctx->width, H = ctx->height;
  // Each half blends a row into a scratch row (one byte after another, which vectorises), then
  // spreads it over the RGBA pixels.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t(6) * W]);
  if (!scratch) return FB_ERR_MEMORY;
  auto work = [&](int32_t y0, int32_t y1) {
    uint8_t* row = scratch.get() + (y0 == 0 ? 0 : size_t(3) * W);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* l = ctx->levelled.plane[0] + size_t(y) * 3 * W;
      const uint8_t* s = ctx->smoothed.plane[0] + size_t(y) * 3 * W;
      blendBytes(l, s, f, row, 3 * W);
      uint8_t* o = picture->plane[0] + size_t(y) * picture->pitch[0];
      for (int32_t x = 0; x < W; ++x) {
        o[4 * x] = row[3 * x];
        o[4 * x + 1] = row[3 * x + 1];
        o[4 * x + 2] = row[3 * x + 2];
      }
    }
  };
  fb::runOnTwoThreads(H, work);
  return FB_OK;
}

void Free_FaceBeautify(FaceBeautifyContext* ctx) {
  if (!ctx) return;
  std::free(ctx->levelled.plane[0]);
  std::free(ctx);
}

}  // extern "C"
