// Live camera throughput: scene camera frames (offered at 240 a second) through the frame hook,
// the YCbCr upload and conversion, and a pass-through filter. Reports delivered frames per
// second; frames that arrive while one is in work are dropped, as in the app.
#include <benchmark/benchmark.h>

#include <condition_variable>

#include "kit/Capture.h"
#include "kit/PhotoLibrary.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;

namespace {

// Counts frames at the end of the chain.
class FrameCounter : public GPUInput {
 public:
  void setInputFramebuffer(GPUFramebufferPtr fb, int) override {
    if (fb) fb->lock();
    fb_ = std::move(fb);
  }
  void setInputSize(GPUSize, int) override {}
  void newFrameReady(double, int) override {
    if (fb_) fb_->unlock();
    fb_.reset();
    std::lock_guard<std::mutex> g(mu_);
    ++frames_;
    cv_.notify_all();
  }
  long waitBeyond(long n) {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return frames_ > n; });
    return frames_;
  }
  long frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }

 private:
  GPUFramebufferPtr fb_;
  std::mutex mu_;
  std::condition_variable cv_;
  long frames_ = 0;
};

// Touches every luma row, as a beauty step would read the frame.
struct TouchHook : VideoCameraDelegate {
  std::uint64_t sum = 0;
  void willOutputSampleBuffer(const SampleBuffer& s) override {
    PixelBufferLock lock(s.imageBuffer(), PixelBuffer::ReadOnly);
    if (!lock) return;
    const auto& b = *s.imageBuffer();
    for (int y = 0; y < b.height(); y += 8) sum += b.baseAddressOfPlane(0)[y * b.bytesPerRowOfPlane(0)];
  }
};

void runCamera(benchmark::State& state, CaptureSessionPreset preset) {
  SceneCameraOptions o;
  o.framesPerSecond = 240;  // well above what the chain takes, without a spinning producer
  CaptureDevice::setDevicesForTesting({CaptureDevice::makeSceneCamera(o)});
  auto camera = VideoCamera::create(preset, CaptureDevicePosition::Front);
  if (!camera) {
    state.SkipWithError("no camera source (GPU context?)");
    return;
  }
  camera->setHorizontallyMirrorFrontFacingCamera(true);
  auto hook = std::make_shared<TouchHook>();
  camera->setDelegate(hook);
  auto pass = GPUFilter::passthrough();
  auto counter = std::make_shared<FrameCounter>();
  camera->addTarget(pass);
  pass->addTarget(counter);
  camera->startCameraCapture();
  long seen = counter->waitBeyond(2);  // warm up
  const long start = seen;
  const long dropped0 = camera->framesDropped();
  for (auto _ : state) seen = counter->waitBeyond(seen);
  camera->stopCameraCapture();
  GPUContext::shared().finish();
  state.counters["fps"] = benchmark::Counter(double(seen - start), benchmark::Counter::kIsRate);
  state.counters["dropped"] = double(camera->framesDropped() - dropped0);
  CaptureDevice::setDevicesForTesting({});
}

void BM_LiveCamera1280x720(benchmark::State& state) { runCamera(state, CaptureSessionPreset::Preset1280x720); }
BENCHMARK(BM_LiveCamera1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_LiveCamera640x480(benchmark::State& state) { runCamera(state, CaptureSessionPreset::Preset640x480); }
BENCHMARK(BM_LiveCamera640x480)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Scene camera frame making alone (the producer side).
void BM_SceneFrame1280x720(benchmark::State& state) {
  auto cam = CaptureDevice::makeSceneCamera();
  // A still at the frame size renders one frame of the scene into a new buffer.
  for (auto _ : state) benchmark::DoNotOptimize(cam->captureStill(CaptureSessionPreset::Preset1280x720));
}
BENCHMARK(BM_SceneFrame1280x720)->Unit(benchmark::kMillisecond);

// Album decode of a 4000 x 3000 JPEG to 2048 on its long side.
void BM_DecodeBounded4000x3000(benchmark::State& state) {
  test::TempDataDir data;
  const auto file = data.path() / "big.jpg";
  Image::filled(4000, 3000, 120, 90, 60)->writeJPEG(file, 0.9);
  for (auto _ : state) benchmark::DoNotOptimize(PhotoLibrary::decodeFile(file, 2048));
}
BENCHMARK(BM_DecodeBounded4000x3000)->Unit(benchmark::kMillisecond);

// The camera screen's album button: the newest photo (a saved 2048 x 1536 shot) at 100 x 100.
void BM_NewestThumbnail(benchmark::State& state) {
  test::TempDataDir data;
  PhotoLibrary::shared().saveImageNow(Image::filled(2048, 1536, 200, 120, 90));
  for (auto _ : state) benchmark::DoNotOptimize(PhotoLibrary::shared().newestThumbnail(100));
}
BENCHMARK(BM_NewestThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
