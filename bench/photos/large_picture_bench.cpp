// An 8000 x 8000 PNG in the Pictures folder: the camera's 100 x 100 album thumbnail of it, a
// picker cell's 185 x 185 one and the edit screen's decode bounded to 2048 pixels. Counters:
// the peak resident memory while the road runs (absolute, and above the resident size before
// it). Each road is best measured in a process of its own (--benchmark_filter=<name>).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <kit/PhotoLibrary.h>
#include <kit/testing/TempDataDir.h>

#include "ProcessBenchSupport.h"

namespace {

constexpr int kSide = 8000;

// A photo-like RGB PNG (gradients and sensor-like noise), written a row at a time so the
// bench itself never holds the picture.
bool writeLargePNG(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t(kSide) * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const std::uint32_t noise = (std::uint32_t(y) * kSide + std::uint32_t(x)) * 2654435761u >> 29;
      row[std::size_t(x) * 3] = std::uint8_t(x * 255 / kSide);
      row[std::size_t(x) * 3 + 1] = std::uint8_t(y * 255 / kSide);
      row[std::size_t(x) * 3 + 2] = std::uint8_t(120 + noise);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The picture, made once per process.
const std::filesystem::path& largePNG() {
  static kit::test::TempDataDir data;
  static const std::filesystem::path path = [] {
    const auto dir = data.path() / "Pictures";
    std::filesystem::create_directories(dir);
    const auto file = dir / "large.png";
    if (!writeLargePNG(file)) std::fprintf(stderr, "large_picture_bench: could not write %s\n", file.c_str());
    return file;
  }();
  return path;
}

template <typename Road>
void measure(benchmark::State& state, Road road) {
  const auto& path = largePNG();
  procbench::resetPeak();
  const double before = procbench::residentMiB();
  bool decoded = true;
  for (auto _ : state) {
    kit::ImagePtr img = road(path);
    decoded = decoded && img != nullptr;
    benchmark::DoNotOptimize(img);
  }
  if (!decoded) state.SkipWithError("the picture did not decode");
  state.counters["peak_resident_mib"] = procbench::statusMiB("VmHWM");
  state.counters["peak_growth_mib"] = procbench::statusMiB("VmHWM") - before;
}

void BM_AlbumButtonThumbnail(benchmark::State& state) {
  measure(state, [](const std::filesystem::path& path) {
    return kit::PhotoLibrary::imageForAsset({"large", path, 0}, 100, 100, kit::ImageContentMode::AspectFill);
  });
}
BENCHMARK(BM_AlbumButtonThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PickerCellThumbnail(benchmark::State& state) {
  measure(state, [](const std::filesystem::path& path) {
    return kit::PhotoLibrary::imageForAsset({"large", path, 0}, 185, 185, kit::ImageContentMode::AspectFill);
  });
}
BENCHMARK(BM_PickerCellThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EditScreenDecode(benchmark::State& state) {
  measure(state, [](const std::filesystem::path& path) { return kit::PhotoLibrary::decodeFile(path, 2048); });
}
BENCHMARK(BM_EditScreenDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
