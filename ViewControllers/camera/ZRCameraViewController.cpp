/*
 * Runs the camera screen: the live preview, the top and bottom bars, still capture and collage
 * shooting. viewDidLoad builds things in order: the top bar, then the preview and bottom bar laid
 * out against it, then the capture feeding the engine, and the ZRCameraShot that uses both. Only
 * after that does it observe camera settings. A still picture either fills the current collage
 * cell or goes to a single photo screen. Lifecycle and app-state callbacks start, stop, pause and
 * resume the capture and cancel the self-timer. Every use of capture_ checks it first, because it
 * stays null without camera access or a device.
 */
#include "camera/ZRCameraViewController.h"

#include <cstdio>
#include <cstdlib>

#include <kit/AssetsLibrary.h>
#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/Permissions.h>
#include <kit/Router.h>
#include <kit/ui/Layout.h>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "ZRCameraHelper.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"

namespace {

// Screens at most this tall count as small, which changes the bar and preview layout.
constexpr double kSmallScreenHeight = 480;
// The shuffle button's distance above the bottom bar and from the right edge.
constexpr double kShuffleMargin = 15;
// Timings (seconds).
constexpr double kSwitchDelay = 0.1;
// How long after loading the camera hint is shown.
constexpr double kHintDelay = 2.0;

ZRCameraSetting& cameraSettings() { return ZRCameraSetting::sharedInstance(); }

void track(const std::string& event, const std::vector<std::pair<std::string, std::string>>& params = {}) {
  // With no parameters, the event is logged on its own.
  if (params.empty()) return DataTracking::logEvent(event);
  DataTracking::logEvent(event, DataTracking::Parameters(params.begin(), params.end()));
}

bool smallScreen() { return kit::Application::shared().screenSize().height <= kSmallScreenHeight; }

std::string routeParam(const kit::Router::Params& p, const char* key) {
  auto it = p.find(key);
  // A missing key gives an empty string, which matches no identifier later.
  return it == p.end() ? std::string() : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and set-up

void ZRCameraViewController::registerCameraRoute() {
  // This handler is not tied to one screen. It searches the root stack and hands the route to the
  // first camera screen found, and does nothing if there is none.
  kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(), [](const kit::Router::Params& p) {
    auto* root = ZRApplicationRootStack();
    if (!root) return;
    for (const auto& screen : root->viewControllers())
      if (auto* camera = dynamic_cast<ZRCameraViewController*>(screen.get()))
        return camera->handleCameraRoute(routeParam(p, "setting"), routeParam(p, "id"));
  });
}

std::string ZRCameraViewController::imagePathWithName(const std::string& name) {
  // Rejects an empty name, any slash and any "..", so the path stays inside Documents. For
  // example, "a" gives $HOME/Documents/a.jpg, or /Documents/a.jpg when HOME is unset.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return "";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/Documents/" + name + ".jpg";
}

ZRCameraViewController::~ZRCameraViewController() {
  if (selfTimer_) selfTimer_->cancel();
  // Puts back the stack-searching route handler in place of the one bound to this screen in
  // viewDidLoad.
  registerCameraRoute();
  if (capture_) capture_->close();
}

std::shared_ptr<ZRCameraViewController> ZRCameraViewController::strongSelf() {
  // Requires that a shared_ptr already owns this screen.
  return std::static_pointer_cast<ZRCameraViewController>(shared_from_this());
}

std::weak_ptr<ZRCameraViewController> ZRCameraViewController::weakSelf() { return strongSelf(); }

void ZRCameraViewController::viewDidLoad() {
  ZREditBaseViewController::viewDidLoad();  // makes param (beauty level 3), bars, tips, shuffle
  // The engine is made from the param set up by the base class, so it must come after the base
  // viewDidLoad.
  engine_ = ZREngineBase::engineWithParam(param());
  // The frame hook reads the level on the processing queue: the capture keeps an atomic copy.
  levelObserver_ = std::make_unique<kit::Observer>(weakSelf());
  levelObserver_->observe(param(), "beautyLevel", kit::ObserveNew, weakly([](auto& self, const kit::Change& c) {
                            if (self.capture_) self.capture_->setBeautyLevel(c.get<std::uint64_t>(3));
                          }));

  // The top bar comes first: the preview and bottom bar are laid out against topBarView.
  addTopToolBar();
  setupBottomBarAndPreviewView();
  setupCapture();
  ZRCameraShot::Hooks hooks;
  hooks.showFrontFlash = weakly([](auto& self) { self._showFrontFlash(); });
  hooks.picture = weakly([](auto& self, ZRCameraShot::JPEG jpeg) { self.stillCaptured(std::move(jpeg)); });
  shot_ = std::make_shared<ZRCameraShot>(view(), preview_, capture_, std::move(hooks));
  // Observation starts after setupCapture, so correcting the camera setting there triggers no
  // flip.
  observeCameraSetting();

  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  kit::afterOnMain(kHintDelay, [weak] {
    // The hint only shows if the screen still exists and a shell is found.
    if (weak.expired()) return;  // the screen went before its hint was due
    auto self = weak.lock();
    if (auto* shell = self ? ZRShellOf(*self) : nullptr) shell->showHint("ZRUserHelperCamera");
  });

  // The cell's icon: centred across, a third of the way down between the bars.
  const kit::Size cell = AppTheme::collageCellSize();
  // With a 375×667 screen, 44 and 150 high bars and a 60×60 cell, x is (375−60)/2 = 157.5 and y is
  // 44 + (667−44−150)/3 ≈ 201.7.
  const kit::Size screen = kit::Application::shared().screenSize();
  // Laying out first makes the bars' heights real before they are read.
  view()->layoutIfNeeded();
  const double topH = topBarView()->bounds().height(), bottomH = bottomBarView()->bounds().height();
  collage_.addCellIcon(
      view(), {(screen.width - cell.width) / 2, topH + (screen.height - topH - bottomH) / 3, cell.width, cell.height});
  updateCollageTip();

  // Replaces the route handler with one bound to this screen while it exists.
  kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(),
                                        weakly([](auto& self, const kit::Router::Params& p) {
                                          self.handleCameraRoute(routeParam(p, "setting"), routeParam(p, "id"));
                                        }));

  auto& app = kit::Application::shared();
  appObservations_.push_back(app.observe(kit::Application::WillResignActiveNotification,
                                         weakly([](auto& self, const std::string&) { self._resignActive(); })));
  appObservations_.push_back(app.observe(kit::Application::DidBecomeActiveNotification,
                                         weakly([](auto& self, const std::string&) { self._becomeActive(); })));
  // A self-timer must not shoot into a camera that is away.
  appObservations_.push_back(app.observe(kit::Application::DidEnterBackgroundNotification,
                                         weakly([](auto& self, const std::string&) { self.selfTimer_->cancel(); })));
}

void ZRCameraViewController::observeCameraSetting() {
  // Each delay or touch change shows a tip, and a camera change runs the flip.
  auto& observer = *tipObserver();
  observer.observe(cameraSettings(), "delayMode", kit::ObserveNew, weakly([](auto& self, const kit::Change& c) {
                     const auto mode = c.get<std::uint64_t>();
                     self.showTip(ZRCameraHelper::messageForDelayMode(mode));
                     KLOG_DEBUG("_changeDelayMode:%llu", static_cast<unsigned long long>(mode));
                   }));
  observer.observe(cameraSettings(), "touchMode", kit::ObserveNew, weakly([](auto& self, const kit::Change& c) {
                     const bool on = c.get<bool>();
                     self.showTip(ZRCameraHelper::messageForTouchMode(on));
                     KLOG_DEBUG("_changeTouchMode:%d", on ? 1 : 0);
                   }));
  observer.observe(cameraSettings(), "usingBackCamera", kit::ObserveNew,
                   weakly([](auto& self, const kit::Change& c) { self._changeCameraMode(c.get<bool>()); }));
  observer.observe(cameraSettings(), "flashMode", kit::ObserveNew, [](const kit::Change& c) {
    KLOG_DEBUG("_changeFlashMode:%llu", static_cast<unsigned long long>(c.get<std::uint64_t>()));
  });
  // ObserveInitial makes this run once when registered, so the collage state resets at load.
  observer.observe(ZRCollageDataSource::sharedInstance(), "selectedCollage", kit::ObserveNew | kit::ObserveInitial,
                   weakly([](auto& self, const kit::Change&) { self.resetCollageImages(); }));
}

// ---------------------------------------------------------------------------------------
// The bars and the preview

void ZRCameraViewController::addTopToolBar() {
  ZRCameraTopBar::Actions actions;
  // Showing or hiding the overlay closes any open edit panel.
  actions.closePanels = weakly([](auto& self) { self.enterEditStatus(ZREditStatus::None); });
  actions.openSettings = weakly([](auto& self) {
    // Pushes the settings screen only with both a shell and a navigation controller, and logs
    // otherwise.
    if (auto* shell = ZRShellOf(self); shell && self.navigationController())
      self.navigationController()->pushViewController(shell->settingsScreen(), true);
    else
      KLOG_INFO("camera: the settings screen is not part of this build");
  });
  // Small screens get a clear bar laid over the preview.
  topBar_ = ZRCameraTopBar::create(view(), smallScreen(), std::move(actions));
  setTopBarView(topBar_->view());
}

void ZRCameraViewController::showCamSetting(bool show, bool animated) { topBar_->showCamSetting(show, animated); }

kit::ViewPtr ZRCameraViewController::camSettingOverlayView(bool create) {
  return topBar_ ? topBar_->camSettingOverlayView(create) : nullptr;
}

void ZRCameraViewController::setupBottomBarAndPreviewView() {
  const kit::ViewPtr& root = view();
  // The preview is added after the top bar, so the shuffle button and the top bar are raised back
  // above it.
  preview_ = ZRCameraPreview::create(root, topBarView());
  root->bringSubviewToFront(randomBtn().get());
  root->bringSubviewToFront(topBarView().get());
  preview_->layOut(root, topBarView(), smallScreen());

  ZRCameraBottomBar::Actions actions;
  actions.takePhoto = weakly([](auto& self) { self.takePhoto(); });
  actions.enterEditStatus = weakly([](auto& self, ZREditStatus status) { self.enterEditStatus(status); });
  actions.openAlbum = weakly([](auto& self) { self.presentAlbumPicker(); });
  bottomBar_ =
      ZRCameraBottomBar::create(root, topBarView(), preview_->container(), smallScreen(), param(), std::move(actions));
  setBottomBarView(bottomBar_->view());
  setFilterBtn(bottomBar_->filterBtn());
  setCollageBtn(bottomBar_->collageBtn());
  setBeautyBtn(bottomBar_->beautyBtn());

  addPreviewGesture();
  randomBtn()->remakeConstraints([&](kit::ConstraintMaker& make) {
    make.bottom().equalTo(bottomBarView()->top()).offset(-kShuffleMargin);
    make.right().equalTo(root).offset(-kShuffleMargin);
  });
  // Needs both bars: a tap on the top bar's overlay reaches these bottom bar buttons.
  topBar_->setFuntionbtns(bottomBar_->funtionbtns());
  // Never shoots into a screen that is not on top (left while the last second ran).
  selfTimer_ = std::make_shared<ZRCameraSelfTimer>(root, preview_->container(), weakly([](auto& self) {
                                                     // onScreen_ is checked again when the countdown
                                                     // ends.
                                                     if (self.onScreen_) self.doCapture();
                                                   }));
}

void ZRCameraViewController::refreshAlbumThumb() { bottomBar_->refreshAlbumThumb(); }

void ZRCameraViewController::addPreviewGesture() {
  ZRCameraPreview::Gestures gestures;
  gestures.tap = weakly([](auto& self) {
    // In touch mode a tap shoots, going through capture so any self-timer applies. Otherwise it
    // just closes panels.
    if (cameraSettings().touchMode()) {
      track("camera_click_touchscreen");
      self.capture();
    } else {
      self.enterEditStatus(ZREditStatus::None);
    }
  });
  gestures.swipe = weakly([](auto& self, bool left) {
    // A swipe left goes to the next filter, a swipe right to the previous one, after closing
    // panels.
    self.enterEditStatus(ZREditStatus::None);
    if (left)
      self.param()->nextFilter();
    else
      self.param()->previousFilter();
  });
  // A vertical pan changes the brightness by the amount passed in.
  gestures.pan = weakly([](auto& self, double up) { self.param()->offsetBrightness(up); });
  preview_->addPreviewGesture(std::move(gestures));
}

// ---------------------------------------------------------------------------------------
// Live camera

void ZRCameraViewController::setupCapture() {
  const auto status = kit::Permissions::status(kit::MediaAccess::Camera);
  // Without camera permission, capture_ stays null and the preview shows the denied tip.
  if (status == kit::AuthorizationStatus::Denied || status == kit::AuthorizationStatus::Restricted) {
    preview_->showNoCamera("camera_denied_tip");
    return;
  }
  const bool back = cameraSettings().usingBackCamera();
  capture_ = ZRCameraCapture::open(back, engine_->input());
  if (!capture_) {
    preview_->showNoCamera("camera_missing_tip");
    return;
  }
  // A lone webcam faces the user whatever the setting said: the setting follows the device.
  if (capture_->usingBackCamera() != back) cameraSettings().setUsingBackCamera(!back);
  // The capture starts with the param's current beauty level, and the observer keeps it in step
  // afterwards.
  capture_->setBeautyLevel(param()->beautyLevel());
  // The engine only draws into the preview when a GPU view exists.
  if (previewView()->gpuView()) engine_->output()->addTarget(previewView()->gpuView());
  previewView()->setLabelWhenShown("live-picture");
  // A lost camera shows the missing tip and ends any shot in progress.
  capture_->begin(weakly([](auto& self) { self.onCameraLost(); }));
}

const kit::VideoCameraPtr& ZRCameraViewController::videoCamera() const {
  // Static empty pointers let these return a reference even with no capture or preview.
  static const kit::VideoCameraPtr none;
  return capture_ ? capture_->videoCamera() : none;
}

const std::shared_ptr<kit::GPUImageView>& ZRCameraViewController::previewView() const {
  static const std::shared_ptr<kit::GPUImageView> none;
  return preview_ ? preview_->previewView() : none;
}

const kit::ViewPtr& ZRCameraViewController::noCameraView() const {
  static const kit::ViewPtr none;
  return preview_ ? preview_->noCameraView() : none;
}

void ZRCameraViewController::willOutputSampleBuffer(const kit::SampleBuffer& sample) {
  if (capture_) capture_->willOutputSampleBuffer(sample);
}

void ZRCameraViewController::_changeCameraMode(bool usingBackCamera) {
  // The setting put back after a refused switch: the flip already ran for the refused one.
  if (!preview_ || revertingCameraSetting_) return;
  view()->layoutIfNeeded();
  // The preview flips at once, and the real switch follows kSwitchDelay later.
  preview_->flip(usingBackCamera);
  kit::afterOnMain(kSwitchDelay, weakly([usingBackCamera](auto& self) {
                     // Stops here with no capture or when the switch succeeds.
                     if (!self.capture_ || self.capture_->switchTo(usingBackCamera)) return;
                     // One camera only: the setting goes back, so the icons and mirroring follow the device.
                     self.showTip(kit::Bundle::localizedString("camera_single_tip"));
                     // The flag is true only while the setting is written, so the notification
                     // that write causes returns early without flipping again.
                     self.revertingCameraSetting_ = true;
                     cameraSettings().setUsingBackCamera(self.capture_->usingBackCamera());
                     self.revertingCameraSetting_ = false;
                   }));
}

// The argument is ignored, and the preview ratio is recomputed from the collage.
void ZRCameraViewController::_changeRatioMode(double) { updatePreviewRatio(); }

kit::ImagePtr ZRCameraViewController::previewMaskImage() const { return collage_.previewMaskImage(); }

kit::Rect ZRCameraViewController::previewMaskFrame() const {
  // Gives an empty rect when there is no preview.
  return preview_ ? preview_->previewMaskFrame(currentRatio()) : kit::Rect{};
}

void ZRCameraViewController::updatePreviewRatio() {
  if (preview_) preview_->updatePreviewRatio(previewMaskImage(), previewMaskFrame());
}

void ZRCameraViewController::onCameraLost() {
  preview_->showNoCamera("camera_missing_tip");
  if (isCapturing()) shot_->finishCapture();
}

// ---------------------------------------------------------------------------------------
// Still capture

void ZRCameraViewController::takePhoto() {
  enterEditStatus(ZREditStatus::None);
  capture();
}

void ZRCameraViewController::capture() {
  // With no delay it shoots at once. With no countdown running it starts one for the mode's
  // seconds. A press during a countdown cancels it and shoots right away.
  const auto delay = cameraSettings().delayMode();
  if (delay == ZRDelayModeOff) return doCapture();
  if (!isCountingDown()) return countDownAndShoot(int(ZRCameraHelper::secondsFormDelayMode(delay)));
  selfTimer_->cancel();
  doCapture();
}

void ZRCameraViewController::countDownAndShoot(int seconds) { selfTimer_->start(seconds); }

void ZRCameraViewController::doCapture() { shot_->doCapture(); }

void ZRCameraViewController::_showFrontFlash() {
  auto* shell = ZRShellOf(*this);
  // Prefers the shell's window, falls back to the key window, and shows no flash when neither
  // exists.
  auto window = shell && shell->window() ? shell->window() : kit::Application::shared().keyWindow();
  if (window) ZRCameraShot::flashWhite(window);
}

std::vector<std::pair<std::string, std::string>> ZRCameraViewController::capturePart1Parameters(const ZREditParam& p) {
  char strength[32];
  // Formats to two decimals, so 0.756 becomes "0.76".
  std::snprintf(strength, sizeof strength, "%.2f", p.filterIntensity());
  return {{"beauty_strength", DataTracking::valueFroBeautyLevel(p.beautyLevel())},
          {"blur", p.blur() ? "1.0" : "0.0"},
          {"vignette", p.vignette() ? "1.0" : "0.0"},
          {"filter_name", p.filter() ? p.filter()->dtTitle() : ""},
          {"filter_strength", strength}};
}

std::vector<std::pair<std::string, std::string>> ZRCameraViewController::capturePart2Parameters() {
  auto& s = cameraSettings();
  return {
      {"camera_id", s.usingBackCamera() ? "0" : "1"},  {"delay_time", DataTracking::valueForDelayMode(s.delayMode())},
      {"flash", s.flashMode() != 0 ? "on" : "off"},    {"save_origin", s.autoSaveOriginal() ? "true" : "false"},
      {"touch_capture", s.touchMode() ? "on" : "off"}, {"water_mark", s.addWatermark() ? "true" : "false"}};
}

void ZRCameraViewController::stillCaptured(std::shared_ptr<const std::vector<std::uint8_t>> jpeg) {
  // Main thread: the settings, param and the records are read and changed here only.
  track("camera_click_capture_part1", capturePart1Parameters(*param()));
  track("camera_click_capture_part2", capturePart2Parameters());
  // Only front-camera pictures are mirrored, and only when auto-mirroring is on.
  const bool mirrored = !cameraSettings().usingBackCamera() && cameraSettings().autoMirrorFrontCamera();
  const double ratio = currentRatio();
  // A collage being shot takes the picture into its current cell instead of the single photo
  // screen.
  if (auto collage = ZRCameraCollage::collageBeingShot()) {
    // The preview's emoji is attached only when the collage embeds one.
    kit::ImagePtr emoji = collage->emojiEmbeded() ? preview_->emojiView()->image() : nullptr;
    // setImageData reports whether this picture filled the last cell.
    const bool complete = collage_.setImageData({jpeg, emoji, param()->copy(), ratio, mirrored}, *collage);
    shot_->finishCapture();
    if (complete) {
      // Once all cells are shot, the live capture stops before the result screen is pushed.
      if (capture_) capture_->stop();
      auto* shell = ZRShellOf(*this);
      if (shell && navigationController())
        navigationController()->pushViewController(
            shell->collageScreen(collageShots().collageImages(), collage, weakSelf()), true);
      else
        KLOG_INFO("camera: all %zu cells shot; the collage result screen is not part of this build",
                  collage->imageCount());
    } else {
      // Not yet complete, so the cell icon, ratio and emoji move on to the next cell.
      updateCollageTip();
    }
    return;
  }
  // The param copy is taken when the picture arrives, before singlePhoto produces the photo.
  auto show = [settingsCopy = param()->copy()](auto& self, const kit::ImagePtr& photo) {
    if (auto* shell = ZRShellOf(self); shell && self.navigationController())
      self.navigationController()->pushViewController(shell->photoScreen(photo, settingsCopy), true);
  };
  shot_->singlePhoto(jpeg, ratio, mirrored, weakly(show));
}

// ---------------------------------------------------------------------------------------
// Collage shooting

void ZRCameraViewController::resetCollageImages() {
  // Clearing the cells is followed by refreshing the tip, ratio and emoji.
  collage_.resetCollageImages();
  updateCollageTip();
}

double ZRCameraViewController::currentRatio() const { return collage_.currentRatio(); }

void ZRCameraViewController::updateCollageTip() {
  collage_.updateCellIcon();
  // The argument is unused, and this only refreshes the preview ratio for the current cell.
  _changeRatioMode(0);
  updateEmoji();
}

void ZRCameraViewController::updateEmoji() {
  if (!preview_) return;
  // Shows the current cell's emoji in the mask frame, or hides it when the cell has none.
  if (auto emoji = collage_.emojiForCell())
    preview_->showEmoji(*emoji, previewMaskFrame());
  else
    preview_->hideEmoji();
}

void ZRCameraViewController::shouldRetakePhotoAtIndex(std::size_t index) {
  // The index is set before the pop and the tip refresh, so both reflect the cell to retake.
  collage_.setCollageIndex(index);
  if (auto nav = navigationController()) nav->popToViewController(this, false);
  updateCollageTip();
}

// ---------------------------------------------------------------------------------------
// Returning from other screens, the camera route, the album road

void ZRCameraViewController::retake() {
  // Every retake path clears the collage cells before returning to this screen.
  resetCollageImages();
  if (auto nav = navigationController()) nav->popToViewController(this, true);
}

void ZRCameraViewController::retakeWithFilter(const std::shared_ptr<ZRFilter>& filter) {
  resetCollageImages();
  param()->setFilter(filter);
  if (auto nav = navigationController()) nav->popToViewController(this, true);
}

void ZRCameraViewController::retakeWithCollage(const std::shared_ptr<ZRCollage>& collage) {
  resetCollageImages();
  ZRCollageDataSource::sharedInstance()->setSelectedCollage(collage);
  if (auto nav = navigationController()) nav->popToViewController(this, true);
}

void ZRCameraViewController::handleCameraRoute(const std::string& setting, const std::string& identifier) {
  // Returns to the camera first, so a route with an unknown setting or identifier still does that.
  if (auto nav = navigationController()) nav->popToViewController(this, true);
  if (setting == "collage") {
    auto source = ZRCollageDataSource::sharedInstance();
    // The first collage with a matching identifier is selected, and null entries are skipped.
    for (const auto& c : *source->allCollages())
      if (c && c->identifier() == identifier) {
        source->setSelectedCollage(c);
        collageSelectionUpdated();
        return;
      }
  } else if (setting == "filter") {
    for (const auto& item : *ZRFilterDataSource::sharedInstance()->allFilters()) {
      // Only items that are ZRFilter objects can match an identifier.
      auto filter = std::dynamic_pointer_cast<ZRFilter>(item);
      if (filter && filter->identifier() == identifier) {
        param()->setFilter(filter);
        return;
      }
    }
  }
}

void ZRCameraViewController::presentAlbumPicker() {
  if (auto* shell = ZRShellOf(*this)) shell->presentAlbumPicker(strongSelf());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void ZRCameraViewController::viewWillAppear(bool animated) {
  ZREditBaseViewController::viewWillAppear(animated);
  // onScreen_ is set before the capture starts, so a countdown ending now may shoot.
  onScreen_ = true;
  if (capture_) capture_->start();
}

void ZRCameraViewController::viewDidAppear(bool animated) {
  ZREditBaseViewController::viewDidAppear(animated);
  refreshAlbumThumb();
  // The screen may not dim or lock while the camera is visible.
  kit::Application::shared().setIdleTimerDisabled(true);
}

void ZRCameraViewController::viewWillDisappear(bool animated) {
  ZREditBaseViewController::viewWillDisappear(animated);
  // Cleared before the timer is cancelled, and the timer callback also checks it.
  onScreen_ = false;
  if (selfTimer_) selfTimer_->cancel();
}

void ZRCameraViewController::viewDidDisappear(bool animated) {
  ZREditBaseViewController::viewDidDisappear(animated);
  kit::Application::shared().setIdleTimerDisabled(false);
  // The capture stops once the screen is fully gone, and viewWillAppear starts it again.
  if (capture_) capture_->stop();
}

void ZRCameraViewController::_resignActive() {
  if (selfTimer_) selfTimer_->cancel();
  if (capture_) capture_->pause();
  // Pending GPU work is finished after the capture is paused, so no new frames queue more.
  kit::GPUContext::shared().finish();
}

void ZRCameraViewController::_becomeActive() {
  // Resumes only the capture, and a cancelled self-timer stays cancelled.
  if (capture_) capture_->resume();
}
