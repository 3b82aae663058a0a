// The portrait looks: creation (decode the look images, upload the textures) and one 720p frame
// through each look.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "GPUBenchSupport.h"
#include "kit/GPU.h"

namespace {

const std::vector<std::string> kLooks = {
    "ZelmoL023Filter",     "ZelmoL028Filter",    "ZelmoL041Filter",     "ZelmoL058Filter",
    "ZelmoXNaiChaFilter",  "ZelmoP016Filter",    "ZelmoP020Filter",     "ZelmoXZiRanFilter",
    "ZelmoBlend001Filter", "Zelmo005Filter",     "ZelmoXJueShiFilter",  "ZelmoXDianYaFilter",
    "ZelmoXFengYeFilter",  "ZelmoXRiXiFilter",   "ZelmoXLuoKeKeFilter", "ZelmoXTianMeiFilter",
    "Zelmo013Filter",      "Zelmo015Filter",     "Zelmo008Filter",      "Zelmo009Filter",
    "Zelmo004Filter",      "Zelmo001Filter",     "Zelmo007Filter",      "ZelmoNew3Filter",
    "ZelmoAddblendFilter", "ZelmoLoveFilter",    "ZelmoNew1Filter",     "ZelmoMirrorLFilter",
    "Zelmo002Filter",      "Zelmo010Filter",     "Zelmo011Filter"};

void createLook(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    auto f = ZRLookRegistry::create(name);
    if (!f) {
      state.SkipWithError("look did not build (look images missing?)");
      return;
    }
    benchmark::DoNotOptimize(f);
  }
}

void frame720p(benchmark::State& state, const std::string& name) {
  auto look = std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(name));
  auto picture = kit::GPUPicture::create(gpubench::gradientPicture(1280, 720));
  if (!look || !picture) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  look->setIntensity_insta(0.8);
  gpubench::runFrames(state, {look}, picture);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

const bool registered = [] {
  for (const std::string& name : kLooks) {
    benchmark::RegisterBenchmark(("Create/" + name).c_str(), createLook, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Frame720p/" + name).c_str(), frame720p, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
