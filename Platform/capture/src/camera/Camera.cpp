// Devices, sessions, the still-image output and the live camera source.
#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "Devices.h"
#include "kit/Log.h"

namespace kit {

using capture_detail::SceneCamera;

// ---------------------------------------------------------------------------------------
// SampleBuffer

const std::vector<std::uint8_t>& SampleBuffer::jpegData() const {
  // A function-local static lets the method return a reference that outlives the call when the
  // sample carries no JPEG.
  static const std::vector<std::uint8_t> kEmpty;
  return jpeg_ ? *jpeg_ : kEmpty;
}

// ---------------------------------------------------------------------------------------
// CaptureDevice

namespace {
std::mutex gDevicesMu;
std::vector<CaptureDevicePtr>* gDevices = nullptr;  // discovered, kept for the process
// When set and non-empty, this list is returned instead of the discovered devices; setting an
// empty list brings the discovered ones back.
std::vector<CaptureDevicePtr>* gTestDevices = nullptr;
}  // namespace

std::vector<CaptureDevicePtr> CaptureDevice::devices() {
  std::lock_guard<std::mutex> g(gDevicesMu);
  if (gTestDevices && !gTestDevices->empty()) return *gTestDevices;
  if (!gDevices) {
    auto found = capture_detail::discoverV4L2Devices();
    // When no V4L2 device is found, one scene camera is added, so the discovered list always holds
    // at least one device.
    if (found.empty()) found.push_back(makeSceneCamera());
    gDevices = new std::vector<CaptureDevicePtr>(std::move(found));
    for (auto& d : *gDevices) KLOG_INFO("Camera: %s", d->localizedName().c_str());
  }
  return *gDevices;
}

CaptureDevicePtr CaptureDevice::deviceWithPosition(CaptureDevicePosition position) {
  auto list = devices();
  if (list.empty()) return nullptr;
  // The second device serves as the back camera when there is one; every other request, including
  // Back with a single device, gets the first.
  if (position == CaptureDevicePosition::Back && list.size() > 1) return list[1];
  return list[0];
}

void CaptureDevice::setDevicesForTesting(std::vector<CaptureDevicePtr> devices) {
  std::lock_guard<std::mutex> g(gDevicesMu);
  if (!gTestDevices) gTestDevices = new std::vector<CaptureDevicePtr>();
  *gTestDevices = std::move(devices);
}

CaptureDevicePtr CaptureDevice::makeSceneCamera(const SceneCameraOptions& options) {
  return std::make_shared<SceneCamera>(options);
}

CaptureDevice::~CaptureDevice() = default;

void CaptureDevice::setDisconnectHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(disconnectMu_);
  disconnectHandler_ = std::move(handler);
}

void CaptureDevice::setFrameDemand(std::function<bool()> wanted) {
  // The callable is wrapped in a shared pointer before the lock is taken, so frameWanted can copy
  // the pointer under the lock and call it after releasing it.
  auto shared = wanted ? std::make_shared<const std::function<bool()>>(std::move(wanted)) : nullptr;
  std::lock_guard<std::mutex> g(demandMu_);
  demand_ = std::move(shared);
}

bool CaptureDevice::frameWanted() const {
  std::shared_ptr<const std::function<bool()>> demand;
  {
    std::lock_guard<std::mutex> g(demandMu_);
    demand = demand_;
  }
  // With no demand function set, every frame is wanted.
  return !demand || (*demand)();
}

void CaptureDevice::notifyDisconnected() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> g(disconnectMu_);
    handler = disconnectHandler_;
  }
  KLOG_WARN("Camera: %s went away", name_.c_str());
  // The handler was copied under the lock and runs after it is released, so a handler that calls
  // setDisconnectHandler does not block on disconnectMu_.
  if (handler) handler();
}

void CaptureDevice::setActivePosition(CaptureDevicePosition p) {
  position_ = p;
  // A position without a flash forces the flash off, so a mode chosen for the other position
  // cannot carry over.
  if (!hasFlash()) flashMode_ = CaptureFlashMode::Off;
}

void CaptureDevice::disconnectForTesting() {
  unplugged_ = true;
  // The session hears of it first, as from a device that went away by itself: a still in work
  // ends as "camera disconnected" however long the stream takes to stop.
  notifyDisconnected();
  stopStreaming();
}

bool CaptureDevice::isFlashModeSupported(CaptureFlashMode mode) const {
  return mode == CaptureFlashMode::Off || hasFlash();
}

bool CaptureDevice::setFlashMode(CaptureFlashMode mode) {
  // Flash changes need a prior successful lockForConfiguration; configLocks_ counts nested
  // configuration locks.
  if (configLocks_ <= 0) {
    KLOG_WARN("Camera: flash mode changed without the configuration lock on %s", name_.c_str());
    return false;
  }
  if (!isFlashModeSupported(mode)) return false;
  flashMode_ = mode;
  return true;
}

bool CaptureDevice::lockForConfiguration(std::string* error) {
  if (refuseLock_ || !isConnected()) {
    if (error) *error = refuseLock_ ? "the device refused the configuration lock" : "the device is not connected";
    return false;
  }
  ++configLocks_;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  int n = configLocks_.load();
  // Decrements only while the count is positive, so an unmatched unlock leaves it at 0. A failed
  // exchange reloads n, which is then checked again.
  while (n > 0 && !configLocks_.compare_exchange_weak(n, n - 1)) {
  }
}

// ---------------------------------------------------------------------------------------
// CaptureSession

CaptureSessionPtr CaptureSession::create(CaptureSessionPreset preset) {
  CaptureSessionPtr s(new CaptureSession());
  s->preset_ = preset;
  return s;
}

CaptureSession::~CaptureSession() {
  // Stops a stream still running, so the device does not keep calling the forwarder after the
  // session is gone.
  if (streamingDevice_) streamingDevice_->stopStreaming();
}

CaptureSessionPreset CaptureSession::sessionPreset() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return preset_;
}

void CaptureSession::setSessionPreset(CaptureSessionPreset preset) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  preset_ = preset;
  applyLocked();
}

CaptureDevicePtr CaptureSession::input() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return input_;
}

void CaptureSession::setInput(CaptureDevicePtr device) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  // The old device's handler is cleared so it no longer reports into this session; setting the
  // same device again simply installs a fresh handler.
  if (input_ && input_ != device) input_->setDisconnectHandler(nullptr);
  input_ = std::move(device);
  if (input_) {
    // The handler holds only weak pointers, so the device does not keep the session alive. If
    // either is gone when the device disconnects, nothing happens.
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    std::weak_ptr<CaptureDevice> dev = input_;
    input_->setDisconnectHandler([weak, dev] {
      auto self = weak.lock();
      auto d = dev.lock();
      if (self && d) self->inputDisconnected(d);
    });
  }
  applyLocked();
}

void CaptureSession::inputDisconnected(const CaptureDevicePtr& device) {
  std::function<void()> handler;
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // A disconnect from a device that is no longer the input is ignored, for example after
    // rotateCamera switched away from it.
    if (device != input_) return;
    running_ = false;
    if (streamingDevice_ == device) streamingDevice_.reset();
    handler = interruptionHandler_;
  }
  // State is changed under mu_, but outputs are interrupted and the handler runs after the lock is
  // released, so they may call back into the session.
  interruptOutputs("camera disconnected");
  if (handler) handler();
}

void CaptureSession::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  interruptionHandler_ = std::move(handler);
}

void CaptureSession::setPaused(bool paused) {
  paused_ = paused;
  // Pausing fails any still request in work with "session paused"; the device stream itself keeps
  // running, so resuming needs no restart.
  if (paused) interruptOutputs("session paused");
}

void CaptureSession::interruptOutputs(const std::string& reason) {
  // outputs() returns a copy taken under mu_, so the list may change while the outputs are told.
  for (auto& o : outputs()) o->sessionInterrupted(reason);
}

void CaptureSession::beginConfiguration() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  ++configuring_;
}

void CaptureSession::commitConfiguration() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (configuring_ == 0) return;
  // Begin and commit pairs nest: the stream is reconfigured only when the outermost commit brings
  // the count back to 0, and a commit without a begin is ignored.
  if (--configuring_ == 0) applyLocked();
}

bool CaptureSession::isConfiguring() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return configuring_ > 0;
}

bool CaptureSession::canAddOutput(const CaptureOutputPtr& output) const {
  // An output already attached to any session, or already in this list, cannot be added.
  if (!output || output->session()) return false;
  std::lock_guard<std::recursive_mutex> g(mu_);
  return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

bool CaptureSession::addOutput(const CaptureOutputPtr& output) {
  if (!canAddOutput(output)) return false;
  std::lock_guard<std::recursive_mutex> g(mu_);
  outputs_.push_back(output);
  // The back link is weak, so an output does not keep its session alive.
  output->session_ = weak_from_this();
  return true;
}

void CaptureSession::removeOutput(const CaptureOutputPtr& output) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  auto it = std::find(outputs_.begin(), outputs_.end(), output);
  if (it == outputs_.end()) return;
  (*it)->session_.reset();
  outputs_.erase(it);
}

std::vector<CaptureOutputPtr> CaptureSession::outputs() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return outputs_;
}

void CaptureSession::setFrameHandler(CaptureDevice::FrameHandler handler) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  handler_ = handler ? std::make_shared<CaptureDevice::FrameHandler>(std::move(handler)) : nullptr;
  // A running stream keeps the handler it started with, so a new handler forces a stop and a
  // restart through applyLocked.
  if (running_ && streamingDevice_) {
    streamingDevice_->stopStreaming();
    streamingDevice_.reset();
    applyLocked();
  }
}

void CaptureSession::setFrameDemand(std::function<bool()> wanted) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  demand_ = std::move(wanted);
  // The demand goes to the device streaming now, and applyLocked passes it on again to any device
  // started later.
  if (streamingDevice_) streamingDevice_->setFrameDemand(demand_);
}

void CaptureSession::startRunning() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  running_ = true;
  applyLocked();
}

void CaptureSession::stopRunning() {
  CaptureDevicePtr dev;
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    running_ = false;
    // The device is moved out under the lock and stopped after it is released, so a blocking
    // stopStreaming does not hold mu_. Pending stills then fail with "session stopped".
    dev = std::move(streamingDevice_);
  }
  if (dev) dev->stopStreaming();
  interruptOutputs("session stopped");
}

bool CaptureSession::isRunning() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return running_;
}

// Brings the device stream in line with running_, input_ and preset_. Nothing happens while
// configuring or stopped, and a stream already running from the same input with the same preset is
// left alone. Otherwise the old stream is stopped and the input started again. Callers hold mu_.
void CaptureSession::applyLocked() {
  if (configuring_ > 0) return;
  if (!running_) return;
  if (streamingDevice_ == input_ && streamingPreset_ == preset_ && streamingDevice_) return;
  if (streamingDevice_) streamingDevice_->stopStreaming();
  streamingDevice_.reset();
  if (!input_) return;
  // The stream keeps the handler it started with; setFrameHandler restarts it.
  auto handler = handler_;
  auto forward = [handler](const PixelBufferPtr& frame) {
    if (handler && *handler) (*handler)(frame);
  };
  input_->setFrameDemand(demand_);
  // On failure streamingDevice_ stays empty, so the next applyLocked, for example from setInput or
  // startRunning, tries again.
  if (input_->startStreaming(preset_, forward)) {
    streamingDevice_ = input_;
    streamingPreset_ = preset_;
  } else {
    KLOG_ERROR("Camera: %s could not start", input_->localizedName().c_str());
  }
}

// ---------------------------------------------------------------------------------------
// Connections and outputs

bool CaptureConnection::isActive() const {
  auto s = session_.lock();
  // Active only while the session still exists, is running and has an input.
  return s && s->isRunning() && s->input();
}

CaptureOrientation CaptureConnection::videoOrientation() const {
  auto s = session_.lock();
  // A connection whose session has gone reports Portrait.
  return s ? s->videoOrientation() : CaptureOrientation::Portrait;
}

CaptureConnectionPtr CaptureOutput::connectionWithMediaType(const std::string& mediaType) const {
  if (mediaType != "video") return nullptr;
  auto s = session_.lock();
  if (!s) return nullptr;
  // Each call builds a new connection object; it holds only a weak link to the session.
  return std::make_shared<CaptureConnection>(s);
}

// ---------------------------------------------------------------------------------------
// StillImageOutput

bool StillImageOutput::setOutputCodec(const std::string& codec) {
  if (codec != "jpeg") return false;
  codec_ = codec;
  return true;
}

std::vector<std::uint8_t> StillImageOutput::jpegStillImageDataRepresentation(const SampleBuffer& sample) {
  return sample.jpegData();
}

struct StillImageOutput::Request {
  Completion completion;
  std::atomic<bool> done{false};
  std::mutex mu;
  std::condition_variable cv;
};

struct StillImageOutput::Pending {
  std::shared_ptr<DispatchQueue> queue;
  std::shared_ptr<std::atomic<int>> capturing;
  std::mutex mu;
  std::vector<std::shared_ptr<Request>> requests;

  // The one answer of a request; later ones are dropped.
  void finish(const std::shared_ptr<Request>& request, SampleBufferPtr sample, std::string error) {
    // The exchange lets the first caller win among the capture thread, the watchdog and
    // sessionInterrupted; the others return here without a second completion.
    if (request->done.exchange(true)) return;
    {
      std::lock_guard<std::mutex> g(mu);
      requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
    }
    {
      // Taking and releasing request->mu before notifying means a watchdog that has checked done
      // but not yet begun waiting will be waiting by the time notify_all runs, so the wake-up is
      // not lost.
      std::lock_guard<std::mutex> g(request->mu);  // the watchdog is waiting or not yet
    }
    request->cv.notify_all();
    if (!error.empty()) KLOG_WARN("Camera: still capture failed: %s", error.c_str());
    // The completion runs on the output's queue. capturing is decremented there, so a request
    // stays counted until its completion is reached. The completion is moved out so it is released
    // after its one call.
    queue->async([capturing = capturing, request, sample = std::move(sample), error = std::move(error)] {
      --*capturing;
      auto completion = std::move(request->completion);
      if (completion) completion(sample, error);
    });
  }
};

std::shared_ptr<StillImageOutput> StillImageOutput::create() {
  std::shared_ptr<StillImageOutput> o(new StillImageOutput());
  o->queue_ = DispatchQueue::create("kit.capture.still");
  o->pending_ = std::make_shared<Pending>();
  o->pending_->queue = o->queue_;
  // The in-progress counter is shared with Pending, so the capture and watchdog threads can count
  // a request down through Pending.
  o->pending_->capturing = o->capturing_;
  return o;
}

void StillImageOutput::sessionInterrupted(const std::string& reason) {
  std::vector<std::shared_ptr<Request>> requests;
  {
    std::lock_guard<std::mutex> g(pending_->mu);
    requests = pending_->requests;
  }
  // Works on a copy because finish erases each request from the shared list under the same mutex.
  for (auto& r : requests) pending_->finish(r, nullptr, reason);
}

void StillImageOutput::captureStillImageAsynchronously(const CaptureConnectionPtr& connection, Completion completion) {
  // Counted up front: every return below goes through finish, which counts the request down on the
  // queue.
  ++*capturing_;
  auto request = std::make_shared<Request>();
  request->completion = std::move(completion);
  auto pending = pending_;
  auto session = connection ? connection->session() : nullptr;
  CaptureDevicePtr device = session ? session->input() : nullptr;
  // The connection must belong to the very session this output is attached to, and that session
  // needs an input.
  const bool inThisSession = session && session == this->session();
  if (!inThisSession || !device) return pending->finish(request, nullptr, "no connection");
  if (!session->isRunning()) return pending->finish(request, nullptr, "session not running");
  if (session->isPaused()) return pending->finish(request, nullptr, "session paused");
  {
    std::lock_guard<std::mutex> g(pending->mu);
    pending->requests.push_back(request);
  }
  const CaptureSessionPreset preset = session->sessionPreset();
  const CaptureOrientation orientation = connection->videoOrientation();
  const double quality = quality_;
  // The device may block or never answer: the picture is taken on a thread of its own, and a
  // watchdog ends the request after the time-out (real time).
  std::thread([pending, request, device, preset, orientation, quality] {
    PixelBufferPtr frame = device->captureStill(preset);
    // A request already ended by the watchdog or an interruption skips the conversion, and the
    // late frame is dropped.
    if (request->done) return;
    ImagePtr picture = frame ? capture_detail::imageFromFrame(frame, orientation) : nullptr;
    if (!picture) return pending->finish(request, nullptr, "capture failed");
    auto jpeg = picture->encodeJPEG(quality);
    if (jpeg.empty()) return pending->finish(request, nullptr, "encoding failed");
    // The sample keeps the frame's presentation time, not the time of encoding.
    pending->finish(request, std::make_shared<SampleBuffer>(std::move(jpeg), frame->presentationTime()), "");
  }).detach();
  const double timeout = timeout_;
  std::thread([pending, request, timeout] {
    {
      std::unique_lock<std::mutex> lk(request->mu);
      // wait_for with a predicate returns true when done was set before the time-out, and then
      // finish has already run. On false the watchdog ends the request.
      if (request->cv.wait_for(lk, std::chrono::duration<double>(timeout), [&] { return request->done.load(); }))
        return;
    }
    pending->finish(request, nullptr, "timed out");
  }).detach();
}

namespace capture_detail {

// Converts a frame to RGBA bytes, turned a quarter clockwise for Portrait so that a w x h frame
// gives an h x w image; returns nullptr when the frame cannot be locked.
ImagePtr imageFromFrame(const PixelBufferPtr& frame, CaptureOrientation orientation) {
  PixelBufferLock lock(frame, PixelBuffer::ReadOnly);
  if (!lock) return nullptr;
  const int w = frame->width(), h = frame->height();
  const std::uint8_t* yp = frame->baseAddressOfPlane(0);
  const std::uint8_t* cp = frame->baseAddressOfPlane(1);
  const std::size_t yPitch = frame->bytesPerRowOfPlane(0), cPitch = frame->bytesPerRowOfPlane(1);
  const bool full = frame->isFullRange();
  const bool upright = orientation == CaptureOrientation::Portrait;
  const int ow = upright ? h : w, oh = upright ? w : h;
  std::vector<std::uint8_t> px(std::size_t(ow) * oh * 4);
  auto clamp8 = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  // In 32 x 32 tiles, so the turned writes stay within a few cache lines.
  constexpr int kTile = 32;
  for (int ty = 0; ty < h; ty += kTile) {
    for (int tx = 0; tx < w; tx += kTile) {
      for (int y = ty; y < std::min(h, ty + kTile); ++y) {
        const std::uint8_t* yr = yp + std::size_t(y) * yPitch;
        // Each chroma row serves two luma rows, so row y reads chroma row y / 2.
        const std::uint8_t* cr0 = cp + std::size_t(y / 2) * cPitch;
        for (int x = tx; x < std::min(w, tx + kTile); ++x) {
          int Y = yr[x];
          // x & ~1 picks the even byte of the Cb,Cr pair shared by pixels x and x + 1: x = 5 reads
          // Cb at byte 4 and Cr at byte 5.
          int cb = cr0[x & ~1] - 128;
          int cr = cr0[(x & ~1) + 1] - 128;
          if (!full) {
            // Video range is stretched to full range: Y = 16 gives 0 and Y = 235 gives 255, and
            // the chroma offsets scale by 255/224.
            Y = (Y - 16) * 255 / 219;
            cb = cb * 255 / 224;
            cr = cr * 255 / 224;
          }
          // Sensor (x, y) lands on upright (h - 1 - y, x) when turned clockwise.
          const int u = upright ? h - 1 - y : x, v = upright ? x : y;
          std::uint8_t* o = &px[(std::size_t(v) * ow + u) * 4];
          // These are BT.601 coefficients in 16.16 fixed point: 91881/65536 ≈ 1.402, 22554 ≈
          // 0.344, 46802 ≈ 0.714 and 116130 ≈ 1.772. Adding 32768 rounds to nearest before the
          // shift.
          o[0] = clamp8(Y + ((91881 * cr + 32768) >> 16));
          o[1] = clamp8(Y - ((22554 * cb + 46802 * cr + 32768) >> 16));
          o[2] = clamp8(Y + ((116130 * cb + 32768) >> 16));
          o[3] = 255;
        }
      }
    }
  }
  return Image::create(ow, oh, std::move(px));
}

}  // namespace capture_detail

// ---------------------------------------------------------------------------------------
// VideoCamera

// Takes the converter's frame and hands it on to the camera's own targets.
class VideoCamera::Relay : public GPUInput {
 public:
  explicit Relay(VideoCamera* owner) : owner_(owner) {}
  void setInputFramebuffer(GPUFramebufferPtr framebuffer, int) override {
    // The new framebuffer is locked before the old one is unlocked, so passing the same
    // framebuffer twice never lets its count reach zero in between.
    if (framebuffer) framebuffer->lock();
    if (framebuffer_) framebuffer_->unlock();
    framebuffer_ = std::move(framebuffer);
  }
  void setInputSize(GPUSize size, int) override { size_ = size; }
  GPUSize sizeNeededFor(GPUSize offered) const override { return owner_->sizeTargetsNeed(offered); }
  bool keepsNextFrame() const override { return owner_->targetsKeepNextFrame(); }
  void newFrameReady(double time, int) override {
    // Moved out so each framebuffer is passed on once; a second newFrameReady without a new
    // framebuffer does nothing.
    GPUFramebufferPtr fb = std::move(framebuffer_);
    if (!fb) return;
    owner_->informTargets(fb, size_, time);  // drops the lock taken above
  }

 private:
  // A plain back pointer: the camera holds the relay, and its destructor removes the relay from
  // the converter's targets.
  VideoCamera* owner_;
  GPUFramebufferPtr framebuffer_;
  GPUSize size_;
};

std::shared_ptr<VideoCamera> VideoCamera::create(CaptureSessionPreset preset, CaptureDevicePosition position) {
  if (!GPUContext::shared().isAvailable()) {
    KLOG_ERROR("Camera: no GPU context for the camera source");
    return nullptr;
  }
  // An unspecified position asks for the back camera.
  if (position == CaptureDevicePosition::Unspecified) position = CaptureDevicePosition::Back;
  auto device = CaptureDevice::deviceWithPosition(position);
  if (!device) return nullptr;
  // A lone webcam faces the user whatever was asked for.
  if (device == CaptureDevice::deviceWithPosition(CaptureDevicePosition::Front) &&
      position == CaptureDevicePosition::Back && !device->servesBothPositions() && CaptureDevice::devices().size() == 1)
    position = CaptureDevicePosition::Front;
  // Set before the session starts, so setActivePosition can turn the flash off for a position that
  // has none.
  device->setActivePosition(position);
  std::shared_ptr<VideoCamera> cam(new VideoCamera());
  cam->converter_ = GPUYCbCrInput::create();
  if (!cam->converter_) return nullptr;
  cam->relay_ = std::make_shared<Relay>(cam.get());
  cam->converter_->addTarget(cam->relay_);
  cam->converter_->setScalesToTargets(true);
  cam->converter_->setMarksLivePreview(true);  // the stills come from the device, not from these frames
  cam->position_ = position;
  cam->session_ = CaptureSession::create(preset);
  cam->session_->setInput(device);
  std::weak_ptr<VideoCamera> weak = cam;
  cam->session_->setFrameHandler([weak](const PixelBufferPtr& frame) {
    // The handler holds the camera weakly, so the session's handler does not keep the camera
    // alive.
    if (auto self = weak.lock()) self->onFrame(frame);
  });
  // A frame that would come while one is in work is not made at all (counted as dropped).
  cam->session_->setFrameDemand([weak] {
    auto self = weak.lock();
    // Also true when the camera is gone or paused, so those frames are still produced and then
    // discarded by onFrame.
    if (!self || self->paused_ || !self->inFlight_) return true;
    ++self->dropped_;
    return false;
  });
  return cam;
}

VideoCamera::~VideoCamera() {
  if (session_) {
    session_->stopRunning();
    // The stream is stopped before the handler is cleared; clearing it while running would restart
    // the stream.
    session_->setFrameHandler({});
  }
  // A frame may still be queued on the processing queue; it holds no pointer to this object.
  if (converter_) converter_->removeAllTargets();
}

void VideoCamera::setDelegate(std::weak_ptr<VideoCameraDelegate> delegate) {
  std::lock_guard<std::mutex> g(delegateMu_);
  delegate_ = std::move(delegate);
}

void VideoCamera::setOutputImageOrientation(CaptureOrientation o) {
  orientation_ = o;
  session_->setVideoOrientation(o);
}

void VideoCamera::setCaptureSessionPreset(CaptureSessionPreset preset) { session_->setSessionPreset(preset); }

void VideoCamera::startCameraCapture() { session_->startRunning(); }

void VideoCamera::stopCameraCapture() { session_->stopRunning(); }

bool VideoCamera::rotateCamera() {
  const CaptureDevicePosition next =
      position_ == CaptureDevicePosition::Front ? CaptureDevicePosition::Back : CaptureDevicePosition::Front;
  auto device = CaptureDevice::deviceWithPosition(next);
  if (!device) return false;
  // A single device that cannot serve both positions gives no switch, and the current stream is
  // left untouched.
  if (device == session_->input() && !device->servesBothPositions()) {
    KLOG_INFO("Camera: %s is the only camera; no switch", device->localizedName().c_str());
    return false;
  }
  // The configuration bracket makes setActivePosition and setInput take effect as one restart at
  // commit instead of restarting inside setInput.
  session_->beginConfiguration();
  device->setActivePosition(next);
  session_->setInput(device);
  position_ = next;
  session_->commitConfiguration();
  return true;
}

void VideoCamera::pauseCameraCapture() {
  paused_ = true;
  session_->setPaused(true);
}

void VideoCamera::resumeCameraCapture() {
  paused_ = false;
  session_->setPaused(false);
}

void VideoCamera::setInterruptionHandler(std::function<void()> handler) {
  auto shared = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  session_->setInterruptionHandler([shared] {
    // The session calls this from whatever thread reported the disconnect; the user's handler is
    // posted to the main queue instead.
    if (shared) DispatchQueue::main()->async([shared] { (*shared)(); });
  });
}

GPUYCbCrInput::Rotation VideoCamera::rotation() const {
  // Mirroring is chosen per position, from the flag of the position currently in use.
  const bool mirror = position_ == CaptureDevicePosition::Front ? mirrorFront_.load() : mirrorBack_.load();
  using R = GPUYCbCrInput::Rotation;
  // Portrait turns the image a quarter clockwise (Right), the same turn imageFromFrame applies to
  // stills.
  if (orientation_ == CaptureOrientation::Portrait) return mirror ? R::RightFlipHorizontal : R::Right;
  return mirror ? R::FlipHorizontal : R::None;
}

void VideoCamera::onFrame(const PixelBufferPtr& frame) {
  if (paused_ || !frame) return;
  // The exchange claims the single in-flight slot: a frame that arrives while one is on the GPU
  // queue is dropped, and the slot is freed after process returns.
  if (inFlight_.exchange(true)) {
    ++dropped_;
    return;
  }
  std::weak_ptr<VideoCamera> weak = weak_from_this();
  GPUContext::shared().runAsync([weak, frame] {
    auto self = weak.lock();
    if (!self) return;
    self->process(frame);
    self->inFlight_ = false;
  });
}

void VideoCamera::process(const PixelBufferPtr& frame) {
  if (paused_) return;  // paused after the frame was handed over
  std::shared_ptr<VideoCameraDelegate> delegate;
  {
    std::lock_guard<std::mutex> g(delegateMu_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->willOutputSampleBuffer(SampleBuffer(frame, frame->presentationTime()));
  // Checked again because the delegate call may have paused the camera.
  if (paused_) return;
  PixelBufferLock lock(frame, PixelBuffer::ReadOnly);
  if (!lock) {
    KLOG_WARN("Camera: a frame could not be locked and was skipped");
    return;
  }
  // The rotation is read for every frame, so a change of orientation or mirroring applies from the
  // next frame on.
  converter_->setRotation(rotation());
  const bool ok = converter_->processFrame(
      frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
      frame->bytesPerRowOfPlane(1), {frame->width(), frame->height()},
      frame->isFullRange() ? GPUYCbCrInput::Range::Full : GPUYCbCrInput::Range::Video, frame->presentationTime());
  // Only frames the converter accepted are counted as delivered.
  if (ok) ++delivered_;
}

}  // namespace kit
