// Integer lanes for the warp's row loops, written with the GCC/Clang vector extensions: 128-bit
// registers on SSE2 and NEON alike, and every lane computes exactly what the scalar code
// computes. Loads and stores go through memcpy, so no pointer needs any alignment.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fwlanes {

// Four 32-bit lanes (positions in 1/128 pixel) and eight 16-bit lanes (pixel arithmetic).
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef int16_t Lanes16 __attribute__((vector_size(16)));
typedef int16_t Half16 __attribute__((vector_size(8)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));

inline constexpr int kLanes = 4;
inline constexpr int kLanes16 = 8;

inline Lanes splat(int32_t v) { return Lanes{} + v; }
inline Lanes laneIndex() { return Lanes{0, 1, 2, 3}; }
inline Lanes16 splat16(int16_t v) { return Lanes16{} + v; }

inline Lanes load(const int16_t* p) {
  Half16 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, Lanes);
}

inline Lanes16 load16(const int16_t* p) {
  Lanes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight bytes widened to 16-bit lanes.
inline Lanes16 loadBytes(const uint8_t* p) {
  Bytes8 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, Lanes16);
}

// The low byte of every lane, as static_cast<uint8_t> gives it.
inline void storeBytes(uint8_t* p, Lanes16 v) {
  const Bytes8 b = __builtin_convertvector(v & 255, Bytes8);
  std::memcpy(p, &b, sizeof b);
}

// Two groups of four 32-bit lanes whose values fit 16 bits, as one group of eight.
inline Lanes16 narrow(Lanes lo, Lanes hi) {
  return __builtin_shufflevector(__builtin_convertvector(lo, Half16), __builtin_convertvector(hi, Half16), 0, 1, 2, 3,
                                 4, 5, 6, 7);
}

// The even-indexed and the odd-indexed of eight 16-bit lanes, widened.
inline Lanes evenLanes(Lanes16 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 2, 4, 6), Lanes); }
inline Lanes oddLanes(Lanes16 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 1, 3, 5, 7), Lanes); }

// Each of four values (fitting 16 bits) twice: a, a, b, b, c, c, d, d.
inline Lanes16 pairUp(Lanes v) {
  const Half16 h = __builtin_convertvector(v, Half16);
  return __builtin_shufflevector(h, h, 0, 0, 1, 1, 2, 2, 3, 3);
}

// Lane-wise `mask ? a : b` for masks of all ones or all zeros per lane (comparison results).
inline Lanes select(Lanes mask, Lanes a, Lanes b) { return (a & mask) | (b & ~mask); }
inline Lanes16 select(Lanes16 mask, Lanes16 a, Lanes16 b) { return (a & mask) | (b & ~mask); }

inline Lanes minLanes(Lanes a, Lanes b) { return select(a < b, a, b); }
inline Lanes maxLanes(Lanes a, Lanes b) { return select(a > b, a, b); }
inline Lanes clampLanes(Lanes v, Lanes lo, Lanes hi) { return minLanes(maxLanes(v, lo), hi); }

// Every lane clamped to [INT16_MIN, INT16_MAX], as int16_t.
inline void store16(int16_t* p, Lanes16 v) { std::memcpy(p, &v, sizeof v); }

// Lanes 0-3 and 4-7 of a and b interleaved: a0, b0, a1, b1, ...
inline Lanes16 interleaveLow(Lanes16 a, Lanes16 b) { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline Lanes16 interleaveHigh(Lanes16 a, Lanes16 b) {
  return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

// Products of neighbouring lane pairs, summed: lane i is a[2i] * b[2i] + a[2i+1] * b[2i+1].
inline Lanes multiplyAddPairs(Lanes16 a, Lanes16 b) {
#if defined(__SSE2__)
  return reinterpret_cast<Lanes>(_mm_madd_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
  return evenLanes(a) * evenLanes(b) + oddLanes(a) * oddLanes(b);
#endif
}

// a + b lane by lane, clamped to [INT16_MIN, INT16_MAX].
inline Lanes16 addSaturated(Lanes16 a, Lanes16 b) {
#if defined(__SSE2__)
  return reinterpret_cast<Lanes16>(_mm_adds_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
  Lanes16 r;
  for (int i = 0; i < kLanes16; ++i) {
    const int32_t v = a[i] + b[i];
    r[i] = static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
  }
  return r;
#endif
}

// True when every lane of a 16-bit comparison result is set.
inline bool allLanes16(Lanes16 mask) {
  int64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] & halves[1]) == -1;
}

inline void storeSaturated(int16_t* p, Lanes v) {
  const Half16 s = __builtin_convertvector(clampLanes(v, splat(INT16_MIN), splat(INT16_MAX)), Half16);
  std::memcpy(p, &s, sizeof s);
}

// True when every lane of a comparison result is set.
inline bool allLanes(Lanes mask) { return (mask[0] & mask[1] & mask[2] & mask[3]) != 0; }

// True when any lane is non-zero.
inline bool anyLane(Lanes v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }
inline bool anyLane(Lanes16 v) {
  int64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace fwlanes
