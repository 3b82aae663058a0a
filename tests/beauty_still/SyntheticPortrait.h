// Small RGBA fixtures: a skin-coloured face disc with fine noise on a textured bluish ground.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "VKOffscreen.h"

struct RgbaPicture {
  int w, h, pitch;
  std::vector<uint8_t> px;

  RgbaPicture(int width, int height, int pad = 0)
      : w(width), h(height), pitch(4 * width + pad), px(size_t(pitch) * height, 0) {}

  uint8_t* at(int x, int y) { return px.data() + size_t(y) * pitch + 4 * x; }
  const uint8_t* at(int x, int y) const { return px.data() + size_t(y) * pitch + 4 * x; }

  VK_OFFSCREEN record() { return offscreenRecord(VK_FMT_RGBA32, w, h, px.data(), pitch); }
  void fill(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t alpha) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = at(x, y);
        p[0] = c0;
        p[1] = c1;
        p[2] = c2;
        p[3] = alpha;
      }
  }
};

inline uint8_t clampByte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// Face disc centred in the picture with radius `faceRadius`; alpha 77 everywhere.
inline RgbaPicture syntheticPortrait(int w, int h, int faceRadius, uint32_t seed = 1) {
  RgbaPicture pic(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 10.0);
  const int cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pic.at(x, y);
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < faceRadius * faceRadius) {
        const double n = noise(rng);
        p[0] = clampByte(205 + n);
        p[1] = clampByte(150 + n);
        p[2] = clampByte(130 + n);
      } else {
        // Strong texture: stripes and checks of a bluish green, plus the same noise.
        const double t = ((x / 3 + y / 5) % 2 ? 45 : -45) + noise(rng);
        p[0] = clampByte(50 + t * 0.5);
        p[1] = clampByte(120 + t);
        p[2] = clampByte(170 + t);
      }
      p[3] = 77;
    }
  return pic;
}

// Mean absolute difference between channel 1 and the mean of its 3 x 3 neighbourhood over the
// pixels of a 3-byte or 4-byte picture for which `inside` holds.
template <class Pred>
double roughness(const uint8_t* px, int w, int h, int pitch, int bpp, Pred inside) {
  double sum = 0;
  long n = 0;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      if (!inside(x, y)) continue;
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += px[size_t(y + dy) * pitch + size_t(x + dx) * bpp + 1];
      const double mean = s / 9.0;
      sum += std::fabs(px[size_t(y) * pitch + size_t(x) * bpp + 1] - mean);
      ++n;
    }
  return n ? sum / n : 0;
}
