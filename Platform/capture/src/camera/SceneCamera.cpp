// The built-in camera: the sample portrait with slow drift and changing light.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Devices.h"
#include "kit/Log.h"

namespace kit::capture_detail {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Saturates to 0..255 after fixed-point sums that can overshoot.
std::uint8_t clamp8(int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A stand-in when the portrait is missing: soft diagonal colour bands.
ImagePtr testPattern() {
  const int n = 256;
  std::vector<std::uint8_t> px(std::size_t(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * n + x) * 4];
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = std::uint8_t((x + y) / 2);
      p[3] = 255;
    }
  return Image::create(n, n, std::move(px));
}

}  // namespace

void becomeCaptureThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  // A higher priority for frame delivery; refused without the right, which is fine.
  setpriority(PRIO_PROCESS, unsigned(gettid()), -5);
}

// The Photo preset is 4:3 at 1280x960; any other value falls back to 640x480.
GPUSize presetFrameSize(CaptureSessionPreset preset) {
  switch (preset) {
    case CaptureSessionPreset::Preset640x480:
      return {640, 480};
    case CaptureSessionPreset::Preset1280x720:
      return {1280, 720};
    case CaptureSessionPreset::Preset1920x1080:
      return {1920, 1080};
    case CaptureSessionPreset::Photo:
      return {1280, 960};
  }
  return {640, 480};
}

// Never changed once published; shared_ptr holders keep a base alive after it leaves the cache.
struct SceneCamera::Base {
  int width = 0, height = 0;       // the frame size it serves
  int margin = 0;                  // even; the drift range on each side
  int bw = 0, bh = 0;              // width + 2 margin, height + 2 margin
  std::vector<std::uint8_t> y, c;  // bw x bh luma, bw x bh/2 interleaved Cb,Cr
};

SceneCamera::SceneCamera(const SceneCameraOptions& options)
    : CaptureDevice("scene:" + options.name, options.name), options_(options) {
  startTime_ = steadySeconds();
  source_ = Image::imageNamedNoCache(options_.sourceImage);
  if (!source_) {
    KLOG_WARN("Camera: scene picture '%s' missing, showing a test pattern", options_.sourceImage.c_str());
    source_ = testPattern();
  }
}

SceneCamera::~SceneCamera() { stopStreaming(); }

GPUSize SceneCamera::frameSize(CaptureSessionPreset preset) const {
  // A set videoFrameSize in the options overrides every preset.
  if (!options_.videoFrameSize.empty()) return options_.videoFrameSize;
  return presetFrameSize(preset);
}

GPUSize SceneCamera::stillSize(CaptureSessionPreset preset) const {
  // Photo stills are 2048x1536 while frames stay at the preset size, so startStreaming prepares a
  // second base for them.
  if (preset == CaptureSessionPreset::Photo) return {2048, 1536};
  return presetFrameSize(preset);
}

// baseMu_ guards only the short list lookups, so frames of a cached size keep rendering while
// buildMu_ holds the slow build.
std::shared_ptr<const SceneCamera::Base> SceneCamera::baseFor(int width, int height) {
  auto cached = [&]() -> std::shared_ptr<const Base> {
    std::lock_guard<std::mutex> g(baseMu_);
    for (auto& b : bases_)
      if (b->width == width && b->height == height) return b;
    return nullptr;
  };
  if (auto b = cached()) return b;
  // One build at a time: a second caller for the same size waits and takes the first's.
  std::lock_guard<std::mutex> building(buildMu_);
  if (auto b = cached()) return b;
  auto b = std::make_shared<Base>();
  b->width = width;
  b->height = height;
  // 2% of the shorter side, rounded, made even, at least 2; for 1280x720, 14.4 gives 14, so bw =
  // 1308 and bh = 748. Evenness keeps the drift aligned to Cb,Cr pairs and chroma rows.
  b->margin = std::max(2, int(std::lround(std::min(width, height) * 0.02)) & ~1);
  b->bw = width + 2 * b->margin;
  b->bh = height + 2 * b->margin;
  b->y.resize(std::size_t(b->bw) * b->bh);
  b->c.resize(std::size_t(b->bw) * (b->bh / 2));

  // The upright picture is portrait (bh wide, bw high); sensor pixel (x, y) shows upright
  // pixel (u, v) = (bh - 1 - y, x), so turning the frame clockwise makes it upright.
  // Bilinear sampling of the cover-fitted picture in 8-bit fixed point; the picture is first
  // flattened over mid grey.
  const Image& src = *source_;
  const int sw = src.width(), sh = src.height();
  std::vector<std::uint8_t> flat(std::size_t(sw) * sh * 3);
  for (int i = 0; i < sw * sh; ++i) {
    const std::uint8_t* p = src.bytes() + std::size_t(i) * 4;
    // Each channel gains (255 - alpha) * 128 / 255: an opaque pixel is unchanged, a fully
    // transparent black one becomes 128.
    for (int k = 0; k < 3; ++k) flat[std::size_t(i) * 3 + k] = std::uint8_t(p[k] + (255 - p[3]) * 128 / 255);
  }
  const double dw = b->bh, dh = b->bw;
  // The larger scale covers the whole upright area, cropping the overflowing axis around the
  // centre.
  const double s = std::max(dw / sw, dh / sh);
  struct Tap {
    int i0, i1, f;  // neighbours and the weight of i1 in 1/256
  };
  // Coordinates are clamped to the edges, so border pixels repeat instead of reading outside the
  // picture.
  auto tap = [](double c, int n) {
    c = std::clamp(c, 0.0, n - 1.0);
    const int i0 = int(c);
    return Tap{i0, std::min(i0 + 1, n - 1), int(std::lround((c - i0) * 256))};
  };
  std::vector<Tap> rowTaps(b->bh), colTaps(b->bw);
  // Sensor row y shows upright column bh - 1 - y, which is a source x, so rowTaps hold horizontal
  // source taps and colTaps vertical ones; the 0.5 terms map pixel centres.
  for (int y = 0; y < b->bh; ++y) rowTaps[y] = tap((b->bh - 1 - y + 0.5 - dw / 2) / s + sw / 2.0 - 0.5, sw);
  for (int x = 0; x < b->bw; ++x) colTaps[x] = tap((x + 0.5 - dh / 2) / s + sh / 2.0 - 0.5, sh);
  std::vector<std::uint8_t> rgb(std::size_t(b->bw) * b->bh * 3);
  for (int y = 0; y < b->bh; ++y) {
    const Tap tx = rowTaps[y];
    for (int x = 0; x < b->bw; ++x) {
      const Tap ty = colTaps[x];
      const std::uint8_t* p00 = &flat[(std::size_t(ty.i0) * sw + tx.i0) * 3];
      const std::uint8_t* p01 = &flat[(std::size_t(ty.i0) * sw + tx.i1) * 3];
      const std::uint8_t* p10 = &flat[(std::size_t(ty.i1) * sw + tx.i0) * 3];
      const std::uint8_t* p11 = &flat[(std::size_t(ty.i1) * sw + tx.i1) * 3];
      std::uint8_t* o = &rgb[(std::size_t(y) * b->bw + x) * 3];
      for (int k = 0; k < 3; ++k) {
        const int top = p00[k] * (256 - tx.f) + p01[k] * tx.f;
        const int bot = p10[k] * (256 - tx.f) + p11[k] * tx.f;
        // Two 8-bit weights give 16 fractional bits; adding 32768 rounds before shifting back to 8
        // bits.
        o[k] = std::uint8_t((top * (256 - ty.f) + bot * ty.f + 32768) >> 16);
      }
    }
  }
  for (int y = 0; y < b->bh; ++y)
    for (int x = 0; x < b->bw; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t(y) * b->bw + x) * 3];
      // The weights sum to 65536, so white stays 255 and grey keeps its level.
      b->y[std::size_t(y) * b->bw + x] = clamp8((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
    }
  for (int y = 0; y < b->bh / 2; ++y)
    for (int x = 0; x < b->bw / 2; ++x) {
      int cb = 0, cr = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint8_t* p = &rgb[(std::size_t(2 * y + k / 2) * b->bw + 2 * x + k % 2) * 3];
        // Each weight set sums to zero, so any grey gives 0 here and 128 after the offset; the
        // four samples of a 2x2 block are averaged by the shift by 2.
        cb += (-11059 * p[0] - 21709 * p[1] + 32768 * p[2] + 32768) >> 16;
        cr += (32768 * p[0] - 27439 * p[1] - 5329 * p[2] + 32768) >> 16;
      }
      std::uint8_t* o = &b->c[std::size_t(y) * b->bw + 2 * x];
      o[0] = clamp8((cb >> 2) + 128);
      o[1] = clamp8((cr >> 2) + 128);
    }

  std::lock_guard<std::mutex> g(baseMu_);
  bases_.push_back(b);
  // At most three sizes are kept; the oldest is dropped first.
  if (bases_.size() > 3) bases_.erase(bases_.begin());
  return b;
}

void SceneCamera::render(PixelBuffer& out, double t) {
  auto b = baseFor(out.width(), out.height());
  // The wrapper's deleter does nothing, so the lock can use the caller's buffer without owning it.
  PixelBufferLock lock(std::shared_ptr<PixelBuffer>(&out, [](PixelBuffer*) {}), PixelBuffer::ReadWrite);
  // If the buffer cannot be locked it is left untouched, presentation time included.
  if (!lock) return;
  // Drift inside the margin, and light that swells and warms slowly.
  const int m = b->margin;
  // The offset stays within 0..2m, keeping the w x h window inside bw x bh; with m = 14 and sine
  // 1, 14 + 13 = 27 clears to 26. Periods are 9 s and 13 s.
  const int dx = (m + int(std::lround(m * 0.9 * std::sin(kTwoPi * t / 9.0)))) & ~1;
  const int dy = (m + int(std::lround(m * 0.9 * std::sin(kTwoPi * t / 13.0 + 1.0)))) & ~1;
  const double gain = 1.0 + 0.08 * std::sin(kTwoPi * t / 6.0);
  const double lift = 6.0 * std::sin(kTwoPi * t / 4.3);
  const double warm = 4.0 * std::sin(kTwoPi * t / 7.7);
  std::uint8_t ly[256], lcb[256], lcr[256];
  for (int i = 0; i < 256; ++i) {
    ly[i] = clamp8(int(std::lround(i * gain + lift)));
    lcb[i] = clamp8(int(std::lround(i - warm)));
    lcr[i] = clamp8(int(std::lround(i + warm)));
  }
  // Video-range buffers squeeze the lookup outputs to 16..235 for luma and 16..240 for chroma.
  const bool video = !out.isFullRange();
  if (video)
    for (int i = 0; i < 256; ++i) {
      ly[i] = std::uint8_t(16 + ly[i] * 219 / 255);
      lcb[i] = std::uint8_t(16 + lcb[i] * 224 / 255);
      lcr[i] = std::uint8_t(16 + lcr[i] * 224 / 255);
    }
  const int w = out.width(), h = out.height();
  std::uint8_t* yp = out.baseAddressOfPlane(0);
  std::uint8_t* cp = out.baseAddressOfPlane(1);
  const std::size_t yPitch = out.bytesPerRowOfPlane(0), cPitch = out.bytesPerRowOfPlane(1);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = &b->y[std::size_t(y + dy) * b->bw + dx];
    std::uint8_t* d = yp + std::size_t(y) * yPitch;
    for (int x = 0; x < w; ++x) d[x] = ly[s[x]];
  }
  for (int y = 0; y < h / 2; ++y) {
    // Chroma rows are half height, so the row offset is dy / 2; dx is even, so it lands on a Cb,Cr
    // pair.
    const std::uint8_t* s = &b->c[std::size_t(y + dy / 2) * b->bw + dx];
    std::uint8_t* d = cp + std::size_t(y) * cPitch;
    for (int x = 0; x < w; x += 2) {
      d[x] = lcb[s[x]];
      d[x + 1] = lcr[s[x + 1]];
    }
  }
  // The time is seconds since the camera was made.
  out.setPresentationTime(t);
}

PixelBufferPtr SceneCamera::nextBuffer(GPUSize size) {
  for (auto& p : pool_)
    if (p.use_count() == 1 && p->width() == size.width && p->height() == size.height) return p;
  auto p = PixelBuffer::create(size.width, size.height, PixelFormat::BiPlanar420FullRange,
                               PixelBuffer::kDefaultRowAlignment, options_.rowPadding);
  // Beyond four pooled buffers new ones are handed out without being kept.
  if (p && pool_.size() < 4) pool_.push_back(p);
  return p;
}

bool SceneCamera::startStreaming(CaptureSessionPreset preset, FrameHandler handler) {
  // Ends any earlier stream first; assigning to a thread_ that is still joinable would terminate
  // the program.
  stopStreaming();
  std::lock_guard<std::mutex> g(runMu_);
  // Each stream has its own flag, so a detached earlier thread stays stopped after a new stream
  // starts.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  const GPUSize still = stillSize(preset);
  if (!(still == frameSize(preset))) {
    // Ready the larger picture for stills in the background, so a shot does not wait for it.
    std::weak_ptr<SceneCamera> weak = std::static_pointer_cast<SceneCamera>(shared_from_this());
    // The weak pointer lets the device be destroyed before this runs; the build is then skipped.
    DispatchQueue::global(DispatchQueue::Priority::Low)->async([weak, still] {
      if (auto self = weak.lock()) self->baseFor(still.width, still.height);
    });
  }
  // The thread keeps the device alive, also when it is stopped from its own frame handler
  // and left to end by itself.
  auto self = std::static_pointer_cast<SceneCamera>(shared_from_this());
  thread_ = std::thread([self, preset, stop, handler = std::move(handler)] { self->run(preset, handler, stop); });
  return true;
}

void SceneCamera::stopStreaming() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(runMu_);
    // Set under runMu_, the mutex run waits with, so the wakeup cannot fall between its check and
    // its wait.
    if (stop_) *stop_ = true;
    t = std::move(thread_);
  }
  stopCv_.notify_all();
  if (t.joinable()) {
    // A thread cannot join itself.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // stopped from its own frame handler: the loop ends by itself
    else
      t.join();
  }
}

bool SceneCamera::isStreaming() const {
  std::lock_guard<std::mutex> g(runMu_);
  // False once stopped, since stopping sets the flag and moves thread_ out.
  return thread_.joinable() && stop_ && !*stop_;
}

void SceneCamera::run(CaptureSessionPreset preset, const FrameHandler& handler,
                      std::shared_ptr<std::atomic<bool>> stop) {
  becomeCaptureThread("kit.camera");
  const GPUSize size = frameSize(preset);
  baseFor(size.width, size.height);
  const double fps = options_.framesPerSecond;
  const auto start = std::chrono::steady_clock::now();
  // Frame n is due at start + n / fps, so render time does not add drift; at 30 fps frame 3 is due
  // at 100 ms, and late frames run back to back.
  for (long n = 0;; ++n) {
    if (fps > 0) {
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(n) / fps));
      std::unique_lock<std::mutex> lk(runMu_);
      // wait_until returns the predicate, so true means stop.
      if (stopCv_.wait_until(lk, due, [&] { return stop->load(); })) return;
    } else {
      // Without a rate, frames run as fast as they are wanted.
      if (*stop) return;
    }
    if (!frameWanted()) {  // its time slot passes undrawn
      // The 1 ms sleep keeps an unpaced loop from spinning while frames are not wanted.
      if (fps <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    PixelBufferPtr frame = nextBuffer(size);
    if (!frame) continue;
    const double t = steadySeconds() - startTime_;
    render(*frame, t);
    // Lets a still taken during streaming show the same moment as the latest frame.
    lastTime_ = t;
    // Runs on the stream thread; it may call stopStreaming, which then detaches.
    handler(frame);
  }
}

PixelBufferPtr SceneCamera::captureStill(CaptureSessionPreset preset) {
  // The delay comes before the connection check, so a device disconnected meanwhile gives null.
  if (stillDelay() > 0) std::this_thread::sleep_for(std::chrono::duration<double>(stillDelay()));
  if (!isConnected()) return nullptr;
  const GPUSize size = stillSize(preset);
  auto still = PixelBuffer::create(size.width, size.height);
  if (!still) return nullptr;
  // Without a stream, the still shows the scene at the present time.
  const double t = isStreaming() ? lastTime_.load() : steadySeconds() - startTime_;
  render(*still, t);
  return still;
}

}  // namespace kit::capture_detail
