// The camera's live road as a person sees it: scene camera frames of 1280 x 720 (offered at
// 120 a second), the beauty step at level 3 on the processing queue, the filter chain with a
// colour-cube look, the preview view handing each frame to the main thread, and the window
// (750 x 1334) composited there for every frame that arrives. Reports frames per second shown
// on the main thread and the beauty step's time per frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include <kit/Capture.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "BeautyHelper.h"
#include "ImageBufferHelper.h"
#include "ProcessBenchSupport.h"
#include "ZREngineBase.h"
#include "ZRFilterDataSource.h"

using namespace kit;

namespace {

// The camera screen's frame hook, timed.
struct BeautyHook : VideoCameraDelegate {
  procbench::Samples ms;
  void willOutputSampleBuffer(const SampleBuffer& s) override {
    const auto t0 = std::chrono::steady_clock::now();
    ImageBufferHelper::decodeBufferRef(s.imageBuffer(),
                                       [](VK_OFFSCREEN* frame) { BeautyHelper::doFaceBeautifulPreviewMode(frame, 3); });
    ms.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
};

void BM_LivePreviewThroughTheWindow(benchmark::State& state) {
  test::TempDataDir data;
  SceneCameraOptions o;
  o.framesPerSecond = 120;
  CaptureDevice::setDevicesForTesting({CaptureDevice::makeSceneCamera(o)});
  auto camera = VideoCamera::create(CaptureSessionPreset::Preset1280x720, CaptureDevicePosition::Front);
  if (!camera) {
    state.SkipWithError("no camera source (GPU context?)");
    return;
  }
  auto param = ZREditParam::create();
  ZRFilterPtr cube;
  for (const auto& f : *ZRFilterDataSource::sharedInstance()->localFilters())
    if (f && f->identifier() == "xpro") {  // a colour-lookup (cube) look
      cube = f;
      break;
    }
  if (cube) param->setFilter(cube);
  auto engine = ZREngineBase::engineWithParam(param);
  auto window = Window::create({0, 0, 375, 667});
  window->makeKeyAndVisible();
  auto preview = std::make_shared<GPUImageView>();
  preview->setFrame({0, 44, 375, 500});
  preview->setFillMode(2);
  window->addSubview(preview);
  window->layoutIfNeeded();
  long shown = 0;
  std::vector<unsigned char> argb(750 * 1334 * 4);
  preview->setFrameDeliveredHandler([&] {
    window->renderInto(argb.data(), 750, 1334, 750 * 4, 2);
    ++shown;
  });
  auto hook = std::make_shared<BeautyHook>();
  camera->setDelegate(hook);
  camera->setHorizontallyMirrorFrontFacingCamera(true);
  camera->addTarget(engine->input());
  engine->output()->addTarget(preview->gpuView());
  camera->startCameraCapture();
  auto pumpUntil = [&](long n) {
    while (shown < n) RunLoop::main().runOnce(0.005);
  };
  pumpUntil(3);  // warm up
  const double rss0 = procbench::residentMiB();
  const long start = shown;
  for (auto _ : state) pumpUntil(shown + 1);
  camera->stopCameraCapture();
  GPUContext::shared().finish();
  RunLoop::main().pumpUntilIdle();
  state.counters["fps"] = benchmark::Counter(double(shown - start), benchmark::Counter::kIsRate);
  state.counters["beauty_ms"] = hook->ms.median();
  state.counters["dropped"] = double(camera->framesDropped());
  state.counters["rss_mb_start"] = rss0;
  state.counters["rss_mb_end"] = procbench::residentMiB();
  state.SetLabel(cube ? cube->className() : "no cube look");
  CaptureDevice::setDevicesForTesting({});
}
BENCHMARK(BM_LivePreviewThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

BENCHMARK_MAIN();
