// Set-up shared by the look benchmarks: timing a look's creation and its 720p frames.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "GPUBenchSupport.h"
#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"

namespace lookbench {

// Creation of the look `name` (its images decoded and uploaded) per iteration.
inline void timeCreation(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    auto look = ZRLookRegistry::create(name);
    if (!look) {
      state.SkipWithError("look did not build (look images missing?)");
      return;
    }
    benchmark::DoNotOptimize(look.get());
  }
}

// 720p frames of the look `name` at strength `intensity`.
inline void timeFrames720p(benchmark::State& state, const std::string& name, double intensity) {
  auto look = std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(name));
  auto picture = kit::GPUPicture::create(gpubench::gradientPicture(1280, 720));
  if (!look || !picture) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  look->setIntensity_insta(intensity);
  gpubench::runFrames(state, {look}, picture);
}

}  // namespace lookbench
