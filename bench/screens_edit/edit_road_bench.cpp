// The still-photo edit road at 2048 x 1536 (the sample portrait), step for step as the photo
// screen runs it: a save from the tap to the JPEG complete in the album (face warp, export,
// watermark, album write), a beauty level change to the new preview frame, a filter change to
// the new preview frame.
#include <benchmark/benchmark.h>

#include <atomic>

#include <kit/Bundle.h>
#include <kit/GPU.h>
#include <kit/PhotoLibrary.h>
#include <kit/UserDefaults.h>
#include <kit/testing/TempDataDir.h>
#include <kit/ui/Graphics.h>

#include "ImageHelper.h"
#include "Services/ZRWatermark.h"
#include "ZRImageEditEngine.h"

namespace {

struct EditRig {
  kit::test::TempDataDir data;
  kit::ImagePtr photo;
  ZREditParamPtr param = ZREditParam::create();
  std::shared_ptr<kit::GPUView> view;
  ZRImageEditEnginePtr engine;
  std::atomic<int> frames{0};

  EditRig() {
    auto picture = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
    photo = ImageHelper::imageFromImage(picture, {0, 64, 512, 384}, {2048, 1536}, false);
    view = kit::GPUView::create({750, 1000});
    view->setFillMode(kit::GPUView::FillMode::PreserveAspectRatio);
    view->setFrameHandler([this] { ++frames; });
    engine = ZRImageEditEngine::engineWithImage(photo, param->copy(), view);
    engine->setSourceImage(engine->beautyImageFrom(photo, param->beautyLevel()));
    render();
  }
  // The preview update of the screen's queue, then the wait for its frame.
  void render() {
    const int before = frames.load();
    engine->updateToParam(param->copy());
    while (frames.load() <= before) kit::GPUContext::shared().runSync([] {});
  }
};

void BM_SaveToAlbum(benchmark::State& state) {
  EditRig rig;
  const auto mark = kit::imageNamed("水印");
  for (auto _ : state) {
    auto result = rig.engine->savedImageFrom(rig.param, rig.photo);
    result = mergedImageOnMainImage(result, mark);
    if (!kit::PhotoLibrary::shared().saveImageNow(result).ok()) state.SkipWithError("album write failed");
  }
}
BENCHMARK(BM_SaveToAlbum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BeautyLevelChange(benchmark::State& state) {
  EditRig rig;
  std::uint64_t level = 0;
  for (auto _ : state) {
    rig.param->setBeautyLevel(level);
    rig.engine->setSourceImage(rig.engine->beautyImageFrom(rig.photo, level));
    rig.render();
    level = (level + 1) % 5;
  }
}
BENCHMARK(BM_BeautyLevelChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FilterChange(benchmark::State& state) {
  EditRig rig;
  for (auto _ : state) {
    rig.param->nextFilter();
    rig.render();
  }
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
