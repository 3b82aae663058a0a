// Helpers of the GPU tests: run pictures through filters and read exact pixels.
#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/GPU.h"

namespace gputest {

inline kit::GPUContext& gpu() { return kit::GPUContext::shared(); }

// Render targets handed out right now (pictures alive hold one each).
inline std::size_t inUse() { return gpu().framebufferCache().inUseCount(); }

// Runs `picture` through the filters (in order) and captures the last one's frame.
inline kit::ImagePtr renderChain(const kit::ImagePtr& picture, std::vector<kit::GPUFilterPtr> filters) {
  auto source = kit::GPUPicture::create(picture);
  if (!source || filters.empty()) return nullptr;
  kit::GPUFilterPipeline chain(filters, source, nullptr);
  return source->processImageUpToFilter(filters.back());
}

inline std::array<int, 4> px(const kit::ImagePtr& img, int x, int y) {
  const std::uint8_t* p = img->pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Every pixel equals (r, g, b, a) within tol.
inline ::testing::AssertionResult allPixels(const kit::ImagePtr& img, std::array<int, 4> want, int tol = 0) {
  if (!img) return ::testing::AssertionFailure() << "no picture";
  for (int y = 0; y < img->height(); ++y)
    for (int x = 0; x < img->width(); ++x) {
      auto got = px(img, x, y);
      for (int c = 0; c < 4; ++c)
        if (std::abs(got[c] - want[c]) > tol)
          return ::testing::AssertionFailure()
                 << "pixel (" << x << "," << y << ") = " << got[0] << "," << got[1] << "," << got[2] << "," << got[3]
                 << " want " << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
    }
  return ::testing::AssertionSuccess();
}

}  // namespace gputest
