/*
 * Rasterises a labelled face-region mask, one byte per pixel, from a fitted shape of interleaved
 * x,y doubles. lmk_rasterize_mask clears the buffer, and rasterize builds one polygon per region.
 * The forehead uses Bezier segments, the brows and eyes are offset from shape points, and the
 * other regions come straight from point lists. Each polygon is painted through
 * lmk_mask_fill_polygon with its MASK_ label. Later fills overwrite earlier ones, so paint order
 * decides pixels shared by two regions.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "faceengine/lmk_layout.h"

namespace faceengine {

namespace {

struct V {
  float x, y;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(float s, V a) { return {s * a.x, s * a.y}; }

using Poly = std::vector<V>;

struct Face {
  const double* p;
  // Point i is read from doubles 2i and 2i+1 and narrowed to float.
  V operator[](int i) const { return {static_cast<float>(p[2 * i]), static_cast<float>(p[2 * i + 1])}; }
};

// Reflects q through p; for example p=(5,5) and q=(7,4) give (3,6).
V refl(V p, V q) { return 2.0f * p - q; }

// 11 vertices of the cubic segment with control points a, b, c, d.
void bezier(Poly& out, V a, V b, V c, V d) {
  // These are power-basis coefficients, so a + t*u + t²*v + t³*w equals the cubic Bezier at t.
  const V u = 3.0f * (b - a);
  const V v = 3.0f * (c - b) - u;
  const V w = d - a - u - v;
  // t steps by 0.1, and the limit of 1.05 absorbs float drift so that t≈1.0 is still included,
  // giving 11 vertices.
  for (float t = 0.0f; t < 1.05f; t += 0.1f) out.push_back(a + t * (u + t * (v + t * w)));
}

// Clamps each vertex into [0,w-1]x[0,h-1].
void clamp_poly(Poly& poly, int width, int height) {
  const float mx = static_cast<float>(width - 1), my = static_cast<float>(height - 1);
  for (V& v : poly) {
    v.x = std::clamp(v.x, 0.0f, mx);
    v.y = std::clamp(v.y, 0.0f, my);
  }
}

void fill(uint8_t* buf, int w, int h, const Poly& poly, uint8_t label) {
  std::vector<float> xy;
  xy.reserve(poly.size() * 2);
  for (const V& v : poly) {
    xy.push_back(v.x);
    xy.push_back(v.y);
  }
  lmk_mask_fill_polygon(buf, w, h, xy.data(), static_cast<int>(poly.size()), label);
}

// Builds an 8-vertex outline, c1 to c8 in order, from six shape points. Most vertices are a point
// shifted by 0.2 of the difference between two others; c5 and c8 are shifted by 0.8 of the
// difference between two vertices already derived.
Poly brow(const Face& f, const int (&idx)[6]) {
  V b[6];
  for (int k = 0; k < 6; ++k) b[k] = f[idx[k]];
  const V c1 = b[0] + 0.2f * (b[1] - b[2]);
  const V c2 = b[1] + 0.2f * (b[1] - b[5]);
  const V c3 = b[2] + 0.2f * (b[2] - b[4]);
  const V c4 = b[3] - 0.2f * (b[1] - b[2]);
  const V c6 = b[4] - 0.2f * (b[2] - b[4]);
  const V c5 = b[3] - 0.8f * (c3 - c6);
  const V c7 = b[5] - 0.2f * (b[1] - b[5]);
  const V c8 = b[0] - 0.8f * (c2 - c7);
  return {c1, c2, c3, c4, c5, c6, c7, c8};
}

// d is a tenth of the ring's x extent and at least 1, for example r0.x=100 and r4.x=140 give 4.
// One corner is first pushed 10% further from the other, then every ring point moves by d
// perpendicular to the chord joining its two neighbours.
Poly eye(const Face& f, const int (&idx)[8], bool eye_a) {
  V r[8];
  for (int k = 0; k < 8; ++k) r[k] = f[idx[k]];
  const float d = std::max((r[4].x - r[0].x) / 10.0f, 1.0f);
  if (eye_a)
    r[0] = r[0] + 0.1f * (r[0] - r[4]);
  else
    r[4] = r[4] + 0.1f * (r[4] - r[0]);
  Poly out(8);
  for (int i = 0; i < 8; ++i) {
    const V p = r[(i + 7) % 8], n = r[(i + 1) % 8];
    const float len = std::hypot(p.x - n.x, p.y - n.y);
    // The vector (p.y-n.y, n.x-p.x) is perpendicular to the chord and is scaled to length d; a
    // chord of near-zero length leaves the point where it is.
    out[i] = len > 1e-6f ? r[i] + (d / len) * V{p.y - n.y, n.x - p.x} : r[i];
  }
  return out;
}

Poly of(const Face& f, std::initializer_list<int> idx) {
  Poly p;
  for (int i : idx) p.push_back(f[i]);
  return p;
}

}  // namespace

// Paints label into each pixel whose centre passes an even-odd scanline test. Fewer than 3
// vertices, a null pointer, a non-positive size or any non-finite coordinate paints nothing.
void lmk_mask_fill_polygon(uint8_t* buf, int w, int h, const float* xy, int n, uint8_t label) {
  if (!buf || !xy || n < 3 || w <= 0 || h <= 0) return;
  float minx = xy[0], maxx = xy[0], miny = xy[1], maxy = xy[1];
  for (int i = 0; i < n; ++i) {
    const float x = xy[2 * i], y = xy[2 * i + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minx = std::min(minx, x), maxx = std::max(maxx, x);
    miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
  // Only pixels inside the truncated bounding box can pass the crossing test.
  const int x0 = static_cast<int>(std::clamp(std::trunc(minx), 0.0f, static_cast<float>(w - 1)));
  // The lower clamp of -1 lets a polygon lying wholly left of or above the image give x1 < x0 or
  // y1 < y0, so the loops do nothing; for example maxx=-5 gives x1=-1.
  const int x1 = static_cast<int>(std::clamp(std::trunc(maxx), -1.0f, static_cast<float>(w - 1)));
  const int y0 = static_cast<int>(std::clamp(std::trunc(miny), 0.0f, static_cast<float>(h - 1)));
  const int y1 = static_cast<int>(std::clamp(std::trunc(maxy), -1.0f, static_cast<float>(h - 1)));
  // Per row: the crossing abscissas of the edges that span it; a pixel is inside when an odd
  // number of them lie strictly to its right (the same test as edge by edge).
  std::vector<float> cross;
  cross.reserve(static_cast<size_t>(n));
  for (int y = y0; y <= y1; ++y) {
    const float fy = static_cast<float>(y);
    cross.clear();
    for (int i = 0, j = n - 1; i < n; j = i++) {
      const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
      // Uses a half-open span in y, so horizontal edges never count and a vertex shared by two
      // edges counts once; yi differs from yj whenever the division runs.
      if ((fy >= yi && fy < yj) || (fy < yi && fy >= yj)) cross.push_back(xi + (fy - yi) * (xj - xi) / (yj - yi));
    }
    if (cross.empty()) continue;
    // Sorting lets one pointer walk the crossings once as x grows along the row.
    std::sort(cross.begin(), cross.end());
    uint8_t* row = buf + static_cast<size_t>(y) * w;
    size_t right = 0;  // index of the first crossing greater than x
    for (int x = x0; x <= x1; ++x) {
      const float fx = static_cast<float>(x);
      while (right < cross.size() && !(fx < cross[right])) ++right;
      // For example, with crossings 3.5 and 8.2, x from 4 to 8 has one crossing to its right and
      // is painted, while x=3 has two and is not.
      if ((cross.size() - right) % 2 == 1) row[x] = label;
    }
  }
}

namespace {
int rasterize(uint8_t* buf, int w, int h, const double* points);
}

int lmk_mask_none() { return 0; }

// Returns 0 without touching buf on null input or a non-positive size; otherwise it returns
// rasterize's result, 1.
int lmk_rasterize_mask(uint8_t* buf, int w, int h, const double* points) {
  if (!buf || !points || w <= 0 || h <= 0) return 0;
  try {
    return rasterize(buf, w, h, points);
  } catch (...) {
    return 0;  // out of memory for the polygon lists: the buffer holds what was painted
  }
}

namespace {
int rasterize(uint8_t* buf, int w, int h, const double* points) {
  // Any pixel outside every polygon ends as 0.
  std::memset(buf, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
  const Face f{points};

  // Starts at point 14, curves from 0 to 15, passes 18, 17, 24 and 25, then curves from 13 to 12;
  // fill's wraparound edge closes it back to 14.
  Poly forehead{f[14]};
  bezier(forehead, f[0], refl(f[0], f[1]), refl(f[15], f[14]), f[15]);
  for (int i : {18, 17, 24, 25}) forehead.push_back(f[i]);
  bezier(forehead, f[13], refl(f[13], f[14]), refl(f[12], f[11]), f[12]);
  clamp_poly(forehead, w, h);
  fill(buf, w, h, forehead, MASK_FOREHEAD);

  // These four polygons are not clamped; fill itself limits painting to the buffer.
  fill(buf, w, h, of(f, {0, 1, 2, 3, 59, 34, 18}), MASK_CHEEK_LEFT);
  fill(buf, w, h, of(f, {12, 11, 10, 9, 65, 44, 25}), MASK_CHEEK_RIGHT);
  fill(buf, w, h, of(f, {3, 4, 5, 6, 7, 8, 9, 65, 59}), MASK_CHIN);
  // Painted after the cheeks and chin, so it wins on any pixels it shares with them.
  fill(buf, w, h, of(f, {17, 18, 34, 59, 76, 75, 74, 73, 72, 65, 44, 25, 24}), MASK_MIDDLE);

  static const int brow_a[6] = {18, 19, 20, 21, 16, 17};
  static const int brow_b[6] = {22, 27, 26, 25, 24, 23};
  Poly ba = brow(f, brow_a), bb = brow(f, brow_b);
  clamp_poly(ba, w, h);
  clamp_poly(bb, w, h);
  fill(buf, w, h, ba, MASK_BROW_LEFT);
  fill(buf, w, h, bb, MASK_BROW_RIGHT);

  static const int eye_a[8] = {34, 35, 36, 37, 30, 31, 32, 33};
  static const int eye_b[8] = {40, 47, 46, 45, 44, 43, 42, 41};
  Poly ea = eye(f, eye_a, true), eb = eye(f, eye_b, false);
  clamp_poly(ea, w, h);
  clamp_poly(eb, w, h);
  fill(buf, w, h, ea, MASK_EYE_A);
  fill(buf, w, h, eb, MASK_EYE_B);

  Poly nose = of(f, {50, 58, 57, 56, 55, 54, 48});
  // The extra vertex is the midpoint of points 30 and 40.
  nose.push_back(0.5f * (f[30] + f[40]));
  fill(buf, w, h, nose, MASK_NOSE);

  // Painted last, so it overrides every earlier region inside its outline.
  Poly mouth = of(f, {59, 76, 75, 74, 73, 72, 65, 64, 63, 62, 61, 60});
  clamp_poly(mouth, w, h);
  fill(buf, w, h, mouth, MASK_MOUTH);
  return 1;
}
}  // namespace

}  // namespace faceengine
