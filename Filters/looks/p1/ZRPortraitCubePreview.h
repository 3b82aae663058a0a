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

// The preview pass of a cube look whose slot 0 is its cube (ZRLookSpec::preview).
std::unique_ptr<ZRLookPreviewPass> bakedCubePreview(const ZRLookSpec& spec);

}  // namespace zrportrait
