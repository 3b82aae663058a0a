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

}  // namespace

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
  return pass;
}

}  // namespace zrportrait
