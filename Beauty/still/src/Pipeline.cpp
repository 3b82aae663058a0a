// The smoothing pipeline: directly on a small picture, or on a reduced copy whose planes are
// sampled back up to full size by two threads.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FaceBeautifyInternal.h"
#include "Finish.h"
#include "Workers.h"

namespace {

inline int32_t clampToByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Everything the mix needs, computed on the (possibly reduced) picture Q.
struct Planes {
  std::vector<uint8_t> skin, gray, weight, texture, blend, edge;
  std::vector<uint8_t> tone;     // Tt[v * 256 + k]
  std::vector<uint8_t> overlay;  // Tx[s * 256 + t]
};

// Skin map, texture and skin weight; returns the tone curve for the skin's brightness.
const uint8_t* analyse(const uint8_t* Q, int32_t w, int32_t h, const FaceRect* rect, Planes& p) {
  const size_t n = size_t(w) * h;
  p.skin.resize(n);
  p.gray.resize(n);
  p.weight.resize(n);
  p.texture.resize(n);
  p.blend.resize(n);
  p.edge.resize(n);
  int32_t mR, mG, mB;
  fb_skin_map(Q, w, h, 3 * w, p.skin.data(), rect, &mR, &mG, &mB);
  const uint8_t* ov = fb::overlayTable();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c1 = Q[3 * i + 1];
    p.gray[i] = ov[c1 * 256 + c1];
  }
  fb_high_pass(p.gray.data(), p.skin.data(), w, h, p.weight.data(), p.texture.data());
  const int32_t brightness = int32_t(float(mR) * 0.3f + float(mG) * 0.59f + float(mB) * 0.11f);
  return fb::toneTable(fb::toneIndexForBrightness(brightness));
}

void buildTextureTable(Planes& p, float weight) {
  const uint8_t* ov = fb::overlayTable();
  p.overlay.resize(256 * 256);
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t t = 0; t < 256; ++t)
      p.overlay[v * 256 + t] =
          static_cast<uint8_t>(clampToByte(int32_t(float(v) - weight * float(v) + weight * float(ov[v * 256 + t]))));
}

// Channel value c is toned by the skin weight K: Tt[c][K].
void toneAndGray(uint8_t* Q, size_t n, const Planes& p) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t* q = Q + 3 * i;
    const int32_t k = p.weight[i];
    q[0] = p.tone[q[0] * 256 + k];
    q[1] = p.tone[q[1] * 256 + k];
    q[2] = p.tone[q[2] * 256 + k];
  }
}

void grayOfToned(const uint8_t* Q, size_t n, uint8_t* g) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* q = Q + 3 * i;
    g[i] = static_cast<uint8_t>((306 * q[0] + 601 * q[1] + 117 * q[2]) >> 10);
  }
}

// Moves the toned value t toward the blurred value b by the blend mask, held back on edges,
// then puts the texture back. With M and E at most 255, s lies between t and t + u, so it is
// a byte without clamping.
inline uint8_t mix(int32_t t, int32_t b, int32_t M, int32_t E, int32_t X, const uint8_t* Tx) {
  const int32_t u = ((b - t) * M) >> 8;
  const int32_t s = ((t + u) * 256 - u * E) >> 8;
  return Tx[s * 256 + X];
}

inline uint8_t lerp8(int32_t a, int32_t b, int32_t f) { return static_cast<uint8_t>(a + (((b - a) * f) >> 8)); }

// lerp8 of the eight bytes of two records at once.
inline void lerpRecord(const uint8_t* a, const uint8_t* b, int32_t f, int16_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
  const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
  // ((b - a) * 128 * (2 * f)) >> 16 is ((b - a) * f) >> 8, rounded down like the scalar form.
  const __m128i step =
      _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(vb, va), 7), _mm_set1_epi16(static_cast<int16_t>(2 * f)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(va, step));
#else
  for (int i = 0; i < 8; ++i) out[i] = lerp8(a[i], b[i], f);
#endif
}

}  // namespace

extern "C" {

int32_t fb_smooth_direct(uint8_t* P, int32_t W, int32_t H, const FaceRect* rect) {
  const size_t n = size_t(W) * H;
  Planes p;
  const uint8_t* tone = analyse(P, W, H, rect, p);

  p.tone.resize(256 * 256);
  for (int32_t v = 0; v < 256; ++v) {
    const float step = float(tone[v] - v) / 255.0f;
    float sum = 0.0f;
    for (int32_t k = 0; k < 256; ++k) {
      p.tone[v * 256 + k] = static_cast<uint8_t>(clampToByte(int32_t(float(v) + sum)));
      sum += step;
    }
  }
  buildTextureTable(p, 0.45f);

  toneAndGray(P, n, p);
  grayOfToned(P, n, p.gray.data());
  std::vector<uint8_t> blurred(P, P + 3 * n);
  fb_box_blur(blurred.data(), W, H, 3 * W, 2, 1);
  fb_blend_mask(p.gray.data(), p.blend.data(), p.skin.data(), W, H, rect, 36);
  fb_edge_mask(p.gray.data(), p.edge.data(), W, H);
  fb_box_blur(p.edge.data(), W, H, W, 1, 1);
  fb_box_blur(p.texture.data(), W, H, W, 10, 1);

  const uint8_t* Tx = p.overlay.data();
  for (size_t i = 0; i < n; ++i) {
    uint8_t* t = P + 3 * i;
    const uint8_t* b = blurred.data() + 3 * i;
    for (int c = 0; c < 3; ++c) t[c] = mix(t[c], b[c], p.blend[i], p.edge[i], p.texture[i], Tx);
  }
  fb::sharpenAndFinish(P, W, H, 3 * W, 16);
  return FB_OK;
}

int32_t fb_smooth_scaled(uint8_t* P, const uint8_t* levelled, int32_t W, int32_t H, uint8_t* Q, int32_t w, int32_t h,
                         const FaceRect* rect) {
  const size_t n = size_t(w) * h;
  Planes p;
  const uint8_t* tone = analyse(Q, w, h, rect, p);

  p.tone.resize(256 * 256);
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t k = 0; k < 256; ++k)
      p.tone[v * 256 + k] = static_cast<uint8_t>(clampToByte(v + (k * (tone[v] - v)) / 255));
  buildTextureTable(p, 0.3f);

  toneAndGray(Q, n, p);
  grayOfToned(Q, n, p.gray.data());
  fb_box_blur(Q, w, h, 3 * w, 1, 1);
  fb_blend_mask(p.gray.data(), p.blend.data(), p.skin.data(), w, h, rect, 42);
  fb_edge_mask(p.gray.data(), p.edge.data(), w, h);
  fb_box_blur(p.texture.data(), w, h, w, 10, 1);

  // Where each full column and row samples the reduced planes. The neighbour of the last
  // reduced column and row is that column and row itself.
  std::vector<int32_t> sx(W), sx1(W), fx(W), sy(H), sy1(H), fy(H);
  const float scaleX = float(w) / float(W), scaleY = float(h) / float(H);
  for (int32_t x = 0; x < W; ++x) {
    const float f = scaleX * float(x);
    sx[x] = std::min(int32_t(f), w - 1);
    fx[x] = int32_t((f - float(int32_t(f))) * 256.0f + 0.5f);
    sx1[x] = std::min(sx[x] + 1, w - 1);
  }
  for (int32_t y = 0; y < H; ++y) {
    const float f = scaleY * float(y);
    sy[y] = std::min(int32_t(f), h - 1);
    fy[y] = int32_t((f - float(int32_t(f))) * 256.0f + 0.5f);
    sy1[y] = std::min(sy[y] + 1, h - 1);
  }

  const uint8_t* Tt = p.tone.data();
  const uint8_t* Tx = p.overlay.data();
  // Per thread: the reduced planes interpolated down to the current full row, one 8-byte
  // record per reduced column: K, E, M, X and the three channels of the blurred reduced picture.
  std::vector<uint8_t> scratch(size_t(16) * w);
  // The finishing steps take each row pair's luma and chroma as soon as it is mixed.
  fb::Finisher finisher(P, W, H, 3 * W, 26);
  auto worker = [&](int32_t pair0, int32_t pair1) {
    const int32_t y0 = 2 * pair0, y1 = std::min(2 * pair1, H);
    uint8_t* rows = scratch.data() + (y0 == 0 ? 0 : size_t(8) * w);
    const uint8_t* planes[4] = {p.weight.data(), p.edge.data(), p.blend.data(), p.texture.data()};
    for (int32_t y = y0; y < y1; ++y) {
      const size_t a = size_t(sy[y]) * w, b = size_t(sy1[y]) * w;
      const int32_t f = fy[y];
      for (int k = 0; k < 4; ++k) {
        const uint8_t* src = planes[k];
        for (int32_t x = 0; x < w; ++x) rows[8 * x + k] = lerp8(src[a + x], src[b + x], f);
      }
      const uint8_t* qa = Q + 3 * a;
      const uint8_t* qb = Q + 3 * b;
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) rows[8 * x + 4 + c] = lerp8(qa[3 * x + c], qb[3 * x + c], f);

      const uint8_t* in = levelled + size_t(y) * 3 * W;
      uint8_t* out = P + size_t(y) * 3 * W;
      uint8_t* luma = finisher.lumaRow(y);
      for (int32_t x = 0; x < W; ++x, in += 3, out += 3) {
        int16_t v[8];
        lerpRecord(rows + 8 * sx[x], rows + 8 * sx1[x], fx[x], v);
        const int32_t K = v[0], E = v[1], M = v[2], X = v[3];
        for (int c = 0; c < 3; ++c) out[c] = mix(Tt[in[c] * 256 + K], v[4 + c], M, E, X, Tx);
        luma[x] = fb::lumaOf(out[0], out[1], out[2]);
      }
      if ((y & 1) || y + 1 == H) finisher.takeChromaRows(y & ~1, y + 1);
    }
  };
  fb::runOnTwoThreads((H + 1) / 2, worker);
  finisher.finish(true);
  return FB_OK;
}

}  // extern "C"
