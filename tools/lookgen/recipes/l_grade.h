// Colour grades for the one-, two- and three-texture looks, and the bakers that turn a grade
// into the look images those looks read: 512 and 64 colour cubes, 2-D colour maps, tone curves
// and screen-blend pictures. A recipe is a Grade built with the chained setters below and one
// bake call.
//
// Byte rule: a look image is written as the texture must hold it after upload. For a slot that
// the look declares GL_BGRA the texture's red is the file's third byte, so the bakers exchange
// red and blue when `order` is Order::BGRA.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "LookRecipe.h"

namespace lookgen::lf {

struct Rgb {
  double r = 0, g = 0, b = 0;
  double& operator[](int k) { return k == 0 ? r : (k == 1 ? g : b); }
  double operator[](int k) const { return k == 0 ? r : (k == 1 ? g : b); }
};

enum class Order { RGBA, BGRA };

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double luma(const Rgb& c) { return 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b; }

// Hue (degrees), saturation and value of a colour.
inline void toHsv(const Rgb& c, double& h, double& s, double& v) {
  const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
  v = mx;
  s = mx > 0 ? d / mx : 0;
  if (d <= 1e-9) {
    h = 0;
    return;
  }
  if (mx == c.r)
    h = 60 * std::fmod((c.g - c.b) / d + 6, 6.0);
  else if (mx == c.g)
    h = 60 * ((c.b - c.r) / d + 2);
  else
    h = 60 * ((c.r - c.g) / d + 4);
}

inline Rgb fromHsv(double h, double s, double v) {
  h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1)), m = v - c;
  Rgb o;
  if (h < 60)
    o = {c, x, 0};
  else if (h < 120)
    o = {x, c, 0};
  else if (h < 180)
    o = {0, c, x};
  else if (h < 240)
    o = {0, x, c};
  else if (h < 300)
    o = {x, 0, c};
  else
    o = {c, 0, x};
  return {o.r + m, o.g + m, o.b + m};
}

// How much a colour reads as skin: orange hues of moderate saturation.
inline double skinWeight(const Rgb& c) {
  double h, s, v;
  toHsv(c, h, s, v);
  const double hue = smoothstep(0, 12, h) * (1 - smoothstep(40, 58, h));
  return hue * smoothstep(0.08, 0.2, s) * (1 - smoothstep(0.75, 0.95, s)) * smoothstep(0.12, 0.3, v);
}

// A hue band whose saturation, hue and brightness move.
struct HueBand {
  double centre, width, satMul, hueShift, valueShift;
};

class Grade {
 public:
  // White balance: + warmer / cooler; + magenta / green.
  Grade& warm(double t) {
    temp_ = t;
    return *this;
  }
  Grade& tint(double m) {
    tint_ = m;
    return *this;
  }
  // + brighter with highlight roll-off, - darker.
  Grade& exposure(double e) {
    exposure_ = e;
    return *this;
  }
  // + S-curve, - flatter.
  Grade& contrast(double k) {
    contrast_ = k;
    return *this;
  }
  // Per-channel black level, white level and gamma (applied to each channel's tone).
  Grade& lift(Rgb l) {
    lift_ = l;
    return *this;
  }
  Grade& gain(Rgb g) {
    gain_ = g;
    return *this;
  }
  Grade& gamma(Rgb g) {
    gamma_ = g;
    return *this;
  }
  Grade& saturation(double s) {
    sat_ = s;
    return *this;
  }
  Grade& vibrance(double v) {
    vib_ = v;
    return *this;
  }
  Grade& mono(double m) {
    mono_ = m;
    return *this;
  }
  // Split toning: colours pushed into the shadows and the highlights.
  Grade& shadows(Rgb colour, double amount) {
    shadow_ = colour;
    shadowAmt_ = amount;
    return *this;
  }
  Grade& highlights(Rgb colour, double amount) {
    high_ = colour;
    highAmt_ = amount;
    return *this;
  }
  // Matte: black raised to f, white lowered by f / 3.
  Grade& fade(double f) {
    fade_ = f;
    return *this;
  }
  Grade& band(HueBand b) {
    bands_.push_back(b);
    return *this;
  }
  // Pulls skin colours back towards their own hue and saturation (0..1), keeping the grade's
  // brightness.
  Grade& keepSkin(double k) {
    skin_ = k;
    return *this;
  }

  // The tone of one channel: white balance, exposure, levels, contrast, split toning by the
  // channel's own value, fade. Separable, for curves and maps.
  double channel(int k, double x) const {
    x *= wb(k);
    x = tone(k, x);
    x += toneOffset(k, x);
    return clamp01(finish(x));
  }

  Rgb apply(const Rgb& in) const {
    Rgb c = in;
    for (int k = 0; k < 3; ++k) c[k] = tone(k, c[k] * wb(k));
    if (!bands_.empty()) {
      double h, s, v;
      toHsv({clamp01(c.r), clamp01(c.g), clamp01(c.b)}, h, s, v);
      double sm = 1, hs = 0, vs = 0;
      for (const HueBand& b : bands_) {
        double d = std::fabs(std::fmod(h - b.centre + 540.0, 360.0) - 180.0);
        double w = (1 - smoothstep(b.width * 0.5, b.width, d)) * smoothstep(0.05, 0.2, s);
        sm *= 1 + (b.satMul - 1) * w;
        hs += b.hueShift * w;
        vs += b.valueShift * w;
      }
      c = fromHsv(h + hs, clamp01(s * sm), clamp01(v * (1 + vs)));
    }
    const double l = luma(c);
    const double spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    const double factor = sat_ * (1 + vib_ * (1 - clamp01(spread * 1.6)));
    for (int k = 0; k < 3; ++k) c[k] = l + (c[k] - l) * factor;
    for (int k = 0; k < 3; ++k) c[k] += (l - c[k]) * mono_;
    const double lt = clamp01(luma(c));
    for (int k = 0; k < 3; ++k) c[k] += toneOffset(k, lt);
    for (int k = 0; k < 3; ++k) c[k] = finish(c[k]);
    if (skin_ > 0) {
      const double w = skin_ * skinWeight(in);
      const double dl = luma(c) - luma(in);
      for (int k = 0; k < 3; ++k) c[k] += (in[k] + dl - c[k]) * w;
    }
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
  }

 private:
  double wb(int k) const {
    const double w[3] = {1 + 0.10 * temp_ + 0.03 * tint_, 1 + 0.01 * temp_ - 0.07 * tint_,
                         1 - 0.16 * temp_ + 0.03 * tint_};
    return w[k];
  }
  double tone(int k, double x) const {
    x = clamp01(x);
    if (exposure_ > 0)
      x = 1 - std::pow(1 - x, 1 + exposure_);
    else if (exposure_ < 0)
      x = std::pow(x, 1 - exposure_);
    x = lift_[k] + (gain_[k] - lift_[k]) * std::pow(x, gamma_[k]);
    const double s = x * x * (3 - 2 * x);
    return x + contrast_ * (std::clamp(s, 0.0, 1.0) - clamp01(x));
  }
  // Split toning, as an offset for a pixel of brightness l.
  double toneOffset(int k, double l) const {
    const double ws = 1 - smoothstep(0.0, 0.65, l), wh = smoothstep(0.35, 1.0, l);
    return (shadow_[k] - luma(shadow_)) * shadowAmt_ * ws + (high_[k] - luma(high_)) * highAmt_ * wh;
  }
  double finish(double x) const { return fade_ + x * (1 - fade_ - fade_ / 3); }

  double temp_ = 0, tint_ = 0, exposure_ = 0, contrast_ = 0;
  Rgb lift_{0, 0, 0}, gain_{1, 1, 1}, gamma_{1, 1, 1};
  double sat_ = 1, vib_ = 0, mono_ = 0;
  Rgb shadow_{}, high_{};
  double shadowAmt_ = 0, highAmt_ = 0, fade_ = 0, skin_ = 0;
  std::vector<HueBand> bands_;
};

// Writes the texture colour (r, g, b) at (x, y) in the file order of the slot.
inline void put(Canvas& c, int x, int y, Order order, double r, double g, double b, double a = 1) {
  if (order == Order::BGRA) std::swap(r, b);
  c.setf(x, y, r, g, b, a);
}

// 512 cube: tile (tx, ty) = blue level 8 ty + tx, texel (i, j) = red i / 63, green j / 63.
inline void bakeCube512(Canvas& c, Order order, const std::function<Rgb(Rgb)>& look) {
  for (int level = 0; level < 64; ++level) {
    const int tx = level % 8, ty = level / 8;
    for (int j = 0; j < 64; ++j)
      for (int i = 0; i < 64; ++i) {
        const Rgb o = look({i / 63.0, j / 63.0, level / 63.0});
        put(c, tx * 64 + i, ty * 64 + j, order, o.r, o.g, o.b);
      }
  }
}
inline void bakeCube512(Canvas& c, Order order, const Grade& g) {
  bakeCube512(c, order, [&](Rgb in) { return g.apply(in); });
}

// 64 cube: 4 x 4 tiles of 16 x 16, blue level 4 ty + tx; opaque.
inline void bakeCube64(Canvas& c, Order order, const Grade& g) {
  for (int level = 0; level < 16; ++level) {
    const int tx = level % 4, ty = level / 4;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const Rgb o = g.apply({i / 15.0, j / 15.0, level / 15.0});
        put(c, tx * 16 + i, ty * 16 + j, order, o.r, o.g, o.b);
      }
  }
}

// Texel x of a 256-wide table read with the colour value itself as coordinate stands for
// the value at its centre.
inline double centre256(int x) { return (x + 0.5) / 256.0; }

// Output red and green of a map may depend on input red and green; blue on blue only.
struct MapFns {
  std::function<double(double r, double g)> red, green;
  std::function<double(double b)> blue;
};

inline MapFns mapOf(const Grade& g) {
  return {[g](double r, double) { return g.channel(0, r); }, [g](double, double gr) { return g.channel(1, gr); },
          [g](double b) { return g.channel(2, b); }};
}

// 256 x 256 map as the texture holds it: blue = output red at (red u, green v), green = output
// green there, red = output blue for input blue u (read in row 0; every row holds it).
inline void bakeMap(Canvas& c, Order order, const MapFns& f) {
  std::vector<double> blue(256);
  for (int x = 0; x < 256; ++x) blue[std::size_t(x)] = f.blue(centre256(x));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const double u = centre256(x), v = centre256(y);
      put(c, x, y, order, blue[std::size_t(x)], f.green(u, v), f.red(u, v));
    }
}
inline void bakeMap(Canvas& c, Order order, const Grade& g) { bakeMap(c, order, mapOf(g)); }

// 256 x 1 curve: r, g, b = the three channel curves. 256 x 3 curves: row k holds the red,
// green and blue curves too, so that whichever channel a row is read for is right.
inline void bakeCurves(Canvas& c, Order order, const Grade& g) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < 256; ++x) {
      const double u = centre256(x);
      put(c, x, y, order, g.channel(0, u), g.channel(1, u), g.channel(2, u));
    }
}

// Light shapes of the screen-blend pictures, in picture coordinates (0..1 across and down).
struct Glow {
  double x, y, rx, ry;  // centre and radii
  Rgb colour;
  double strength;
};
struct Ring {
  double x, y, radius, width;
  Rgb colour;
  double strength;
};
struct Leak {  // light entering from an edge: 0 left, 1 top, 2 right, 3 bottom
  int edge;
  double depth, from, to;  // reach into the picture; the stretch of the edge it covers
  Rgb colour;
  double strength;
};

struct BlendPicture {
  std::vector<Glow> glows;
  std::vector<Ring> rings;
  std::vector<Leak> leaks;
  Rgb base{0, 0, 0};  // a flat colour laid under everything (tints the whole frame)
  double grain = 0;   // amplitude of fine noise, in levels of 1/255
  std::uint32_t seed = 1;
};

inline void bakeBlend(Canvas& c, Order order, const BlendPicture& p) {
  std::mt19937 rng(p.seed);
  std::normal_distribution<double> noise(0, 1);
  const double aspect = double(c.height()) / c.width();
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double u = (x + 0.5) / c.width(), v = (y + 0.5) / c.height();
      Rgb o = p.base;
      auto add = [&](const Rgb& col, double w) {
        o.r += col.r * w;
        o.g += col.g * w;
        o.b += col.b * w;
      };
      for (const Glow& g : p.glows) {
        const double dx = (u - g.x) / g.rx, dy = (v - g.y) * aspect / g.ry;
        add(g.colour, g.strength * std::exp(-(dx * dx + dy * dy) * 2.0));
      }
      for (const Ring& r : p.rings) {
        const double d = std::hypot(u - r.x, (v - r.y) * aspect);
        const double t = (d - r.radius) / r.width;
        add(r.colour, r.strength * std::exp(-t * t * 2.0));
      }
      for (const Leak& l : p.leaks) {
        const double along = (l.edge == 0 || l.edge == 2) ? v : u;
        const double into = l.edge == 0 ? u : l.edge == 1 ? v : l.edge == 2 ? 1 - u : 1 - v;
        const double span =
            smoothstep(l.from - 0.15, l.from + 0.1, along) * (1 - smoothstep(l.to - 0.1, l.to + 0.15, along));
        const double fall = std::pow(1 - smoothstep(0.0, l.depth, into), 1.6);
        add(l.colour, l.strength * span * fall);
      }
      const double n = p.grain > 0 ? noise(rng) * p.grain / 255.0 : 0;
      put(c, x, y, order, o.r + n, o.g + n, o.b + n);
    }
}

// Inverse of a levels step (inMin, gamma, inMax, outMin, outMax) on values it can reach.
inline double unlevel(double y, double inMin, double gamma, double inMax, double outMin, double outMax) {
  const double t = clamp01((y - outMin) / (outMax - outMin));
  return inMin + std::pow(t, gamma) * (inMax - inMin);
}

}  // namespace lookgen::lf
