// Frame rate of the filter chain's stages on the GPU pipeline, and a full picture round trip.
#include <benchmark/benchmark.h>

#include "GPUBenchSupport.h"
#include "kit/GPU.h"
#include "stages/ZRChainStageFilters.h"

namespace {

// brightness -> pass-through look -> blur -> vignette, strengths as the chain sets them.
std::vector<kit::GPUFilterPtr> chainStages() {
  auto brightness = ZelmoBrightnessFilter::create();
  auto look = ZelmoOriginFilter::create();
  auto blur = ZelmoBlurFilter::create();
  auto vignette = ZelmoVignetteFilter::create();
  // Any create returning null gives an empty list. Each caller treats an empty list as a skip with
  // an error.
  if (!brightness || !look || !blur || !vignette) return {};
  // Brightness runs at 0.6; the other three stages run at full strength 1.0.
  brightness->setIntensity_insta(0.6);
  look->setIntensity_insta(1.0);
  blur->setIntensity_insta(1.0);
  vignette->setIntensity_insta(1.0);
  return {brightness, look, blur, vignette};
}

void BM_ChainFrames720p(benchmark::State& state) {
  auto stages = chainStages();
  auto picture = kit::GPUPicture::create(gpubench::gradientPicture(1280, 720));
  if (stages.empty() || !picture) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  // runFrames drives the state loop. The fps counter is iterations as a rate over the run's time:
  // 600 iterations in 5 s report 120.
  gpubench::runFrames(state, stages, picture);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainFrames720p)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stage alone at 720p: 0 brightness, 1 pass-through look, 2 blur, 3 vignette.
void BM_StageFrame720p(benchmark::State& state) {
  auto stages = chainStages();
  auto picture = kit::GPUPicture::create(gpubench::gradientPicture(1280, 720));
  if (stages.empty() || !picture) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  // A one-element list runs the chosen stage by itself. DenseRange(0, 3) keeps the index within
  // the four stages.
  gpubench::runFrames(state, {stages[std::size_t(state.range(0))]}, picture);
}
BENCHMARK(BM_StageFrame720p)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureRoundTrip2048x1536(benchmark::State& state) {
  auto stages = chainStages();
  auto image = gpubench::gradientPicture(2048, 1536);
  if (stages.empty()) {
    state.SkipWithError("no GPU context or look images");
    return;
  }
  {  // warm-up: shader variants and render targets of this size
    auto picture = kit::GPUPicture::create(image);
    kit::GPUFilterPipeline chain(stages, picture, nullptr);
    picture->processImageUpToFilter(stages.back());
  }
  for (auto _ : state) {
    // The picture is created anew each iteration, so the upload is part of the time.
    auto picture = kit::GPUPicture::create(image);  // upload
    // The pipeline is also rebuilt each iteration, so its set-up on the stages is timed too.
    kit::GPUFilterPipeline chain(stages, picture, nullptr);
    auto out = picture->processImageUpToFilter(stages.back());  // render + read back
    benchmark::DoNotOptimize(out);
    // A null result ends the benchmark with an error instead of timing a failed capture.
    if (!out) state.SkipWithError("capture failed");
  }
}
BENCHMARK(BM_PictureRoundTrip2048x1536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassThroughRoundTrip2048x1536(benchmark::State& state) {
  auto image = gpubench::gradientPicture(2048, 1536);
  // A single pass-through gives the upload, render and read-back cost with no filter work. It is a
  // baseline for the full-chain round trip.
  auto pass = kit::GPUFilter::passthrough();
  if (!pass) {
    state.SkipWithError("no GPU context");
    return;
  }
  for (auto _ : state) {
    auto picture = kit::GPUPicture::create(image);
    // Each fresh picture needs its target attached before processing up to that filter.
    picture->addTarget(pass);
    benchmark::DoNotOptimize(picture->processImageUpToFilter(pass));
  }
}
BENCHMARK(BM_PassThroughRoundTrip2048x1536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
