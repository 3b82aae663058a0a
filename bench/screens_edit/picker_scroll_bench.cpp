// The album picker's memory over a long scroll: 20,000 photos (640 x 480 JPEGs), the grid
// dragged from top to bottom as a person flicks through it, each flick left to settle and its
// thumbnails to arrive. Counters: the resident memory the open picker added (VmRSS at the end
// less VmRSS before presenting it) and the peak it reached (VmHWM less the same start), in MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <kit/AssetsLibrary.h>
#include <kit/ImagePicker.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "PickerBenchSupport.h"
#include "ProcessBenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 20000;
constexpr int kDistinctFiles = 8;

// A 640 x 480 photo with gradients and noise, tinted by `tint` so the files differ.
kit::ImagePtr smallPhoto(int tint) {
  constexpr int w = 640, h = 480;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::size_t p = i / 4;
    px[i] = std::uint8_t(p % w / 3 + tint * 20);
    px[i + 1] = std::uint8_t(p / w / 2);
    px[i + 2] = std::uint8_t(96 + ((p * 2654435761u) >> 27));  // sensor-like noise
    px[i + 3] = 255;
  }
  return kit::Image::create(w, h, std::move(px));
}

// kPhotos picture names in `dir`: hard links to a few distinct files (copies where the file
// system refuses links).
void makePhotos(const fs::path& dir) {
  const fs::path sources = dir.parent_path() / "sources";
  fs::create_directories(sources);
  fs::create_directories(dir);
  for (int f = 0; f < kDistinctFiles; ++f) smallPhoto(f)->writeJPEG(sources / (std::to_string(f) + ".jpg"), 0.9);
  char name[32];
  for (int i = 0; i < kPhotos; ++i) {
    std::snprintf(name, sizeof name, "photo%05d.jpg", i);
    const fs::path source = sources / (std::to_string(i % kDistinctFiles) + ".jpg");
    if (::link(source.c_str(), (dir / name).c_str()) != 0) fs::copy_file(source, dir / name);
  }
}

// Waits (real time) until the picker has no thumbnail in the making.
void letThumbnailsArrive(const kit::ImagePickerController& picker) {
  kit::Automation::pump();
  while (picker.pendingThumbnails() > 0) kit::RunLoop::main().runOnce(0.002);
  kit::Automation::pump();
}

void BM_PickerScrollThrough20000Photos(benchmark::State& state) {
  kit::test::TempDataDir data;
  const fs::path dir = data.path() / "Pictures";
  makePhotos(dir);
  auto library = pickerbench::picturesLibrary(dir);

  pickerbench::PickerWindow screen;
  kit::Automation::pump();

  double added = 0, peak = 0, flicks = 0, cells = 0;
  for (auto _ : state) {
    const double before = procbench::residentMiB();
    procbench::resetPeak();
    auto picker = kit::ViewController::make<kit::ImagePickerController>(library);
    screen.root().presentViewController(picker, false);
    letThumbnailsArrive(*picker);
    const auto& grid = picker->collectionView();
    // Flicks of 400 points upwards in the middle of the grid, each left to decelerate.
    flicks = 0;
    while (grid->contentOffset().y < grid->maxOffset().y - 1 && flicks < 20000) {
      kit::Automation::drag({187, 550}, {187, 150}, 0.25, 10);
      kit::Automation::advance(1.5);
      letThumbnailsArrive(*picker);
      screen.window().render();
      ++flicks;
    }
    cells = double(picker->collectionView()->visibleCells().size());
    added = procbench::residentMiB() - before;
    peak = procbench::statusMiB("VmHWM") - before;
    state.PauseTiming();
    screen.root().dismissViewController(false);
    picker.reset();
    kit::Automation::pump();
    state.ResumeTiming();
  }
  state.counters["photos"] = kPhotos;
  state.counters["flicks"] = flicks;
  state.counters["visible_cells"] = cells;
  state.counters["resident_added_mib"] = added;
  state.counters["peak_added_mib"] = peak;
}
BENCHMARK(BM_PickerScrollThrough20000Photos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
