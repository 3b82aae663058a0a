// One live frame through the beauty library (the camera road: one handle kept from frame to
// frame, the frame smoothed in place) at 720p and 1080p, levels 1 to 4, with a skin ellipse over
// about 40% of the frame; OpenCV's bilateral filter (d = 9) and edge-preserving filter on the
// same luma plane for comparison. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "frame.h"

using namespace beauty_test;

namespace {

std::unique_ptr<Frame> sceneFor(int w, int h) {
  auto f = std::make_unique<Frame>(w, h, VK_FMT_NV12_ONEBUF, 64);
  skinScene(*f, 150, 8);
  return f;
}

void BM_BeautyFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  const auto original = sceneFor(w, h);
  Frame frame(*original);
  BeautyHandle* handle = nullptr;
  if (beauty_create(&handle, w, h) != 0) {
    state.SkipWithError("no handle");
    return;
  }
  const int strength = strengthForLevel(level);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 2; ++i) frame.buf[i] = original->buf[i];
    state.ResumeTiming();
    const int rc = beauty_process_in_place(handle, &frame.rec, nullptr, {w / 4, h / 4}, {3 * (w / 4), 3 * (h / 4)},
                                           strength, strength / 4, 0, nullptr);
    if (rc != 0) state.SkipWithError("beauty_process failed");
    benchmark::DoNotOptimize(frame.buf[0].data());
  }
  beauty_destroy(handle);
}

cv::Mat lumaOf(const Frame& f) {
  cv::Mat m(f.h, f.w, CV_8UC1);
  for (int y = 0; y < f.h; ++y) std::memcpy(m.ptr(y), f.row(0, y), f.w);
  return m;
}

void BM_Bilateral(benchmark::State& state) {
  const auto f = sceneFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const cv::Mat luma = lumaOf(*f);
  cv::Mat out;
  for (auto _ : state) {
    cv::bilateralFilter(luma, out, 9, 30, 9);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_EdgePreserving(benchmark::State& state) {
  const auto f = sceneFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat luma3;
  cv::cvtColor(lumaOf(*f), luma3, cv::COLOR_GRAY2BGR);  // the filter takes three channels
  cv::Mat out;
  for (auto _ : state) {
    cv::edgePreservingFilter(luma3, out, cv::RECURS_FILTER, 60, 0.4f);
    benchmark::DoNotOptimize(out.data);
  }
}

BENCHMARK(BM_BeautyFrame)
    ->ArgsProduct({{1280}, {720}, {1, 2, 3, 4}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Bilateral)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_EdgePreserving)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Keeps the console output and remembers each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;   // wall time per frame
  std::map<std::string, double> cpu;  // CPU time of all threads per frame
  std::set<std::string> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Per benchmark: the median when repetitions are asked for, else the single run.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median" : !medians.count(name)) {
        ms[name] = r.GetAdjustedRealTime();
        cpu[name] = r.GetAdjustedCPUTime();
      }
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians.insert(name);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The library uses two worker threads; give OpenCV the same two.
  cv::setNumThreads(2);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nRatios OpenCV / beauty frame, wall time and CPU time of all threads "
      "(OpenCV on 2 threads):\n");
  for (const char* size : {"1280/720", "1920/1080"}) {
    const std::string bil = std::string("BM_Bilateral/") + size + "/process_time/real_time";
    const std::string epf = std::string("BM_EdgePreserving/") + size + "/process_time/real_time";
    for (int level = 1; level <= 4; ++level) {
      const std::string b =
          std::string("BM_BeautyFrame/") + size + "/" + std::to_string(level) + "/process_time/real_time";
      if (!reporter.ms.count(b)) continue;
      const double t = reporter.ms[b], c = reporter.cpu[b];
      std::printf("  %-9s level %d: wall %6.3f ms, cpu %6.3f ms", size, level, t, c);
      if (reporter.ms.count(bil))
        std::printf("  bilateral wall x%.1f cpu x%.1f", reporter.ms[bil] / t, reporter.cpu[bil] / c);
      if (reporter.ms.count(epf))
        std::printf("  edge-preserving wall x%.0f cpu x%.0f", reporter.ms[epf] / t, reporter.cpu[epf] / c);
      std::printf("\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}
