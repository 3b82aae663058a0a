// Run from the build folder: bin/beauty_bridge_bench (resources in bin/Resources).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BeautyHelper.h"
#include "ImageHelper.h"
#include "ZRFilterDataSource.h"
#include "ZRImageEditEngine.h"
#include "kit/Bundle.h"
#include "kit/UserDefaults.h"
#include "kit/testing/TempDataDir.h"

namespace {

// The sample portrait as a photo screen gets it: 1536 x 2048 (long side 2048).
kit::ImagePtr portrait2048() {
  static kit::ImagePtr pic = [] {
    auto p = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
    if (!p) return kit::ImagePtr();
    return ImageHelper::imageFromImage(p, {64, 0, 384, 512}, {1536, 2048}, false);
  }();
  return pic;
}

// The portrait, or nothing with the benchmark marked skipped.
kit::ImagePtr portraitOrSkip(benchmark::State& state) {
  auto pic = portrait2048();
  if (!pic) state.SkipWithError("no sample portrait");
  return pic;
}

// An engine that has shown the picture once at level 3 (decode and face detection done).
ZRImageEditEnginePtr detectedEngine(benchmark::State& state, const kit::ImagePtr& pic) {
  auto engine = ZRImageEditEngine::engineWithImage(pic, ZREditParam::create(), nullptr);
  engine->beautyImageFrom(pic, 3);
  if (!engine->featMask()) state.SkipWithError("no face found");
  return engine;
}

struct Env {
  Env() { kit::UserDefaults::resetStandardForTesting(); }
  kit::test::TempDataDir data;
};
Env& env() {
  static Env e;
  return e;
}

void BM_LevelChange(benchmark::State& state) {
  env();
  auto pic = portraitOrSkip(state);
  if (!pic) return;
  auto engine = detectedEngine(state, pic);
  std::uint64_t level = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->beautyImageFrom(pic, level));
    level = (level + 1) % 5;
  }
}
BENCHMARK(BM_LevelChange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The face warp alone on the portrait's YCbCr copy, at the strength of the level.
void BM_Warp(benchmark::State& state) {
  env();
  auto pic = portraitOrSkip(state);
  if (!pic) return;
  auto engine = detectedEngine(state, pic);
  const VK_OFFSCREEN* off = engine->offscreen();
  const std::size_t bytes = static_cast<std::size_t>(off->pitch[0]) * off->height * 3 / 2;
  std::vector<std::uint8_t> buf(off->plane[0], off->plane[0] + bytes);
  VK_OFFSCREEN work = *off;
  work.plane[0] = buf.data();
  work.plane[1] = buf.data() + static_cast<std::size_t>(off->pitch[0]) * off->height;
  const int s = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(off->plane[0], off->plane[0] + bytes, buf.begin());
    state.ResumeTiming();
    engine->doFaceWarp(&work, s, s, engine->faceMarks3());
  }
  // Bytes of the picture that the warp moved.
  std::size_t moved = 0;
  for (std::size_t i = 0; i < bytes; ++i) moved += buf[i] != off->plane[0][i];
  state.counters["moved_bytes"] = static_cast<double>(moved);
}
BENCHMARK(BM_Warp)->Arg(25)->Arg(100)->ArgName("strength")->Unit(benchmark::kMillisecond)->UseRealTime();

// Smoothing alone: the RGBA record of the portrait through the still library at level 4.
void BM_Smoothing(benchmark::State& state) {
  auto pic = portraitOrSkip(state);
  if (!pic) return;
  VK_OFFSCREEN* nv12 = BeautyHelper::offscreenFromImage(pic);
  VK_OFFSCREEN* rgba = BeautyHelper::offscreenFromNV12(nv12);
  for (auto _ : state) BeautyHelper::doFaceBeautifulEditMode(rgba, 4, nullptr);
  BeautyHelper::freeOffscreen(rgba);
  BeautyHelper::freeOffscreen(nv12);
}
BENCHMARK(BM_Smoothing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstPreview(benchmark::State& state) {
  env();
  auto pic = portraitOrSkip(state);
  if (!pic) return;
  for (auto _ : state) {
    auto engine = ZRImageEditEngine::engineWithImage(pic, ZREditParam::create(), nullptr);
    benchmark::DoNotOptimize(engine->beautyImageFrom(pic, 3));
  }
}
BENCHMARK(BM_FirstPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save: smoothing at the level (none at 5), then a fresh chain (brightness moved, so not
// neutral). Level 5 times the chain alone.
void BM_Save(benchmark::State& state) {
  env();
  auto pic = portraitOrSkip(state);
  if (!pic) return;
  auto engine = ZRImageEditEngine::engineWithImage(pic, ZREditParam::create(), nullptr);
  auto p = ZREditParam::create();
  p->setBeautyLevel(static_cast<std::uint64_t>(state.range(0)));
  p->setBrightness(0.2);
  for (auto _ : state) {
    auto out = engine->resultImageWithParam(p, pic);
    if (!out) state.SkipWithError("the save gave nothing");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Save)->Arg(3)->Arg(5)->ArgName("level")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The sample portrait as a camera frame of w x h (cut to the frame's shape), rows padded.
struct PortraitFrame {
  int width = 0, height = 0, pitch = 0;
  std::vector<std::uint8_t> original, bytes;  // luma rows, then chroma rows
  bool make(int w, int h) {
    auto p = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
    if (!p) return false;
    const double cut = 512.0 * h / w;
    VK_OFFSCREEN* rec = BeautyHelper::offscreenFromImage(
        ImageHelper::imageFromImage(p, {0, (512 - cut) / 2, 512, cut}, {double(w), double(h)}, false));
    if (!rec) return false;
    width = w;
    height = h;
    pitch = w + 32;
    original.assign(static_cast<std::size_t>(pitch) * h * 3 / 2, 0);
    for (int y = 0; y < h; ++y)
      std::memcpy(&original[static_cast<std::size_t>(y) * pitch], rec->plane[0] + static_cast<std::size_t>(y) * w, w);
    for (int y = 0; y < h / 2; ++y)
      std::memcpy(&original[static_cast<std::size_t>(h + y) * pitch], rec->plane[1] + static_cast<std::size_t>(y) * w,
                  w);
    BeautyHelper::freeOffscreen(rec);
    bytes = original;
    return true;
  }
  // The frame as the camera hands it to the screen's hook.
  VK_OFFSCREEN record() {
    VK_OFFSCREEN r{};
    r.format = VK_FMT_NV12;
    r.width = width;
    r.height = height;
    r.plane[0] = bytes.data();
    r.plane[1] = bytes.data() + static_cast<std::size_t>(pitch) * height;
    r.pitch[0] = r.pitch[1] = pitch;
    return r;
  }
};

// The live beauty step of the camera screen (level 3) on the sample portrait as a frame of the
// photo preset (1280 x 960) and of a webcam (1920 x 1080). Wall time per frame, and the CPU
// time of every thread of the process per frame.
void BM_PreviewStep(benchmark::State& state) {
  const bool webcam = state.range(0) == 1;
  PortraitFrame frame;
  if (!frame.make(webcam ? 1920 : 1280, webcam ? 1080 : 960)) {
    state.SkipWithError("no sample portrait");
    return;
  }
  const std::size_t lumaBytes = static_cast<std::size_t>(frame.pitch) * frame.height;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.bytes.data(), frame.original.data(), lumaBytes);
    VK_OFFSCREEN rec = frame.record();
    state.ResumeTiming();
    BeautyHelper::doFaceBeautifulPreviewMode(&rec, 3);
  }
  state.SetLabel(std::to_string(frame.width) + "x" + std::to_string(frame.height));
}
BENCHMARK(BM_PreviewStep)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("webcam")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
