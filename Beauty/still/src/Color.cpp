// Luma sharpening and the fixed final colour correction.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FaceBeautifyInternal.h"
#include "Workers.h"

namespace {

inline uint8_t sat(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Luma of every pixel and one chroma pair per 2 x 2 block, channel 2 taken as red and
// channel 0 as blue. Blocks cut by an odd edge repeat their last row or column.
void rgbToYuv(const uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t bpp, uint8_t* Y,
              uint8_t* C, int32_t cw, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* p = pic + size_t(y) * pitch;
    uint8_t* o = Y + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x, p += bpp)
      o[x] = static_cast<uint8_t>((3736 * p[0] + 19235 * p[1] + 9798 * p[2] + 16384) >> 15);
  }
  for (int32_t by = y0 / 2; by < (y1 + 1) / 2; ++by) {
    const int32_t ya = 2 * by, yb = std::min(2 * by + 1, H - 1);
    for (int32_t bx = 0; bx < cw; ++bx) {
      const int32_t xa = 2 * bx, xb = std::min(2 * bx + 1, W - 1);
      int32_t dr = 0, db = 0;
      for (int32_t yy : {ya, yb})
        for (int32_t xx : {xa, xb}) {
          const uint8_t* p = pic + size_t(yy) * pitch + size_t(xx) * bpp;
          const int32_t l = Y[size_t(yy) * W + xx];
          dr += p[2] - l;
          db += p[0] - l;
        }
      uint8_t* c = C + (size_t(by) * cw + bx) * 2;
      c[0] = sat(128 + ((23372 * dr + 65536) >> 17));
      c[1] = sat(128 + ((18492 * db + 65536) >> 17));
    }
  }
}

void yuvToRgb(uint8_t* pic, int32_t W, int32_t pitch, int32_t bpp, const uint8_t* Y, const uint8_t* C,
              int32_t cw, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = pic + size_t(y) * pitch;
    const uint8_t* l = Y + size_t(y) * W;
    const uint8_t* crow = C + size_t(y / 2) * cw * 2;
    for (int32_t x = 0; x < W; ++x, p += bpp) {
      const int32_t cr = crow[(x / 2) * 2] - 128, cb = crow[(x / 2) * 2 + 1] - 128;
      const int32_t v = l[x];
      p[2] = sat(v + ((45941 * cr + 16384) >> 15));
      p[1] = sat(v + ((-23401 * cr - 11277 * cb + 16384) >> 15));
      p[0] = sat(v + ((58065 * cb + 16384) >> 15));
    }
  }
}

struct Entry {
  uint8_t value[256];
  uint8_t index[256];
};

void buildEntry(Entry& e, int32_t s) {
  s = std::clamp(s, -100, 100);
  const uint8_t* ramp = fb::selectiveRampTable();
  for (int32_t c = 0; c < 256; ++c) {
    if (c < 128 && s > 0) {
      e.value[c] = static_cast<uint8_t>(c * s / 256 + 128);
      e.index[c] = static_cast<uint8_t>(std::max<int32_t>(ramp[c], s));
    } else {
      e.value[c] = static_cast<uint8_t>(((s * (255 - c)) >> 8) + 128);
      e.index[c] = 100;
    }
  }
}

// Rows split over two threads; the rows must be even-aligned for the chroma blocks.
template <class Work>
void twoThreadsOverRowPairs(int32_t H, const Work& work) {
  fb::runOnTwoThreads((H + 1) / 2, [&](int32_t a, int32_t b) { work(2 * a, std::min(2 * b, H)); });
}

}  // namespace

extern "C" {

void fb_sharpen_luma(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount) {
  const int32_t bpp = pitch / W;
  int32_t D[511];
  for (int32_t i = 0; i <= 510; ++i) D[i] = int32_t((float(amount) / 100.0f) * float(i - 255));
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  std::vector<uint8_t> Y(size_t(W) * H), Y2, C(size_t(cw) * ch * 2);
  twoThreadsOverRowPairs(H, [&](int32_t y0, int32_t y1) { rgbToYuv(pic, W, H, pitch, bpp, Y.data(), C.data(), cw, y0, y1); });
  Y2 = Y;
  fb_box_blur(Y2.data(), W, H, W, 9, 1);
  for (size_t i = 0, n = Y.size(); i < n; ++i) Y[i] = sat(Y[i] + D[Y[i] - Y2[i] + 255]);
  twoThreadsOverRowPairs(H, [&](int32_t y0, int32_t y1) { yuvToRgb(pic, W, pitch, bpp, Y.data(), C.data(), cw, y0, y1); });
}

void fb_selective_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, const int8_t settings[9][3]) {
  enum { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas, kWhites, kNeutrals, kBlacks };
  const int32_t bpp = pitch / W;
  std::vector<Entry> entries(27);
  bool active[9] = {};
  bool any = false;
  for (int r = 0; r < 9; ++r)
    for (int j = 0; j < 3; ++j)
      if (settings[r][j]) {
        buildEntry(entries[r * 3 + j], settings[r][j]);
        active[r] = any = true;
      }
  if (!any) return;
  int32_t recip[101];
  recip[0] = 1024;
  for (int k = 1; k <= 100; ++k) recip[k] = int32_t(1024.0f / float(k) + 0.5f);

  auto work = [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* p = pic + size_t(y) * pitch;
      for (int32_t x = 0; x < W; ++x, p += bpp) {
        const int32_t c[3] = {p[0], p[1], p[2]};
        const int32_t mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
        const int32_t mid = c[0] + c[1] + c[2] - mx - mn;
        int32_t amount[9] = {};
        if (c[0] > c[1] && c[0] > c[2]) amount[kReds] = mx - mid;
        if (c[1] > c[0] && c[1] > c[2]) amount[kGreens] = mx - mid;
        if (c[2] > c[0] && c[2] > c[1]) amount[kBlues] = mx - mid;
        if (c[2] < c[0] && c[2] < c[1]) amount[kYellows] = mid - mn;
        if (c[0] < c[1] && c[0] < c[2]) amount[kCyans] = mid - mn;
        if (c[1] < c[0] && c[1] < c[2]) amount[kMagentas] = mid - mn;
        if (mn > 128) amount[kWhites] = 2 * mn - 255;
        if (!(mx == 0 && mn == 0) && !(mx == 255 && mn == 255))
          amount[kNeutrals] = std::abs(255 - std::abs(mx - 128) - std::abs(mn - 128));
        if (mx < 128) amount[kBlacks] = 255 - 2 * mx;
        int32_t corr[3] = {0, 0, 0};
        for (int r = 0; r < 9; ++r) {
          if (!active[r] || amount[r] == 0) continue;
          for (int j = 0; j < 3; ++j) {
            if (!settings[r][j]) continue;
            const Entry& e = entries[r * 3 + j];
            corr[j] += (amount[r] * (e.value[c[j]] - 128) * recip[e.index[c[j]]] + 512) >> 10;
          }
        }
        for (int j = 0; j < 3; ++j) p[j] = sat(c[j] - corr[j]);
      }
    }
  };
  fb::runOnTwoThreads(H, work);
}

void fb_final_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch) {
  static const int8_t kSettings[9][3] = {{-10, 10, -8}, {1, -15, -15}};
  fb_selective_color(pic, W, H, pitch, kSettings);
  const int32_t bpp = pitch / W;
  const uint8_t* curve = fb::finalCurveTable();
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* p = pic + size_t(y) * pitch;
    for (int32_t x = 0; x < W; ++x, p += bpp) {
      p[0] = curve[p[0]];
      p[1] = curve[p[1]];
      p[2] = curve[p[2]];
    }
  }
}

}  // extern "C"
