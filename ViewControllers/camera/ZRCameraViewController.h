// The camera screen: the live, beautified and filtered preview, the shutter with self-timer,
// flash and touch shot, collage shooting, the top tool bar with its setting overlay and the
// bottom bar. It stays at the bottom of the root navigation stack; other screens come back to
// it through retake and its variants.
//
// Threads: everything runs on the main thread except willOutputSampleBuffer (the GPU
// processing queue; it reads only the atomic live beauty level) and the still output's
// delivery, which hands the JPEG and the error straight to the main queue. Single photos are
// cropped and scaled on a background queue; views and navigation change on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kit/Capture.h>
#include <kit/Dispatch.h>
#include <kit/Observable.h>
#include <kit/ui/Automation.h>
#include <kit/ui/Controls.h>

#include "camera/ZRCameraSettingBtn.h"
#include "Services/ZRCollageShot.h"
#include "Services/ZRShell.h"
#include "Services/ZREditBaseViewController.h"
#include "ZREngineBase.h"
#include "Services/ZRTopBarButton.h"

class ZRCollage;

class ZRCameraViewController : public ZREditBaseViewController,
                               public kit::VideoCameraDelegate,
                               public ZRCollageViewControllerDelegate,
                               public ZRRetakeHandling,
                               public kit::NavigationControllerDelegate {
 public:
  ZRCameraViewController();
  ~ZRCameraViewController() override;
  std::string className() const override { return "ZRCameraViewController"; }

  // -- construction and set-up
  void viewDidLoad() override;
  void addTopToolBar();
  void setupBottomBarAndPreviewView();
  void setupCapture();
  void addImageOutput();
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
  void updateDeviceFlashMode();
  void _changeCameraMode(bool usingBackCamera);
  void _changeRatioMode(double ignored);
  void updatePreviewRatio();
  kit::ImagePtr previewMaskImage() const;
  kit::Rect previewMaskFrame() const;
  void willOutputSampleBuffer(const kit::SampleBuffer& sample) override;

  // -- still capture
  void takePhoto();
  void capture();
  void countDownAndShoot(int seconds);
  void timerCountDown();
  void showCountDownUI(int number);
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
  const ZRCollageShots& collageShots() const { return shots_; }

  // -- tool bar, overlay, bottom bar
  void setProperFlashImage(kit::Button& button);
  void showCamSetting(bool show, bool animated);
  kit::ViewPtr camSettingOverlayView(bool create);
  std::vector<std::shared_ptr<ZRCameraSettingBtn>> createCamSettingBtns(const kit::ViewPtr& overlay);
  void onTapOverlay(kit::GestureRecognizer& recognizer);
  void removeCamSettingOverlay();
  void refreshAlbumThumb();
  void onAlbum();

  // -- state tests and flows look at
  const std::shared_ptr<kit::GPUImageView>& previewView() const { return previewView_; }
  const kit::VideoCameraPtr& videoCamera() const { return videoCamera_; }
  const ZREngineBasePtr& engine() const { return engine_; }
  bool isCountingDown() const { return countDownTimer_ && countDownTimer_->isValid(); }
  bool isCapturing() const { return capturing_; }
  // Shown in place of the preview when there is no camera to show.
  const kit::ViewPtr& noCameraView() const { return noCameraView_; }
  // The still output's time-out (seconds).
  static constexpr double kStillTimeout = kit::kStillCaptureTimeout;

  // The settings, collage result, photo screens and the album picker come from the shell
  // (ZRShell.h), as does the hint "ZRUserHelperCamera" asked for 2 s after the screen loads;
  // without a shell the camera logs that the screen is not part of the build and stays.

 private:
  void stillCaptureCompletion(std::shared_ptr<const std::vector<std::uint8_t>> jpeg, const std::string& error);
  void finishCapture();
  void holdLiveFrames(bool hold);
  void showNoCamera(const std::string& textKey);
  void presentAlbumPicker();
  void onCameraLost();
  std::shared_ptr<ZRCameraViewController> strongSelf();
  std::weak_ptr<ZRCameraViewController> weakSelf();

  ZRCollageShots shots_;
  std::shared_ptr<ZRCameraSettingBtn> unused_;
  std::shared_ptr<ZRTopBarButton> camSettingBtn_, shopBtn_;
  std::shared_ptr<kit::ImageView> albumImgView_;
  std::shared_ptr<kit::Timer> countDownTimer_;
  int countDown_ = 0;
  kit::VideoCameraPtr videoCamera_;
  ZREngineBasePtr engine_;
  kit::StillImageOutputPtr imageOutput_;
  std::shared_ptr<kit::GPUImageView> previewView_;
  kit::ViewPtr previewContainer_;
  std::shared_ptr<kit::ImageView> emojiView_;
  std::shared_ptr<kit::ImageView> currentCollageThumb_;
  std::shared_ptr<kit::Label> countDownLabel_;
  std::vector<std::shared_ptr<kit::Button>> funtionbtns_;
  kit::ViewPtr noCameraView_;
  kit::ViewPtr frozenPreview_;  // the snapshot shown while a shot is in work
  std::shared_ptr<void> routeToken_;
  std::vector<std::shared_ptr<void>> appObservations_;
  std::unique_ptr<kit::Observer> cameraObserver_, levelObserver_;
  // The beauty level the frame hook reads on the processing queue.
  std::atomic<std::uint64_t> liveBeautyLevel_{3};
  // Set while the frozen snapshot covers the preview: frames then skip the hook and the chain.
  std::atomic<bool> liveFramesHeld_{false};
  bool capturing_ = false;
  bool revertingCameraSetting_ = false;  // set while a refused switch puts the setting back
  bool onScreen_ = false;
  double lastPanY_ = 0;
};
