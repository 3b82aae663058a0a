// A four-cell collage at 2048 pixels (three wide by four high), beauty level 3 and a look on
// every cell, from the camera's last shot to the result screen holding the picture: the shots
// copied, every cell cropped, beautified and filtered, the canvas drawn, the picture handed to
// the main queue. Also reported: the peak resident memory during the composition.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/testing/TempDataDir.h>

#include "ImageHelper.h"
#include "ProcessBenchSupport.h"
#include "SampleCollageShots.h"
#include "Services/ZRCollageShot.h"
#include "ZRCollage.h"
#include "collage/ZRCollageComposer.h"

namespace {

using procbench::resetPeak;
using procbench::statusMiB;

void BM_FourCellCollage(benchmark::State& state) {
  kit::test::TempDataDir data;
  std::shared_ptr<ZRCollage> collage;
  for (const auto& group : ZRCollageDataSource::sharedInstance()->allCollageGroups())
    for (const auto& c : group->collages())
      if (c->identifier() == "four_grid") collage = c;
  if (!collage) {
    state.SkipWithError("no four_grid template");
    return;
  }
  // A still as the camera delivers it: 1536 x 2048 JPEG, upright.
  auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  auto still = ImageHelper::imageFromImage(portrait, {64, 0, 384, 512}, {1536, 2048}, false);
  auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(still->encodeJPEG(0.9));
  const std::vector<ZRCollageShot> shots = zrtest::sampleCollageShots(*collage, jpeg);

  double peak = 0, before = 0;
  for (auto _ : state) {
    before = statusMiB("VmRSS");
    resetPeak();
    kit::ImagePtr delivered;
    ZRCollageComposer::composeAsync(ZRCollageComposer::snapshot(shots, *collage),
                                    [&](kit::ImagePtr picture) { delivered = picture; });
    while (!delivered) {
      kit::RunLoop::main().pumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peak = std::max(peak, statusMiB("VmHWM") - before);
    benchmark::DoNotOptimize(delivered);
  }
  state.counters["peak_extra_MiB"] = peak;
  state.counters["rss_before_MiB"] = before;
}
BENCHMARK(BM_FourCellCollage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
