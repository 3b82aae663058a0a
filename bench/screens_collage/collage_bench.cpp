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
#include "ZRCollage.h"
#include "ZRCollageComposer.h"
#include "ZRCollageShot.h"
#include "ZRFilterDataSource.h"

namespace {

// Resident set size and its peak, in MiB, from /proc/self/status.
double statusMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}
// Starts a new peak (Linux: writing 5 to clear_refs resets VmHWM to the current size).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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
  const auto& filters = *ZRFilterDataSource::sharedInstance()->localFilters();
  std::vector<ZRCollageShot> shots;
  for (std::size_t i = 0; i < collage->imageCount(); ++i) {
    ZRCollageShot shot;
    shot.imgData = jpeg;
    shot.param = ZREditParam::create();
    shot.param->setBeautyLevel(3);
    if (!filters.empty()) shot.param->setFilter(filters[(i * 7 + 3) % filters.size()]);
    const kit::Rect cell = collage->frameForImageAt(i);
    shot.ratio = collage->ratio() * cell.height() / cell.width();
    shot.mirrored = i % 2 == 0;
    shots.push_back(std::move(shot));
  }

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
