// Blurs: a running-sum box mean for planes and the stack blur for pictures (two threads).
#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "FaceBeautifyInternal.h"
#include "Workers.h"

namespace {

// Box mean of radius r down the columns, then along the rows; windows are clipped at the
// edges and each result is sum * (8192 / n) rounded to 13 bits. Each pass is split over two
// threads (column ranges, then rows).
void boxBlurIntegral(const uint8_t* buf, uint8_t* dst, int32_t W, int32_t H, int32_t r) {
  const int32_t maxN = 2 * r + 1;
  std::vector<int32_t> recip(maxN + 1);
  for (int32_t n = 1; n <= maxN; ++n) recip[n] = 8192 / n;
  std::unique_ptr<uint8_t[]> tmp(new uint8_t[size_t(W) * H]);
  std::vector<int32_t> colSums(W, 0);

  // Vertical: the window of row y is rows [y - r, y + r] inside the picture.
  auto vertical = [&](int32_t x0, int32_t x1) {
    int32_t* colSum = colSums.data();
    for (int32_t y = 0; y <= std::min(r, H - 1); ++y) {
      const uint8_t* row = buf + size_t(y) * W;
      for (int32_t x = x0; x < x1; ++x) colSum[x] += row[x];
    }
    for (int32_t y = 0; y < H; ++y) {
      const int32_t lo = std::max(y - r, 0), hi = std::min(y + r, H - 1);
      const int32_t rc = recip[hi - lo + 1];
      uint8_t* out = tmp.get() + size_t(y) * W;
      const bool adds = y + r + 1 < H, subs = y - r >= 0;
      const uint8_t* add = buf + size_t(adds ? y + r + 1 : 0) * W;
      const uint8_t* sub = buf + size_t(subs ? y - r : 0) * W;
      if (adds && subs) {
        for (int32_t x = x0; x < x1; ++x) {
          out[x] = static_cast<uint8_t>((colSum[x] * rc + 4096) >> 13);
          colSum[x] += add[x] - sub[x];
        }
      } else {
        for (int32_t x = x0; x < x1; ++x) {
          out[x] = static_cast<uint8_t>((colSum[x] * rc + 4096) >> 13);
          colSum[x] += (adds ? add[x] : 0) - (subs ? sub[x] : 0);
        }
      }
    }
  };
  // Horizontal: clipped windows at both ends, full windows of 2r + 1 in between.
  auto horizontal = [&](int32_t y0, int32_t y1) {
    const int32_t full = recip[maxN];
    const int32_t innerLo = std::min(r, W), innerHi = std::max(innerLo, W - r - 1);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* in = tmp.get() + size_t(y) * W;
      uint8_t* out = dst + size_t(y) * W;
      int32_t sum = 0;
      for (int32_t x = 0; x <= std::min(r, W - 1); ++x) sum += in[x];
      auto edge = [&](int32_t x) {
        const int32_t lo = std::max(x - r, 0), hi = std::min(x + r, W - 1);
        out[x] = static_cast<uint8_t>((sum * recip[hi - lo + 1] + 4096) >> 13);
        if (x + r + 1 < W) sum += in[x + r + 1];
        if (x - r >= 0) sum -= in[x - r];
      };
      int32_t x = 0;
      for (; x < innerLo; ++x) edge(x);
      // Here x - r >= 0 and x + r + 1 < W.
      for (; x < innerHi; ++x) {
        out[x] = static_cast<uint8_t>((sum * full + 4096) >> 13);
        sum += in[x + r + 1] - in[x - r];
      }
      for (; x < W; ++x) edge(x);
    }
  };
  // Planes of the reduced picture are blurred on the calling thread: a thread costs more
  // than it saves there.
  const bool split = int64_t(W) * H >= (int64_t(1) << 20);
  fb::runOnTwoThreads(W, vertical, split);
  fb::runOnTwoThreads(H, horizontal, split);
}

// Stack blur of one line of `len` pixels, `step` bytes apart, channels 0 to 2, in place.
// `stack` holds 2r + 1 pixels of 4 bytes.
void stackBlurLine(uint8_t* line, int32_t len, int32_t step, int32_t r, uint8_t* stack) {
  const int32_t div = 2 * r + 1;
  const uint64_t mul = fb::stackBlurMultipliers()[r];
  const int shr = fb::stackBlurShifts()[r];
  uint32_t sum[3] = {0, 0, 0}, sumIn[3] = {0, 0, 0}, sumOut[3] = {0, 0, 0};
  auto px = [&](int32_t i) { return line + size_t(std::min(i, len - 1)) * step; };
  for (int32_t i = 0; i <= r; ++i) {
    uint8_t* s = stack + 4 * i;
    for (int c = 0; c < 3; ++c) {
      s[c] = line[c];
      sum[c] += line[c] * uint32_t(i + 1);
      sumOut[c] += line[c];
    }
  }
  for (int32_t i = 1; i <= r; ++i) {
    const uint8_t* p = px(i);
    uint8_t* s = stack + 4 * (i + r);
    for (int c = 0; c < 3; ++c) {
      s[c] = p[c];
      sum[c] += p[c] * uint32_t(r + 1 - i);
      sumIn[c] += p[c];
    }
  }
  int32_t sp = r;
  int32_t xp = std::min(r, len - 1);
  for (int32_t x = 0; x < len; ++x) {
    uint8_t* dst = line + size_t(x) * step;
    for (int c = 0; c < 3; ++c) {
      dst[c] = static_cast<uint8_t>((sum[c] * mul) >> shr);
      sum[c] -= sumOut[c];
    }
    int32_t start = sp + div - r;
    if (start >= div) start -= div;
    uint8_t* s = stack + 4 * start;
    if (xp < len - 1) ++xp;
    const uint8_t* p = line + size_t(xp) * step;
    for (int c = 0; c < 3; ++c) {
      sumOut[c] -= s[c];
      s[c] = p[c];
      sumIn[c] += p[c];
      sum[c] += sumIn[c];
    }
    if (++sp >= div) sp = 0;
    const uint8_t* top = stack + 4 * sp;
    for (int c = 0; c < 3; ++c) {
      sumOut[c] += top[c];
      sumIn[c] -= top[c];
    }
  }
}

void stackBlurPass(uint8_t* buf, int32_t W, int32_t H, int32_t pitch, int32_t bpp, int32_t r, bool horizontal) {
  const int32_t lines = horizontal ? H : W;
  const int32_t len = horizontal ? W : H;
  const int32_t step = horizontal ? bpp : pitch;
  // Each thread has its own stack of 2r + 1 four-byte pixels.
  std::vector<uint8_t> stacks(2 * (size_t(8) * r + 4));
  auto work = [&](int32_t first, int32_t end) {
    uint8_t* stack = stacks.data() + (first == 0 ? 0 : size_t(8) * r + 4);
    for (int32_t i = first; i < end; ++i) {
      uint8_t* line = horizontal ? buf + size_t(i) * pitch : buf + size_t(i) * bpp;
      stackBlurLine(line, len, step, r, stack);
    }
  };
  fb::runOnTwoThreads(lines, work);
}

}  // namespace

void fb::boxBlurInto(const uint8_t* src, uint8_t* dst, int32_t W, int32_t H, int32_t radius) {
  if (!src || !dst || W < 1 || H < 1) return;
  if (radius < 1 || radius > 254) {
    if (dst != src) std::memcpy(dst, src, size_t(W) * H);
    return;
  }
  boxBlurIntegral(src, dst, W, H, radius > 1 ? radius >> 1 : 1);
}

extern "C" void fb_box_blur(uint8_t* buf, int32_t W, int32_t H, int32_t pitch, int32_t radius, int32_t flag) {
  (void)flag;
  if (!buf || W < 1 || H < 1 || radius < 1 || radius > 254) return;
  if (pitch == W) {
    boxBlurIntegral(buf, buf, W, H, radius > 1 ? radius >> 1 : 1);
    return;
  }
  const int32_t bpp = pitch / W;
  if (bpp < 3 || pitch % W) return;
  stackBlurPass(buf, W, H, pitch, bpp, radius, true);
  stackBlurPass(buf, W, H, pitch, bpp, radius, false);
}
