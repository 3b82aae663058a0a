/*
 * Builds a synthetic active-shape model from fixed numbers, so every run yields identical data.
 * cartoon_face places each landmark of a frontal cartoon face by hand. designed_mode turns that
 * face into four displacement patterns. basis orthonormalises those patterns and fills the rest of
 * the space with coordinate axes. make_model packs the mean shape, a falling eigenvalue spectrum,
 * the basis as matrix columns, tridiagonal profile models and pseudo-random regressor weights into
 * AsmModelData, which write_model passes to the file writer.
 */
#include "asm_synth.h"

#include <cmath>
#include <vector>

namespace asm_synth {

using faceengine::AsmModelData;
using faceengine::kLandmarkCount;
using faceengine::kShapeCoords;

namespace {

struct P {
  double x, y;
};

std::vector<P> cartoon_face() {
  std::vector<P> f(kLandmarkCount);
  const double pi = 3.14159265358979323846;
  // t runs from pi down to 0, so i = 0 lands at (-81, -20), i = 6 at the chin (0, 114.5) and i =
  // 12 at (81, -20): half an ellipse hanging from y = -20.
  for (int i = 0; i <= 12; ++i) {  // jaw: image-left temple, down over the chin, up again
    const double t = pi - i * pi / 12.0;
    f[i] = {81.0 * std::cos(t), -20.0 + 134.5 * std::sin(t)};
  }
  // cos(pi/2) leaves a tiny residue, so the chin point is snapped onto the centre line.
  f[6].x = 0.0;
  f[13] = {60, -90}, f[14] = {0, -105}, f[15] = {-60, -90};
  // Image-left brow: upper inner, upper outer, outer end, lower outer, lower inner, inner end.
  const P brow_a[6] = {{-30, -50}, {-52, -52}, {-66, -44}, {-52, -44}, {-30, -42}, {-16, -44}};
  for (int k = 0; k < 6; ++k) f[16 + k] = brow_a[k];
  // Image-right brow: inner end, upper inner, upper outer, outer end, lower outer, lower inner.
  const P brow_b[6] = {{16, -44}, {30, -50}, {52, -52}, {66, -44}, {52, -44}, {30, -42}};
  for (int k = 0; k < 6; ++k) f[22 + k] = brow_b[k];
  f[28] = {37.5, -34}, f[29] = {-37.5, -34};
  // Eye rings: inner corner, upper inner, top, upper outer, outer corner, lower outer, bottom,
  // lower inner.
  const P ring[8] = {{13.5, 0}, {7.5, -5}, {0, -7}, {-7.5, -5}, {-13.5, 0}, {-7.5, 5}, {0, 7}, {7.5, 5}};
  // The right eye negates the ring's x offsets, so indices 30 and 40 are both inner corners, at x
  // = -24 and x = 24, facing the nose.
  for (int k = 0; k < 8; ++k) {
    f[30 + k] = {-37.5 + ring[k].x, -22 + ring[k].y};
    f[40 + k] = {37.5 - ring[k].x, -22 + ring[k].y};
  }
  // Points 38 and 39 are the eye centres; MODE_EYES measures its offsets from them.
  f[38] = {-37.5, -22}, f[39] = {37.5, -22};
  const P nose[11] = {{12, -5}, {0, -5},  {-12, -5}, {-12, 22}, {0, 15},  {12, 22},
                      {20, 25}, {10, 32}, {0, 34},   {-10, 32}, {-20, 25}};
  for (int k = 0; k < 11; ++k) f[48 + k] = nose[k];
  const P upper[7] = {{-32, 56}, {-22, 50}, {-10, 46}, {0, 48}, {10, 46}, {22, 50}, {32, 56}};
  for (int k = 0; k < 7; ++k) f[59 + k] = upper[k];
  const P inner[6] = {{14, 56}, {0, 55}, {-14, 56}, {-14, 58}, {0, 59}, {14, 58}};
  for (int k = 0; k < 6; ++k) f[66 + k] = inner[k];
  const P lower[5] = {{22, 64}, {11, 69}, {0, 71}, {-11, 69}, {-22, 64}};
  for (int k = 0; k < 5; ++k) f[72 + k] = lower[k];
  return f;
}

using Vec = std::vector<double>;

Vec designed_mode(int mode, const std::vector<P>& f) {
  Vec v(kShapeCoords, 0.0);
  switch (mode) {
    case MODE_BROWS:
      // Entry 2i + 1 is the y of landmark i; -1 lifts it because y grows downward.
      for (int i = 13; i <= 27; ++i) v[2 * i + 1] = -1.0;
      break;
    case MODE_MOUTH:
      // Landmarks 69-76 are the lower inner and lower outer lip, so +1 lowers only the lower lip.
      for (int i = 69; i <= 76; ++i) v[2 * i + 1] = 1.0;
      break;
    case MODE_WIDTH:
      // Each jaw x is scaled by its own x over 81, so the temples move outward by 1, the chin by
      // 0, and the points between them in proportion.
      for (int i = 0; i <= 12; ++i) v[2 * i] = f[i].x / 81.0;
      break;
    case MODE_EYES:
      for (int e = 0; e < 2; ++e) {
        const P c = f[38 + e];
        for (int k = 0; k < 8; ++k) {
          const int i = (e == 0 ? 30 : 40) + k;
          v[2 * i] = f[i].x - c.x;
          v[2 * i + 1] = f[i].y - c.y;
        }
      }
      break;
  }
  return v;
}

double dot(const Vec& a, const Vec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Orthonormal basis: the designed modes first, completed by the coordinate axes.
std::vector<Vec> basis(const std::vector<P>& f) {
  std::vector<Vec> cand;
  cand.reserve(MODE_DESIGNED + kShapeCoords);
  for (int m = 0; m < MODE_DESIGNED; ++m) cand.push_back(designed_mode(m, f));
  for (int i = 0; i < kShapeCoords; ++i) {
    Vec e(kShapeCoords, 0.0);
    e[i] = 1.0;
    cand.push_back(e);
  }
  std::vector<Vec> out;
  // v is a copy, so subtracting projections leaves cand intact; the four designed modes touch
  // disjoint coordinates and come out only normalised.
  for (Vec v : cand) {
    if (static_cast<int>(out.size()) == kShapeCoords) break;
    // A second projection pass removes the rounding left by the first and keeps the columns
    // orthogonal to working precision.
    for (int pass = 0; pass < 2; ++pass)
      for (const Vec& b : out) {
        const double d = dot(v, b);
        for (int i = 0; i < kShapeCoords; ++i) v[i] -= d * b[i];
      }
    const double n = std::sqrt(dot(v, v));
    // A candidate lying in the span of those already kept leaves a near-zero residue and is
    // skipped.
    if (n < 1e-6) continue;
    for (double& x : v) x /= n;
    out.push_back(v);
  }
  return out;
}

}  // namespace

AsmModelData make_model() {
  AsmModelData d;
  const auto f = cartoon_face();
  for (const P& p : f) {
    d.mean_shape.push_back(p.x);
    d.mean_shape.push_back(p.y);
  }
  const double designed[MODE_DESIGNED] = {400.0, 150.0, 80.0, 40.0};
  d.eigenvalues.resize(kShapeCoords);
  for (int k = 0; k < kShapeCoords; ++k)
    d.eigenvalues[k] = k < MODE_DESIGNED ? designed[k] : k < 150 ? 10.0 * (150 - k) / (150 - MODE_DESIGNED) : 0.0;
  const auto b = basis(f);
  d.eigenvectors.assign(static_cast<size_t>(kShapeCoords) * kShapeCoords, 0.0);
  for (int k = 0; k < kShapeCoords; ++k)
    for (int r = 0; r < kShapeCoords; ++r) d.eigenvectors[r * kShapeCoords + k] = b[k][r];

  const double profile[faceengine::kProfileLength] = {0, 0.1, 0.3, 0.8, 1.5, 0.8, 0.3, 0.1, 0};
  for (int m = 0; m < faceengine::kProfileModels; ++m) {
    for (double v : profile) d.profile_models.push_back(v);
    // Each model is the mean profile followed by an L x L matrix with 1 + 0.01 m on the diagonal
    // and -0.2 beside it, e.g. 1.02 for model 2.
    for (int r = 0; r < faceengine::kProfileLength; ++r)
      for (int c = 0; c < faceengine::kProfileLength; ++c)
        d.profile_models.push_back(r == c ? 1.0 + 0.01 * m : (std::abs(r - c) == 1 ? -0.2 : 0.0));
  }
  uint32_t seed = 12345u;
  for (int k = 0; k < faceengine::kRegressors; ++k) {
    d.regressor_weights.push_back(10.0 + 0.01 * k);
    for (int e = 0; e < faceengine::kDescriptorSize; ++e) {
      // A 32-bit linear congruential step; unsigned overflow wraps modulo 2^32, and the fixed seed
      // makes the weights repeatable.
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits over 2^24 give [0, 1), so each weight lies in [-0.5, 0.5); each
      // regressor's run starts with 10 + 0.01 k.
      d.regressor_weights.push_back((seed >> 8) / static_cast<double>(1u << 24) - 0.5);
    }
  }
  return d;
}

int write_model(const std::string& path) { return faceengine::asm_model_write_file(path, make_model()); }

}  // namespace asm_synth
