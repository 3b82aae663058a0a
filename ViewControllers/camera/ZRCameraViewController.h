// The camera screen: the live, beautified and filtered preview, the shutter with self-timer,
// flash and touch shot, collage shooting, the top tool bar with its setting overlay and the
// bottom bar. It stays at the bottom of the root navigation stack; other screens come back to
// it through retake and its variants.
//
// The screen assembles its parts and holds what ties them together (the set-up, the setting
// observations, the routes and the lifecycle): ZRCameraCapture (the device, its stills and its
// frame hook), ZRCameraPreview (the live picture's views and gestures), ZRCameraShot (a shot in
// work), ZRCameraCollage (the collage being filled), ZRCameraTopBar (with the setting overlay),
// ZRCameraBottomBar and ZRCameraSelfTimer.
//
// Threads: everything here runs on the main thread except willOutputSampleBuffer (see
// ZRCameraCapture). Single photos are cropped and scaled on a background queue; views and
// navigation change on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <kit/Capture.h>
#include <kit/Observable.h>
#include <kit/ui/Automation.h>
#include <kit/ui/Controls.h>

#include "Services/ZRCollageShot.h"
#include "Services/ZREditBaseViewController.h"
#include "Services/ZRShell.h"
#include "ZREngineBase.h"
#include "camera/ZRCameraBottomBar.h"
#include "camera/ZRCameraCapture.h"
#include "camera/ZRCameraCollage.h"
#include "camera/ZRCameraPreview.h"
#include "camera/ZRCameraSelfTimer.h"
#include "camera/ZRCameraShot.h"
#include "camera/ZRCameraTopBar.h"

class ZRCollage;

class ZRCameraViewController : public ZREditBaseViewController,
                               public ZRCollageViewControllerDelegate,
                               public ZRRetakeHandling {
 public:
  ZRCameraViewController() = default;
  ~ZRCameraViewController() override;
  std::string className() const override { return "ZRCameraViewController"; }

  // -- construction and set-up
  void viewDidLoad() override;
  void addTopToolBar();
  void setupBottomBarAndPreviewView();
  void setupCapture();
  void observeCameraSetting();
  void addPreviewGesture();

  // -- lifecycle
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void _resignActive();
  void _becomeActive();

  // -- the way back from other screens
  void retake() override;
  void retakeWithFilter(const std::shared_ptr<ZRFilter>& filter) override;
  void retakeWithCollage(const std::shared_ptr<ZRCollage>& collage) override;
  void shouldRetakePhotoAtIndex(std::size_t index) override;
  // The camera route's handler: "setting" ("filter" or "collage") and "id".
  void handleCameraRoute(const std::string& setting, const std::string& identifier);
  // Registers the camera route for the whole program: the handler finds the camera screen on
  // the stack at the root of the application's window (nothing when there is none). A loaded camera screen registers its own
  // handler and puts this one back when it goes.
  static void registerCameraRoute();
  // "<home>/Documents/<name>.jpg"; empty for a name that is empty or holds "/" or "..".
  static std::string imagePathWithName(const std::string& name);

  // -- live camera and preview
  void _changeCameraMode(bool usingBackCamera);
  void _changeRatioMode(double ignored);
  void updatePreviewRatio();
  kit::ImagePtr previewMaskImage() const;
  kit::Rect previewMaskFrame() const;
  // The capture's frame hook (processing queue); nothing without a camera.
  void willOutputSampleBuffer(const kit::SampleBuffer& sample);

  // -- still capture
  void takePhoto();
  void capture();
  void countDownAndShoot(int seconds);
  void doCapture();
  void _showFrontFlash();
  // The analytics parameters of the two capture events, from the given settings.
  static std::vector<std::pair<std::string, std::string>> capturePart1Parameters(const ZREditParam& param);
  static std::vector<std::pair<std::string, std::string>> capturePart2Parameters();

  // -- collage shooting
  void resetCollageImages();
  void updateCollageTip();
  void updateEmoji();
  double currentRatio() const;
  const ZRCollageShots& collageShots() const { return collage_.shots(); }

  // -- the bars
  void showCamSetting(bool show, bool animated);
  kit::ViewPtr camSettingOverlayView(bool create);
  void refreshAlbumThumb();

  // -- state tests and flows look at
  const std::shared_ptr<kit::GPUImageView>& previewView() const;
  const kit::VideoCameraPtr& videoCamera() const;
  const ZREngineBasePtr& engine() const { return engine_; }
  bool isCountingDown() const { return selfTimer_ && selfTimer_->isCounting(); }
  bool isCapturing() const { return shot_ && shot_->isCapturing(); }
  // Shown in place of the preview when there is no camera to show.
  const kit::ViewPtr& noCameraView() const;
  // The still output's time-out (seconds).
  static constexpr double kStillTimeout = kit::kStillCaptureTimeout;

  // The settings, collage result, photo screens and the album picker come from the shell
  // (ZRShell.h), as does the hint "ZRUserHelperCamera" asked for 2 s after the screen loads;
  // without a shell the camera logs that the screen is not part of the build and stays.

 private:
  // A still came: stored as the collage's shot, or made into the photo screen's picture.
  void stillCaptured(std::shared_ptr<const std::vector<std::uint8_t>> jpeg);
  void presentAlbumPicker();
  void onCameraLost();
  std::shared_ptr<ZRCameraViewController> strongSelf();
  std::weak_ptr<ZRCameraViewController> weakSelf();
  // A closure that calls `call(*this, arguments...)` while the screen lives and does nothing
  // after: what the parts, the observations and the timers keep holds the screen weakly.
  template <class F>
  auto weakly(F call) {
    return [weak = weakSelf(), call = std::move(call)](auto&&... arguments) {
      if (auto self = weak.lock()) call(*self, std::forward<decltype(arguments)>(arguments)...);
    };
  }

  ZRCameraCollage collage_;
  std::shared_ptr<ZRCameraTopBar> topBar_;
  std::shared_ptr<ZRCameraBottomBar> bottomBar_;
  std::shared_ptr<ZRCameraSelfTimer> selfTimer_;
  std::shared_ptr<ZRCameraCapture> capture_;  // null without a camera
  std::shared_ptr<ZRCameraShot> shot_;
  ZREngineBasePtr engine_;
  std::shared_ptr<ZRCameraPreview> preview_;
  std::vector<std::shared_ptr<void>> appObservations_;
  std::unique_ptr<kit::Observer> levelObserver_;
  bool revertingCameraSetting_ = false;  // set while a refused switch puts the setting back
  bool onScreen_ = false;
};
