// Set-up shared by the GPU benchmarks: a gradient test picture and the timed frame loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/GPU.h"

namespace gpubench {

// w x h RGBA: red rises left to right, green top to bottom, blue with x + y.
inline kit::ImagePtr gradientPicture(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 255 / w);
      p[1] = std::uint8_t(y * 255 / h);
      p[2] = std::uint8_t((x + y) & 255);
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

// Times whole frames of `filters` over `picture`: one untimed frame first (shader compiles,
// render targets), then one frame per iteration, each waited for on the GPU.
inline void runFrames(benchmark::State& state, const std::vector<kit::GPUFilterPtr>& filters,
                      const kit::GPUPicturePtr& picture) {
  kit::GPUFilterPipeline chain(filters, picture, nullptr);
  auto& gpu = kit::GPUContext::shared();
  picture->processImageSynchronously();
  gpu.finish();
  for (auto _ : state) {
    picture->processImageSynchronously();
    gpu.finish();
  }
}

}  // namespace gpubench
