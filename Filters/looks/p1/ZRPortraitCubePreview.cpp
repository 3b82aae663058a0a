#include "p1/ZRPortraitCubePreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "kit/Image.h"
#include "kit/Log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrportrait {

namespace {

const char* const kBakedCubeShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler2D cubeTable;
uniform float fpercent;
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    highp float level = floor(c.b * 255.0 + 0.5);
    highp float row = floor(level / 16.0);
    highp float col = level - 16.0 * row;
    highp vec2 rg = clamp(c.rg, 0.0, 0.95);
    highp vec2 p = (64.0 * vec2(col, row) + 0.5 + 63.0 * rg) / 1024.0;
    vec3 q = texture2D(cubeTable, p).rgb;
    gl_FragColor = vec4(q * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

using Colour = std::array<float, 3>;

// A linearly filtered read at (u, v) with clamped edges, as GL_LINEAR gives it.
Colour sampleLinear(const std::uint8_t* px, int w, int h, double u, double v) {
  const double x = u * w - 0.5, y = v * h - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const float fx = float(x - x0), fy = float(y - y0);
  const int xa = std::clamp(int(x0), 0, w - 1), xb = std::clamp(int(x0) + 1, 0, w - 1);
  const int ya = std::clamp(int(y0), 0, h - 1), yb = std::clamp(int(y0) + 1, 0, h - 1);
  Colour out{};
  for (int c = 0; c < 3; ++c) {
    const auto at = [&](int xx, int yy) { return float(px[(std::size_t(yy) * w + xx) * 4 + c]) / 255.f; };
    const float top = at(xa, ya) + (at(xb, ya) - at(xa, ya)) * fx;
    const float bottom = at(xa, yb) + (at(xb, yb) - at(xa, yb)) * fx;
    out[std::size_t(c)] = top + (bottom - top) * fy;
  }
  return out;
}

using Table = std::shared_ptr<const std::vector<std::uint8_t>>;

// The tables of the looks shown last, newest first: switching back to a look needs no new
// bake. A handful only (4 MiB each).
constexpr std::size_t kKeptTables = 4;
std::mutex gTablesMutex;
std::list<std::pair<std::string, Table>> gTables;

Table keptTable(const std::string& name) {
  std::lock_guard<std::mutex> lock(gTablesMutex);
  for (auto it = gTables.begin(); it != gTables.end(); ++it)
    if (it->first == name) {
      gTables.splice(gTables.begin(), gTables, it);
      return it->second;
    }
  return nullptr;
}

void keepTable(const std::string& name, Table table) {
  std::lock_guard<std::mutex> lock(gTablesMutex);
  gTables.remove_if([&](const auto& e) { return e.first == name; });
  gTables.emplace_front(name, std::move(table));
  if (gTables.size() > kKeptTables) gTables.pop_back();
}

// Where the pass reads the table along red or green for a byte v: 63 * min(v / 255, 0.95) texels
// into the tile, that is texel `at` and the next one with weight `w` in 1/256 (`wf` = w / 256).
// The tile's last texel is never reached.
struct Tap {
  int at, w;
  float wf;
};

const std::array<Tap, 256>& gridTaps() {
  static const std::array<Tap, 256> taps = [] {
    std::array<Tap, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const float x = 63.f * std::min(float(v) / 255.f, 0.95f);
      int at = int(std::floor(x)), w = int(std::lround((x - std::floor(x)) * 256.f));
      if (w == 256) ++at, w = 0;
      t[std::size_t(v)] = {at, w, float(w) / 256.f};
    }
    return t;
  }();
  return taps;
}

constexpr std::size_t kTableRow = std::size_t(kBakedCubeSide) * 4;  // bytes

// The table's texel for a pixel's blue level and its red and green taps (the top-left one of the
// four that are read).
inline const std::uint8_t* tableTexel(const std::uint8_t* table, int b, const Tap& r, const Tap& g) {
  return table + std::size_t((b >> 4) * 64 + g.at) * kTableRow + std::size_t((b & 15) * 64 + r.at) * 4;
}

void mapScalar(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out, int count, float fq, float fc) {
  const auto& taps = gridTaps();
  for (int i = 0; i < count; ++i, in += 4, out += 4) {
    const Tap& r = taps[in[0]];
    const Tap& g = taps[in[1]];
    const std::uint8_t* t = tableTexel(table, in[2], r, g);
    for (int c = 0; c < 3; ++c) {
      // Down each of the two columns in 8.8, then across in float, as the vector road does.
      const float c0 = float(t[c] * (256 - g.w) + t[kTableRow + c] * g.w);
      const float c1 = float(t[4 + c] * (256 - g.w) + t[kTableRow + 4 + c] * g.w);
      const float q = c0 + (c1 - c0) * r.wf;
      out[c] = std::uint8_t(std::clamp(std::nearbyint(q * fq + float(in[c]) * fc), 0.f, 255.f));
    }
    out[3] = 255;
  }
}

#if defined(__SSE2__)
// Four pixels at a time, each in a register of its own: the two table rows' texel pairs
// interleaved into (top, bottom) pairs and weighed down the columns with one multiply-add each.
void mapSSE2(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out, int count, float fq, float fc) {
  const auto& taps = gridTaps();
  const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xFF000000u));
  const __m128 vfq = _mm_set1_ps(fq), vfc = _mm_set1_ps(fc);
  auto pixel = [&](const std::uint8_t* p, __m128i mine) {  // `mine`: the pixel's bytes as 32-bit lanes
    const Tap& r = taps[p[0]];
    const Tap& g = taps[p[1]];
    const std::uint8_t* t = tableTexel(table, p[2], r, g);
    const __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + kTableRow)));
    const __m128i down = _mm_set1_epi32((g.w << 16) | (256 - g.w));
    const __m128 c0 = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), down));
    const __m128 c1 = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), down));
    const __m128 q = _mm_add_ps(c0, _mm_mul_ps(_mm_sub_ps(c1, c0), _mm_set1_ps(r.wf)));
    return _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(q, vfq), _mm_mul_ps(_mm_cvtepi32_ps(mine), vfc)));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4, in += 16, out += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    const __m128i p0 = pixel(in, _mm_unpacklo_epi16(lo, zero)), p1 = pixel(in + 4, _mm_unpackhi_epi16(lo, zero));
    const __m128i p2 = pixel(in + 8, _mm_unpacklo_epi16(hi, zero)), p3 = pixel(in + 12, _mm_unpackhi_epi16(hi, zero));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(bytes, alpha));
  }
  mapScalar(table, in, out, count - i, fq, fc);
}
#endif

}  // namespace

void mapThroughCubeTable(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out, int count,
                         float strength, Road road) {
  // The table's colour comes in 1/256 levels; the mix is the pass's q * f + c * (1 - f).
  const float fq = strength / 256.f, fc = 1.f - strength;
#if defined(__SSE2__)
  if (road == Road::Vector) return mapSSE2(table, in, out, count, fq, fc);
#endif
  mapScalar(table, in, out, count, fq, fc);
}

std::vector<std::uint8_t> bakeCubeTable(const std::uint8_t* cube, int width, int height) {
  constexpr int kGrid = 64, kLevels = 64, kTilesAcross = 16;
  // The cube's colour at every red x green grid point of each of its 64 blue levels, read where
  // portraitCube reads it.
  std::vector<Colour> level(std::size_t(kLevels) * kGrid * kGrid);
  for (int l = 0; l < kLevels; ++l) {
    const int row = l / 8, col = l % 8;
    for (int g = 0; g < kGrid; ++g)
      for (int r = 0; r < kGrid; ++r) {
        const double u = 0.125 * col + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * (r / 63.0);
        const double v = 0.125 * row + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * (g / 63.0);
        level[(std::size_t(l) * kGrid + g) * kGrid + r] = sampleLinear(cube, width, height, u, v);
      }
  }
  std::vector<std::uint8_t> table(std::size_t(kBakedCubeSide) * kBakedCubeSide * 4);
  for (int b = 0; b < 256; ++b) {
    const float kb = std::min(float(b) / 255.f, 0.95f);
    const float blue = 63.f * kb;
    const int l1 = int(std::floor(blue)), l2 = int(std::ceil(blue));
    const float f = blue - float(l1);
    const int x0 = kGrid * (b % kTilesAcross), y0 = kGrid * (b / kTilesAcross);
    for (int g = 0; g < kGrid; ++g)
      for (int r = 0; r < kGrid; ++r) {
        const Colour& q1 = level[(std::size_t(l1) * kGrid + g) * kGrid + r];
        const Colour& q2 = level[(std::size_t(l2) * kGrid + g) * kGrid + r];
        // The clamped input is linear in the grid, so filtering the mixed table between grid
        // points gives the mix of the filtered reads.
        const Colour k{float(r) / 63.f, float(g) / 63.f, kb};
        std::uint8_t* out = &table[(std::size_t(y0 + g) * kBakedCubeSide + x0 + r) * 4];
        for (std::size_t c = 0; c < 3; ++c) {
          const float q = q1[c] + (q2[c] - q1[c]) * f;
          const float p = 0.71f * q + 0.29f * k[c];
          out[c] = std::uint8_t(std::clamp(p, 0.f, 1.f) * 255.f + 0.5f);  // rounded
        }
        out[3] = 255;
      }
  }
  return table;
}

std::unique_ptr<ZRLookPreviewPass> bakedCubePreview(const ZRLookSpec& spec) {
  if (spec.slots.empty()) return nullptr;
  const ZRLookSlot& slot = spec.slots.front();
  Table table = keptTable(slot.imageName);
  if (!table) {
    kit::ImagePtr cube = kit::Image::imageNamedNoCache(slot.imageName);
    if (!cube || cube->width() != slot.width || cube->height() != slot.height) {
      KLOG_ERROR("%s: cube %s unreadable for the preview table", spec.className, slot.imageName);
      return nullptr;
    }
    table =
        std::make_shared<const std::vector<std::uint8_t>>(bakeCubeTable(cube->bytes(), cube->width(), cube->height()));
    keepTable(slot.imageName, table);
  }
  auto pass = std::make_unique<ZRLookPreviewPass>();
  pass->program = kit::GPUProgram::create(kit::GPUFilter::kVertexShader, kBakedCubeShader);
  if (!pass->program) return nullptr;
  pass->input = pass->program->uniform("inputImageTexture");
  pass->strength = pass->program->uniform("fpercent");
  glActiveTexture(GL_TEXTURE0 + ZRLookFilter::kFirstSlotUnit);
  const GLuint texture = kit::gpuCreateTexture();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBakedCubeSide, kBakedCubeSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, table->data());
  pass->tables.emplace_back(pass->program->uniform("cubeTable"), texture);
  if (!kit::gpuCheckError(spec.className)) return nullptr;
  pass->mapOnHost = [table](const std::uint8_t* in, std::uint8_t* out, int count, float strength) {
    mapThroughCubeTable(table->data(), in, out, count, strength);
  };
  return pass;
}

}  // namespace zrportrait
