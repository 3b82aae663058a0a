// Planes of the smoothing pipeline: skin map, texture and skin weight, and the masks that
// decide where the picture may be blurred.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FaceBeautifyInternal.h"

namespace {

inline int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Half-open test: a pixel on row y1 or column x1 already counts as outside the rectangle.
bool outsideRect(int32_t x, int32_t y, const FaceRect* r) { return y < r->y0 || y >= r->y1 || x < r->x0 || x >= r->x1; }

}  // namespace

extern "C" {

void fb_skin_map(const uint8_t* pic, int32_t W, int32_t H, int32_t pitch, uint8_t* skin, const FaceRect* rect,
                 int32_t* meanR, int32_t* meanG, int32_t* meanB) {
  // Bytes per pixel are the pitch divided by the width, so a pitch of 3 * W gives 3. Padding of a
  // whole pixel or more per row would change the step.
  const int32_t bpp = pitch / W;
  // Rates a pixel from channels 0 and 2. For example, r = 100 and b = 150 give 200 - 75 = 125.
  // When r is 128 or more, the rating is 255 - b / 2.
  auto first = [](int32_t r, int32_t b) -> int32_t {
    if (r >= 128) return 255 - b / 2;
    return b < 4 * r ? 2 * r - b / 2 : 0;
  };

  uint64_t sums[3] = {0, 0, 0};
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* p = pic + size_t(y) * pitch;
    for (int32_t x = 0; x < W; ++x, p += bpp) {
      sums[0] += p[0];
      sums[1] += p[1];
      sums[2] += p[2];
    }
  }
  const float lumSum = 0.3f * float(sums[0]) + 0.59f * float(sums[1]) + 0.11f * float(sums[2]);
  // Channels 0, 1 and 2 are weighted 0.3, 0.59 and 0.11. The result is divided by the pixel count
  // and clamped to a byte.
  const int32_t meanLum = clampByte(int32_t(lumSum / float(int64_t(W) * H)));

  // Skin sample: the rectangle's pixels that the first table rates at least as bright as the
  // picture's mean.
  const int32_t x0 = std::max(rect->x0, 0), x1 = std::min(rect->x1, W);
  const int32_t y0 = std::max(rect->y0, 0), y1 = std::min(rect->y1, H);
  uint64_t s[3] = {0, 0, 0}, n = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* p = pic + size_t(y) * pitch + size_t(x0) * bpp;
    for (int32_t x = x0; x < x1; ++x, p += bpp) {
      if (first(p[0], p[2]) < meanLum) continue;
      s[0] += p[0];
      s[1] += p[1];
      s[2] += p[2];
      ++n;
    }
  }
  // These values are kept when no pixel in the rectangle passes the brightness test, for instance
  // when the rectangle is empty.
  int32_t mR = 160, mG = 130, mB = 126;
  if (n > 0) {
    // Adding n / 2 rounds the mean to the nearest value instead of rounding it down.
    mR = int32_t((s[0] + n / 2) / n);
    mG = int32_t((s[1] + n / 2) / n);
    mB = int32_t((s[2] + n / 2) / n);
  }
  *meanR = mR;
  *meanG = mG;
  *meanB = mB;

  // Second table: how close channels 0 and 2 are to the skin colour.
  uint8_t second[256 * 256];
  for (int32_t r = 0; r < 256; ++r) {
    // When r equals mR, sr is 128 and base is 255. Each step below mR lowers base by 2. Channel-2
    // values above mB subtract half their excess.
    const int32_t sr = r - mR + 128;
    const int32_t base = sr <= 0 ? 0 : sr < 128 ? 2 * sr : 255;
    for (int32_t b = 0; b < 256; ++b) {
      const int32_t v = std::max(base - (std::max(b - mB, 0) >> 1), 0);
      // Scores above 160 saturate, scores from 90 to 160 gain 30, and lower scores drop to 0. For
      // example, r = mR - 20 and b = mB + 40 give 216 - 20 = 196, which becomes 255.
      second[r * 256 + b] = static_cast<uint8_t>(v > 160 ? 255 : v >= 90 ? v + 30 : 0);
    }
  }
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* p = pic + size_t(y) * pitch;
    uint8_t* out = skin + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x, p += bpp) out[x] = second[p[0] * 256 + p[2]];
  }
  const int32_t m = std::min(W, H);
  // The blur argument grows with the smaller side: 4 below 200, 6 below 500, otherwise 8.
  fb_box_blur(skin, W, H, W, m < 200 ? 4 : m < 500 ? 6 : 8, 1);
}

void fb_high_pass(const uint8_t* gray, const uint8_t* skin, int32_t W, int32_t H, uint8_t* weight, uint8_t* texture) {
  const size_t n = size_t(W) * H;
  std::vector<uint8_t> low(gray, gray + n);
  fb_box_blur(low.data(), W, H, W, 20, 1);
  const uint8_t* w = fb::highPassWeightTable();
  for (size_t i = 0; i < n; ++i) {
    // Texture is the gray value minus its box-blurred value, centred on 128. For example, gray 140
    // over blurred 130 gives 138.
    const uint8_t t = static_cast<uint8_t>(clampByte(int32_t(gray[i]) - low[i] + 128));
    texture[i] = t;
    // The skin map is scaled by the weight table's value for that texture byte.
    weight[i] = static_cast<uint8_t>(skin[i] * w[t] / 255);
  }
}

void fb_edge_mask(const uint8_t* g, uint8_t* out, int32_t W, int32_t H) {
  std::memset(out, 0, size_t(W) * H);
  for (int32_t y = 1; y + 1 < H; ++y) {
    const uint8_t* a = g + size_t(y - 1) * W;
    const uint8_t* m = a + W;
    const uint8_t* b = m + W;
    uint8_t* o = out + size_t(y) * W;
    for (int32_t x = 1; x + 1 < W; ++x) {
      const int32_t gx = (a[x + 1] + 2 * m[x + 1] + b[x + 1]) - (a[x - 1] + 2 * m[x - 1] + b[x - 1]);
      const int32_t gy = (b[x - 1] + 2 * b[x] + b[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
      // A squared Sobel magnitude above 699 marks an edge. The outer rows and columns keep the
      // zero from the memset.
      o[x] = gx * gx + gy * gy > 699 ? 255 : 0;
    }
  }
}

void fb_range_mask(const uint8_t* g, uint8_t* out, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* cur = g + size_t(y) * W;
    // On row 0 and column 0, the missing up or left neighbour is the pixel itself, so the 2x2
    // range there shrinks.
    const uint8_t* up = y > 0 ? cur - W : cur;
    uint8_t* o = out + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x) {
      const int32_t l = x > 0 ? x - 1 : x;
      const int32_t hi = std::max(std::max(cur[x], cur[l]), std::max(up[x], up[l]));
      const int32_t lo = std::min(std::min(cur[x], cur[l]), std::min(up[x], up[l]));
      o[x] = static_cast<uint8_t>(hi - lo);
    }
  }
  const int32_t m = std::min(W, H);
  // The blur argument is a eightieth of the smaller side, for example 6 at 480, and is capped at
  // 12 from 1040 up.
  fb_box_blur(out, W, H, W, m < 1040 ? m / 80 : 12, 1);
  const uint8_t* table = fb::rangeTable();
  for (size_t i = 0, n = size_t(W) * H; i < n; ++i) out[i] = table[out[i]];
}

void fb_detail_mask(const uint8_t* g, uint8_t* out, int32_t W, int32_t H) {
  const size_t n = size_t(W) * H;
  std::vector<uint8_t> fine(g, g + n), coarse(g, g + n);
  fb_box_blur(fine.data(), W, H, W, 5, 1);
  fb_box_blur(coarse.data(), W, H, W, 12, 1);
  const uint8_t* table = fb::detailTable();
  // Only places where the coarse blur exceeds the fine blur count; negative differences become 0.
  for (size_t i = 0; i < n; ++i) out[i] = table[std::max(int32_t(coarse[i]) - fine[i], 0)];
}

void fb_blend_mask(const uint8_t* g, uint8_t* out, const uint8_t* skin, int32_t W, int32_t H, const FaceRect* rect,
                   int32_t a) {
  const size_t n = size_t(W) * H;
  std::vector<uint8_t> detail(n);
  fb_range_mask(g, out, W, H);
  fb_detail_mask(g, detail.data(), W, H);
  // Detail of 128 or more adds 180 before halving, so the largest result is (255 + 180) >> 1 =
  // 217.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((out[i] + (detail[i] >= 128 ? 180 : 0)) >> 1);
  const bool small = std::min(W, H) < 800;
  fb_box_blur(out, W, H, W, small ? 6 : 10, 1);
  const uint8_t* table = fb::blendTable();
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* o = out + size_t(y) * W;
    const uint8_t* s = skin + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x) {
      int32_t m = table[o[x]];
      if (m < 200) m = (m + 255 - s[x]) >> 1;
      // Low mask values mark blurrable pixels. For example, a = 36, table value 80 and skin 255
      // give (80 + 0) >> 1 = 40, and 76 < 128 gives 255. Outside the rectangle, such pixels get a
      // partial 116.
      uint8_t v = a + m < 128 ? 255 : 0;
      if (v == 255 && outsideRect(x, y, rect)) v = 116;
      o[x] = v;
    }
  }
  fb_box_blur(out, W, H, W, small ? 6 : 9, 1);
}

}  // extern "C"
