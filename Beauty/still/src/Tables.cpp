// Constant lookup tables of the smoothing pipeline, built once on first use.
#include <array>
#include <cmath>
#include <vector>

#include "FaceBeautifyInternal.h"

namespace fb {
namespace {

// A control point of a curve: an input position x and its output value y. curve() divides by
// neighbouring x differences and scans forward for x, so the x values must rise strictly.
struct Knot {
  int x, y;
};

// Monotone cubic (Fritsch-Carlson) through the knots, rounded; the knots are kept exactly and a
// monotone set of knots gives a monotone table. Values before the first and after the last knot
// repeat the end values.
void curve(uint8_t* out, int size, const std::vector<Knot>& k) {
  // Needs at least two knots: d has n - 1 entries and m[n - 1] reads d[n - 2].
  const size_t n = k.size();
  std::vector<double> d(n - 1), m(n);
  for (size_t i = 0; i + 1 < n; ++i) d[i] = double(k[i + 1].y - k[i].y) / (k[i + 1].x - k[i].x);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  // An interior slope is zero where the neighbouring secants change sign or one is flat, so a peak
  // or valley stays flat; otherwise it is their mean.
  for (size_t i = 1; i + 1 < n; ++i) m[i] = d[i - 1] * d[i] <= 0 ? 0 : (d[i - 1] + d[i]) / 2;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (d[i] == 0) {
      // A flat segment gets zero end slopes so it stays constant; this also resets the start slope
      // of the next segment.
      m[i] = m[i + 1] = 0;
      continue;
    }
    double a = m[i] / d[i], b = m[i + 1] / d[i], s = a * a + b * b;
    // Tangents whose ratios lie outside the circle of radius 3 are scaled onto it. For example, a
    // = b = 3 gives s = 18 and t ≈ 0.707, so both ratios become about 2.12.
    if (s > 9) {
      double t = 3 / std::sqrt(s);
      m[i] = t * a * d[i];
      m[i + 1] = t * b * d[i];
    }
  }
  for (int x = 0; x < size; ++x) {
    double v;
    if (x <= k.front().x) {
      v = k.front().y;
    } else if (x >= k.back().x) {
      v = k.back().y;
    } else {
      size_t i = 0;
      while (k[i + 1].x < x) ++i;
      double h = k[i + 1].x - k[i].x, t = (x - k[i].x) / h, t2 = t * t, t3 = t2 * t;
      // Cubic Hermite form: t = 0 gives k[i].y and t = 1 gives k[i + 1].y.
      v = (2 * t3 - 3 * t2 + 1) * k[i].y + (t3 - 2 * t2 + t) * h * m[i] + (-2 * t3 + 3 * t2) * k[i + 1].y +
          (t3 - t2) * h * m[i + 1];
    }
    out[x] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
  }
}

std::vector<Knot> toneKnots(std::array<int, 11> ys) {
  const int xs[11] = {0, 16, 32, 48, 64, 96, 128, 160, 192, 224, 255};
  std::vector<Knot> k;
  k.reserve(11);
  for (int i = 0; i < 11; ++i) k.push_back({xs[i], ys[i]});
  return k;
}

struct Tables {
  // Indexed a * 256 + b. For a = 64 and b = 200 it holds 100; for a = 192 and b = 100 it holds 255
  // - 76.6, rounded to 178.
  uint8_t overlay[256 * 256];
  uint8_t tone[5][256];
  uint8_t weight[256];
  uint8_t range[256];
  uint8_t detail[256];
  uint8_t blend[256];
  uint8_t finalCurve[256];
  uint8_t ramp[128];
  uint16_t mul[255];
  uint8_t shr[255];

  Tables() {
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        // Below 128 the entry scales b by 2a / 255; from 128 on it is the mirrored screen form.
        double v = a < 128 ? 2.0 * a * b / 255.0 : 255.0 - 2.0 * (255 - a) * (255 - b) / 255.0;
        overlay[a * 256 + b] = static_cast<uint8_t>(v + 0.5);
      }
    const std::array<int, 11> toneRows[5] = {
        {0, 20, 40, 59, 79, 116, 150, 180, 206, 231, 255}, {0, 20, 41, 61, 81, 118, 153, 182, 209, 232, 255},
        {0, 21, 41, 62, 82, 120, 155, 184, 210, 233, 255}, {0, 21, 42, 63, 83, 122, 157, 186, 211, 234, 255},
        {0, 22, 44, 65, 86, 126, 161, 190, 214, 235, 255},
    };
    for (int k = 0; k < 5; ++k) curve(tone[k], 256, toneKnots(toneRows[k]));
    curve(weight, 256,
          {{0, 255}, {71, 255}, {72, 254}, {96, 243}, {128, 120}, {160, 11}, {183, 1}, {184, 0}, {255, 0}});
    const uint8_t rangeHead[10] = {0, 31, 63, 93, 123, 151, 177, 200, 222, 240};
    const uint8_t detailHead[12] = {0, 26, 52, 78, 103, 127, 151, 172, 193, 211, 228, 242};
    for (int i = 0; i < 256; ++i) {
      // Only the first 10 (range) or 12 (detail) entries vary; every later entry is 255.
      range[i] = i < 10 ? rangeHead[i] : 255;
      detail[i] = i < 12 ? detailHead[i] : 255;
    }
    curve(blend, 256,
          {{0, 0}, {32, 33}, {64, 64}, {96, 90}, {128, 128}, {160, 185}, {192, 237}, {219, 255}, {255, 255}});
    curve(finalCurve, 256,
          {{0, 0}, {32, 37}, {64, 73}, {96, 108}, {128, 140}, {160, 172}, {192, 201}, {224, 229}, {255, 255}});
    curve(ramp, 128, {{0, 0}, {32, 14}, {64, 34}, {96, 60}, {127, 99}});
    // Stack blur: mul >> shr approximates 1 / (r + 1)^2 with the largest shift whose
    // rounded-up multiplier stays within 512.
    for (int r = 0; r < 255; ++r) {
      const uint64_t div = uint64_t(r + 1) * (r + 1);
      // Example: r = 1 gives div = 4, and s rises to 11 because 2048 rounded up over 4 is 512.
      // Then mul = 512, and 512 >> 11 is 1/4. The shift is never below 9.
      int s = 9;
      while (((uint64_t(1) << (s + 1)) + div - 1) / div <= 512) ++s;
      shr[r] = static_cast<uint8_t>(s);
      mul[r] = static_cast<uint16_t>(((uint64_t(1) << s) + div - 1) / div);
    }
  }
};

const Tables& tables() {
  // A function-local static is built on the first call, and C++ makes that start-up thread-safe.
  static const Tables t;
  return t;
}

}  // namespace

const uint8_t* overlayTable() { return tables().overlay; }
const uint8_t* toneTable(int k) { return tables().tone[k < 0 ? 0 : k > 4 ? 4 : k]; }
const uint8_t* highPassWeightTable() { return tables().weight; }
const uint8_t* rangeTable() { return tables().range; }
const uint8_t* detailTable() { return tables().detail; }
const uint8_t* blendTable() { return tables().blend; }
const uint8_t* finalCurveTable() { return tables().finalCurve; }
const uint8_t* selectiveRampTable() { return tables().ramp; }
const uint16_t* stackBlurMultipliers() { return tables().mul; }
const uint8_t* stackBlurShifts() { return tables().shr; }

int toneIndexForBrightness(int b) {
  // Brighter inputs pick lower rows, and row 4 is used at 60 and below. For example, b = 150 gives
  // row 1. At input 128, row 0 maps to 150 and row 4 to 161.
  if (b >= 201) return 0;
  if (b >= 141) return 1;
  if (b >= 101) return 2;
  if (b >= 61) return 3;
  return 4;
}

}  // namespace fb
