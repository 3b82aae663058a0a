// The album picker over 200 photos (2048 x 1536 JPEGs): from presenting it to every thumbnail
// of its first screen drawn.
#include <benchmark/benchmark.h>
#include <utime.h>

#include <kit/AssetsLibrary.h>
#include <kit/ImagePicker.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "PickerBenchSupport.h"
#include "ProcessBenchSupport.h"

namespace {

constexpr int kPhotos = 200;

// A 2048 x 1536 photo with some texture: gradients and sensor-like noise.
kit::ImagePtr texturedPhoto() {
  std::vector<std::uint8_t> px(2048 * 1536 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::size_t p = i / 4;
    px[i] = std::uint8_t(p % 2048 / 8);
    px[i + 1] = std::uint8_t(p / 2048 / 6);
    px[i + 2] = std::uint8_t(128 + ((p * 2654435761u) >> 28));  // sensor-like noise
    px[i + 3] = 255;
  }
  return kit::Image::create(2048, 1536, std::move(px));
}

void BM_PickerFirstScreen(benchmark::State& state) {
  kit::test::TempDataDir data;
  const auto dir = data.path() / "Pictures";
  std::filesystem::create_directories(dir);
  // One real-sized photo with some texture, copied 200 times with distinct dates.
  const auto jpeg = texturedPhoto()->encodeJPEG(0.9);
  for (int i = 0; i < kPhotos; ++i) {
    const auto path = dir / ("photo" + std::to_string(i) + ".jpg");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
    struct utimbuf t {
      1000 + i, 1000 + i
    };
    ::utime(path.c_str(), &t);
  }
  auto library = pickerbench::picturesLibrary(dir);

  pickerbench::PickerWindow screen;
  int cells = 0;
  for (auto _ : state) {
    auto picker = kit::ViewController::make<kit::ImagePickerController>(library);
    screen.root().presentViewController(picker, false);
    kit::Automation::pump();
    while (picker->pendingThumbnails() > 0) kit::RunLoop::main().runOnce(0.002);
    screen.window().render();
    cells = int(picker->collectionView()->visibleCells().size());
    state.PauseTiming();
    screen.root().dismissViewController(false);
    kit::Automation::pump();
    state.ResumeTiming();
  }
  state.counters["visible_cells"] = cells;
}
BENCHMARK(BM_PickerFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One thumbnail of a 2048 x 1536 JPEG (the work of one cell).
void BM_OneThumbnail(benchmark::State& state) {
  kit::test::TempDataDir data;
  const auto path = data.path() / "one.jpg";
  texturedPhoto()->writeJPEG(path, 0.9);
  const kit::PhotoAsset asset{"one", path, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(kit::PhotoLibrary::imageForAsset(asset, 185, 185, kit::ImageContentMode::AspectFill));
}
BENCHMARK(BM_OneThumbnail)->Unit(benchmark::kMillisecond);

// The picker's first screen over 40 junk files of 250 MiB named ".jpg" (sparse, so the disk
// holds nothing): the thumbnails give up after the header; counter: the peak resident memory.
void BM_PickerOverJunkFiles(benchmark::State& state) {
  kit::test::TempDataDir data;
  const auto dir = data.path() / "Pictures";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 40; ++i) {
    const auto path = dir / ("junk" + std::to_string(i) + ".jpg");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fclose(f);
    std::filesystem::resize_file(path, std::uintmax_t(250) << 20);
  }
  auto library = pickerbench::picturesLibrary(dir);
  pickerbench::PickerWindow screen;
  procbench::resetPeak();
  const double before = procbench::residentMiB();
  for (auto _ : state) {
    auto picker = kit::ViewController::make<kit::ImagePickerController>(library);
    screen.root().presentViewController(picker, false);
    kit::Automation::pump();
    while (picker->pendingThumbnails() > 0) kit::RunLoop::main().runOnce(0.002);
    state.PauseTiming();
    screen.root().dismissViewController(false);
    kit::Automation::pump();
    state.ResumeTiming();
  }
  state.counters["peak_resident_growth_mib"] = procbench::statusMiB("VmHWM") - before;
}
BENCHMARK(BM_PickerOverJunkFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
