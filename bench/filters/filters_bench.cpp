// Catalogue loading, a change of look on the filter chain, one frame through the chain and
// the capture crop, on the generated content and the sample portrait.
#include <benchmark/benchmark.h>

#include "ImageHelper.h"
#include "ZRCollage.h"
#include "ZREngineBase.h"
#include "ZRFilterDataSource.h"
#include "kit/Bundle.h"
#include "kit/GPU.h"
#include "kit/testing/TempDataDir.h"

namespace {

kit::test::TempDataDir& dataDir() {
  static kit::test::TempDataDir dir;
  return dir;
}

void BM_LoadFilterCatalogue(benchmark::State& state) {
  dataDir();
  for (auto _ : state) {
    ZRFilterDataSource store;
    benchmark::DoNotOptimize(store.allFilters()->size());
  }
}
BENCHMARK(BM_LoadFilterCatalogue)->Unit(benchmark::kMillisecond);

void BM_LoadCollageCatalogue(benchmark::State& state) {
  dataDir();
  for (auto _ : state) {
    ZRCollageDataSource source;
    benchmark::DoNotOptimize(source.allCollages()->size());
  }
}
BENCHMARK(BM_LoadCollageCatalogue)->Unit(benchmark::kMillisecond);

// A set of the filter builds a new look (a 512 x 512 colour cube, decoded and uploaded) and
// swaps it in on the processing queue.
void BM_ChangeOfLook(benchmark::State& state) {
  dataDir();
  auto store = ZRFilterDataSource::sharedInstance();
  ZRFilterPtr granite;
  for (const auto& f : *store->localFilters())
    if (f->identifier() == "granite") granite = f;
  auto param = ZREditParam::create();
  if (granite) param->setFilter(granite);
  auto engine = ZREngineBase::engineWithParam(param);
  for (auto _ : state) param->setFilter(param->filter());
}
BENCHMARK(BM_ChangeOfLook)->Unit(benchmark::kMillisecond);

// One 720 x 960 frame through brightness, look, blur and vignette, read back.
void BM_ChainFrame720x960(benchmark::State& state) {
  dataDir();
  auto param = ZREditParam::create();
  param->setBlur(true);
  param->setVignette(true);
  auto engine = ZREngineBase::engineWithParam(param);
  auto source = kit::GPUPicture::create(kit::Image::filled(720, 960, 120, 100, 90));
  source->addTarget(engine->input());
  for (auto _ : state) benchmark::DoNotOptimize(source->processImageUpToFilter(engine->output()));
}
BENCHMARK(BM_ChainFrame720x960)->Unit(benchmark::kMillisecond);

// The capture crop: the sample portrait's centred 3:4 region to a 1536 x 2048 output.
void BM_CaptureCrop(benchmark::State& state) {
  auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ImageHelper::imageFromImage(portrait, {64, 0, 384, 512}, {1536, 2048}, state.range(0) != 0));
}
BENCHMARK(BM_CaptureCrop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
