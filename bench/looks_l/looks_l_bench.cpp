// Frame cost at 720p of one look per shader kind of the cube, map, curve and blend looks, and
// the cost of creating a look (decoding its images and uploading them).
#include <benchmark/benchmark.h>

#include "LookBenchSupport.h"
#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"

namespace {

const char* const kLooks[] = {"GraniteFilter",  "RuddyFilter",      "GreetingFilter", "DiamondFilter",
                              "ChildrenFilter", "LampFilter",       "UniverseFilter", "BrokenFilter",
                              "SunriseFilter",  "SaharaMythFilter", "FlowerFilter"};

void BM_LookFrame720p(benchmark::State& state) {
  const char* cls = kLooks[state.range(0)];
  state.SetLabel(cls);
  lookbench::timeFrames720p(state, cls, 1.0);
}
BENCHMARK(BM_LookFrame720p)->DenseRange(0, int(std::size(kLooks)) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Creation: 0 a 512 cube (one PNG), 1 three images (two curves and a 320 x 427 JPEG).
void BM_LookCreation(benchmark::State& state) {
  const char* cls = state.range(0) == 0 ? "InvisibleFilter" : "SunriseFilter";
  state.SetLabel(cls);
  lookbench::timeCreation(state, cls);
}
BENCHMARK(BM_LookCreation)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
