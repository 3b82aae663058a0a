/*
 * Times the face engine's image preparation and shape steps. These are a 1280 x 720 NV12 frame
 * made into the 300 x 300 gray working image (upright or turned 90), the same frame kept in colour
 * at up to 640 x 640, the region mask rasterized from 77 landmark points, and one shape
 * conformance. Nv12 owns the frame's planes and a record pointing into them. asm_synth supplies a
 * synthetic model, whose mean shape places the mask's points and whose written file fills the
 * tables the conformance uses.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include <unistd.h>

#include "asm_synth.h"
#include "faceengine/asm_conform.h"
#include "faceengine/engineimage.h"
#include "faceengine/lmk_layout.h"

using namespace faceengine;

namespace {

// rec points into this object's own y and uv vectors. A copy of an Nv12 would keep pointing at the
// original's buffers.
struct Nv12 {
  std::vector<uint8_t> y, uv;
  VK_OFFSCREEN rec{};
  // The chroma plane is interleaved at half height, w bytes per row. For 1280 x 720 that gives
  // 921600 luma bytes and 460800 chroma bytes.
  Nv12(int w, int h) : y(static_cast<size_t>(w) * h), uv(static_cast<size_t>(w) * (h / 2)) {
    // Both fills wrap modulo 256, so neither plane is uniform.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 31);
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(i * 7);
    rec.format = VK_FMT_NV12;
    rec.width = w;
    rec.height = h;
    rec.plane[0] = y.data();
    rec.plane[1] = uv.data();
    rec.pitch[0] = rec.pitch[1] = w;
  }
};

// A camera frame into the detector's 300 x 300 gray image.
void BM_EngineImageGray(benchmark::State& state) {
  Nv12 pic(1280, 720);
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  // The argument (0 or 90) goes straight to engineimage_set_image as the frame's turn.
  const int angle = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(engineimage_set_image(img.get(), &pic.rec, angle));
}
BENCHMARK(BM_EngineImageGray)->Arg(0)->Arg(90);

// A camera frame kept in colour at 640 x 640 at most.
void BM_EngineImageColour(benchmark::State& state) {
  Nv12 pic(1280, 720);
  // The argument picks the colour layout: two-plane or three-channel.
  EngineImagePtr img(engineimage_create(nullptr, 640, 640, static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(engineimage_set_image(img.get(), &pic.rec, 0));
}
BENCHMARK(BM_EngineImageColour)->Arg(ENGINEIMAGE_TWO_PLANE)->Arg(ENGINEIMAGE_THREE_CHANNEL);

std::vector<double> face_points(const AsmModelData& d, double scale, double cx, double cy) {
  // 77 points stored as interleaved x, y pairs make 154 values.
  std::vector<double> p(154);
  for (int k = 0; k < 77; ++k) {
    // Each mean-shape coordinate is scaled, then shifted to the centre. Scale 6 around (768, 1024)
    // places the face in the middle of the 1536 x 2048 photo.
    p[2 * k] = d.mean_shape[2 * k] * scale + cx;
    p[2 * k + 1] = d.mean_shape[2 * k + 1] * scale + cy;
  }
  return p;
}

// The region mask of a face filling most of a 1536 x 2048 photo.
void BM_RegionMask(benchmark::State& state) {
  const AsmModelData d = asm_synth::make_model();
  const auto pts = face_points(d, 6.0, 768, 1024);
  // One byte per pixel, 3145728 in all, allocated once and reused by every iteration.
  std::vector<uint8_t> mask(1536 * 2048);
  for (auto _ : state) benchmark::DoNotOptimize(lmk_rasterize_mask(mask.data(), 1536, 2048, pts.data()));
}
BENCHMARK(BM_RegionMask)->Unit(benchmark::kMillisecond);

// One conformance at level 0 (a search runs 16).
void BM_ConformShape(benchmark::State& state) {
  // The process id in the name keeps parallel runs from writing the same file.
  const auto path =
      std::filesystem::temp_directory_path() / ("faceengine_bench_" + std::to_string(::getpid()) + ".zrm");
  asm_synth::write_model(path.string());
  if (asm_model_init_from(path.string()) != ASM_MODEL_OK) {
    state.SkipWithError("model");
    return;
  }
  // The file is removed once the model has loaded from it. asm_tables() then gives the loaded
  // tables.
  std::filesystem::remove(path);
  const AsmTables& t = asm_tables();
  ShapeModel m = asm_shape_model_build(t.mean, t.eigenvalues, t.eigenvectors);
  cv::Mat shape = shape_transform6(t.mean, 1.1, 0.05, 3, -0.05, 1.1, 7);
  cv::Mat b = cv::Mat::zeros(20, 1, CV_64F);
  for (auto _ : state) benchmark::DoNotOptimize(asm_conform_shape(m, b, shape, 0));
}
BENCHMARK(BM_ConformShape);

}  // namespace

BENCHMARK_MAIN();
