// Frame cost at 720p of one look per shader kind of the cube, map, curve and blend looks, and
// the cost of creating a look (decoding its images and uploading them).
#include <benchmark/benchmark.h>

#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"

namespace {

const char* const kLooks[] = {"GraniteFilter", "RuddyFilter",   "GreetingFilter", "DiamondFilter",
                              "ChildrenFilter", "LampFilter",   "UniverseFilter", "BrokenFilter",
                              "SunriseFilter",  "SaharaMythFilter", "FlowerFilter"};

kit::ImagePtr testPicture(int w, int h) {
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

void BM_LookFrame720p(benchmark::State& state) {
  const char* cls = kLooks[state.range(0)];
  state.SetLabel(cls);
  auto look = std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(cls));
  auto picture = kit::GPUPicture::create(testPicture(1280, 720));
  if (!look || !picture) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  look->setIntensity_insta(1.0);
  kit::GPUFilterPipeline chain({look}, picture, nullptr);
  auto& gpu = kit::GPUContext::shared();
  picture->processImageSynchronously();
  gpu.finish();
  for (auto _ : state) {
    picture->processImageSynchronously();
    gpu.finish();
  }
}
BENCHMARK(BM_LookFrame720p)->DenseRange(0, int(std::size(kLooks)) - 1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Creation: 0 a 512 cube (one PNG), 1 three images (two curves and a 320 x 427 JPEG).
void BM_LookCreation(benchmark::State& state) {
  const char* cls = state.range(0) == 0 ? "InvisibleFilter" : "SunriseFilter";
  state.SetLabel(cls);
  for (auto _ : state) {
    auto look = ZRLookRegistry::create(cls);
    if (!look) {
      state.SkipWithError("look images missing");
      return;
    }
    benchmark::DoNotOptimize(look.get());
  }
}
BENCHMARK(BM_LookCreation)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
