// The warp's output, byte for byte, against digests of results that were checked by eye: any
// change of arithmetic, rounding, clipping or chroma-pair order shows up here, whatever the
// code's shape (scalar, vector lanes, in place or through copies).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FaceWarp.h"

namespace {

// FNV-1a over the picture's bytes (padding excluded), row by row, luma then chroma.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void add(const VK_OFFSCREEN& r) {
    for (int y = 0; y < r.height; ++y) add(r.plane[0] + size_t(y) * r.pitch[0], size_t(r.width));
    for (int y = 0; y < (r.height + 1) / 2; ++y)
      add(r.plane[1] + size_t(y) * r.pitch[1], 2 * size_t((r.width + 1) / 2));
  }
};

// A noisy picture with smooth structure, so that interpolation fractions matter.
struct Picture {
  int w, h, pitch0, pitch1;
  std::vector<uint8_t> luma, chroma;
  Picture(int width, int height, int pad, uint32_t seed)
      : w(width),
        h(height),
        pitch0(width + pad),
        pitch1(2 * ((width + 1) / 2) + pad),
        luma(size_t(pitch0) * height),
        chroma(size_t(pitch1) * ((height + 1) / 2)) {
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pitch0; ++x)
        luma[size_t(y) * pitch0 + x] = uint8_t(((x * 3 + y * 5) & 255) / 2 + rng() % 128);
    for (auto& v : chroma) v = uint8_t(rng());
  }
  VK_OFFSCREEN record() { return offscreenRecord(VK_FMT_NV21, w, h, luma.data(), pitch0, chroma.data(), pitch1); }
};

struct Case {
  const char* name;
  int w, h, pad;
  FacePoint keys[3];
  uint64_t digest;
};

// Every level, eyes or face alone, a second apply without reset (the eye field composes), and
// a new source of the same layout. The caller's pictures are only read.
uint64_t run(const Case& c) {
  Picture pic(c.w, c.h, c.pad, uint32_t(c.w * 31 + c.h)), other(c.w, c.h, c.pad, 99);
  const Picture before = pic;
  VK_OFFSCREEN rec = pic.record(), rec2 = other.record();
  FaceWarpContext* ctx = nullptr;
  if (fw_create(&ctx, nullptr, &rec, c.keys) != FW_OK) return 0;
  Digest d;
  const int levels[][2] = {{1, 1}, {3, 1}, {5, 2}, {6, 3}};
  for (const auto& l : levels) {
    fw_reset(ctx);
    fw_set_source(ctx, &rec);
    d.add(fw_apply(ctx, l[0], l[1], FW_FLAG_EYES | FW_FLAG_FACE));
  }
  d.add(fw_apply(ctx, 2, 1, FW_FLAG_EYES | FW_FLAG_FACE));
  fw_reset(ctx);
  d.add(fw_apply(ctx, 4, 0, FW_FLAG_EYES));
  fw_reset(ctx);
  d.add(fw_apply(ctx, 0, 3, FW_FLAG_FACE));
  fw_set_source(ctx, &rec2);
  d.add(fw_apply(ctx, 6, 3, FW_FLAG_EYES | FW_FLAG_FACE));
  fw_free(ctx);
  EXPECT_TRUE(pic.luma == before.luma && pic.chroma == before.chroma) << c.name;
  return d.h;
}

// Eyes on one row at the given spacing, the mouth one spacing below: the benchmark's face.
Case portrait(const char* name, int spacing, uint64_t digest) {
  const int cx = 1024, y = 512;
  return Case{name, 2048, 1536, 0, {{cx - spacing / 2, y}, {cx + spacing / 2, y}, {cx, y + spacing}}, digest};
}

TEST(FaceWarpReference, OutputMatchesStoredDigests) {
  const Case cases[] = {
      {"small padded", 97, 61, 12, {{25, 20}, {70, 22}, {48, 50}}, 0xfb7d15f5fe979670ull},
      {"tilted face", 320, 260, 7, {{120, 90}, {210, 105}, {170, 175}}, 0x4e55a56faf94e599ull},
      {"eyes given right to left", 641, 479, 0, {{420, 200}, {220, 190}, {320, 330}}, 0xa8add077970d86fbull},
      {"face over the left edge", 400, 300, 4, {{-20, 80}, {90, 84}, {30, 200}}, 0xf0b105ada08d0077ull},
      {"face over the bottom right corner", 401, 301, 0, {{330, 250}, {420, 262}, {380, 340}}, 0xffd380cc83b90106ull},
      {"mouth above the eyes", 300, 240, 2, {{100, 160}, {200, 158}, {150, 40}}, 0x77c6025639b4b671ull},
      portrait("2048x1536 spacing 400", 400, 0xede2d63ec90bfe56ull),
      portrait("2048x1536 spacing 800", 800, 0x4b95004242dad88full),
      portrait("2048x1536 spacing 1200", 1200, 0xd529ec3c0dee8ddaull),
  };
  for (const Case& c : cases) {
    const uint64_t got = run(c);
    EXPECT_EQ(got, c.digest) << c.name << ": 0x" << std::hex << got;
  }
}

}  // namespace
