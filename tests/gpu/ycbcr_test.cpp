#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "YCbCrToRGBA.h"

namespace {

// Output corners per rotation (none, left, right, 180, mirrored, right mirrored) and whether
// the input's rows follow the output's columns.
struct Turn {
  float corners[6];
  bool turns;
};
const Turn kTurns[] = {
    {{0, 0, 1, 0, 0, 1}, false}, {{1, 0, 1, 1, 0, 0}, true},  {{0, 1, 0, 0, 1, 1}, true},
    {{1, 1, 0, 1, 1, 0}, false}, {{1, 0, 0, 0, 1, 1}, false}, {{0, 0, 0, 1, 1, 0}, true},
};

TEST(YCbCrConversionTest, VectorRoadGivesTheScalarRoadsBytes) {
  // 97 x 61, odd both ways, padded rows: noise-like detail, extremes of both planes, and a
  // block of saturated chroma that drives the colours past 0 and 255.
  const kit::GPUSize size{97, 61};
  const int cw = 49, ch = 31;
  const std::size_t lumaPitch = 104, chromaPitch = 104;
  std::vector<std::uint8_t> luma(lumaPitch * size.height, 7), chroma(chromaPitch * ch, 7);
  std::uint32_t seed = 12345;
  auto next = [&] { return std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      luma[std::size_t(y) * lumaPitch + x] = x % 13 == 0 ? 255 : x % 17 == 0 ? 0 : next();
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      std::uint8_t* p = &chroma[std::size_t(y) * chromaPitch + std::size_t(x) * 2];
      const bool patch = x > 35 && y > 20;
      p[0] = patch ? 255 : next();
      p[1] = patch ? 0 : next();
    }
  // Output sizes: the frame's own, shrunk, enlarged, and one too large for a single band.
  const kit::GPUSize outs[] = {{97, 61}, {61, 97}, {64, 41}, {13, 7}, {150, 203}, {700, 520}};
  for (const Turn& t : kTurns)
    for (const bool video : {false, true})
      for (const kit::GPUSize out : outs) {
        SCOPED_TRACE(::testing::Message()
                     << "corners " << t.corners[0] << t.corners[1] << t.corners[2] << t.corners[3] << t.corners[4]
                     << t.corners[5] << (video ? " video " : " full ") << out.width << "x" << out.height);
        const kit::ycbcr::Source src{luma.data(), lumaPitch, chroma.data(), chromaPitch, size, video};
        std::vector<std::uint8_t> vector, scalar;
        kit::ycbcr::convert(src, t.corners, t.turns, out, vector, kit::ycbcr::Road::Vector);
        kit::ycbcr::convert(src, t.corners, t.turns, out, scalar, kit::ycbcr::Road::Scalar);
        ASSERT_EQ(vector.size(), std::size_t(out.width) * out.height * 4);
        EXPECT_TRUE(vector == scalar);
      }
}

TEST(YCbCrConversionTest, SamplesPastTheEdgesRepeatTheEdgeTexels) {
  // A window reaching past the frame on every side: both roads clamp to the edge texels.
  const kit::GPUSize size{9, 5};
  std::vector<std::uint8_t> luma(45), chroma(5 * 3 * 2, 128);
  for (int i = 0; i < 45; ++i) luma[std::size_t(i)] = std::uint8_t(i * 5);
  const float corners[6] = {-0.5f, -0.5f, 1.5f, -0.5f, -0.5f, 1.5f};
  for (const auto road : {kit::ycbcr::Road::Vector, kit::ycbcr::Road::Scalar}) {
    std::vector<std::uint8_t> rgba;
    kit::ycbcr::convert({luma.data(), 9, chroma.data(), 10, size, false}, corners, false, {18, 10}, rgba, road);
    auto at = [&](int x, int y) { return rgba[(std::size_t(y) * 18 + x) * 4]; };
    EXPECT_EQ(at(0, 0), luma[0]);
    EXPECT_EQ(at(17, 0), luma[8]);
    EXPECT_EQ(at(0, 9), luma[36]);
    EXPECT_EQ(at(17, 9), luma[44]);
  }
}

}  // namespace
