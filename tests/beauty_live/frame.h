// Synthetic YCbCr 4:2:0 frames for the live beauty tests: separate planes, row pitch larger than
// the width, guard bytes around every plane and in every row's padding.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "beauty_live.h"

namespace beauty_test {

constexpr uint8_t kCanary = 0xA5;
constexpr int kGuard = 64;

struct Frame {
  int w = 0, h = 0;
  uint32_t fmt = VK_FMT_NV12_ONEBUF;
  int pitch[3] = {0, 0, 0};
  int rows[3] = {0, 0, 0};
  int bytes[3] = {0, 0, 0};
  std::vector<uint8_t> buf[3];
  VK_OFFSCREEN rec{};

  Frame(int width, int height, uint32_t format = VK_FMT_NV12_ONEBUF, int pad = 24) : w(width), h(height), fmt(format) {
    const int planes = format == VK_FMT_I420 ? 3 : 2;
    for (int i = 0; i < planes; ++i) {
      bytes[i] = i == 0 ? w : (format == VK_FMT_I420 ? w / 2 : w);
      rows[i] = i == 0 ? h : h / 2;
      pitch[i] = bytes[i] + pad + 4 * i;
      buf[i].assign(2 * kGuard + static_cast<size_t>(pitch[i]) * rows[i], kCanary);
      for (int y = 0; y < rows[i]; ++y) std::memset(row(i, y), 0, bytes[i]);
    }
    rec.format = format;
    rec.width = w;
    rec.height = h;
    for (int i = 0; i < planes; ++i) {
      rec.plane[i] = buf[i].data() + kGuard;
      rec.pitch[i] = pitch[i];
    }
  }
  Frame(const Frame& o) : w(o.w), h(o.h), fmt(o.fmt) {
    for (int i = 0; i < 3; ++i) {
      pitch[i] = o.pitch[i];
      rows[i] = o.rows[i];
      bytes[i] = o.bytes[i];
      buf[i] = o.buf[i];
    }
    rec = o.rec;
    for (int i = 0; i < 3; ++i) rec.plane[i] = buf[i].empty() ? nullptr : buf[i].data() + kGuard;
  }
  Frame& operator=(const Frame&) = delete;

  uint8_t* row(int plane, int y) { return buf[plane].data() + kGuard + static_cast<size_t>(y) * pitch[plane]; }
  const uint8_t* row(int plane, int y) const {
    return buf[plane].data() + kGuard + static_cast<size_t>(y) * pitch[plane];
  }
  uint8_t& Y(int x, int y) { return row(0, y)[x]; }
  uint8_t Y(int x, int y) const { return row(0, y)[x]; }

  // Chroma of the 2x2 block (cx, cy).
  void setChroma(int cx, int cy, int cb, int cr) {
    if (fmt == VK_FMT_I420) {
      row(1, cy)[cx] = static_cast<uint8_t>(cb);
      row(2, cy)[cx] = static_cast<uint8_t>(cr);
    } else {
      uint8_t* p = row(1, cy) + 2 * cx;
      p[fmt == VK_FMT_NV21_ONEBUF ? 1 : 0] = static_cast<uint8_t>(cb);
      p[fmt == VK_FMT_NV21_ONEBUF ? 0 : 1] = static_cast<uint8_t>(cr);
    }
  }

  void fill(const std::function<int(int, int)>& luma, const std::function<std::pair<int, int>(int, int)>& chroma) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Y(x, y) = static_cast<uint8_t>(luma(x, y));
    for (int cy = 0; cy < h / 2; ++cy)
      for (int cx = 0; cx < w / 2; ++cx) {
        auto [cb, cr] = chroma(cx, cy);
        setChroma(cx, cy, cb, cr);
      }
  }

  bool samePlane(const Frame& o, int plane) const {
    for (int y = 0; y < rows[plane]; ++y)
      if (std::memcmp(row(plane, y), o.row(plane, y), bytes[plane]) != 0) return false;
    return true;
  }
  bool sameChroma(const Frame& o) const { return samePlane(o, 1) && (fmt != VK_FMT_I420 || samePlane(o, 2)); }
  bool same(const Frame& o) const { return samePlane(o, 0) && sameChroma(o); }

  // Nothing was written outside the planes' rows.
  bool guardsIntact() const {
    for (int i = 0; i < 3; ++i) {
      if (buf[i].empty()) continue;
      for (int k = 0; k < kGuard; ++k)
        if (buf[i][k] != kCanary || buf[i][buf[i].size() - 1 - k] != kCanary) return false;
      for (int y = 0; y < rows[i]; ++y)
        for (int x = bytes[i]; x < pitch[i]; ++x)
          if (row(i, y)[x] != kCanary) return false;
    }
    return true;
  }
};

// Small deterministic generator.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  int next(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
  }
};

constexpr int kSkinCb = 110, kSkinCr = 150;    // passes the skin gate
constexpr int kOtherCb = 160, kOtherCr = 100;  // fails it

// A skin-coloured ellipse over about 40% of the frame on a non-skin gradient; the skin luma is
// base plus blocky noise of the given amplitude (4x4 blocks), so that most of it lies in the
// coarse level of the pyramid.
inline void skinScene(Frame& f, int base = 150, int noise = 8, uint32_t seed = 7) {
  const double cx = f.w / 2.0, cy = f.h / 2.0, ax = 0.36 * f.w, ay = 0.36 * f.h;
  auto inside = [&](double x, double y) {
    const double u = (x - cx) / ax, v = (y - cy) / ay;
    return u * u + v * v <= 1.0;
  };
  std::vector<int> blocks(static_cast<size_t>((f.w / 4 + 1) * (f.h / 4 + 1)));
  Lcg g(seed);
  for (int& b : blocks) b = noise ? g.next(2 * noise + 1) - noise : 0;
  f.fill(
      [&](int x, int y) {
        if (inside(x + 0.5, y + 0.5)) return base + blocks[static_cast<size_t>(y / 4) * (f.w / 4 + 1) + x / 4];
        return 40 + (x * 160) / f.w + (y * 40) / f.h;
      },
      [&](int cx2, int cy2) {
        return inside(2 * cx2 + 1.0, 2 * cy2 + 1.0) ? std::pair{kSkinCb, kSkinCr} : std::pair{kOtherCb, kOtherCr};
      });
}

inline bool insideScene(const Frame& f, int x, int y, double shrink = 1.0) {
  const double cx = f.w / 2.0, cy = f.h / 2.0, ax = 0.36 * f.w * shrink, ay = 0.36 * f.h * shrink;
  const double u = (x + 0.5 - cx) / ax, v = (y + 0.5 - cy) / ay;
  return u * u + v * v <= 1.0;
}

inline int strengthForLevel(int level) {
  static const int kStrength[5] = {0, 25, 50, 75, 100};
  return level >= 0 && level < 5 ? kStrength[level] : 0;
}

// The live camera road's call: one handle per frame, a copy of the frame as the source, the
// frame as destination, whitening a quarter of the strength, the middle half as the region.
inline int previewCall(Frame& frame, int level) {
  const int strength = strengthForLevel(level);
  Frame copy(frame);
  BeautyHandle* h = nullptr;
  int rc = beauty_create(&h, frame.w, frame.h);
  if (rc != 0) return rc;
  const FacePoint tl{frame.w / 4, frame.h / 4};
  const FacePoint br{3 * (frame.w / 4), 3 * (frame.h / 4)};
  rc = beauty_process(h, &copy.rec, &frame.rec, nullptr, tl, br, strength, strength / 4, 0, nullptr);
  beauty_destroy(h);
  return rc;
}

}  // namespace beauty_test
