// The whole camera screen on the scene camera (frames of the photo preset, offered at 120 a
// second): the screen's own frame hook (beauty level 3), its filter chain with a colour-cube
// look, its preview view and the window (750 x 1334) composited for every frame shown.
//   BM_CameraScreenLive/0 frames per second shown on the main thread, the hook's median time,
//                         the process's CPU time per frame shown (busy threads left out)
//   BM_CameraScreenLive/1 the same with a webcam that gives 1920 x 1080 frames
//   BM_ShutterToPhoto     shutter tap to the photo screen drawn in the window, per shot
//   BM_CameraScreenMemory resident memory after 10 s and after 60 s of live preview
//   BM_CameraScreenCycles resident memory after the first and after the tenth time the screen
//                         is made, shows 30 frames and is released in one process
// Options: --load N keeps N busy threads spinning while the benchmarks run (a busy machine
// anyone can repeat). Mesa's llvmpipe draws on LP_NUM_THREADS threads (one per core when unset);
// the value in use is printed in the context.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <kit/Capture.h>
#include <kit/Permissions.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "CameraScreenWindow.h"
#include "ProcessBenchSupport.h"
#include "RootViewController.h"
#include "Services/AppTheme.h"
#include "Services/ZRCameraSetting.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "camera/ZRCameraViewController.h"

using namespace kit;

namespace {

// Stands between the camera and the screen's hook and times the hook.
struct TimedHook : VideoCameraDelegate {
  std::weak_ptr<ZRCameraViewController> screen;
  procbench::Samples ms;
  void willOutputSampleBuffer(const SampleBuffer& s) override {
    auto target = screen.lock();
    if (!target) return;
    const auto t0 = std::chrono::steady_clock::now();
    target->willOutputSampleBuffer(s);
    ms.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
};

// The camera screen at the bottom of a root stack in a 375 x 667 window.
struct LiveScreen {
  test::TempDataDir data;
  std::shared_ptr<Window> window;
  std::shared_ptr<ZRCameraViewController> screen;
  std::shared_ptr<RootViewController> nav;
  std::shared_ptr<TimedHook> hook = std::make_shared<TimedHook>();
  std::vector<unsigned char> argb = std::vector<unsigned char>(750 * 1334 * 4);
  long shown = 0;
  std::string look;

  bool open(GPUSize webcamFrames = {}) {
    Application::resetForTesting();
    AppTheme::apply();
    Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Authorized);
    Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Authorized);
    SceneCameraOptions o;
    o.framesPerSecond = 120;
    o.videoFrameSize = webcamFrames;
    CaptureDevice::setDevicesForTesting({CaptureDevice::makeSceneCamera(o)});
    ZRCameraSetting::sharedInstance().setUsingBackCamera(false);
    ZRCameraSetting::sharedInstance().setDelayMode(0);
    ZRCameraSetting::sharedInstance().setFlashMode(0);
    for (const auto& c : *ZRCollageDataSource::sharedInstance()->allCollages())
      if (c && c->imageCount() == 1) {
        ZRCollageDataSource::sharedInstance()->setSelectedCollage(c);
        break;
      }
    auto showing = zrtest::CameraScreenWindow::show();
    window = showing.window;
    screen = showing.screen;
    nav = showing.nav;
    if (!screen->videoCamera()) return false;
    for (const auto& f : *ZRFilterDataSource::sharedInstance()->localFilters())
      if (f && f->identifier() == "xpro") {  // a colour-lookup (cube) look
        screen->param()->setFilter(f);
        look = f->className();
        break;
      }
    hook->screen = screen;
    screen->videoCamera()->setDelegate(hook);
    screen->previewView()->setFrameDeliveredHandler([this] {
      window->renderInto(argb.data(), 750, 1334, 750 * 4, 2);
      ++shown;
    });
    return true;
  }
  void pumpUntilShown(long n) {
    while (shown < n) RunLoop::main().runOnce(0.005);
  }
  ~LiveScreen() {
    if (screen && screen->videoCamera()) screen->videoCamera()->stopCameraCapture();
    GPUContext::shared().finish();
    RunLoop::main().pumpUntilIdle();
    nav.reset();
    screen.reset();
    window.reset();
    RunLoop::main().pumpUntilIdle();
    CaptureDevice::setDevicesForTesting({});
    Application::resetForTesting();
  }
};

// CPU seconds of the whole process (every thread) so far.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds the busy threads of --load have used (not the screen's work).
std::function<double()> loadCpuSeconds = [] { return 0.0; };

void BM_CameraScreenLive(benchmark::State& state) {
  LiveScreen live;
  if (!live.open(state.range(0) == 1 ? GPUSize{1920, 1080} : GPUSize{})) {
    state.SkipWithError("no camera source (GPU context?)");
    return;
  }
  live.pumpUntilShown(5);  // warm up
  const long start = live.shown;
  const double cpu0 = processCpuSeconds() - loadCpuSeconds();
  for (auto _ : state) live.pumpUntilShown(live.shown + 1);
  const double cpu = processCpuSeconds() - loadCpuSeconds() - cpu0;
  state.counters["fps"] = benchmark::Counter(double(live.shown - start), benchmark::Counter::kIsRate);
  // CPU time of all the screen's threads (renderer included) per frame shown: what a busy
  // machine has to find for each frame, steadier than frames/s while others share the cores.
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(std::max(1L, live.shown - start));
  state.counters["beauty_ms"] = live.hook->ms.median();
  state.counters["dropped"] = double(live.screen->videoCamera()->framesDropped());
  state.SetLabel(live.look.empty() ? "no cube look" : live.look);
}
BENCHMARK(BM_CameraScreenLive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_ShutterToPhoto(benchmark::State& state) {
  LiveScreen live;
  if (!live.open()) {
    state.SkipWithError("no camera source (GPU context?)");
    return;
  }
  live.pumpUntilShown(5);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    live.screen->takePhoto();
    while (live.nav->viewControllers().size() < 2) {
      RunLoop::main().runOnce(0.002);
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(20)) {
        state.SkipWithError("no photo screen within 20 s");
        return;
      }
    }
    live.window->layoutIfNeeded();
    live.window->renderInto(live.argb.data(), 750, 1334, 750 * 4, 2);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    live.nav->popToViewController(live.screen.get(), false);
    live.window->layoutIfNeeded();
    live.pumpUntilShown(live.shown + 3);
  }
}
BENCHMARK(BM_ShutterToPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_CameraScreenMemory(benchmark::State& state) {
  LiveScreen live;
  if (!live.open()) {
    state.SkipWithError("no camera source (GPU context?)");
    return;
  }
  for (auto _ : state) {
    auto runFor = [&](double seconds) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < end) RunLoop::main().runOnce(0.005);
    };
    runFor(10);
    state.counters["rss_mb_10s"] = procbench::residentMiB();
    runFor(50);
    state.counters["rss_mb_60s"] = procbench::residentMiB();
  }
  state.counters["frames"] = double(live.shown);
}
BENCHMARK(BM_CameraScreenMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CameraScreenCycles(benchmark::State& state) {
  constexpr int kCycles = 10;
  constexpr long kFramesShown = 30;
  for (auto _ : state) {
    double first = 0, last = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      std::weak_ptr<ZRCameraViewController> released;
      {
        LiveScreen live;
        if (!live.open()) {
          state.SkipWithError("no camera source (GPU context?)");
          return;
        }
        live.pumpUntilShown(kFramesShown);
        released = live.screen;
      }
      if (!released.expired()) {
        state.SkipWithError("the camera screen outlived its release");
        return;
      }
      last = procbench::residentMiB();
      if (cycle == 1) first = last;
    }
    state.counters["rss_mb_first"] = first;
    state.counters["rss_mb_tenth"] = last;
    state.counters["rss_mb_growth"] = last - first;
    // Render targets the GPU cache keeps for the next screen (their pixels are resident too).
    state.counters["gpu_idle_mb"] = double(GPUContext::shared().framebufferCache().idleBytes()) / (1 << 20);
  }
}
BENCHMARK(BM_CameraScreenCycles)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Threads that keep cores busy from construction to destruction.
class BusyLoad {
 public:
  explicit BusyLoad(int threads) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        volatile std::uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  double cpuSeconds() const {
    double sum = 0;
    for (const auto& t : threads_) {
      clockid_t clock{};
      timespec ts{};
      if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
          clock_gettime(clock, &ts) == 0)
        sum += double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    return sum;
  }
  ~BusyLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
  int load = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
      load = std::max(0, std::atoi(argv[++i]));
    } else if (std::strncmp(argv[i], "--load=", 7) == 0) {
      load = std::max(0, std::atoi(argv[i] + 7));
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  const char* lp = std::getenv("LP_NUM_THREADS");
  benchmark::AddCustomContext("LP_NUM_THREADS", lp ? lp : "unset (one per core)");
  benchmark::AddCustomContext("busy_threads", std::to_string(load));
  {
    BusyLoad busy(load);
    loadCpuSeconds = [&busy] { return busy.cpuSeconds(); };
    benchmark::RunSpecifiedBenchmarks();
    loadCpuSeconds = [] { return 0.0; };
  }
  benchmark::Shutdown();
  return 0;
}
