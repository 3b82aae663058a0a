// Building blocks of the portrait look images: a colour grade with skin protection, tone
// curves through control points, and writers for every table layout the portrait shaders read.
// Every portrait slot is uploaded as BGRA and read back as (b, g, r), so files hold their own
// red, green and blue in order.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "LookKinds.h"
#include "LookRecipe.h"

namespace lookgen::portrait {

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double luma(const RGB& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }
inline double mixd(double a, double b, double w) { return a + (b - a) * w; }

// A monotone tone curve through control points (x ascending, 0..1), Fritsch-Carlson.
class Spline {
 public:
  Spline(std::vector<std::pair<double, double>> pts) : p_(std::move(pts)) {
    const std::size_t n = p_.size();
    m_.assign(n, 0.0);
    std::vector<double> d(n > 1 ? n - 1 : 0);
    for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (p_[i + 1].second - p_[i].second) / (p_[i + 1].first - p_[i].first);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0)
        m_[i] = n > 1 ? d[0] : 0;
      else if (i == n - 1)
        m_[i] = d[i - 1];
      else
        m_[i] = (d[i - 1] * d[i] <= 0) ? 0 : (d[i - 1] + d[i]) / 2;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (d[i] == 0) {
        m_[i] = m_[i + 1] = 0;
        continue;
      }
      const double a = m_[i] / d[i], b = m_[i + 1] / d[i], s = a * a + b * b;
      if (s > 9) {
        const double t = 3 / std::sqrt(s);
        m_[i] = t * a * d[i];
        m_[i + 1] = t * b * d[i];
      }
    }
  }
  double operator()(double x) const {
    if (x <= p_.front().first) return p_.front().second;
    if (x >= p_.back().first) return p_.back().second;
    std::size_t i = 0;
    while (x > p_[i + 1].first) ++i;
    const double h = p_[i + 1].first - p_[i].first, t = (x - p_[i].first) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p_[i].second + (t3 - 2 * t2 + t) * h * m_[i] +
           (-2 * t3 + 3 * t2) * p_[i + 1].second + (t3 - t2) * h * m_[i + 1];
  }

 private:
  std::vector<std::pair<double, double>> p_;
  std::vector<double> m_;
};

inline Curve identityCurve() {
  return [](double x) { return x; };
}
inline Curve spline(std::vector<std::pair<double, double>> pts) {
  Spline s(std::move(pts));
  return [s](double x) { return clamp01(s(x)); };
}

// A colour grade for portraits. Steps in order: white balance, brightness, contrast, saturation,
// split toning, hue turn, fade; then skin tones are pulled back toward their own hue.
struct PortraitGrade {
  double temperature = 0;  // + warmer (red up, blue down), about -1..1
  double tint = 0;         // + magenta, - green
  double brightness = 0;   // gamma lift of the mid-tones, about -0.5..0.5
  double contrast = 0;     // S-curve share, -1..1
  double saturation = 1;
  double vibrance = 0;      // extra saturation for muted colours
  RGB shadows{0, 0, 0};     // colour added to the shadows
  RGB highlights{0, 0, 0};  // colour added to the highlights
  double hueTurn = 0;       // turn of non-skin hues (degrees)
  double black = 0;         // output black point (fade)
  double white = 1;         // output white point
  double skinProtect = 0.7;
  bool mono = false;  // black and white (toning still applies)

  RGB operator()(const RGB& in) const { return apply(in); }

  RGB apply(const RGB& in) const {
    RGB c = in;
    c[0] *= 1 + 0.12 * temperature;
    c[2] *= 1 - 0.12 * temperature;
    c[1] *= 1 - 0.06 * tint;
    if (brightness != 0) {
      const double g = std::pow(2.0, -brightness);
      for (double& v : c) v = std::pow(clamp01(v), g);
    }
    if (contrast != 0)
      for (double& v : c) {
        const double x = clamp01(v);
        const double s = x * x * (3 - 2 * x);
        v = x + (s - x) * contrast;
      }
    const double l = luma(c);
    if (mono) {
      c = {l, l, l};
    } else {
      double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
      const double sat = mx - mn;
      const double s = saturation + vibrance * (1 - std::min(1.0, sat * 2.5));
      for (double& v : c) v = l + (v - l) * s;
      if (hueTurn != 0) c = turnHue(c, hueTurn * (1 - skinWeight(in)));
    }
    const double l2 = clamp01(luma(c));
    const double sh = (1 - l2) * (1 - l2), hi = l2 * l2;
    for (int k = 0; k < 3; ++k) c[k] += shadows[std::size_t(k)] * sh + highlights[std::size_t(k)] * hi;
    for (double& v : c) v = black + clamp01(v) * (white - black);
    if (!mono && skinProtect > 0) {
      // Keep the graded brightness, bring skin's chroma back toward a warm version of its own.
      const double w = skinWeight(in) * skinProtect;
      if (w > 0) {
        const double lin = luma(in), lout = luma(c);
        RGB skin;
        for (int k = 0; k < 3; ++k) skin[std::size_t(k)] = lout + (in[std::size_t(k)] - lin) * 1.05;
        skin[0] += 0.01;
        skin[2] -= 0.01;
        for (int k = 0; k < 3; ++k) c[std::size_t(k)] = mixd(c[std::size_t(k)], skin[std::size_t(k)], w);
      }
    }
    for (double& v : c) v = clamp01(v);
    return c;
  }

  // How much a colour looks like skin: hue near orange, moderate saturation, not too dark.
  static double skinWeight(const RGB& c) {
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    if (d < 1e-6 || mx != c[0]) return 0;  // red must lead
    double h = 60 * (c[1] - c[2]) / d;     // -60..60 around red
    const double sat = d / mx;
    const double hue = std::exp(-std::pow((h - 25) / 22, 2));
    const double s = smoothstep(0.08, 0.2, sat) * (1 - smoothstep(0.65, 0.85, sat));
    const double v = smoothstep(0.12, 0.3, mx);
    return hue * s * v;
  }

  static RGB turnHue(const RGB& c, double degrees) {
    // Rotation about the grey axis.
    const double a = degrees * M_PI / 180, co = std::cos(a), si = std::sin(a);
    const double k = (1 - co) / 3, q = std::sqrt(1.0 / 3) * si;
    return {c[0] * (co + k) + c[1] * (k - q) + c[2] * (k + q), c[0] * (k + q) + c[1] * (co + k) + c[2] * (k - q),
            c[0] * (k - q) + c[1] * (k + q) + c[2] * (co + k)};
  }
};

// ---- colour cubes ----

// 512 x 512 portrait cube: 8 x 8 tiles of 64; tile level 8 ty + tx is blue level / 63.
inline void cube512(Canvas& c, const PortraitGrade& g) {
  fillCube512(c, [&](const RGB& in) { return g(in); });
}

// 256 x 256 cube read with the 512 constants: inside a tile texel i stands for
// (i + 0.25) / 31.5; column 31 and row 31 are read only as a quarter-texel bleed by the next
// tile at input 0, so they hold that tile's output for input 0.
inline void cube256(Canvas& c, const PortraitGrade& g) {
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx)
      for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
          int level = ty * 8 + tx;
          double r = (i + 0.25) / 31.5, gr = (j + 0.25) / 31.5;
          if (i == 31) {  // guard: the next tile along, red 0
            r = 0;
            if (tx < 7) ++level;
          }
          if (j == 31) {  // guard: the tile below, green 0
            gr = 0;
            if (ty < 7) level += 8;
          }
          const RGB out = g({r, gr, level / 63.0});
          c.setf(tx * 32 + i, ty * 32 + j, out[0], out[1], out[2]);
        }
}

// ---- tone curves ----

// Curves addressed with the value itself (no half-texel shift): column x is read for
// (x + 0.5) / width. The same three channel curves in every row.
inline void curves(Canvas& c, const Curve& r, const Curve& g, const Curve& b) {
  const double w = c.width();
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double v = (x + 0.5) / w;
      c.setf(x, y, r(v), g(v), b(v));
    }
}
inline void curves(Canvas& c, const Curve& all) { curves(c, all, all, all); }

// One row of a multi-row curve.
inline void curveRow(Canvas& c, int row, const Curve& r, const Curve& g, const Curve& b) {
  const double w = c.width();
  for (int x = 0; x < c.width(); ++x) {
    const double v = (x + 0.5) / w;
    c.setf(x, row, r(v), g(v), b(v));
  }
}

// 256 x 3: row 0 red curve, row 1 green, row 2 blue (all channels of a row hold that curve).
inline void channelRows(Canvas& c, const Curve& r, const Curve& g, const Curve& b) {
  curveRow(c, 0, r, r, r);
  curveRow(c, 1, g, g, g);
  curveRow(c, 2, b, b, b);
}

// ---- two-dimensional tables ----

// Map of (x, y) -> output per channel; column x read for (x + 0.5) / width, row likewise.
using Table = std::function<RGB(double x, double y)>;
inline void table(Canvas& c, const Table& f) {
  const double w = c.width(), h = c.height();
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const RGB o = f((x + 0.5) / w, (y + 0.5) / h);
      c.setf(x, y, o[0], o[1], o[2]);
    }
}

// Overlay blend of a picture channel y over a background channel x (identity where x = 0.5).
inline double overlay(double k, double v) { return v < 0.5 ? 2 * k * v : 1 - 2 * (1 - k) * (1 - v); }
inline void overlayMap(Canvas& c) {
  table(c, [](double x, double y) {
    const double o = overlay(x, y);
    return RGB{o, o, o};
  });
}
// The overlay blend, mixed with the untouched value by `share`.
inline void overlayShare(Canvas& c, double share) {
  table(c, [share](double x, double y) {
    const double o = mixd(y, overlay(x, y), share);
    return RGB{o, o, o};
  });
}

// Soft-light blend (identity where the texture channel x = 0.5).
inline double softLight(double x, double y) {
  return x < 0.5 ? y - (1 - 2 * x) * y * (1 - y)
                 : y + (2 * x - 1) * ((y <= 0.25 ? ((16 * y - 12) * y + 4) * y : std::sqrt(y)) - y);
}

// A small deterministic noise in -1..1.
inline double noise(std::uint32_t seed, int x, int y) {
  std::uint32_t h = seed ^ (std::uint32_t(x) * 374761393u) ^ (std::uint32_t(y) * 668265263u);
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

// Radial falloff helper: distance from the centre, 0 centre .. ~0.707 corner (normalised
// coordinates of a picture stretched over the frame).
inline double centreDistance(const Canvas& c, int x, int y) {
  const double u = (x + 0.5) / c.width() - 0.5, v = (y + 0.5) / c.height() - 0.5;
  return std::sqrt(u * u + v * v);
}

// Background picture for the overlay map: `centre` colour in the middle falling to `corner`,
// with optional grain.
inline void background(Canvas& c, const RGB& centre, const RGB& corner, double grain = 0, std::uint32_t seed = 1) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double w = smoothstep(0.25, 0.72, centreDistance(c, x, y));
      const double n = grain * noise(seed, x, y);
      c.setf(x, y, mixd(centre[0], corner[0], w) + n, mixd(centre[1], corner[1], w) + n,
             mixd(centre[2], corner[2], w) + n);
    }
}

}  // namespace lookgen::portrait
