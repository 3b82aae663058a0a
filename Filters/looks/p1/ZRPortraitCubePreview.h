// The portrait colour cube's drawing of live preview frames: one filtered read of a baked
// table instead of the cube's two and the input's filtered one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/ZRLookFilter.h"

namespace zrportrait {

// Side of the baked table: 256 blue levels (one per 8-bit input level) in 16 x 16 tiles of 64 x
// 64 red x green.
inline constexpr int kBakedCubeSide = 1024;

// The table for a cube image of `width` x `height` RGBA bytes (its own red, green, blue):
// texel (64 * (b % 16) + r, 64 * (b / 16) + g) holds portraitCube's colour for red r / 63,
// green g / 63 and blue level b / 255, as R, G, B, 255 bytes. Between the grid's red and green
// points the table is read filtered, as portraitCube reads the cube.
std::vector<std::uint8_t> bakeCubeTable(const std::uint8_t* cube, int width, int height);

// How the preview pass draws a pixel, on the CPU: `count` RGBA pixels of `in` through `table` (a
// bakeCubeTable) into `out` at strength `strength`, alpha 255. The pass's level, clamp and grid,
// the table read with GL_LINEAR's weights in 1/256, the strength mixed in float and rounded: within
// a level of the pass. The roads give the same bytes; Scalar is the plain one, kept to check the
// vector one against. Any thread.
enum class Road { Vector, Scalar };
void mapThroughCubeTable(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out, int count,
                         float strength, Road road = Road::Vector);

// The preview pass of a cube look whose slot 0 is its cube (ZRLookSpec::preview), with its host
// road (mapThroughCubeTable).
std::unique_ptr<ZRLookPreviewPass> bakedCubePreview(const ZRLookSpec& spec);

}  // namespace zrportrait
