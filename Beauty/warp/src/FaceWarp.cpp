#include "FaceWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "WarpLanes.h"

namespace {

constexpr int32_t kBrushStrength = 30;

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

inline int16_t toInt16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

size_t chromaRows(int32_t height) { return static_cast<size_t>(height + 1) / 2; }

size_t lumaBytes(const VK_OFFSCREEN& p) { return static_cast<size_t>(p.height) * static_cast<size_t>(p.pitch[0]); }

size_t chromaBytes(const VK_OFFSCREEN& p) { return chromaRows(p.height) * static_cast<size_t>(p.pitch[1]); }

// Sizes and key points beyond these would overflow the 1/128-pixel positions.
constexpr int32_t kMaxSide = 1 << 22;
constexpr int32_t kMaxCoordinate = 1 << 22;

bool inRange(const FacePoint& p) {
  return p.x >= -kMaxCoordinate && p.x <= kMaxCoordinate && p.y >= -kMaxCoordinate && p.y <= kMaxCoordinate;
}

bool validPicture(const VK_OFFSCREEN* p) {
  if (!p || p->format != VK_FMT_NV21) return false;
  if (p->width < 1 || p->height < 1 || !p->plane[0] || !p->plane[1]) return false;
  if (p->width > kMaxSide || p->height > kMaxSide) return false;
  return p->pitch[0] >= p->width && p->pitch[1] >= 2 * ((p->width + 1) / 2);
}

// Bytes of `rows` rows at `pitch` whose last row ends at its last pixel: a caller's plane
// may end there (a view into a larger picture), so its padding is never read.
size_t rowSpan(size_t rows, int32_t pitch, size_t rowBytes) {
  return rows == 0 ? 0 : (rows - 1) * static_cast<size_t>(pitch) + rowBytes;
}

// From the caller's picture into an own one laid out with the same pitches.
void copyPlanes(const VK_OFFSCREEN& from, VK_OFFSCREEN& to) {
  const size_t w = static_cast<size_t>(from.width);
  std::memcpy(to.plane[0], from.plane[0], rowSpan(static_cast<size_t>(from.height), from.pitch[0], w));
  std::memcpy(to.plane[1], from.plane[1], rowSpan(chromaRows(from.height), from.pitch[1], 2 * ((w + 1) / 2)));
}

// What a context holds beyond its public record: the work picture's buffer and the face step's
// scratch rows. The caller's pointer is the address of `pub`.
struct ContextStore {
  FaceWarpContext pub;
  uint8_t* buffer;
  // While true the work record shows the source's planes; the first apply copies them in.
  bool workIsSource;
};

ContextStore* store(FaceWarpContext* ctx) { return reinterpret_cast<ContextStore*>(ctx); }

// The work record shows the source until an apply needs a picture of its own.
void showSource(FaceWarpContext* ctx) {
  ctx->work = ctx->source;
  store(ctx)->workIsSource = true;
}

void ownWork(FaceWarpContext* ctx) {
  ContextStore* st = store(ctx);
  if (!st->workIsSource) return;
  VK_OFFSCREEN& w = ctx->work;
  w.plane[0] = st->buffer;
  w.plane[1] = st->buffer + lumaBytes(w);
  w.plane[2] = w.plane[3] = nullptr;
  copyPlanes(ctx->source, w);
  st->workIsSource = false;
}

// One buffer: the work picture (luma then chroma rows, the source's pitches), then the face
// step's scratch, two luma rows and their chroma row, recorded as the eye-result picture.
bool allocPictures(FaceWarpContext* ctx, const VK_OFFSCREEN& like) {
  const size_t picture = lumaBytes(like) + chromaBytes(like);
  const size_t lumaRow = static_cast<size_t>(like.width), chromaRow = 2 * ((lumaRow + 1) / 2);
  auto* buf = static_cast<uint8_t*>(std::malloc(picture + 2 * lumaRow + chromaRow));
  if (!buf) return false;
  store(ctx)->buffer = buf;
  VK_OFFSCREEN& e = ctx->eyeResult;
  e = like;
  e.height = 2;
  e.pitch[0] = like.width;
  e.pitch[1] = static_cast<int32_t>(chromaRow);
  e.plane[0] = buf + picture;
  e.plane[1] = buf + picture + 2 * lumaRow;
  e.plane[2] = e.plane[3] = nullptr;
  return true;
}

// Bilinear interpolation with 7-bit fractions, shared by the pictures and the eye field.
inline int32_t lerp7(int32_t a, int32_t b, int32_t c, int32_t d, int32_t fx, int32_t fy) {
  int32_t top = a * 128 + (b - a) * fx;
  int32_t bottom = c * 128 + (d - c) * fx;
  return (top * 128 + (bottom - top) * fy) >> 14;
}

bool allZero(const int16_t* from, const int16_t* to) {
  fwlanes::Lanes16 any{};
  for (; from + fwlanes::kLanes16 <= to; from += fwlanes::kLanes16) any |= fwlanes::load16(from);
  for (; from < to; ++from) any[0] |= *from;
  return !fwlanes::anyLane(any);
}

// The bilinear weights of eight positions, (128 - fx)(128 - fy), fx(128 - fy), (128 - fx)fy and
// fx fy: lerp7 of a, b, c, d is (a wa + b wb + c wc + d wd) >> 14, the same integer.
struct Weights {
  fwlanes::Lanes16 ab0, ab1, cd0, cd1;  // wa, wb and wc, wd interleaved, lanes 0-3 and 4-7
  Weights(fwlanes::Lanes16 wa, fwlanes::Lanes16 wb, fwlanes::Lanes16 wc, fwlanes::Lanes16 wd)
      : ab0(fwlanes::interleaveLow(wa, wb)),
        ab1(fwlanes::interleaveHigh(wa, wb)),
        cd0(fwlanes::interleaveLow(wc, wd)),
        cd1(fwlanes::interleaveHigh(wc, wd)) {}
  // Eight entries of f from f[0] on, each from its pair on the row and the pair below.
  fwlanes::Lanes16 sample(const int16_t* f, int32_t side) const {
    using namespace fwlanes;
    return combine(load16(f), load16(f + 1), load16(f + side), load16(f + side + 1));
  }
  // (a wa + b wb + c wc + d wd) >> 14 lane by lane: an interpolation of 16-bit values fits 16 bits.
  fwlanes::Lanes16 combine(fwlanes::Lanes16 a, fwlanes::Lanes16 b, fwlanes::Lanes16 c, fwlanes::Lanes16 d) const {
    using namespace fwlanes;
    const Lanes lo = multiplyAddPairs(interleaveLow(a, b), ab0) + multiplyAddPairs(interleaveLow(c, d), cd0);
    const Lanes hi = multiplyAddPairs(interleaveHigh(a, b), ab1) + multiplyAddPairs(interleaveHigh(c, d), cd1);
    return narrow(lo >> 14, hi >> 14);
  }
};

// Samples S's luma at (X, Y) (1/128 pixel, already clamped to the picture) into pixel (x, y)
// of D: bilinear, nearest on the last column or row.
inline void resampleLuma(const VK_OFFSCREEN& S, VK_OFFSCREEN& D, int32_t x, int32_t y, int32_t X, int32_t Y) {
  const int32_t u = X >> 7, v = Y >> 7;
  const uint8_t* l0 = S.plane[0] + static_cast<size_t>(v) * S.pitch[0];
  uint8_t* dl = D.plane[0] + static_cast<size_t>(y) * D.pitch[0] + x;
  if (u >= S.width - 1 || v >= S.height - 1) {
    *dl = l0[u];
    return;
  }
  const uint8_t* l1 = l0 + S.pitch[0];
  *dl = static_cast<uint8_t>(lerp7(l0[u], l0[u + 1], l1[u], l1[u + 1], X & 127, Y & 127));
}

// Samples S's chroma at (X, Y) into the pair of the 2 x 2 block of D holding (x, y): the pair
// of the block holding (u, v) on the luma's last column or row; otherwise the pair at (X >> 8,
// Y >> 8), nearest on the last chroma column or row, else bilinear with the luma's fractions.
inline void resampleChroma(const VK_OFFSCREEN& S, VK_OFFSCREEN& D, int32_t x, int32_t y, int32_t X, int32_t Y) {
  const int32_t W = S.width, H = S.height;
  const int32_t u = X >> 7, v = Y >> 7, fx = X & 127, fy = Y & 127;
  uint8_t* dc = D.plane[1] + static_cast<size_t>(y >> 1) * D.pitch[1] + (x >> 1) * 2;
  if (u >= W - 1 || v >= H - 1) {
    const uint8_t* c = S.plane[1] + static_cast<size_t>(v >> 1) * S.pitch[1] + (u >> 1) * 2;
    dc[0] = c[0];
    dc[1] = c[1];
    return;
  }
  const int32_t cu = X >> 8, cv = Y >> 8;
  const uint8_t* c0 = S.plane[1] + static_cast<size_t>(cv) * S.pitch[1] + cu * 2;
  if (cu >= (W - 1) >> 1 || cv >= (H - 1) >> 1) {
    dc[0] = c0[0];
    dc[1] = c0[1];
    return;
  }
  const uint8_t* c1 = c0 + S.pitch[1];
  for (int k = 0; k < 2; ++k) dc[k] = static_cast<uint8_t>(lerp7(c0[k], c0[k + 2], c1[k], c1[k + 2], fx, fy));
}

inline int32_t falloffIndex(float invNorm, int64_t scaled, int32_t last) {
  int32_t i = static_cast<int32_t>(invNorm * static_cast<float>(scaled));
  return std::clamp(i, 0, last);
}

void setPoints(WarpBrush* b, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
  b->fromX = fromX;
  b->fromY = fromY;
  b->toX = toX;
  b->toY = toY;
}

// The eye disc's step field: a pull toward the centre shaped by the cubic falloff (negative
// weight: the source position moves toward the centre, which magnifies).
void makeEyeStep(WarpBrush* b) {
  const int32_t R = b->radius, side = 2 * R + 1, last = b->falloffLength - 1;
  const float inv = 1.0f / static_cast<float>(R * R);
  const int32_t weight = -(b->strength / 10) * 128;
  for (int32_t oy = -R; oy <= R; ++oy) {
    for (int32_t ox = -R; ox <= R; ++ox) {
      const int32_t d2 = ox * ox + oy * oy;
      if (d2 >= R * R) continue;
      const size_t at = static_cast<size_t>(oy + R) * side + (ox + R);
      const int32_t f = weight * b->falloff[falloffIndex(inv, int64_t(R + 1) * d2, last)];
      b->stepDx[at] = toInt16((int64_t(f) * ox) >> 15);
      b->stepDy[at] = toInt16((int64_t(f) * oy) >> 15);
    }
  }
}

// Half width of the disc's row oy: |ox| <= span(oy) exactly when ox^2 + oy^2 < R^2 (-1 when none).
int32_t discSpan(int32_t R, int32_t oy) {
  const int32_t rem = R * R - oy * oy;
  if (rem <= 0) return -1;
  int32_t s = static_cast<int32_t>(std::sqrt(static_cast<double>(rem)));
  while (s > 0 && s * s >= rem) --s;
  while ((s + 1) * (s + 1) < rem) ++s;
  return s;
}

// acc(p + step) for one entry of the eye field: bilinear from the four entries around the
// displaced position, 0 when it leaves the field.
inline int32_t sampleField(const int16_t* acc, int32_t side, int32_t last, int32_t px, int32_t py) {
  const int32_t u = px >> 7, v = py >> 7;
  if (u < 0 || u > last || v < 0 || v > last) return 0;
  const size_t p = static_cast<size_t>(v) * side + u;
  return lerp7(acc[p], acc[p + 1], acc[p + side], acc[p + side + 1], px & 127, py & 127);
}

// One composition step of the eye field: acc(p) <- acc(p + step(p)) + step(p) inside the disc.
// The new field is written to the next arrays, which then trade places with the accumulators
// (outside the disc both stay zero). From a zero field the step is the field itself.
void buildEyeStep(WarpBrush* b, const int32_t* span) {
  const int32_t R = b->radius, side = 2 * R + 1, last = 2 * R - 1;
  const size_t n = static_cast<size_t>(side) * side;
  if (allZero(b->accDx, b->accDx + n) && allZero(b->accDy, b->accDy + n)) {
    std::memcpy(b->accDx, b->stepDx, n * sizeof(int16_t));
    std::memcpy(b->accDy, b->stepDy, n * sizeof(int16_t));
    return;
  }
  using namespace fwlanes;
  const int16_t* acc = b->accDx;
  const int16_t* accY = b->accDy;
  for (int32_t oy = -R; oy <= R; ++oy) {
    const int32_t s = span[oy + R];
    const size_t rowAt = static_cast<size_t>(oy + R) * side + R;
    const int32_t rowY = (oy + R) * 128;
    int32_t ox = -s;
    // Eight entries at a time where they read eight neighbouring entries of one row: the whole
    // pixels of the displaced position are then the same in every lane, and its fractions give
    // the four bilinear weights (each at most 128 * 128, so 16 bits hold them).
    for (; ox + kLanes16 - 1 <= s; ox += kLanes16) {
      const size_t at = rowAt + ox;
      const Lanes16 sx = load16(b->stepDx + at), sy = load16(b->stepDy + at);
      const Lanes16 wholeX = sx >> 7, wholeY = sy >> 7;
      const int32_t u0 = ox + R + wholeX[0], v0 = oy + R + wholeY[0];
      if (allLanes16((wholeX == splat16(wholeX[0])) & (wholeY == splat16(wholeY[0]))) && u0 >= 0 &&
          u0 + kLanes16 - 1 <= last && v0 >= 0 && v0 <= last) {
        const Lanes16 fx = sx & 127, fy = sy & 127, gx = 128 - fx, gy = 128 - fy;
        const Weights w(gx * gy, fx * gy, gx * fy, fx * fy);
        const size_t p = static_cast<size_t>(v0) * side + u0;
        store16(b->nextDx + at, addSaturated(w.sample(acc + p, side), sx));
        store16(b->nextDy + at, addSaturated(w.sample(accY + p, side), sy));
        continue;
      }
      for (int i = 0; i < kLanes16; ++i) {
        const int32_t px = (ox + i + R) * 128 + sx[i], py = rowY + sy[i];
        b->nextDx[at + i] = toInt16(int64_t(sampleField(acc, side, last, px, py)) + sx[i]);
        b->nextDy[at + i] = toInt16(int64_t(sampleField(accY, side, last, px, py)) + sy[i]);
      }
    }
    for (; ox <= s; ++ox) {
      const size_t at = rowAt + ox;
      const int32_t sx = b->stepDx[at], sy = b->stepDy[at];
      const int32_t px = (ox + R) * 128 + sx, py = rowY + sy;
      b->nextDx[at] = toInt16(int64_t(sampleField(acc, side, last, px, py)) + sx);
      b->nextDy[at] = toInt16(int64_t(sampleField(accY, side, last, px, py)) + sy);
    }
  }
  std::swap(b->accDx, b->nextDx);
  std::swap(b->accDy, b->nextDy);
}

// The face band field: a sideways pull of (from x - to x) shaped by the linear falloff across
// the band and the row falloff up and down from its middle row. Only the middle row is kept
// (in stepDx); faceRow() gives the others as they are applied.
void buildFaceStep(WarpBrush* b) {
  const int32_t R = b->radius, w = b->bandWidth;
  const int32_t half = w / 2, last = b->falloffLength - 1;
  const float inv = 1.0f / static_cast<float>(half * half);
  const int64_t pull = int64_t(b->fromX - b->toX) * 128 * b->strength;
  int16_t* mid = b->stepDx;
  mid[0] = mid[w - 1] = 0;
  for (int32_t c = 1; c <= w - 2; ++c) {
    const int64_t t = c - half;
    mid[c] = toInt16((pull * b->falloff[falloffIndex(inv, t * t * (R + 1), last)]) >> 15);
  }
}

// Row r of the face band field into out (band width entries): rows R - j and R + j are the
// middle row R scaled by the row falloff, ramping to 0 over the 8 columns at each end; columns
// 0 and w - 1, row 0 and the rows from 2R on are 0. The field has no vertical part.
void faceRow(const WarpBrush* b, int32_t r, int16_t* out) {
  const int32_t R = b->radius, w = b->bandWidth, j = iabs(r - R);
  const int16_t* mid = b->stepDx;
  if (j == 0) {
    std::memcpy(out, mid, w * sizeof(int16_t));
    return;
  }
  if (j >= R) {
    std::memset(out, 0, w * sizeof(int16_t));
    return;
  }
  const int32_t g = b->rowFalloff[j];
  const int32_t ramp = (mid[8] * g) >> 8;
  const int32_t v = w - 9 >= 8 ? (mid[w - 9] * g) >> 8 : ramp;
  out[0] = out[w - 1] = 0;
  for (int32_t c = 1; c <= 7; ++c) out[c] = toInt16((c * ramp) >> 3);
  int32_t col = 8;
  {
    // g < 256 away from the middle row, so (mid * g) >> 8 never leaves 16 bits.
    using namespace fwlanes;
    const Lanes16 zero{}, gPairs = interleaveLow(splat16(int16_t(g)), zero);
    for (; col + kLanes16 - 1 <= w - 9; col += kLanes16) {
      const Lanes16 m = load16(mid + col);
      store16(out + col, narrow(multiplyAddPairs(interleaveLow(m, zero), gPairs) >> 8,
                                multiplyAddPairs(interleaveHigh(m, zero), gPairs) >> 8));
    }
  }
  for (; col <= w - 9; ++col)
    out[col] = static_cast<int16_t>(std::clamp<int32_t>((mid[col] * g) >> 8, INT16_MIN, INT16_MAX));
  for (int32_t c = std::max(w - 8, 8); c <= w - 2; ++c) out[c] = toInt16(((w - 1 - c) * v) >> 3);
}

void applyEye(const WarpBrush* b, const VK_OFFSCREEN& S, VK_OFFSCREEN& D, int32_t cx, int32_t cy, const int32_t* span) {
  const int32_t R = b->radius, side = 2 * R + 1, W = S.width, H = S.height;
  const int32_t maxX = (W - 1) * 128, maxY = (H - 1) * 128;
  const int32_t y0 = std::max(cy - R, 0), y1 = std::min(cy + R, H - 1);
  const int32_t x0 = std::max(cx - R, 0), x1 = std::min(cx + R, W - 1);
  // Columns [lo, hi] of row y inside both the disc and the picture (empty when lo > hi).
  auto cols = [&](int32_t y, int32_t& lo, int32_t& hi) {
    const int32_t s = span[y - cy + R];
    lo = std::max(cx - s, x0);
    hi = std::min(cx + s, x1);
  };
  using namespace fwlanes;
  const Lanes16 zero16{}, one16 = splat16(1), minus16 = splat16(-1);
  for (int32_t y = y0; y <= y1; ++y) {
    const int32_t oy = y - cy;
    int32_t lo, hi, nlo = 1, nhi = 0;
    cols(y, lo, hi);
    if (!(y & 1) && y + 1 <= y1) cols(y + 1, nlo, nhi);
    const int16_t* adx = b->accDx + static_cast<size_t>(oy + R) * side + (R - cx);
    const int16_t* ady = b->accDy + static_cast<size_t>(oy + R) * side + (R - cx);
    uint8_t* dl = D.plane[0] + static_cast<size_t>(y) * D.pitch[0];
    int32_t x = lo;
    // Luma eight pixels at a time where lane i reads column first + i + e, e in -1..1, on row
    // v0 or the one below (picked from four plain loads a row), a pixel inside the picture's
    // edges, so no position needs clamping.
    for (; x + kLanes16 - 1 <= hi; x += kLanes16) {
      const Lanes16 ddx = load16(adx + x), ddy = load16(ady + x);
      const Lanes16 wholeX = ddx >> 7, wholeY = ddy >> 7, e = wholeX - splat16(wholeX[0]);
      const Lanes16 ey = wholeY - splat16(wholeY[0]);
      const int32_t first = x + wholeX[0];
      // Rows v0 and v0 + 1 (lanes `down` start on the second).
      int32_t v0 = y + wholeY[0];
      Lanes16 down = ey == one16;
      if (!allLanes16((ey >= zero16) & (ey <= one16))) {
        --v0;
        down = ey == zero16;
        if (!allLanes16((ey >= minus16) & (ey <= zero16))) v0 = -1;
      }
      if (allLanes16((e >= minus16) & (e <= one16)) && first >= 1 && first + kLanes16 <= W - 2 && v0 >= 0 &&
          v0 + 2 <= H - 1) {
        const Lanes16 same = e == zero16, back = e < zero16;
        auto pick = [&](const uint8_t* p) {
          return select(same, loadBytes(p), select(back, loadBytes(p - 1), loadBytes(p + 1)));
        };
        const Lanes16 fx = ddx & 127, fy = ddy & 127, gx = 128 - fx, gy = 128 - fy;
        const Weights w(gx * gy, fx * gy, gx * fy, fx * fy);
        const uint8_t* r0 = S.plane[0] + static_cast<size_t>(v0) * S.pitch[0] + first;
        const uint8_t* r1 = r0 + S.pitch[0];
        const Lanes16 a1 = pick(r1), b1 = pick(r1 + 1);
        Lanes16 a = pick(r0), b = pick(r0 + 1), c = a1, d = b1;
        if (anyLane(down)) {
          const uint8_t* r2 = r1 + S.pitch[0];
          a = select(down, a1, a);
          b = select(down, b1, b);
          c = select(down, pick(r2), c);
          d = select(down, pick(r2 + 1), d);
        }
        storeBytes(dl + x, w.combine(a, b, c, d));
        continue;
      }
      for (int i = 0; i < kLanes16; ++i)
        resampleLuma(S, D, x + i, y, std::clamp((x + i) * 128 + adx[x + i], 0, maxX),
                     std::clamp(y * 128 + ady[x + i], 0, maxY));
    }
    for (; x <= hi; ++x)
      resampleLuma(S, D, x, y, std::clamp(x * 128 + adx[x], 0, maxX), std::clamp(y * 128 + ady[x], 0, maxY));
    // Only the last pixel of a 2 x 2 block written in row order keeps its chroma pair: the odd
    // one, or the even one at the row's end, unless the row below writes the block.
    for (int32_t left = lo & ~1; left <= hi; left += 2) {
      if (nlo <= nhi && nlo <= left + 1 && left <= nhi) continue;
      const int32_t px = std::min(left + 1, hi);
      resampleChroma(S, D, px, y, std::clamp(px * 128 + adx[px], 0, maxX), std::clamp(y * 128 + ady[px], 0, maxY));
    }
  }
}

// One band row: luma where dx is non-zero, and each chroma pair from the block's last writing
// pixel in row order (none when the next band row, dxNext, writes the block). l0 and crow are
// the source's luma row y and chroma row y / 2, dl and dc the destination's.
void bandRow(const uint8_t* l0, const uint8_t* crow, uint8_t* dl, uint8_t* dc, int32_t W, int32_t H, int32_t y,
             const int16_t* dx, const int16_t* dxNext, int32_t ox, int32_t cLo, int32_t cHi, int32_t direction) {
  const int32_t maxX = (W - 1) * 128;
  // On the last row the luma is not interpolated.
  const int32_t fxMask = y >= H - 1 ? 0 : 127;
  int32_t c = cLo;
  {
    using namespace fwlanes;
    const Lanes zero = splat(0), top = splat(maxX), lastU = splat(W - 1), mask = splat(fxMask);
    // direction * d as (d ^ flip) - flip: -1 flips every bit and adds one, 0 leaves d.
    const Lanes flip = splat(direction < 0 ? -1 : 0);
    const Lanes16 flip16 = splat16(direction < 0 ? -1 : 0), mask16 = splat16(int16_t(fxMask));
    const Lanes16 zero16{}, one16 = splat16(1), minus16 = splat16(-1);
    for (; c + kLanes16 <= cHi; c += kLanes16) {
      const Lanes16 d = load16(dx + c);
      if (!anyLane(d)) continue;
      uint8_t* out = dl + ox + c;
      // Mostly the whole-pixel part of the displacement differs by at most one between the
      // lanes: lane i reads pixel first + i + e with e in -1..1, picked from four plain loads.
      // Those reads stay a pixel inside the row, so no position needs clamping, and the
      // displacement fits 16 bits (direction * d is exact unless d is INT16_MIN).
      const Lanes16 moved = (d ^ flip16) - flip16;
      const Lanes16 whole = moved >> 7, e = whole - splat16(whole[0]);
      const int32_t first = ox + c + whole[0];
      if (allLanes16((e >= minus16) & (e <= one16)) && first >= 1 && first + kLanes16 + 1 <= W - 1 &&
          !(direction < 0 && anyLane(d == splat16(INT16_MIN)))) {
        const Lanes16 before = loadBytes(l0 + first - 1), at = loadBytes(l0 + first);
        const Lanes16 next = loadBytes(l0 + first + 1), after = loadBytes(l0 + first + 2);
        const Lanes16 same = e == zero16, back = e < zero16;
        const Lanes16 a = select(same, at, select(back, before, next));
        const Lanes16 b = select(same, next, select(back, at, after));
        const Lanes16 fx = moved & mask16;
        storeBytes(out, select(d != zero16, a + (((b - a) * fx) >> 7), loadBytes(out)));
        continue;
      }
      const Lanes x0 = splat(ox + c) + laneIndex();
      const Lanes X0 = clampLanes((x0 << 7) + ((load(dx + c) ^ flip) - flip), zero, top);
      const Lanes X1 = clampLanes(((x0 + kLanes) << 7) + ((load(dx + c + kLanes) ^ flip) - flip), zero, top);
      const Lanes u0 = X0 >> 7, u1 = X1 >> 7;
      // Otherwise one read a lane.
      Lanes16 a, b;
      const Lanes n0 = minLanes(u0 + 1, lastU), n1 = minLanes(u1 + 1, lastU);
      for (int i = 0; i < kLanes; ++i) {
        a[i] = l0[u0[i]];
        b[i] = l0[n0[i]];
        a[i + kLanes] = l0[u1[i]];
        b[i + kLanes] = l0[n1[i]];
      }
      // (b - a) * fx stays within 255 * 127, so 16-bit lanes hold it exactly.
      const Lanes16 fx = narrow(X0 & mask, X1 & mask);
      storeBytes(out, select(d != 0, a + (((b - a) * fx) >> 7), loadBytes(out)));
    }
  }
  for (; c < cHi; ++c) {
    const int32_t x = ox + c;
    const int32_t X = std::clamp(x * 128 + direction * dx[c], 0, maxX);
    const int32_t u = X >> 7, fx = X & fxMask;
    const int32_t a = l0[u], b = l0[std::min(u + 1, W - 1)];
    const uint8_t v = static_cast<uint8_t>(a + (((b - a) * fx) >> 7));
    dl[x] = dx[c] != 0 ? v : dl[x];
  }
  const bool chromaRowEdge = (y >> 1) >= (H - 1) >> 1;
  const int32_t cuEdge = (W - 1) >> 1;
  const int32_t bx0 = (ox + cLo) >> 1, bx1 = (ox + cHi - 1) >> 1;
  auto oneBlock = [&](int32_t bx) {
    const int32_t ce = 2 * bx - ox, co = ce + 1;
    const bool evenIn = ce >= cLo, oddIn = co < cHi;
    int32_t c;
    if (oddIn && dx[co] != 0)
      c = co;
    else if (evenIn && dx[ce] != 0)
      c = ce;
    else
      return;
    if (dxNext && ((evenIn && dxNext[ce] != 0) || (oddIn && dxNext[co] != 0))) return;
    const int32_t X = std::clamp((ox + c) * 128 + direction * dx[c], 0, maxX);
    const int32_t cu = X >> 8, fx = X & 127;
    const uint8_t* c0 = crow + cu * 2;
    uint8_t* o = dc + bx * 2;
    if (cu >= cuEdge || chromaRowEdge) {
      o[0] = c0[0];
      o[1] = c0[1];
    } else {
      o[0] = static_cast<uint8_t>(c0[0] + (((c0[2] - c0[0]) * fx) >> 7));
      o[1] = static_cast<uint8_t>(c0[1] + (((c0[3] - c0[1]) * fx) >> 7));
    }
  };
  using namespace fwlanes;
  const Lanes zero = splat(0), top = splat(maxX), flip = splat(direction < 0 ? -1 : 0);
  int32_t bx = bx0;
  if (2 * bx - ox < cLo) oneBlock(bx++);  // a block with its even column outside the band
  // Four blocks at a time where their eight columns lie inside the band: when block i reads
  // pair first + i + e with e in -1..1 away from the edge, one lane computation over four plain
  // loads that keeps the blocks it does not write; otherwise block by block.
  for (; !chromaRowEdge && bx + kLanes - 1 <= bx1 && 2 * bx - ox + 2 * kLanes <= cHi; bx += kLanes) {
    const int32_t ce = 2 * bx - ox;
    const Lanes16 pair = load16(dx + ce);
    const Lanes odd = oddLanes(pair), even = evenLanes(pair);
    const Lanes useOdd = odd != 0;
    Lanes writes = useOdd | (even != 0);
    if (dxNext) {
      // The row below writes these blocks again.
      const Lanes16 below = load16(dxNext + ce);
      writes &= ~((oddLanes(below) != 0) | (evenLanes(below) != 0));
    }
    if (!anyLane(writes)) continue;
    const Lanes d = select(useOdd, odd, even);
    const Lanes xs = (splat(2 * bx) + laneIndex() * 2) - useOdd;  // useOdd is -1 where set
    const Lanes X = clampLanes((xs << 7) + ((d ^ flip) - flip), zero, top);
    const Lanes cu = X >> 8;
    const int32_t first = cu[0];
    const Lanes e = cu - laneIndex() - splat(first);
    if (allLanes((e >= splat(-1)) & (e <= splat(1))) && first >= 1 && first + kLanes + 1 <= cuEdge) {
      const uint8_t* at = crow + first * 2;
      const Lanes16 before = loadBytes(at - 2), here = loadBytes(at), next = loadBytes(at + 2),
                    after = loadBytes(at + 4);
      const Lanes16 same = pairUp(e == splat(0)), back = pairUp(e < splat(0));
      const Lanes16 p = select(same, here, select(back, before, next));
      const Lanes16 q = select(same, next, select(back, here, after));
      uint8_t* out = dc + bx * 2;
      storeBytes(out, select(pairUp(writes), p + (((q - p) * pairUp(X & 127)) >> 7), loadBytes(out)));
      continue;
    }
    for (int i = 0; i < kLanes; ++i) oneBlock(bx + i);
  }
  for (; bx <= bx1; ++bx) oneBlock(bx);
}

// Both face bands (left origin direction 1, then right origin direction -1), reading S and
// writing D. A band row reads and writes only its own luma row and chroma row, so the rows go
// by chroma row: with S and D the same picture, the two luma rows and their chroma row are first
// taken into `rows` and read from there, giving the bytes of a warp from a separate copy.
void applyBands(WarpBrush* b, const VK_OFFSCREEN& S, VK_OFFSCREEN& D, const VK_OFFSCREEN& rows) {
  const int32_t w = b->bandWidth, h = b->bandHeight, W = S.width, H = S.height;
  // Both origins share the band's top row.
  const int32_t oy = b->leftY;
  const int32_t yBegin = std::max(oy, 0), yEnd = static_cast<int32_t>(std::min<int64_t>(int64_t(oy) + h, H));
  if (yBegin >= yEnd) return;
  const bool inPlace = S.plane[0] == D.plane[0];
  const size_t chromaRow = 2 * ((static_cast<size_t>(W) + 1) / 2);
  int16_t* field[2] = {b->stepDx + w, b->stepDx + 2 * w};
  for (int32_t y0 = yBegin & ~1; y0 < yEnd; y0 += 2) {
    const int32_t ya = std::max(y0, yBegin), yb = std::min(y0 + 2, yEnd);
    const uint8_t* luma[2];
    const uint8_t* crow = S.plane[1] + static_cast<size_t>(y0 >> 1) * S.pitch[1];
    for (int32_t y = ya; y < yb; ++y) {
      luma[y - y0] = S.plane[0] + static_cast<size_t>(y) * S.pitch[0];
      faceRow(b, y - oy, field[y - y0]);
    }
    if (inPlace) {
      for (int32_t y = ya; y < yb; ++y) {
        uint8_t* copy = rows.plane[0] + static_cast<size_t>(y - y0) * rows.pitch[0];
        std::memcpy(copy, luma[y - y0], static_cast<size_t>(W));
        luma[y - y0] = copy;
      }
      std::memcpy(rows.plane[1], crow, chromaRow);
      crow = rows.plane[1];
    }
    uint8_t* dc = D.plane[1] + static_cast<size_t>(y0 >> 1) * D.pitch[1];
    for (int32_t direction : {1, -1}) {
      const int32_t ox = direction > 0 ? b->leftX : b->rightX;
      const int32_t cLo = std::max(0, -ox), cHi = std::min(w, W - ox);
      if (cLo >= cHi) continue;
      for (int32_t y = ya; y < yb; ++y) {
        // The band row below, when it lies in the picture and may write the same chroma blocks.
        const int16_t* below = !(y & 1) && y + 1 < yb ? field[1] : nullptr;
        bandRow(luma[y - y0], crow, D.plane[0] + static_cast<size_t>(y) * D.pitch[0], dc, W, H, y, field[y - y0], below,
                ox, cLo, cHi, direction);
      }
    }
  }
}

void freeContext(FaceWarpContext* ctx) {
  fw_brush_free(ctx->faceBrush);
  fw_brush_free(ctx->eyeBrush);
  std::free(store(ctx)->buffer);
  std::free(store(ctx));
}

}  // namespace

extern "C" {

void fw_make_falloff(int32_t* out, int32_t n, uint32_t kind) {
  if (!out || n < 1) return;
  const int64_t n64 = n, n3 = n64 * n64 * n64;
  for (int32_t i = 0; i < n; ++i) {
    int64_t v;
    if (kind == FW_FALLOFF_CUBIC) {
      // 64 bits: 433 * n^2 * i passes 2^31 from an eye radius of about 160 on.
      v = ((n64 * 169 + 7 * i) * i - 433 * n64 * n64) * i / n3 + 255;
    } else {
      v = 256 - 256 * int64_t(i) / n64;
    }
    out[i] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 256));
  }
}

void fw_brush_free(WarpBrush* b) {
  if (!b) return;
  std::free(b->falloff);
  std::free(b->stepDx);
  std::free(b->stepDy);
  std::free(b->rowFalloff);
  std::free(b->accDx);
  std::free(b->accDy);
  std::free(b->nextDx);
  std::free(b->nextDy);
  std::free(b);
}

int32_t fw_brush_create(WarpBrush** out, int32_t R, int32_t s, const FacePoint* p0, const FacePoint* p1,
                        uint32_t type) {
  if (!out) return FW_ERR_ARGUMENT;
  *out = nullptr;
  if (s < 2 || R < 2 || !p0 || !p1) return FW_ERR_ARGUMENT;
  if (!inRange(*p0) || !inRange(*p1)) return FW_ERR_ARGUMENT;
  if (type != FW_BRUSH_EYE && type != FW_BRUSH_FACE) return FW_ERR_ARGUMENT;
  // Keeps every field index and every 1/128-pixel position within 32 bits.
  if (R > 8192) return FW_ERR_ARGUMENT;

  int32_t w = 0, h = 0;
  if (type == FW_BRUSH_FACE) {
    w = ((iabs(p0->x - p1->x) / 2 + 8) / 8) * 8;
    h = ((2 * R + 9) / 8) * 8;
    if (w < 16 || w > 65536) return FW_ERR_ARGUMENT;  // the band's edge ramps need 16 columns
  }

  auto* b = static_cast<WarpBrush*>(std::calloc(1, sizeof(WarpBrush)));
  if (!b) return FW_ERR_MEMORY;
  b->type = type;
  b->radius = R;
  b->strength = s * 128 / 100;
  b->falloffKind = type == FW_BRUSH_FACE ? FW_FALLOFF_LINEAR : FW_FALLOFF_CUBIC;
  b->falloffLength = R + 1;
  b->falloff = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (R + 1)));
  bool ok = b->falloff != nullptr;
  if (ok) fw_make_falloff(b->falloff, R + 1, b->falloffKind);

  if (type == FW_BRUSH_EYE) {
    const size_t n = static_cast<size_t>(2 * R + 1) * (2 * R + 1);
    b->bufWidth = b->bufHeight = 2 * R + 1;
    int16_t** arrays[] = {&b->stepDx, &b->stepDy, &b->accDx, &b->accDy, &b->nextDx, &b->nextDy};
    for (int16_t** a : arrays) {
      *a = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
      ok = ok && *a;
    }
    setPoints(b, p0->x, p0->y, p1->x, p1->y);
    if (ok) makeEyeStep(b);
  } else {
    b->bandWidth = b->bufWidth = w;
    b->bandHeight = b->bufHeight = h;
    // The middle row and the two rows being applied; the band has no vertical part.
    b->stepDx = static_cast<int16_t*>(std::calloc(3 * static_cast<size_t>(w), sizeof(int16_t)));
    b->rowFalloff = static_cast<int16_t*>(std::calloc(h / 2, sizeof(int16_t)));
    ok = ok && b->stepDx && b->rowFalloff;
    if (ok) {
      for (int32_t t = 0; t < h / 2; ++t) b->rowFalloff[t] = static_cast<int16_t>(256 - 256 * t / (h / 2));
    }
    const int32_t top = (p0->y + p1->y) / 2 - R;
    b->leftX = p0->x - w / 9;
    b->leftY = top;
    b->rightX = p1->x - 8 * w / 9;
    b->rightY = top;
    setPoints(b, p0->x, p0->y, p1->x, p1->y);
  }
  if (!ok) {
    fw_brush_free(b);
    return FW_ERR_MEMORY;
  }
  *out = b;
  return FW_OK;
}

int32_t fw_create(FaceWarpContext** out, void* reserved, const VK_OFFSCREEN* picture, const FacePoint keyPoints[3]) {
  (void)reserved;
  if (!out) return FW_ERR_ARGUMENT;
  *out = nullptr;
  if (!validPicture(picture) || !keyPoints) return FW_ERR_ARGUMENT;
  for (int i = 0; i < 3; ++i)
    if (!inRange(keyPoints[i])) return FW_ERR_ARGUMENT;

  auto* held = static_cast<ContextStore*>(std::calloc(1, sizeof(ContextStore)));
  if (!held) return FW_ERR_MEMORY;
  FaceWarpContext* ctx = &held->pub;

  const FacePoint A = keyPoints[0], B = keyPoints[1], M = keyPoints[2];
  const int32_t dx = B.x - A.x;
  const int32_t cx = (A.x + B.x) / 2;
  ctx->eyeA = A;
  ctx->eyeB = B;
  const int32_t bandY = (A.y + 7 * M.y) >> 3;
  // Face A is the left cheek whichever eye comes first in x.
  const int32_t reach = 9 * iabs(dx) / 8;
  ctx->faceA = FacePoint{cx - reach, bandY};
  ctx->faceB = FacePoint{cx + reach, bandY};
  ctx->faceFactor = iabs(iabs(dx) - 60) >> 1;

  int32_t st = fw_brush_create(&ctx->faceBrush, iabs(bandY - A.y) + (iabs(dx) >> 2), kBrushStrength, &ctx->faceA,
                               &ctx->faceB, FW_BRUSH_FACE);
  if (st == FW_OK) st = fw_brush_create(&ctx->eyeBrush, iabs(dx) >> 2, kBrushStrength, &A, &B, FW_BRUSH_EYE);
  if (st != FW_OK) {
    freeContext(ctx);
    return st;
  }

  ctx->source = *picture;
  if (!allocPictures(ctx, *picture)) {
    freeContext(ctx);
    return FW_ERR_MEMORY;
  }
  showSource(ctx);
  *out = ctx;
  return FW_OK;
}

int32_t fw_reset(FaceWarpContext* ctx) {
  if (!ctx) return FW_OK;
  showSource(ctx);
  WarpBrush* eye = ctx->eyeBrush;
  if (eye && eye->accDx) {
    const size_t n = static_cast<size_t>(eye->bufWidth) * eye->bufHeight;
    std::memset(eye->accDx, 0, n * sizeof(int16_t));
    std::memset(eye->accDy, 0, n * sizeof(int16_t));
  }
  return FW_OK;
}

void fw_set_source(FaceWarpContext* ctx, const VK_OFFSCREEN* picture) {
  if (!ctx || !validPicture(picture)) return;
  const VK_OFFSCREEN& cur = ctx->source;
  if (picture->width != cur.width || picture->height != cur.height) return;
  // The work buffers were laid out with the first source's pitches.
  if (picture->pitch[0] != cur.pitch[0] || picture->pitch[1] != cur.pitch[1]) return;
  ctx->source = *picture;
  showSource(ctx);
}

VK_OFFSCREEN fw_apply(FaceWarpContext* ctx, int32_t eyeRepeat, int32_t faceAmount, uint32_t flags) {
  VK_OFFSCREEN none{};
  if (!ctx) return none;
  ownWork(ctx);
  const VK_OFFSCREEN* faceSource = &ctx->source;
  if ((flags & FW_FLAG_EYES) && eyeRepeat > 0) {
    WarpBrush* eye = ctx->eyeBrush;
    ctx->eyeRepeat = eyeRepeat;
    std::vector<int32_t> span(2 * eye->radius + 1);
    for (int32_t oy = -eye->radius; oy <= eye->radius; ++oy) span[oy + eye->radius] = discSpan(eye->radius, oy);
    for (int32_t k = 0; k < eyeRepeat; ++k) buildEyeStep(eye, span.data());
    applyEye(eye, ctx->source, ctx->work, ctx->eyeA.x, ctx->eyeA.y, span.data());
    applyEye(eye, ctx->source, ctx->work, ctx->eyeB.x, ctx->eyeB.y, span.data());
    // The face step warps the eye step's result in place.
    faceSource = &ctx->work;
  }
  if ((flags & FW_FLAG_FACE) && faceAmount > 0) {
    WarpBrush* face = ctx->faceBrush;
    const int32_t shift =
        static_cast<int32_t>(std::min<int64_t>((int64_t(faceAmount) * ctx->faceFactor * 25) >> 8, 1 << 20));
    setPoints(face, ctx->faceA.x, ctx->faceA.y, ctx->faceA.x + shift, ctx->faceA.y);
    buildFaceStep(face);
    applyBands(face, *faceSource, ctx->work, ctx->eyeResult);
  }
  return ctx->work;
}

void fw_free(FaceWarpContext* ctx) {
  if (ctx) freeContext(ctx);
}

}  // extern "C"
