// Interface of the live beauty library: handle, argument checks, luma tables, frame pipeline.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "beauty_internal.h"

namespace beauty_live {

// Test hook read by alloc: the one site named here returns null, and kAllocNone turns the hook off
// because alloc never fails that site.
int32_t g_failAllocSite = kAllocNone;

void* alloc(AllocSite site, size_t bytes) {
  // A request for zero bytes still asks malloc for one byte, so a successful call never returns
  // null.
  if (site != kAllocNone && site == g_failAllocSite) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}

void release(void* p) { std::free(p); }

// Signed offset for each input luma value, which whitening_table scales by the whitening level.
const int8_t kWhiteningCurve[256] = {
    0,  -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -11, -11, -11, -11, -10, -9, -8, -8, -8, -7, -6, -5, -4, -3,
    -2, -1, 1,  1,  2,  3,  4,  4,  6,  7,  8,   9,   10,  12,  13,  14,  14,  15, 16, 17, 18, 20, 21, 21, 22, 23,
    24, 25, 26, 26, 28, 28, 30, 31, 32, 33, 34,  35,  36,  35,  37,  38,  40,  40, 40, 41, 43, 43, 44, 46, 46, 47,
    48, 49, 51, 51, 52, 53, 54, 55, 56, 57, 57,  59,  60,  60,  62,  63,  63,  64, 64, 65, 66, 67, 67, 68, 68, 68,
    68, 69, 69, 69, 69, 69, 69, 70, 71, 72, 72,  71,  71,  72,  71,  72,  72,  72, 71, 72, 72, 71, 72, 72, 72, 72,
    72, 71, 72, 72, 71, 71, 72, 71, 70, 70, 70,  70,  69,  69,  69,  69,  68,  67, 67, 66, 66, 66, 66, 65, 65, 64,
    64, 63, 63, 63, 62, 61, 61, 60, 60, 60, 59,  58,  58,  58,  57,  57,  56,  56, 55, 55, 54, 53, 53, 52, 51, 51,
    50, 50, 49, 48, 47, 47, 46, 46, 45, 44, 44,  43,  43,  42,  42,  41,  41,  39, 39, 39, 37, 37, 36, 35, 35, 33,
    33, 33, 32, 32, 30, 29, 29, 28, 27, 27, 26,  26,  25,  24,  23,  23,  22,  22, 20, 19, 19, 19, 17, 17, 16, 15,
    15, 14, 13, 12, 11, 11, 10, 9,  8,  8,  7,   6,   5,   5,   4,   4,   3,   2,  1,  1,  0,  0,
};

// Maps a public record format to its internal code; any other value gives 0, which process rejects
// as a bad argument before any frame work.
int32_t internal_format(uint32_t recordFormat) {
  switch (recordFormat) {
    case VK_FMT_NV12_ONEBUF:
      return static_cast<int32_t>(kFmtNV12);
    case VK_FMT_NV21_ONEBUF:
      return static_cast<int32_t>(kFmtNV21);
    case VK_FMT_I420:
      return static_cast<int32_t>(kFmtI420);
    default:
      return 0;
  }
}

void whitening_table(int32_t whitening, uint8_t table[256]) {
  // The level is scaled so that 100 gives k = 128, and (k * c) >> 7 adds the whole curve value c;
  // 50 gives k = 64 and adds half of c, rounded down by the shift. Negative levels subtract, and
  // the sums are clamped to 0..255.
  const int32_t k = (whitening * 128) / 100;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = i + ((k * kWhiteningCurve[i]) >> 7);
    table[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

void auto_levels(const uint8_t* luma, int32_t width, int32_t height, int32_t pitch, uint8_t table[256]) {
  int32_t hist[256] = {0};
  // Only every eighth pixel of every eighth row goes into the histogram.
  for (int32_t y = 0; y < height; y += 8) {
    const uint8_t* row = luma + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < width; x += 8) ++hist[row[x]];
  }
  // n is the approximate sample count, width * height / 64: 640x480 gives 4800.
  const float n = static_cast<float>((static_cast<int64_t>(width) * height) >> 6);
  // Each tail is about 0.1% of n: with n = 4800, both lowCount and highCount are 4.
  const int32_t lowCount = static_cast<int32_t>(n * 0.001f);
  const float f = 16777.0f / 16777216.0f;
  const int32_t highCount = static_cast<int32_t>(n * f);
  int32_t low = 0, high = 255;
  for (int32_t i = 0, cum = 0; i < 256; ++i) {
    cum += hist[i];
    if (cum >= lowCount) {
      low = i;
      break;
    }
  }
  // Halving low keeps half of the shadow offset: a low of 20 becomes 10.
  low >>= 1;
  for (int32_t i = 255, cum = 0; i >= 0; --i) {
    cum += hist[i];
    if (cum >= highCount) {
      high = i;
      break;
    }
  }
  // A flat histogram, where high is not above low, gets the identity table, so the divisor below
  // is never zero or negative.
  if (high <= low) {
    for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return;
  }
  // Linear map that sends low to 0 and high to 255. With low 10 and high 235, g = 255 / 225, so
  // input 10 maps to 0 and 235 maps to 255; inputs outside that range clamp.
  const float g = 255.0f / static_cast<float>(high - low);
  const float offset = static_cast<float>(low) * g;
  for (int32_t i = 0; i < 256; ++i) {
    const float v = static_cast<float>(i) * g - offset;
    table[i] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v), 0, 255));
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BEAUTY_LUT_VBMI 1
namespace {

// 64 bytes a step: two 128-entry byte permutes, chosen by each byte's top bit. The x86-64
// processors that have them (AVX-512 VBMI) answer at run time.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int32_t lut_row_vbmi(const uint8_t* in_row, uint8_t* row,
                                                                            int32_t width, const uint8_t* lut) {
  // The 256-entry table sits in four 64-byte registers: lo0 and lo1 hold entries 0..127, hi0 and
  // hi1 hold 128..255.
  const __m512i lo0 = _mm512_loadu_si512(lut), lo1 = _mm512_loadu_si512(lut + 64);
  const __m512i hi0 = _mm512_loadu_si512(lut + 128), hi1 = _mm512_loadu_si512(lut + 192);
  int32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m512i in = _mm512_loadu_si512(in_row + x);
    // Each permute indexes its 128-byte pair with the low 7 bits of every input byte, so both
    // halves are looked up and the top-bit mask picks the right one.
    const __m512i low = _mm512_permutex2var_epi8(lo0, in, lo1);
    const __m512i high = _mm512_permutex2var_epi8(hi0, in, hi1);
    const __mmask64 top = _mm512_movepi8_mask(in);
    _mm512_storeu_si512(row + x, _mm512_mask_blend_epi8(top, low, high));
  }
  // Returns how many pixels were mapped, a multiple of 64; lut_row maps the rest.
  return x;
}

bool has_vbmi() {
  // Checked once and kept in a function-local static.
  static const bool yes = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  return yes;
}

}  // namespace
#endif

void lut_row(const uint8_t* in, uint8_t* out, int32_t width, const uint8_t* lut) {
  int32_t x = 0;
#ifdef BEAUTY_LUT_VBMI
  if (has_vbmi()) x = lut_row_vbmi(in, out, width, lut);
#endif
  // Eight pixels a step through one 64-bit word.
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, in + x, 8);
    uint64_t mapped = 0;
    // Byte k of the word is looked up and written back at byte k, so the result is the same on
    // either byte order.
    for (int32_t k = 0; k < 8; ++k) mapped |= uint64_t(lut[(word >> (8 * k)) & 0xFF]) << (8 * k);
    std::memcpy(out + x, &mapped, 8);
  }
  for (; x < width; ++x) out[x] = lut[in[x]];
}

// Maps luma rows in place, with the row range clamped to [0, height); the chroma planes are not
// touched.
void apply_lut(const View& v, const uint8_t* lut, int32_t rowBegin, int32_t rowEnd) {
  rowBegin = std::max(rowBegin, 0);
  rowEnd = std::min(rowEnd, v.height);
  for (int32_t y = rowBegin; y < rowEnd; ++y) {
    uint8_t* row = v.plane[0] + static_cast<ptrdiff_t>(y) * v.pitch[0];
    lut_row(row, row, v.width, lut);
  }
}

namespace {

void copy_plane(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t bytes, int32_t rows) {
  // The same address and the same pitch mean an in-place call, so there is nothing to copy.
  if (s == d && sp == dp) return;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(d + static_cast<ptrdiff_t>(y) * dp, s + static_cast<ptrdiff_t>(y) * sp, bytes);
}

// Bytes a row and rows of plane i of a view.
void plane_extent(const View& v, int32_t i, int32_t* bytes, int32_t* rows) {
  // I420 has two half-width, half-height chroma planes. NV12 and NV21 have one full-width,
  // half-height interleaved plane and no plane 2. The record I420 code is accepted too, because
  // planes_valid calls this before run converts the format.
  if (i == 0) {
    *bytes = v.width;
    *rows = v.height;
  } else if (v.format == kFmtI420 || v.format == VK_FMT_I420) {
    *bytes = v.width / 2;
    *rows = v.height / 2;
  } else {
    *bytes = i == 1 ? v.width : 0;
    *rows = i == 1 ? v.height / 2 : 0;
  }
}

}  // namespace

void copy_frame_rows(const View& src, const View& dst, int32_t y0, int32_t y1) { copy_plane_rows(src, dst, y0, y1, 0); }

void copy_plane_rows(const View& src, const View& dst, int32_t y0, int32_t y1, int32_t firstPlane) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, src.height);
  if (y0 >= y1) return;
  for (int32_t i = firstPlane; i < 3; ++i) {
    int32_t bytes = 0, rows = 0;
    plane_extent(src, i, &bytes, &rows);
    if (bytes <= 0 || rows <= 0) continue;
    // Chroma rows follow the luma rows at half the count; the last range takes the remainder.
    const int32_t r0 = i == 0 ? y0 : y0 / 2;
    // An odd height splits cleanly. With height 481 split at 241, the first range ends at chroma
    // row 120 and the second starts there and ends at row 240, so the ranges neither gap nor
    // overlap.
    const int32_t r1 = i == 0 ? y1 : (y1 == src.height ? rows : std::min(y1 / 2, rows));
    if (r0 >= r1) continue;
    copy_plane(src.plane[i] + static_cast<ptrdiff_t>(r0) * src.pitch[i], src.pitch[i],
               dst.plane[i] + static_cast<ptrdiff_t>(r0) * dst.pitch[i], dst.pitch[i], bytes, r1 - r0);
  }
}

void copy_frame(const View& src, const View& dst) { copy_frame_rows(src, dst, 0, src.height); }

void pixel_ycc(const View& v, int32_t x, int32_t y, int32_t* Y, int32_t* cb, int32_t* cr) {
  *Y = v.plane[0][static_cast<ptrdiff_t>(y) * v.pitch[0] + x];
  // The chroma plane has height/2 rows of width/2 samples; an odd last row or column reuses
  // the last chroma sample.
  const int32_t cx = std::min(x >> 1, std::max(v.width / 2 - 1, 0));
  const int32_t cy = std::min(y >> 1, std::max(v.height / 2 - 1, 0));
  if (v.format == kFmtI420) {
    *cb = v.plane[1][static_cast<ptrdiff_t>(cy) * v.pitch[1] + cx];
    *cr = v.plane[2][static_cast<ptrdiff_t>(cy) * v.pitch[2] + cx];
  } else {
    // NV12 and NV21 store Cb and Cr as byte pairs, so column cx starts at byte 2 * cx; NV21 stores
    // Cr first.
    const uint8_t* p = v.plane[1] + static_cast<ptrdiff_t>(cy) * v.pitch[1] + 2 * cx;
    if (v.format == kFmtNV21) {
      *cr = p[0];
      *cb = p[1];
    } else {
      *cb = p[0];
      *cr = p[1];
    }
  }
}

namespace {

int32_t run(Engine* e, View& src, View& dst, const Region* regions, FeatMask* maskOut, int32_t flag) {
  // The views are local copies made by make_view, so rewriting their format to the internal code
  // leaves the caller's records as they were.
  src.format = static_cast<uint32_t>(internal_format(src.format));
  dst.format = static_cast<uint32_t>(internal_format(dst.format));
  int32_t rc = build_skin_mask(e, src.width, src.height, src, regions, 1, maskOut, flag);
  if (rc == 0) rc = smooth_frame(e, src, dst, flag);
  // If the mask or the smoothing fails, dst still receives the unsmoothed source with the luma
  // table applied, and the error code is returned.
  if (rc == 0) return 0;
  copy_frame(src, dst);
  if (e->lut) apply_lut(dst, e->lut, 0, dst.height);
  return rc;
}

int32_t run_labeled(Engine* e, View& src, View& dst, const Region* regions, FeatMask* maskOut, int32_t flag,
                    const FeatMask& labels) {
  src.format = static_cast<uint32_t>(internal_format(src.format));
  dst.format = static_cast<uint32_t>(internal_format(dst.format));
  // The mask is built without blur or output so the labels can clear cells first; finish_mask then
  // blurs it and reports it.
  int32_t rc = build_skin_mask(e, src.width, src.height, src, regions, 1, nullptr, flag, false);
  // Unlike run, a failure here returns without writing dst.
  if (rc != 0) return rc;
  refine_with_labels(&e->mask, e->dx, e->dy, src.width, src.height, labels);
  rc = finish_mask(e, maskOut);
  if (rc != 0) return rc;
  return smooth_frame(e, src, dst, flag);
}

View make_view(const VK_OFFSCREEN& r) {
  View v;
  v.width = r.width;
  v.height = r.height;
  v.format = r.format;
  for (int i = 0; i < 3; ++i) {
    v.pitch[i] = r.pitch[i];
    v.plane[i] = r.plane[i];
  }
  return v;
}

// Planes present and pitches wide enough for the rows the library touches.
bool planes_valid(const View& v) {
  for (int32_t i = 0; i < 3; ++i) {
    int32_t bytes = 0, rows = 0;
    plane_extent(v, i, &bytes, &rows);
    // The luma plane is always required, but a chroma plane only when plane_extent gives it a
    // size, so plane 2 of NV12 or NV21 may be null.
    if (i == 0 || (bytes > 0 && rows > 0)) {
      if (!v.plane[i] || v.pitch[i] < bytes) return false;
    }
  }
  return true;
}

bool luma_overlaps(const View& a, const View& b) {
  const uint8_t* a0 = a.plane[0];
  const uint8_t* a1 = a0 + static_cast<ptrdiff_t>(a.height - 1) * a.pitch[0] + a.width;
  const uint8_t* b0 = b.plane[0];
  const uint8_t* b1 = b0 + static_cast<ptrdiff_t>(b.height - 1) * b.pitch[0] + b.width;
  // Tests whether the half-open byte spans, from the first byte to the end of the last row,
  // intersect. std::less gives a total order even for pointers into unrelated buffers. Only the
  // luma planes are compared.
  return std::less<const uint8_t*>()(a0, b1) && std::less<const uint8_t*>()(b0, a1);
}

}  // namespace

}  // namespace beauty_live

using namespace beauty_live;

extern "C" {

int32_t beauty_create(BeautyHandle** out, int32_t width, int32_t height) {
  if (!out || width <= 0 || height <= 0 || width > BEAUTY_MAX_SIDE || height > BEAUTY_MAX_SIDE) return BEAUTY_BAD_SIZE;
  // The mask has width/d by height/d cells: a side shorter than d would leave it empty.
  const int32_t d = mask_factor(width, height, 0);
  // mask_factor with flag 0 returns at least 4, so a side of 3 gives 3 / 4 = 0 cells and is
  // refused.
  if (width / d < 1 || height / d < 1) return BEAUTY_BAD_SIZE;
  auto* h = new (std::nothrow) BeautyHandle{};
  auto* e = new (std::nothrow) Engine{};
  // The weights are 1024 zeroed bytes.
  auto* weights = static_cast<uint8_t*>(std::calloc(1024, 1));
  // Holds the whitening table and then the luma table, 256 bytes each.
  auto* tables = static_cast<uint8_t*>(std::calloc(512, 1));
  // On any failed allocation the others are released; delete and free both accept null.
  if (!h || !e || !weights || !tables) {
    delete h;
    delete e;
    std::free(weights);
    std::free(tables);
    return BEAUTY_NO_MEMORY;
  }
  e->weights = weights;
  e->level = 0;
  e->activeLevel = 0;
  e->width = width;
  e->height = height;
  h->engine = e;
  h->tables = tables;
  // Marks that no whitening table has been built yet. process reads tables only for a nonzero
  // whitening, which differs from 0 on the first such call.
  h->lastWhitening = 0;
  *out = h;
  return BEAUTY_OK;
}

// Accepts null. Releases the engine's team, mask and weights before the engine itself, then the
// tables.
void beauty_destroy(BeautyHandle* handle) {
  if (!handle) return;
  if (handle->engine) {
    team_free(handle->engine->team);
    release(handle->engine->mask.data);
    std::free(handle->engine->weights);
    delete handle->engine;
  }
  std::free(handle->tables);
  delete handle;
}

}  // extern "C"

namespace {

// dst may be src itself only when inPlace says so.
int32_t process(BeautyHandle* handle, const VK_OFFSCREEN* src, VK_OFFSCREEN* dst, bool inPlace, FeatMask* maskOut,
                FacePoint topLeft, FacePoint bottomRight, int32_t smoothing, int32_t whitening, int32_t flag,
                const FeatMask* labels) {
  if (!handle || !src || !dst) return BEAUTY_BAD_ARGUMENT;
  Engine* e = handle->engine;
  if (!e) return BEAUTY_BAD_ARGUMENT;
  build_weight_luts(e, smoothing, flag);
  if (!internal_format(src->format) || !internal_format(dst->format)) return BEAUTY_BAD_ARGUMENT;
  View s = make_view(*src);
  View d = make_view(*dst);
  // Source and destination must match each other and the size given to beauty_create.
  if (s.format != d.format || s.width != d.width || s.height != d.height || s.width != e->width ||
      s.height != e->height)
    return BEAUTY_SIZE_MISMATCH;
  // Overlapping luma is refused only for the two-frame entry point; the in-place one passes
  // inPlace.
  if (!planes_valid(s) || !planes_valid(d) || (!inPlace && luma_overlaps(s, d))) return BEAUTY_BAD_ARGUMENT;
  if (labels && (!labels->data || labels->width <= 0 || labels->height <= 0 || labels->pitch < labels->width ||
                 labels->rect.x1 <= labels->rect.x0 || labels->rect.y1 <= labels->rect.y0))
    return BEAUTY_BAD_ARGUMENT;

  // Clearing bit 0 rounds each corner down to an even coordinate: (101, 57) becomes (100, 56).
  Region region{topLeft.x & ~1, topLeft.y & ~1, bottomRight.x & ~1, bottomRight.y & ~1, flag};

  // e->lut points into the handle's tables only during this call and is cleared on both sides of
  // it.
  e->lut = nullptr;
  if (whitening != 0) {
    uint8_t* white = handle->tables;
    uint8_t* luma = handle->tables + 256;
    // The whitening table is rebuilt only when the level changes from the last call.
    if (whitening != handle->lastWhitening) {
      whitening_table(whitening, white);
      handle->lastWhitening = whitening;
    }
    auto_levels(s.plane[0], s.width, s.height, s.pitch[0], luma);
    // The levels table is rebuilt from each source frame and then composed with the whitening
    // table, luma[i] = white[levels[i]], so one lookup applies both.
    for (int32_t i = 0; i < 256; ++i) luma[i] = white[luma[i]];
    e->lut = luma;
  }
  const int32_t rc =
      labels ? run_labeled(e, s, d, &region, maskOut, flag, *labels) : run(e, s, d, &region, maskOut, flag);
  e->lut = nullptr;
  return rc;
}

}  // namespace

extern "C" {

int32_t beauty_process(BeautyHandle* handle, const VK_OFFSCREEN* src, VK_OFFSCREEN* dst, FeatMask* maskOut,
                       FacePoint topLeft, FacePoint bottomRight, int32_t smoothing, int32_t whitening, int32_t flag,
                       const FeatMask* labels) {
  return process(handle, src, dst, false, maskOut, topLeft, bottomRight, smoothing, whitening, flag, labels);
}

int32_t beauty_process_in_place(BeautyHandle* handle, VK_OFFSCREEN* frame, FeatMask* maskOut, FacePoint topLeft,
                                FacePoint bottomRight, int32_t smoothing, int32_t whitening, int32_t flag,
                                const FeatMask* labels) {
  return process(handle, frame, frame, true, maskOut, topLeft, bottomRight, smoothing, whitening, flag, labels);
}

void downsample4x4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcPitch, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstPitch) {
  // Bad arguments return without writing anything.
  if (!src || !dst || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0 || srcPitch < srcWidth ||
      dstPitch < dstWidth)
    return;
  // Only whole 4x4 blocks are averaged, and at most the destination's size. Destination pixels
  // outside that area are left as they were.
  const int32_t w = std::min(dstWidth, srcWidth / 4);
  const int32_t h = std::min(dstHeight, srcHeight / 4);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(4 * y) * srcPitch;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
    for (int32_t x = 0; x < w; ++x) {
      int32_t sum = 0;
      for (int32_t j = 0; j < 4; ++j) {
        const uint8_t* p = s + static_cast<ptrdiff_t>(j) * srcPitch + 4 * x;
        sum += p[0] + p[1] + p[2] + p[3];
      }
      // Rounded mean of the 16 pixels: a block summing to 2000 gives 2008 >> 4 = 125.
      d[x] = static_cast<uint8_t>((sum + 8) >> 4);
    }
  }
}

}  // extern "C"
