/*
 * Benchmarks the 77-point landmark fit and its patch descriptor. One lazily built portrait loads
 * the landmark model and a grayscale picture, and wraps the pixels in a VK_OFFSCREEN view.
 * BM_LandmarkDetect runs the whole detect call on that portrait, upright or turned a quarter
 * clockwise. The two descriptor benchmarks use a random 320 x 320 image instead, so they need no
 * resources.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "faceengine/asm_fit.h"
#include "faceengine/asm_model.h"
#include "faceengine/lmk.h"

using namespace faceengine;

namespace {

struct Portrait {
  cv::Mat gray;
  VK_OFFSCREEN pic{};
  bool ok = false;
  Portrait() {
    const std::string dir = ZORVI_RESOURCE_DIR;
    // A failed model load leaves ok false, so every detect benchmark skips rather than fitting
    // without a model.
    if (asm_model_init_from(dir + "/faceengine/landmarks77.zrm") != ASM_MODEL_OK) return;
    gray = cv::imread(dir + "/astronaut.png", cv::IMREAD_GRAYSCALE);
    if (gray.empty()) return;
    pic.format = VK_FMT_GRAY8;
    pic.width = gray.cols;
    pic.height = gray.rows;
    pic.plane[0] = gray.data;
    // The pitch is OpenCV's row stride in bytes, which can be wider than the width.
    pic.pitch[0] = static_cast<int32_t>(gray.step[0]);
    ok = true;
  }
};

Portrait& portrait() {
  // A function-local static, so the model and picture load once, on first use.
  static Portrait p;
  return p;
}

// The application's call: one face rectangle, 77 points out (rotation 0 or 90).
void BM_LandmarkDetect(benchmark::State& state) {
  cv::setNumThreads(1);
  Portrait& p = portrait();
  if (!p.ok) {
    state.SkipWithError("no model or portrait");
    return;
  }
  const int rot = static_cast<int>(state.range(0));
  cv::Mat turned;
  // A copy, so pointing the plane at the turned image leaves the shared portrait untouched.
  VK_OFFSCREEN pic = p.pic;
  FacePoint tl{170, 70}, br{280, 180};
  if (rot == 90) {
    // turned must outlive the timing loop, because pic.plane[0] points into it.
    cv::rotate(p.gray, turned, cv::ROTATE_90_CLOCKWISE);
    pic.plane[0] = turned.data;
    // The same face box after the turn: the new y range 170..280 is the old x range.
    tl = {332, 170};
    br = {442, 280};
  }
  LandmarkHandle* h = lmk_create(2, nullptr);
  lmk_set(h, "landmark-type", "default");
  // 77 points times two coordinates gives 154 doubles.
  std::vector<double> pts(154);
  for (auto _ : state) {
    if (lmk_detect(h, &pic, tl, br, pts.data(), rot) != 0) state.SkipWithError("fit failed");
    benchmark::DoNotOptimize(pts.data());
  }
  lmk_free(h);
}
BENCHMARK(BM_LandmarkDetect)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

// One descriptor at level 0 (19 x 19 patch) without the cache.
void BM_Descriptor(benchmark::State& state) {
  cv::Mat img(320, 320, CV_8U);
  cv::randu(img, 0, 255);
  DescriptorContext ctx;
  asm_descriptor_setup(ctx, img, 19);
  double d[kDescriptorSize];
  int k = 0;
  for (auto _ : state) {
    // The centre sweeps a 64 x 64 grid from (100,120) to (163,183), so patches stay inside the 320
    // image.
    asm_descriptor(ctx, 100 + (k & 63), 120 + ((k >> 6) & 63), d);
    ++k;
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Descriptor);

// Gradient images (every row, although a fit computes only the rows its patches reach) and patch
// tables of a level-0 image.
void BM_DescriptorSetup(benchmark::State& state) {
  cv::Mat img(320, 320, CV_8U);
  cv::randu(img, 0, 255);
  DescriptorContext ctx;
  for (auto _ : state) {
    asm_descriptor_setup(ctx, img, 19);
    asm_descriptor_rows(ctx, 0, img.rows - 1);
  }
}
BENCHMARK(BM_DescriptorSetup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
