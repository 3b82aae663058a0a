// The photo screen at 2048 x 1536 (the sample portrait): a save from the tap to the JPEG
// complete in the album, a beauty level change to the new preview frame, a filter change to
// the new preview frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

#include <kit/Bundle.h>
#include <kit/GPU.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/testing/TempDataDir.h>

#include "AppDelegate.h"
#include "HostDelegate.h"
#include "ImageHelper.h"
#include "Services/ZRCameraSetting.h"
#include "edit/ZRPhotoViewController.h"

namespace {

// The application over a plain root screen, with the photo screen pushed over the portrait.
struct PhotoScreenRig {
  kit::test::TempDataDir data;
  std::shared_ptr<ZRPhotoViewController> screen;
  std::atomic<int> frames{0};

  PhotoScreenRig() {
    kit::Clock::useTestClock(true);
    kit::Application::resetForTesting();
    kit::Application::shared().setDelegate(
        std::make_shared<zrtest::HostDelegate>(kit::ViewController::make<kit::ViewController>()));
    kit::Application::shared().launch({});
    auto picture = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
    auto photo = ImageHelper::imageFromImage(picture, {0, 64, 512, 384}, {2048, 1536}, false);
    screen = ZRPhotoViewController::photoScreen(photo, ZREditParam::create());
    AppDelegate::appDelegate()->rootViewController()->pushViewController(screen, false);
    kit::Automation::advance(0.5);
    screen->waitForPreviewUpdates();
    screen->imageView()->gpuView()->setFrameHandler([this] { ++frames; });
  }
  ~PhotoScreenRig() {
    screen.reset();
    kit::Automation::pump();
    kit::Application::shared().setDelegate(nullptr);
    kit::Application::resetForTesting();
    kit::Clock::useTestClock(false);
  }
  // Waits for the next preview frame after a change.
  void waitForFrame(int before) {
    screen->waitForPreviewUpdates();
    while (frames.load() <= before) {
      kit::GPUContext::shared().runSync([] {});
      kit::RunLoop::main().runOnce(0.001);
    }
  }
};

void BM_BeautyLevelChange(benchmark::State& state) {
  PhotoScreenRig rig;
  std::uint64_t level = 0;
  for (auto _ : state) {
    const int before = rig.frames.load();
    rig.screen->param()->setBeautyLevel(level);
    rig.waitForFrame(before);
    level = (level + 1) % 5;
  }
}
BENCHMARK(BM_BeautyLevelChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FilterChange(benchmark::State& state) {
  PhotoScreenRig rig;
  for (auto _ : state) {
    const int before = rig.frames.load();
    rig.screen->param()->nextFilter();
    rig.waitForFrame(before);
  }
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveToAlbum(benchmark::State& state) {
  PhotoScreenRig rig;
  ZRCameraSetting::sharedInstance().setAddWatermark(true);
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
  const auto album = kit::PhotoLibrary::shared().albumDir();
  auto count = [&] {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(album))
      if (e.path().filename().string()[0] != '.') ++n;
    return n;
  };
  for (auto _ : state) {
    const std::size_t before = count();
    rig.screen->completeEdit(true);  // share: the screen stays for the next round
    while (count() == before) kit::RunLoop::main().runOnce(0.001);
    kit::Automation::pump();
  }
}
BENCHMARK(BM_SaveToAlbum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
