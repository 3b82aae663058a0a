// The filter strip under load: a 750 x 1334 frame while the strip scrolls through 80 filters
// with their icons, and the frames of a favourite being inserted (the insert animation).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ZREditParam.h"
#include "ZRFilterDataSource.h"
#include "kit/Dispatch.h"
#include "kit/UI.h"
#include "kit/UserDefaults.h"
#include "kit/testing/TempDataDir.h"
#include "views/ZRFilterContainerView.h"

namespace {

// A key window with the strip near the bottom, over every pack of the catalogue (80 filters).
struct StripScreen {
  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  std::shared_ptr<kit::Window> window;
  ZREditParamPtr param;
  std::shared_ptr<ZRFilterContainerView> strip;
  std::vector<unsigned char> pixels = std::vector<unsigned char>(750 * 1334 * 4);

  StripScreen() {
    kit::Clock::useTestClock(true);
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    kit::Application::resetForTesting();
    auto filters = ZRFilterDataSource::sharedInstance();
    for (const auto& group : filters->allFilterGroup()) filters->markDownloadGroup(group);
    window = kit::Window::create({0, 0, 375, 667});
    window->setBackgroundColor(kit::Color{0.93, 0.93, 0.93, 1});
    window->makeKeyAndVisible();
    param = ZREditParam::create();
    strip = ZRFilterContainerView::initWithParam(param);
    strip->setFrame({0, 667 - 100 - 95, 375, 95});
    strip->setEventNamePrefix("camera");
    window->addSubview(strip);
    window->layoutIfNeeded();
    strip->_filterSelectionUpdated();
    kit::Clock::advance(1);
    frame();
  }
  ~StripScreen() {
    strip.reset();
    window.reset();
    kit::Application::resetForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    kit::Clock::useTestClock(false);
  }
  // One frame as the window shows it: layout, then the whole screen at scale 2.
  void frame() {
    window->layoutIfNeeded();
    window->renderInto(pixels.data(), 750, 1334, 750 * 4, 2.0);
    benchmark::DoNotOptimize(pixels.data());
  }
};

// Scrolls 7 points a frame back and forth over the whole list (about 60 frames a pass).
void BM_FilterStripScrollFrame(benchmark::State& state) {
  StripScreen screen;
  auto& list = *screen.strip->filterCollectionView();
  const double lo = list.minOffset().x, hi = list.maxOffset().x;
  double x = lo, step = 7;
  for (auto _ : state) {
    x += step;
    if (x > hi || x < lo) {
      step = -step;
      x = std::clamp(x, lo, hi);
    }
    list.setContentOffset({x, 0});
    screen.frame();
  }
  state.counters["cells"] = static_cast<double>(list.numberOfItems(0));
}
BENCHMARK(BM_FilterStripScrollFrame)->Unit(benchmark::kMillisecond);

// A favourite added and removed again; every frame of the 0.3 s insert animation (and of the
// like-mark animation behind it) at 60 frames a second is drawn. Reports the slowest frame.
void BM_FavouriteInsertFrames(benchmark::State& state) {
  StripScreen screen;
  auto filters = ZRFilterDataSource::sharedInstance();
  auto filter = filters->localFilters()->at(3);
  double worst = 0;
  int frames = 0;
  for (auto _ : state) {
    filters->addFavority(filter);
    for (int i = 0; i < 24; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      kit::Clock::advance(1.0 / 60);
      screen.frame();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ms);
      frames++;
    }
    state.PauseTiming();
    filters->removeFavority(filter);
    kit::Clock::advance(0.5);
    screen.frame();
    state.ResumeTiming();
  }
  state.counters["max_frame_ms"] = worst;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_FavouriteInsertFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
