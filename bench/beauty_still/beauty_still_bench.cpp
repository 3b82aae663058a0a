// Run with --benchmark_repetitions=N to get the fastest repetition ("_min") next to the mean.
// Times the still-photo smoothing (Init_FaceBeautify + Do_FaceBeautify) on a 2048 x 1536
// portrait and the face warp at the strongest beauty level on a 2048-pixel photo, with
// cv::bilateralFilter on the same picture as a point of comparison.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "FaceBeautify.h"
#include "FaceWarp.h"

namespace {

// On a shared machine the fastest repetition says most about the code.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int kW = 2048, kH = 1536;

uint8_t clampByte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// RGBA: a noisy skin-coloured face ellipse on a textured ground.
const std::vector<uint8_t>& portrait() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(size_t(4) * kW * kH);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* o = &p[(size_t(y) * kW + x) * 4];
        const double dx = (x - kW / 2.0) / 520.0, dy = (y - kH / 2.0) / 680.0;
        const double n = noise(rng);
        if (dx * dx + dy * dy < 1) {
          o[0] = clampByte(200 + n - 30 * dy);
          o[1] = clampByte(148 + n - 30 * dy);
          o[2] = clampByte(128 + n - 30 * dy);
        } else {
          const double t = ((x / 7 + y / 11) % 2 ? 30 : -30) + n;
          o[0] = clampByte(60 + t);
          o[1] = clampByte(110 + t);
          o[2] = clampByte(150 + t);
        }
        o[3] = 255;
      }
    return p;
  }();
  return px;
}

VK_OFFSCREEN rgbaRecord(uint8_t* px) { return offscreenRecord(VK_FMT_RGBA32, kW, kH, px, 4 * kW); }

void BM_StillSmoothing_InitAndDo(benchmark::State& state) {
  std::vector<uint8_t> in = portrait(), out = portrait();
  VK_OFFSCREEN src = rgbaRecord(in.data()), dst = rgbaRecord(out.data());
  const FaceRect rect{kW / 4, kH / 4, 3 * (kW / 4), 3 * (kH / 4)};
  for (auto _ : state) {
    FaceBeautifyContext* ctx = nullptr;
    if (Init_FaceBeautify(&ctx, &src, &rect) != FB_OK) state.SkipWithError("Init_FaceBeautify");
    if (Do_FaceBeautify(ctx, &dst, 75, 100, 1) != FB_OK) state.SkipWithError("Do_FaceBeautify");
    Free_FaceBeautify(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StillSmoothing_InitAndDo)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void BM_StillSmoothing_DoOnly(benchmark::State& state) {
  std::vector<uint8_t> in = portrait(), out = portrait();
  VK_OFFSCREEN src = rgbaRecord(in.data()), dst = rgbaRecord(out.data());
  const FaceRect rect{kW / 4, kH / 4, 3 * (kW / 4), 3 * (kH / 4)};
  FaceBeautifyContext* ctx = nullptr;
  Init_FaceBeautify(&ctx, &src, &rect);
  for (auto _ : state) {
    Do_FaceBeautify(ctx, &dst, 50, 100, 1);
    benchmark::DoNotOptimize(out.data());
  }
  Free_FaceBeautify(ctx);
}
BENCHMARK(BM_StillSmoothing_DoOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void BM_OpenCV_BilateralFilter(benchmark::State& state) {
  std::vector<uint8_t> in = portrait();
  cv::Mat rgba(kH, kW, CV_8UC4, in.data()), rgb, out;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  for (auto _ : state) {
    cv::bilateralFilter(rgb, out, 9, 75, 75);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_BilateralFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// What the still-photo engine does per preview at beauty level 4: create, reset, set source,
// apply (6 eye repeats, face amount 3), free. The argument is the eye spacing in pixels.
void BM_FaceWarp_Level4(benchmark::State& state) {
  const int spacing = int(state.range(0));
  const int pitch1 = kW;
  std::vector<uint8_t> buf(size_t(kW) * kH + size_t(pitch1) * (kH / 2));
  std::mt19937 rng(3);
  for (auto& b : buf) b = uint8_t(96 + rng() % 64);
  VK_OFFSCREEN pic = offscreenRecord(VK_FMT_NV21, kW, kH, buf.data(), kW, buf.data() + size_t(kW) * kH, pitch1);
  const int cx = kW / 2, eyeY = kH / 3;
  const FacePoint keys[3] = {{cx - spacing / 2, eyeY}, {cx + spacing / 2, eyeY}, {cx, eyeY + spacing}};
  for (auto _ : state) {
    FaceWarpContext* ctx = nullptr;
    if (fw_create(&ctx, nullptr, &pic, keys) != FW_OK) state.SkipWithError("fw_create");
    fw_reset(ctx);
    fw_set_source(ctx, &pic);
    VK_OFFSCREEN out = fw_apply(ctx, 6, 3, FW_FLAG_EYES | FW_FLAG_FACE);
    benchmark::DoNotOptimize(out.plane[0]);
    fw_free(ctx);
  }
}
BENCHMARK(BM_FaceWarp_Level4)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
