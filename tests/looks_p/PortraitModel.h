// A CPU model of the portrait look shaders: textures sampled as the GPU does (linear filtering,
// edge clamping, BGRA upload) and each look's colour steps in double precision, so that GPU
// output can be compared pixel by pixel with what the look should give.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace pmodel {

// Plain RGB triple in doubles; the operators below act channel by channel, so a V3 times a V3
// tints one colour by another (as metal does with its fourth slot).
struct V3 {
  double r = 0, g = 0, b = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline V3 operator-(V3 a, V3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline V3 operator*(V3 a, V3 b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline V3 operator*(V3 a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline V3 operator*(double k, V3 a) { return a * k; }
inline V3 all(double v) { return {v, v, v}; }

// Alpha defaults to 1. bgr() on a value from sample() with bgra set swaps the first and third
// channels back, so it returns the texel's bytes in file order; the looks read cube and picture
// slots this way.
struct V4 {
  double r = 0, g = 0, b = 0, a = 1;
  V3 rgb() const { return {r, g, b}; }
  V3 bgr() const { return {b, g, r}; }
};

// Pixel bytes in file order (R, G, B, A), rows top first.
struct Tex {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  Tex() = default;
  // Every byte starts at 255, so unset texels are opaque white.
  Tex(int width, int height) : w(width), h(height), px(std::size_t(width) * height * 4, 255) {}
  // Row-major, 4 bytes per texel, with no bounds check.
  std::uint8_t* at(int x, int y) { return px.data() + (std::size_t(y) * w + x) * 4; }
  void set(int x, int y, double r, double g, double b, double a = 1.0) {
    // Clamps to [0, 1] and rounds to the nearest byte: 0.5 gives lround(127.5) = 128.
    auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::uint8_t* p = at(x, y);
    p[0] = byte(r);
    p[1] = byte(g);
    p[2] = byte(b);
    p[3] = byte(a);
  }
};

// texture2D with GL_LINEAR and GL_CLAMP_TO_EDGE. bgra: the bytes were declared GL_BGRA, so the
// shader's r is the file's third byte and its b the first.
inline V4 sample(const Tex& t, double u, double v, bool bgra = true) {
  // Texel i has its centre at (i + 0.5) / w, hence the −0.5. With w = 4 and u = 0: x = −0.5, x0 =
  // −1, fx = 0.5, and both neighbours clamp to texel 0, so edges give the edge colour.
  const double x = u * t.w - 0.5, y = v * t.h - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  auto texel = [&](double xi, double yi) {
    // xi is already a whole number from floor(); clamping the index stands in for
    // GL_CLAMP_TO_EDGE.
    const int cx = std::clamp(int(xi), 0, t.w - 1), cy = std::clamp(int(yi), 0, t.h - 1);
    const std::uint8_t* p = t.px.data() + (std::size_t(cy) * t.w + cx) * 4;
    std::array<double, 4> c{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    if (bgra) std::swap(c[0], c[2]);
    return c;
  };
  // Four neighbours, blended across by fx and then down by fy.
  const auto a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  std::array<double, 4> o;
  for (int k = 0; k < 4; ++k)
    o[std::size_t(k)] = (a[std::size_t(k)] * (1 - fx) + b[std::size_t(k)] * fx) * (1 - fy) +
                        (c[std::size_t(k)] * (1 - fx) + d[std::size_t(k)] * fx) * fy;
  return {o[0], o[1], o[2], o[3]};
}

inline double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
// Same as the GLSL smoothstep. It gives 0 below e0 and 1 above e1. For example, smoothstep(0.4,
// 1.2, 0.8) has u = 0.5 and returns 0.5.
inline double smoothstep(double e0, double e1, double x) {
  const double u = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return u * u * (3 - 2 * u);
}
inline double fract(double v) { return v - std::floor(v); }

// ---- steps ----

inline V3 cube(const Tex& t, V3 c) {
  // The 0.95 clamp is why white through an identity cube comes out at 0.95, not 1.
  const V3 k{clamp(c.r, 0, 0.95), clamp(c.g, 0, 0.95), clamp(c.b, 0, 0.95)};
  // 64 blue levels laid out as an 8 × 8 grid of tiles; blue picks the tile.
  const double blue = 63 * k.b;
  auto tileSample = [&](double level) {
    // For example, level 20 gives row 2 and column 4.
    const double row = std::floor(level / 8), col = clamp(level - 8 * row, 0, 7);
    // Inside a tile one eighth wide, the offset of half a 512 texel and the span shortened by one
    // texel put red 0 and 1 on the tile's first and last texel centres. For an identity 512 cube
    // this reproduces the colour exactly.
    const double x = 0.125 * col + 0.5 / 512 + (0.125 - 1.0 / 512) * k.r;
    const double y = 0.125 * row + 0.5 / 512 + (0.125 - 1.0 / 512) * k.g;
    return sample(t, x, y).bgr();
  };
  // The two nearest blue levels are blended by the fraction. For example, blue 0.5 gives 31.5, so
  // levels 31 and 32 at half weight each.
  const V3 q1 = tileSample(std::floor(blue)), q2 = tileSample(std::ceil(blue));
  const V3 q = q1 + (q2 - q1) * fract(blue);
  // The cube result is blended 71/29 with the clamped input, not the raw one. Identity white gives
  // 0.71 · 0.95 + 0.29 · 0.95 = 0.95.
  return 0.71 * q + 0.29 * k;
}

// Each channel indexes the curve across at row height h. With the BGRA sample, .b is the file's
// red byte, so red reads the red curve.
inline V3 curveAt(const Tex& t, V3 c, double h) {
  return {sample(t, c.r, h).b, sample(t, c.g, h).g, sample(t, c.b, h).r};
}
// The curve texture has three rows, one per channel, read at their centres 1/6, 1/2 and 5/6 for a
// height of 3. hb lets toaster pass its own blue row.
inline V3 curveRows(const Tex& t, V3 c, double hb = 0.83333) {
  return {sample(t, c.r, 0.16666).b, sample(t, c.g, 0.5).g, sample(t, c.b, hb).r};
}
// Two-dimensional lookup per channel: x chooses the column and y the row. For example, mapAt(map,
// all(d), c) uses the centre distance across and the colour down.
inline V3 mapAt(const Tex& t, V3 x, V3 y) {
  return {sample(t, x.r, y.r).b, sample(t, x.g, y.g).g, sample(t, x.b, y.b).r};
}

// What one fragment sees.
struct Frag {
  // The look's textures in slot order, as upload() gave them.
  const std::vector<Tex>& slots;
  std::function<V4(double, double)> input;  // the incoming frame at (s, t)
  // s and t are the fragment's texture coordinates in [0, 1]; f is the strength.
  double s, t, f;
  // Only 1, 2 and 3 turn the picture; any other value behaves as 0.
  int rotate;
  V4 c() const { return input(s, t); }
  // Squared distance in [−1, 1] coordinates: 0 at the centre, 1 at the middle of an edge, 2 in a
  // corner.
  double d() const { return (2 * s - 1) * (2 * s - 1) + (2 * t - 1) * (2 * t - 1); }
  // Distance in texture units: 0.5 at the middle of an edge, about 0.707 in a corner.
  double dist() const { return std::hypot(s - 0.5, t - 0.5); }
  // Strength 0 gives c0 unchanged, strength 1 gives the look.
  V3 mixed(V3 look, V3 c0) const { return look * f + c0 * (1 - f); }
  // Quarter turns of the sampling coordinates. For example, rotate 1 maps (s, t) to (1 − t, s).
  std::pair<double, double> turned() const {
    switch (rotate) {
      case 1:
        return {1 - t, s};
      case 2:
        return {1 - s, 1 - t};
      case 3:
        return {t, 1 - s};
      default:
        return {s, t};
    }
  }
};

using Model = std::function<V4(const Frag&)>;
inline V4 opaque(V3 c) { return {c.r, c.g, c.b, 1}; }

// ---- the looks ----

inline V4 cubeLook(const Frag& q) {
  const V3 c = q.c().rgb();
  return opaque(q.mixed(cube(q.slots[0], c), c));
}
inline V4 twoRowCurve(const Frag& q) {
  const V3 c = q.c().rgb();
  // Rows 0.0 and 1.0 clamp to the curve's first and last rows, so this applies the first-row curve
  // and then the last-row curve.
  return opaque(q.mixed(curveAt(q.slots[0], curveAt(q.slots[0], c, 0.0), 1.0), c));
}
inline V4 firstRowCurve(const Frag& q) {
  const V3 c = q.c().rgb();
  return opaque(q.mixed(curveAt(q.slots[0], c, 0.05), c));
}
inline V4 colourTransfer(const Frag& q) {
  const V3 c = q.c().rgb();
  // Only the chroma of the slot picture at the same position is used, taken as YUV U and V; the
  // input supplies the luma (0.299, 0.587, 0.114).
  const V3 k = sample(q.slots[0], q.s, q.t).bgr();
  const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  const double u = -0.147 * k.r - 0.289 * k.g + 0.436 * k.b;
  const double v = 0.615 * k.r - 0.515 * k.g - 0.100 * k.b;
  // YUV back to RGB. A neutral grey picture has U = V = 0, so the output is the input's luma as
  // grey. For (200, 100, 50), y ≈ 124.2, which gives 124.
  return opaque(q.mixed({y + 1.14 * v, y - 0.39 * u - 0.58 * v, y + 2.03 * u}, c));
}
inline V4 greyCurve(const Frag& q) {
  const V3 c = q.c().rgb();
  const double grey = 0.3 * c.r + 0.6 * c.g + 0.1 * c.b;
  const double w = sample(q.slots[0], grey, 0.16666).b;
  // Mixed with the grey rather than the colour, so even strength 0 gives grey, not the input.
  return opaque(all(w * q.f + grey * (1 - q.f)));
}
// a weights the cube against the input, h is the curve row, and w1 and w2 weight the cube result
// against its curved copy.
inline Model cubeAndCurve(double a, double h, double w1, double w2) {
  return [=](const Frag& q) {
    const V3 c = q.c().rgb();
    const V3 p = a * cube(q.slots[0], c) + (1 - a) * c;
    const V3 m = w1 * p + w2 * curveAt(q.slots[1], p, h);
    return opaque(q.mixed(m, c));
  };
}
inline V4 twoCubes(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 p = cube(q.slots[0], c);
  // The second cube works on the first cube's output; the two are then blended 30/70.
  return opaque(q.mixed(0.3 * p + 0.7 * cube(q.slots[1], p), c));
}
inline V4 curvesThenRadial(const Frag& q) {
  const V3 c = q.c().rgb();
  // Per-channel curves first; the curved value then chooses the map row, and the squared centre
  // distance chooses the column.
  return opaque(q.mixed(mapAt(q.slots[1], all(q.d()), curveRows(q.slots[0], c)), c));
}
inline V4 radialCornersCurves(const Frag& q) {
  const V3 c = q.c().rgb();
  // Darkening runs from distance 0.3 to 1.2. At the middle of an edge (0.5), u = 0.222 and the
  // factor is 0.874; in a corner (0.707), u = 0.452 and the factor is 0.571.
  const V3 c1 = mapAt(q.slots[1], all(q.d()), c) * (1 - smoothstep(0.3, 1.2, q.dist()));
  return opaque(q.mixed(curveRows(q.slots[0], c1), c));
}
// edge: corner darkening end (0 for none); grey: the 10 % grey of Zelmo001Filter.
inline Model backgroundGrade(double edge, bool grey) {
  // The background picture at (s, t) chooses the map column per channel and the input chooses the
  // row. An edge of 0 skips the darkening.
  return [=](const Frag& q) {
    const V3 c = q.c().rgb();
    V3 c1 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), c);
    if (edge > 0) c1 = c1 * (1 - smoothstep(0.4, edge, q.dist()));
    V3 c2 = curveRows(q.slots[2], c1);
    // The grey comes from c1 before the curves. It is blended in at one tenth.
    if (grey) c2 = 0.9 * c2 + 0.1 * all(0.2125 * c1.r + 0.7154 * c1.g + 0.0721 * c1.b);
    return opaque(q.mixed(c2, c));
  };
}
inline V4 radialCurveGrade(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 c1 = curveAt(q.slots[0], c, 0.5);
  const V3 qq = curveAt(q.slots[1], c1, 0.5);
  // Weight 1 − dist, so the centre sits near the top of the range and corners lower.
  const double w = smoothstep(0.1, 1.3, 1 - q.dist());
  const V3 p = mapAt(q.slots[2], all(w), c1);
  const V3 m = 0.5 * p + 0.5 * qq;
  const V3 s{1.2103 * m.r - 0.1761 * m.g - 0.0342 * m.b, -0.0897 * m.r + 1.1239 * m.g - 0.0342 * m.b,
             -0.0910 * m.r - 0.1774 * m.g + 1.2658 * m.b};
  const double grey = 0.3 * s.r + 0.59 * s.g + 0.11 * s.b;
  return opaque(q.mixed(0.9 * s + 0.1 * all(grey), c));
}
inline V4 new3(const Frag& q) {
  const V3 c = q.c().rgb();
  // Same background and map step as backgroundGrade, with darkening from 0.4 to 1.2.
  const V3 c1 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), c) * (1 - smoothstep(0.4, 1.2, q.dist()));
  const V3 m = curveRows(q.slots[2], c1), n = curveRows(q.slots[3], m);
  return opaque(q.mixed(0.6 * m + 0.4 * n, c));
}
inline V4 new1(const Frag& q) {
  const V3 c = q.c().rgb();
  // The slot order differs here: slot 1 is the picture, slot 2 the map, slot 3 the first curve,
  // and slot 0 the second curve.
  const V3 c1 = mapAt(q.slots[2], sample(q.slots[1], q.s, q.t).bgr(), c);
  const V3 m = curveRows(q.slots[3], c1), n = curveRows(q.slots[0], m);
  const double grey = 0.2125 * c1.r + 0.7154 * c1.g + 0.0721 * c1.b;
  return opaque(q.mixed(0.9 * (0.7 * m + 0.3 * n) + 0.1 * all(grey), c));
}
inline V4 love(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 c1 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), c) * (1 - smoothstep(0.4, 1.2, q.dist()));
  const V3 m = curveRows(q.slots[2], c1);
  // Only the overlay picture follows the orientation; the other slots use (s, t).
  const auto [ts, tt] = q.turned();
  const V3 p = sample(q.slots[3], ts, tt).bgr();
  // Screen blend 1 − (1 − p)(1 − m). A flat 0.5 overlay gives 1 − 0.5 (1 − m).
  return opaque(q.mixed(all(1) - (all(1) - p) * (all(1) - m), c));
}
inline V4 addblend(const Frag& q) {
  const V4 b = q.c();
  const auto [ts, tt] = q.turned();
  const V4 s = sample(q.slots[3], ts, tt);
  // The overlay is put back in file order, keeping its alpha for the blend below.
  const V4 o{s.b, s.g, s.r, s.a};
  auto add = [&](double ox, double bx) {
    // With both layers opaque this caps the sum at 1. For example, 0.5 + 0.8 gives 1, while 0.5 +
    // 0.4 stays 0.9.
    if (ox * b.a + bx * o.a >= o.a * b.a) return o.a * b.a + ox * (1 - b.a) + bx * (1 - o.a);
    return ox + bx;
  };
  const V3 a{add(o.r, b.r), add(o.g, b.g), add(o.b, b.b)};
  const V3 colour = 0.7 * a + 0.3 * b.rgb();
  const V3 c2 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), colour);
  const V3 m = curveRows(q.slots[2], c2);
  const V3 out = q.mixed(m, b.rgb());
  // Alpha f + b.a (1 − f): strength 0 keeps the input's alpha, strength 1 makes it opaque.
  return {out.r, out.g, out.b, q.f + b.a * (1 - q.f)};
}
inline V4 mirror(const Frag& q) {
  // p is the mirror shift. It is 1 at strength 0 and falls to 0 at strength 0.7 and above, where
  // the mirror is exact.
  const double p = std::max(1 - q.f / 0.7, 0.0);
  double ms = q.s, mt = q.t;
  // Orientations 1 and 3 mirror along t. Every other value, 2 included, mirrors along s. At p = 0
  // and rotate 0, the left half samples itself and the right half samples 1 − s.
  if (q.rotate == 1)
    mt = q.t < 0.5 ? 1 - q.t - p / 2 : q.t - p / 2;
  else if (q.rotate == 3)
    mt = q.t > 0.5 ? 1 - q.t + p / 2 : q.t + p / 2;
  else
    ms = q.s > 0.5 ? 1 - q.s + p / 2 : q.s + p / 2;
  const V3 c = q.input(ms, mt).rgb();
  const V3 c1 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), c) * (1 - smoothstep(0.4, 1.0, q.dist()));
  // The result is not mixed with the input: strength only moves the mirror, so strength 0 does not
  // give the input back.
  return opaque(curveRows(q.slots[2], c1));
}
inline V4 brannan(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 c1 = curveAt(q.slots[0], c, 0.5);
  const V3 c2{1.10515 * c1.r - 0.08805 * c1.g - 0.0171 * c1.b, -0.04485 * c1.r + 1.06195 * c1.g - 0.0171 * c1.b,
              -0.046 * c1.r - 0.0892 * c1.g + 1.1329 * c1.b};
  const V3 c3 = curveAt(q.slots[1], c2, 0.5);
  // At the centre (d = 0) c3 is used, and from d = 1 outwards c2 is used.
  const double w = smoothstep(0, 1, q.d());
  const V3 c5 = curveAt(q.slots[2], (1 - w) * c3 + w * c2, 0.5);
  const double l = 0.3 * c5.r + 0.59 * c5.g + 0.11 * c5.b;
  const V3 c6 = 0.5 * sample(q.slots[3], l, 0.5).bgr() + 0.5 * c5;
  return opaque(q.mixed(curveAt(q.slots[4], c6, 0.5), c));
}
inline V4 metal(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 c1 = mapAt(q.slots[0], all(q.d()), c);
  // The luma is lowered by a fixed offset before the red-shifted grey is blended in at 32 %.
  const double m = 0.3 * c1.r + 0.59 * c1.g + 0.11 * c1.b - 0.03058;
  const V3 c2 = 0.68 * c1 + 0.32 * V3{0.1019 + m, m, m};
  const V3 c3 = mapAt(q.slots[2], sample(q.slots[1], q.s, q.t).bgr(), c2);
  // The fourth slot multiplies the colour channel by channel.
  const V3 c4 = c3 * sample(q.slots[3], q.s, q.t).bgr();
  return opaque(q.mixed(curveRows(q.slots[4], c4), c));
}
inline V4 toaster(const Frag& q) {
  const V3 c = q.c().rgb();
  const V3 c1 = mapAt(q.slots[1], sample(q.slots[0], q.s, q.t).bgr(), c);
  // The blue row is 0.833333 here, against the default 0.83333.
  const V3 c2 = curveRows(q.slots[2], c1, 0.833333);
  const V3 c3 = mapAt(q.slots[3], all(q.d()), c2);
  const V3 c4 = curveRows(q.slots[4], c3, 0.833333);
  const double grey = 0.3 * c4.r + 0.59 * c4.g + 0.11 * c4.b;
  return opaque(q.mixed(0.8 * c4 + 0.2 * all(grey), c));
}

}  // namespace pmodel
