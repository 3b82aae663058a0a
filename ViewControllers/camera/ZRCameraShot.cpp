#include "camera/ZRCameraShot.h"

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>

#include "Services/ZRCameraGeometry.h"
#include "Services/ZRCameraSetting.h"
#include "ZRCameraHelper.h"
#include "views/NolvaProgressIndicator.h"

namespace {

constexpr double kFrontFlashLead = 0.5;  // seconds

void alertCaptureFailed() { kit::AlertView::show("", kit::Bundle::localizedString("capture_failed_tip"), "OK"); }

}  // namespace

ZRCameraShot::ZRCameraShot(std::weak_ptr<kit::View> screenView, std::shared_ptr<ZRCameraPreview> preview,
                           std::shared_ptr<ZRCameraCapture> capture, Hooks hooks)
    : screenView_(std::move(screenView)),
      preview_(std::move(preview)),
      capture_(std::move(capture)),
      hooks_(std::move(hooks)) {}

void ZRCameraShot::doCapture() {
  auto screenView = screenView_.lock();
  if (capturing_ || !screenView) return;
  capturing_ = true;
  screenView->setUserInteractionEnabled(false);
  std::weak_ptr<ZRCameraShot> weak = weak_from_this();
  auto shot = [weak] {
    auto self = weak.lock();
    auto screenView = self ? self->screenView_.lock() : nullptr;
    if (!screenView) return;
    // The camera may have gone (unplugged, paused) during the flash: end at once.
    if (!self->capturing_) return;
    screenView->layoutIfNeeded();
    // The snapshot covers the live picture until the shot ends: its frames would only compete
    // with the still and the photo screen for the GPU queue.
    if (self->preview_->freeze() && self->capture_) self->capture_->holdLiveFrames(true);
    NolvaProgressIndicator::start();
    if (!self->capture_) return self->stillCaptureCompletion(nullptr, "no camera");
    self->capture_->captureStill([weak](JPEG jpeg, const std::string& error) {
      if (auto self = weak.lock()) self->stillCaptureCompletion(std::move(jpeg), error);
    });
  };
  const bool wantFlash =
      ZRCameraHelper::captureFlashModeFromZRMode(ZRCameraSetting::sharedInstance().flashMode()) == kCaptureFlashModeOn;
  if (wantFlash && !(capture_ && capture_->hasFlash())) {
    hooks_.showFrontFlash();
    kit::afterOnMain(kFrontFlashLead, shot);
  } else {
    shot();
  }
}

void ZRCameraShot::stillCaptureCompletion(JPEG jpeg, const std::string& error) {
  if (!capturing_) return;  // already ended (the camera went away)
  if (!error.empty() || !jpeg || jpeg->empty()) {
    KLOG_WARN("camera: no still (%s)", error.c_str());
    finishCapture();
    // Said once: where the camera is gone its message already stands in for the preview.
    const kit::ViewPtr& noCamera = preview_->noCameraView();
    if (!noCamera || noCamera->isHidden()) alertCaptureFailed();
    return;
  }
  hooks_.picture(std::move(jpeg));
}

void ZRCameraShot::singlePhoto(JPEG jpeg, double ratio, bool mirrored, std::function<void(const kit::ImagePtr&)> show) {
  std::weak_ptr<ZRCameraShot> weak = weak_from_this();
  kit::DispatchQueue::global()->async([weak, jpeg, ratio, mirrored, show] {
    kit::ImagePtr photo = zr_camera::singleShotImage(*jpeg, ratio, mirrored);
    kit::DispatchQueue::main()->async([weak, photo, show] {
      auto self = weak.lock();
      if (!self) return;
      if (!photo) {
        self->finishCapture();
        alertCaptureFailed();
        return;
      }
      // Shown while the preview is still frozen and its frames held, so the photo screen's
      // first work does not wait behind live frames; then the screen is restored.
      show(photo);
      self->finishCapture();
    });
  });
}

void ZRCameraShot::finishCapture() {
  if (capture_) capture_->holdLiveFrames(false);
  capturing_ = false;
  if (auto screenView = screenView_.lock()) screenView->setUserInteractionEnabled(true);
  preview_->unfreeze();
  NolvaProgressIndicator::stop();
}

void ZRCameraShot::flashWhite(const kit::ViewPtr& window) {
  auto white = kit::View::create(window->bounds());
  white->accessibilityIdentifier = "front-flash";
  white->setBackgroundColor(kit::Color{1, 1, 1, 1});
  white->setUserInteractionEnabled(true);
  window->addSubview(white);
  kit::afterOnMain(kFrontFlashLead, [white] {
    kit::View::animate(
        kFrontFlashLead, [white] { white->setAlpha(0); }, [white](bool) { white->removeFromSuperview(); });
  });
}
