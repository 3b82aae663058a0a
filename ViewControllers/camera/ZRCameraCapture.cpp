/*
 * Wraps a kit video camera for the camera screen. open builds it and links its frames into the
 * filter chain; begin starts it and adds the still output and the flash observation. The screen
 * then drives start, stop, pause, switchTo and captureStill. Live frames pass through
 * willOutputSampleBuffer, which beautifies them in place unless holdLiveFrames has set the hold
 * flag.
 */
#include "camera/ZRCameraCapture.h"

#include <algorithm>

#include <kit/Dispatch.h>

#include "BeautyHelper.h"
#include "ImageBufferHelper.h"
#include "Services/ZRCameraSetting.h"
#include "ZRCameraHelper.h"

namespace {

ZRCameraSetting& settings() { return ZRCameraSetting::sharedInstance(); }

kit::CaptureDevicePosition position(bool back) {
  return back ? kit::CaptureDevicePosition::Back : kit::CaptureDevicePosition::Front;
}

}  // namespace

std::shared_ptr<ZRCameraCapture> ZRCameraCapture::open(bool usingBackCamera, kit::GPUInputPtr chain) {
  auto camera = kit::VideoCamera::create(kit::CaptureSessionPreset::Photo, position(usingBackCamera));
  // With no camera device the caller gets null. Every member dereferences videoCamera_, so none
  // may be called on such an object.
  if (!camera) return nullptr;
  camera->setOutputImageOrientation(kit::CaptureOrientation::Portrait);
  camera->setHorizontallyMirrorFrontFacingCamera(true);
  camera->setHorizontallyMirrorRearFacingCamera(false);
  camera->addTarget(chain);
  auto capture = std::make_shared<ZRCameraCapture>();
  capture->videoCamera_ = std::move(camera);
  capture->chain_ = std::move(chain);
  return capture;
}

bool ZRCameraCapture::usingBackCamera() const {
  return videoCamera_->cameraPosition() == kit::CaptureDevicePosition::Back;
}

void ZRCameraCapture::begin(std::function<void()> onLost) {
  videoCamera_->setInterruptionHandler(std::move(onLost));
  videoCamera_->startCameraCapture();
  addImageOutput();
  flashObserver_ = std::make_unique<kit::Observer>(videoCamera_);
  std::weak_ptr<ZRCameraCapture> weak = weak_from_this();
  // A change to either setting re-applies the flash, because switching cameras changes which
  // device must be set.
  for (const char* key : {"flashMode", "usingBackCamera"})
    flashObserver_->observe(settings(), key, kit::ObserveNew, [weak](const kit::Change&) {
      if (auto self = weak.lock()) self->updateDeviceFlashMode();
    });
  // The flash is applied once here, since the observer uses ObserveNew only and does not fire for
  // the current value.
  updateDeviceFlashMode();
  videoCamera_->setDelegate(weak);
}

void ZRCameraCapture::close() {
  videoCamera_->setInterruptionHandler(nullptr);
  videoCamera_->stopCameraCapture();
}

void ZRCameraCapture::addImageOutput() {
  auto session = videoCamera_->captureSession();
  session->beginConfiguration();
  imageOutput_ = kit::StillImageOutput::create();
  imageOutput_->setOutputCodec("jpeg");
  if (imageOutput_->isStillImageStabilizationSupported())
    imageOutput_->setAutomaticallyEnablesStillImageStabilizationWhenAvailable(true);
  imageOutput_->setHighResolutionStillImageOutputEnabled(true);
  imageOutput_->setCaptureTimeout(kit::kStillCaptureTimeout);
  if (session->canAddOutput(imageOutput_)) session->addOutput(imageOutput_);
  session->commitConfiguration();
}

void ZRCameraCapture::updateDeviceFlashMode() {
  auto device = videoCamera_->inputCamera();
  if (!device) return;
  const auto wanted = ZRCameraHelper::captureFlashModeFromZRMode(settings().flashMode()) == kCaptureFlashModeOn
                          ? kit::CaptureFlashMode::On
                          : kit::CaptureFlashMode::Off;
  // Nothing changes when the device already has the wanted mode or cannot do it.
  if (wanted == device->flashMode() || !device->isFlashModeSupported(wanted)) return;
  // When the lock fails, the mode stays as it was until the next settings change or camera switch.
  if (device->lockForConfiguration()) {
    device->setFlashMode(wanted);
    device->unlockForConfiguration();
  }
}

bool ZRCameraCapture::hasFlash() const {
  auto device = videoCamera_->inputCamera();
  return device && device->isFlashModeSupported(kit::CaptureFlashMode::On);
}

bool ZRCameraCapture::switchTo(bool usingBackCamera) {
  if (videoCamera_->cameraPosition() == position(usingBackCamera)) return true;
  if (!videoCamera_->rotateCamera()) return false;
  // The preset is set again after the turn, and then the new device's flash is set from the
  // settings.
  videoCamera_->setCaptureSessionPreset(kit::CaptureSessionPreset::Photo);
  updateDeviceFlashMode();
  return true;
}

void ZRCameraCapture::holdLiveFrames(bool hold) {
  // exchange makes a repeated call with the same value do nothing. The flag still changes when
  // there is no chain.
  if (liveFramesHeld_.exchange(hold) == hold || !chain_) return;
  const auto targets = videoCamera_->targets();
  // Checking membership first means a target is never added twice, and is never removed when it is
  // absent.
  const bool linked = std::find(targets.begin(), targets.end(), chain_) != targets.end();
  if (hold && linked) videoCamera_->removeTarget(chain_);
  if (!hold && !linked) videoCamera_->addTarget(chain_);
}

void ZRCameraCapture::captureStill(StillDone done) {
  // Without a still output, `done` runs synchronously on the calling thread.
  if (!imageOutput_) return done(nullptr, "no camera");
  imageOutput_->captureStillImageAsynchronously(
      imageOutput_->connectionWithMediaType("video"),
      [done = std::move(done)](const kit::SampleBufferPtr& sample, const std::string& error) {
        // The JPEG bytes are copied out of the sample on the output's queue, so only the byte
        // vector crosses to the main queue.
        auto jpeg = sample ? std::make_shared<const std::vector<std::uint8_t>>(
                                 kit::StillImageOutput::jpegStillImageDataRepresentation(*sample))
                           : nullptr;
        kit::DispatchQueue::main()->async([done, jpeg, error] { done(jpeg, error); });
      });
}

void ZRCameraCapture::willOutputSampleBuffer(const kit::SampleBuffer& sample) {
  // Relaxed loads are enough because each flag or level stands alone, with no ordering needed
  // against other data.
  if (liveFramesHeld_.load(std::memory_order_relaxed)) return;  // nobody sees this frame
  const std::uint64_t level = liveBeautyLevel_.load(std::memory_order_relaxed);
  ImageBufferHelper::decodeBufferRef(
      sample.imageBuffer(), [level](VK_OFFSCREEN* frame) { BeautyHelper::doFaceBeautifulPreviewMode(frame, level); });
}
