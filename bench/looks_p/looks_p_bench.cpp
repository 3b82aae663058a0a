// The portrait looks: creation (decode the look images, upload the textures) and one 720p frame
// through each look.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LookBenchSupport.h"
#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"

namespace {

// Every name here gets both a creation and a 720p frame benchmark.
const std::vector<std::string> kLooks = {
    "ZelmoL023Filter",     "ZelmoL028Filter",    "ZelmoL041Filter",    "ZelmoL058Filter",     "ZelmoXNaiChaFilter",
    "ZelmoP016Filter",     "ZelmoP020Filter",    "ZelmoXZiRanFilter",  "ZelmoBlend001Filter", "Zelmo005Filter",
    "ZelmoXJueShiFilter",  "ZelmoXDianYaFilter", "ZelmoXFengYeFilter", "ZelmoXRiXiFilter",    "ZelmoXLuoKeKeFilter",
    "ZelmoXTianMeiFilter", "Zelmo013Filter",     "Zelmo015Filter",     "Zelmo008Filter",      "Zelmo009Filter",
    "Zelmo004Filter",      "Zelmo001Filter",     "Zelmo007Filter",     "ZelmoNew3Filter",     "ZelmoAddblendFilter",
    "ZelmoLoveFilter",     "ZelmoNew1Filter",    "ZelmoMirrorLFilter", "Zelmo002Filter",      "Zelmo010Filter",
    "Zelmo011Filter"};

void frame720p(benchmark::State& state, const std::string& name) {
  // The frame cost itself comes from the shared helper.
  lookbench::timeFrames720p(state, name, 0.8);
  // kIsRate divides the iteration count by the elapsed time, giving frames per second.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Runs during static initialization, so the benchmarks are registered before BENCHMARK_MAIN starts
// them. Each name is bound into its benchmark as the extra argument, and the flag only gives the
// lambda somewhere to run.
const bool registered = [] {
  for (const std::string& name : kLooks) {
    benchmark::RegisterBenchmark(("Create/" + name).c_str(), lookbench::timeCreation, name)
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
