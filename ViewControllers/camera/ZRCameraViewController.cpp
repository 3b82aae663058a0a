#include "ZRCameraViewController.h"

#include <cmath>
#include <cstdlib>

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/Permissions.h>
#include <kit/Router.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>
#include <kit/services/URLOpener.h>

#include "AppDelegate.h"
#include "AppTheme.h"
#include "ZRAlbumEditViewController.h"
#include "ZRPhotoViewController.h"
#include "DataTracking.h"
#include "NolvaProgressIndicator.h"
#include "ZRCreator.h"
#include "ZRCameraGeometry.h"
#include "ZRCameraHelper.h"
#include "ZRCameraSetting.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "ZRRouterHelper.h"

namespace {

// Layout numbers of the screen.
constexpr double kSmallScreenHeight = 480;
constexpr double kSmallBottomBarHeight = 116;
constexpr double kShuffleMargin = 15;
// Timings (seconds).
constexpr double kFrontFlashLead = 0.5;
constexpr double kSwitchDelay = 0.1;
constexpr double kFlipDuration = 0.6;
constexpr double kHintDelay = 2.0;

ZRCameraSetting& settings() { return ZRCameraSetting::sharedInstance(); }

void track(const std::string& event, const std::vector<std::pair<std::string, std::string>>& params = {}) {
  if (params.empty()) return DataTracking::logEvent(event);
  DataTracking::logEvent(event, DataTracking::Parameters(params.begin(), params.end()));
}

bool smallScreen() { return kit::Application::shared().screenSize().height <= kSmallScreenHeight; }

std::string routeParam(const kit::Router::Params& p, const char* key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and set-up

void ZRCameraViewController::registerCameraRoute() {
  kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(), [](const kit::Router::Params& p) {
    AppDelegate* app = AppDelegate::appDelegate();
    if (!app || !app->rootViewController()) return;
    if (auto* camera = dynamic_cast<ZRCameraViewController*>(app->rootViewController()->cameraViewController()))
      camera->handleCameraRoute(routeParam(p, "setting"), routeParam(p, "id"));
  });
}

std::string ZRCameraViewController::imagePathWithName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return "";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/Documents/" + name + ".jpg";
}

ZRCameraViewController::ZRCameraViewController() = default;

ZRCameraViewController::~ZRCameraViewController() {
  if (selfTimer_) selfTimer_->cancel();
  registerCameraRoute();
  if (capture_) capture_->close();
}

std::shared_ptr<ZRCameraViewController> ZRCameraViewController::strongSelf() {
  return std::static_pointer_cast<ZRCameraViewController>(shared_from_this());
}

std::weak_ptr<ZRCameraViewController> ZRCameraViewController::weakSelf() { return strongSelf(); }

void ZRCameraViewController::viewDidLoad() {
  ZREditBaseViewController::viewDidLoad();  // makes param (beauty level 3), bars, tips, shuffle
  engine_ = ZREngineBase::engineWithParam(param());
  // The frame hook reads the level on the processing queue: the capture keeps an atomic copy.
  levelObserver_ = std::make_unique<kit::Observer>(weakSelf());
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  levelObserver_->observe(param(), "beautyLevel", kit::ObserveNew, [weak](const kit::Change& c) {
    if (auto self = weak.lock())
      if (self->capture_) self->capture_->setBeautyLevel(c.get<std::uint64_t>(3));
  });

  addTopToolBar();
  setupBottomBarAndPreviewView();
  setupCapture();
  observeCameraSetting();

  kit::afterOnMain(kHintDelay, [weak] {
    if (weak.expired()) return;  // the screen went before its hint was due
    if (auto& show = helperPresenter()) show("ZRUserHelperCamera");
  });

  currentCollageThumb_ = std::make_shared<kit::ImageView>();
  currentCollageThumb_->setContentMode(kit::ContentMode::Center);
  view()->addSubview(currentCollageThumb_);
  const kit::Size cell = AppTheme::collageCellSize();
  const kit::Size screen = kit::Application::shared().screenSize();
  view()->layoutIfNeeded();
  const double topH = topBarView()->bounds().height(), bottomH = bottomBarView()->bounds().height();
  currentCollageThumb_->setFrame({(screen.width - cell.width) / 2,
                                  topH + (screen.height - topH - bottomH) / 3, cell.width, cell.height});
  updateCollageTip();

  kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(), [weak](const kit::Router::Params& p) {
    if (auto self = weak.lock()) self->handleCameraRoute(routeParam(p, "setting"), routeParam(p, "id"));
  });

  auto& app = kit::Application::shared();
  appObservations_.push_back(app.observe(kit::Application::WillResignActiveNotification, [weak](const std::string&) {
    if (auto self = weak.lock()) self->_resignActive();
  }));
  appObservations_.push_back(app.observe(kit::Application::DidBecomeActiveNotification, [weak](const std::string&) {
    if (auto self = weak.lock()) self->_becomeActive();
  }));
  appObservations_.push_back(app.observe(kit::Application::DidEnterBackgroundNotification, [weak](const std::string&) {
    // A self-timer must not shoot into a camera that is away.
    if (auto self = weak.lock())
      if (self->selfTimer_) self->selfTimer_->cancel();
  }));
}

void ZRCameraViewController::observeCameraSetting() {
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  auto& observer = *tipObserver();
  observer.observe(settings(), "delayMode", kit::ObserveNew, [weak](const kit::Change& c) {
    auto self = weak.lock();
    if (!self) return;
    const auto mode = c.get<std::uint64_t>();
    self->showTip(ZRCameraHelper::messageForDelayMode(mode));
    KLOG_DEBUG("_changeDelayMode:%llu", static_cast<unsigned long long>(mode));
  });
  observer.observe(settings(), "touchMode", kit::ObserveNew, [weak](const kit::Change& c) {
    auto self = weak.lock();
    if (!self) return;
    const bool on = c.get<bool>();
    self->showTip(ZRCameraHelper::messageForTouchMode(on));
    KLOG_DEBUG("_changeTouchMode:%d", on ? 1 : 0);
  });
  observer.observe(settings(), "usingBackCamera", kit::ObserveNew, [weak](const kit::Change& c) {
    if (auto self = weak.lock()) self->_changeCameraMode(c.get<bool>());
  });
  observer.observe(settings(), "flashMode", kit::ObserveNew, [](const kit::Change& c) {
    KLOG_DEBUG("_changeFlashMode:%llu", static_cast<unsigned long long>(c.get<std::uint64_t>()));
  });
  observer.observe(ZRCollageDataSource::sharedInstance(), "selectedCollage",
                   kit::ObserveNew | kit::ObserveInitial, [weak](const kit::Change&) {
                     if (auto self = weak.lock()) self->resetCollageImages();
                   });
}

// ---------------------------------------------------------------------------------------
// The bars

void ZRCameraViewController::addTopToolBar() {
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  ZRCameraTopBar::Actions actions;
  actions.closePanels = [weak] {
    if (auto self = weak.lock()) self->enterEditStatus(0);
  };
  actions.openSettings = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto make = settingsScreenFactory(); make && self->navigationController())
      self->navigationController()->pushViewController(make(), true);
    else
      KLOG_INFO("camera: the settings screen is not part of this build");
  };
  topBar_ = ZRCameraTopBar::create(view(), smallScreen(), std::move(actions));
  setTopBarView(topBar_->view());
}

void ZRCameraViewController::showCamSetting(bool show, bool animated) { topBar_->showCamSetting(show, animated); }

kit::ViewPtr ZRCameraViewController::camSettingOverlayView(bool create) {
  return topBar_ ? topBar_->camSettingOverlayView(create) : nullptr;
}

std::function<kit::ViewControllerPtr()>& ZRCameraViewController::settingsScreenFactory() {
  static std::function<kit::ViewControllerPtr()> factory;
  return factory;
}

void ZRCameraViewController::setupBottomBarAndPreviewView() {
  const kit::ViewPtr& root = view();
  preview_ = ZRCameraPreview::create(root, topBarView());
  const kit::ViewPtr& container = preview_->container();

  auto bottom = kit::View::create();
  root->bringSubviewToFront(randomBtn().get());
  root->bringSubviewToFront(topBarView().get());
  root->insertSubviewBelow(bottom, topBarView().get());
  setBottomBarView(bottom);

  if (smallScreen()) {
    bottom->setBackgroundColor(kit::Color{1, 1, 1, 0.9});
    bottom->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().bottom().equalTo(root);
      make.height().equalTo(kSmallBottomBarHeight);
    });
    container->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerX().equalTo(root);
      make.top().equalTo(root).offset(-9);
      make.width().equalTo(root);
      make.height().equalTo(container->width()).multipliedBy(4.0 / 3);
    });
  } else {
    bottom->setBackgroundColor(kit::Color{1, 1, 1, 1});
    container->makeConstraints([&](kit::ConstraintMaker& make) {
      make.top().equalTo(topBarView()->bottom());
      make.centerX().width().equalTo(root);
      make.height().equalTo(container->width()).multipliedBy(4.0 / 3);
    });
    bottom->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().bottom().equalTo(root);
      make.top().equalTo(container->bottom());
    });
  }
  preview_->previewView()->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(container); });

  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  ZRCameraBottomBar::Actions actions;
  actions.takePhoto = [weak] {
    if (auto self = weak.lock()) self->takePhoto();
  };
  actions.enterEditStatus = [weak](ZREditStatus status) {
    if (auto self = weak.lock()) self->enterEditStatus(status);
  };
  actions.openAlbum = [weak] {
    if (auto self = weak.lock()) self->presentAlbumPicker();
  };
  bottomBar_ = ZRCameraBottomBar::create(bottom, param(), std::move(actions));
  setFilterBtn(bottomBar_->filterBtn());
  setCollageBtn(bottomBar_->collageBtn());
  setBeautyBtn(bottomBar_->beautyBtn());

  addPreviewGesture();
  randomBtn()->remakeConstraints([&](kit::ConstraintMaker& make) {
    make.bottom().equalTo(bottom->top()).offset(-kShuffleMargin);
    make.right().equalTo(root).offset(-kShuffleMargin);
  });
  topBar_->setFuntionbtns(bottomBar_->funtionbtns());
  selfTimer_ = std::make_shared<ZRCameraSelfTimer>(root, container, [weak] {
    // Never into a screen that is not on top (left while the last second ran).
    if (auto self = weak.lock())
      if (self->onScreen_) self->doCapture();
  });
}

void ZRCameraViewController::refreshAlbumThumb() { bottomBar_->refreshAlbumThumb(); }

// ---------------------------------------------------------------------------------------
// Live camera

void ZRCameraViewController::setupCapture() {
  const auto status = kit::Permissions::status(kit::MediaAccess::Camera);
  if (status == kit::AuthorizationStatus::Denied || status == kit::AuthorizationStatus::Restricted) {
    preview_->showNoCamera("camera_denied_tip");
    return;
  }
  const bool back = settings().usingBackCamera();
  capture_ = ZRCameraCapture::open(back, engine_->input());
  if (!capture_) {
    preview_->showNoCamera("camera_missing_tip");
    return;
  }
  // A lone webcam faces the user whatever the setting said: the setting follows the device.
  if (capture_->usingBackCamera() != back) settings().setUsingBackCamera(!back);
  capture_->setBeautyLevel(param()->beautyLevel());
  if (previewView()->gpuView()) engine_->output()->addTarget(previewView()->gpuView());
  previewView()->setLabelWhenShown("live-picture");
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  capture_->begin([weak] {
    if (auto self = weak.lock()) self->onCameraLost();
  });
}

const kit::VideoCameraPtr& ZRCameraViewController::videoCamera() const {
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
  preview_->flip(usingBackCamera);
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  kit::afterOnMain(kSwitchDelay, [weak, usingBackCamera] {
    auto self = weak.lock();
    if (!self || !self->capture_ || self->capture_->switchTo(usingBackCamera)) return;
    // One camera only: the setting goes back, so the icons and mirroring follow the device.
    self->showTip(kit::Bundle::localizedString("camera_single_tip"));
    self->revertingCameraSetting_ = true;
    settings().setUsingBackCamera(self->capture_->usingBackCamera());
    self->revertingCameraSetting_ = false;
  });
}

void ZRCameraViewController::_changeRatioMode(double) { updatePreviewRatio(); }

kit::ImagePtr ZRCameraViewController::previewMaskImage() const {
  auto collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
  return collage ? collage->maskImageAtIndex(shots_.collageIndex()) : nullptr;
}

kit::Rect ZRCameraViewController::previewMaskFrame() const {
  return preview_ ? preview_->previewMaskFrame(currentRatio()) : kit::Rect{};
}

void ZRCameraViewController::updatePreviewRatio() {
  if (preview_) preview_->updatePreviewRatio(previewMaskImage(), previewMaskFrame());
}

void ZRCameraViewController::onCameraLost() {
  preview_->showNoCamera("camera_missing_tip");
  if (capturing_) finishCapture();
}

// ---------------------------------------------------------------------------------------
// Still capture

void ZRCameraViewController::takePhoto() {
  enterEditStatus(0);
  capture();
}

void ZRCameraViewController::capture() {
  const auto delay = settings().delayMode();
  if (delay == ZRDelayModeOff) return doCapture();
  if (!isCountingDown()) return countDownAndShoot(int(ZRCameraHelper::secondsFormDelayMode(delay)));
  selfTimer_->cancel();
  doCapture();
}

void ZRCameraViewController::countDownAndShoot(int seconds) { selfTimer_->start(seconds); }

void ZRCameraViewController::doCapture() {
  if (capturing_) return;
  capturing_ = true;
  view()->setUserInteractionEnabled(false);
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  auto shot = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The camera may have gone (unplugged, paused) during the flash: end at once.
    if (!self->capturing_) return;
    self->view()->layoutIfNeeded();
    // The snapshot covers the live picture until the shot ends: its frames would only compete
    // with the still and the photo screen for the GPU queue.
    if (self->preview_->freeze()) self->holdLiveFrames(true);
    NolvaProgressIndicator::start();
    if (!self->capture_) return self->stillCaptureCompletion(nullptr, "no camera");
    self->capture_->captureStill([weak](std::shared_ptr<const std::vector<std::uint8_t>> jpeg, const std::string& error) {
      if (auto self = weak.lock()) self->stillCaptureCompletion(std::move(jpeg), error);
    });
  };
  const bool wantFlash =
      ZRCameraHelper::captureFlashModeFromZRMode(settings().flashMode()) == kCaptureFlashModeOn;
  if (wantFlash && !(capture_ && capture_->hasFlash())) {
    _showFrontFlash();
    kit::afterOnMain(kFrontFlashLead, shot);
  } else {
    shot();
  }
}

void ZRCameraViewController::_showFrontFlash() {
  AppDelegate* app = AppDelegate::appDelegate();
  auto window = app && app->window() ? app->window() : kit::Application::shared().keyWindow();
  if (!window) return;
  auto white = kit::View::create(window->bounds());
  white->accessibilityIdentifier = "front-flash";
  white->setBackgroundColor(kit::Color{1, 1, 1, 1});
  white->setUserInteractionEnabled(true);
  window->addSubview(white);
  kit::afterOnMain(kFrontFlashLead, [white] {
    kit::View::animate(kFrontFlashLead, [white] { white->setAlpha(0); }, [white](bool) { white->removeFromSuperview(); });
  });
}

std::vector<std::pair<std::string, std::string>> ZRCameraViewController::capturePart1Parameters(
    const ZREditParam& p) {
  char strength[32];
  std::snprintf(strength, sizeof strength, "%.2f", p.filterIntensity());
  return {{"beauty_strength", DataTracking::valueFroBeautyLevel(p.beautyLevel())},
          {"blur", p.blur() ? "1.0" : "0.0"},
          {"vignette", p.vignette() ? "1.0" : "0.0"},
          {"filter_name", p.filter() ? p.filter()->dtTitle() : ""},
          {"filter_strength", strength}};
}

std::vector<std::pair<std::string, std::string>> ZRCameraViewController::capturePart2Parameters() {
  auto& s = settings();
  return {{"camera_id", s.usingBackCamera() ? "0" : "1"},
          {"delay_time", DataTracking::valueForDelayMode(s.delayMode())},
          {"flash", s.flashMode() != 0 ? "on" : "off"},
          {"save_origin", s.autoSaveOriginal() ? "true" : "false"},
          {"touch_capture", s.touchMode() ? "on" : "off"},
          {"water_mark", s.addWatermark() ? "true" : "false"}};
}

void ZRCameraViewController::stillCaptureCompletion(std::shared_ptr<const std::vector<std::uint8_t>> jpeg,
                                                    const std::string& error) {
  if (!capturing_) return;  // already ended (the camera went away)
  if (!error.empty() || !jpeg || jpeg->empty()) {
    KLOG_WARN("camera: no still (%s)", error.c_str());
    finishCapture();
    // Said once: where the camera is gone its message already stands in for the preview.
    if (!noCameraView() || noCameraView()->isHidden())
      kit::AlertView::show("", kit::Bundle::localizedString("capture_failed_tip"), "OK");
    return;
  }
  // Main thread: the settings, param and the records are read and changed here only.
  track("camera_click_capture_part1", capturePart1Parameters(*param()));
  track("camera_click_capture_part2", capturePart2Parameters());
  const bool mirrored = !settings().usingBackCamera() && settings().autoMirrorFrontCamera();
  const double ratio = currentRatio();
  auto collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
  if (collage && !collage->ignoreCollage()) {
    ZRCollageShot shot;
    shot.imgData = jpeg;
    if (collage->emojiEmbeded() && preview_->emojiView()->image()) shot.emoji = preview_->emojiView()->image();
    shot.param = param()->copy();
    shot.ratio = ratio;
    shot.mirrored = mirrored;
    const bool complete = shots_.setImageData(std::move(shot), collage->imageCount());
    finishCapture();
    if (complete) {
      if (capture_) capture_->stop();
      auto& make = collageScreenFactory();
      if (make && navigationController())
        navigationController()->pushViewController(make(shots_.collageImages(), collage, weakSelf()), true);
      else
        KLOG_INFO("camera: all %zu cells shot; the collage result screen is not part of this build",
                  collage->imageCount());
    } else {
      updateCollageTip();
    }
    return;
  }
  // A single photo: cropped and scaled off the main thread, pushed on it.
  auto settingsCopy = param()->copy();
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  kit::DispatchQueue::global()->async([weak, jpeg, ratio, mirrored, settingsCopy] {
    kit::ImagePtr photo = zr_camera::singleShotImage(*jpeg, ratio, mirrored);
    kit::DispatchQueue::main()->async([weak, photo, settingsCopy] {
      auto self = weak.lock();
      if (!self) return;
      if (!photo) {
        self->finishCapture();
        kit::AlertView::show("", kit::Bundle::localizedString("capture_failed_tip"), "OK");
        return;
      }
      // Pushed while the preview is still frozen and its frames held, so the photo screen's
      // first work does not wait behind live frames; then the screen is restored.
      if (auto nav = self->navigationController())
        nav->pushViewController(ZRPhotoViewController::photoScreen(photo, settingsCopy), true);
      self->finishCapture();
    });
  });
}

void ZRCameraViewController::holdLiveFrames(bool hold) {
  if (capture_) capture_->holdLiveFrames(hold);
}

void ZRCameraViewController::finishCapture() {
  holdLiveFrames(false);
  capturing_ = false;
  view()->setUserInteractionEnabled(true);
  preview_->unfreeze();
  NolvaProgressIndicator::stop();
}

std::function<void(const std::string&)>& ZRCameraViewController::helperPresenter() {
  static std::function<void(const std::string&)> presenter;
  return presenter;
}

ZRCameraViewController::CollageScreenFactory& ZRCameraViewController::collageScreenFactory() {
  static CollageScreenFactory factory;
  return factory;
}

// ---------------------------------------------------------------------------------------
// Preview gestures

void ZRCameraViewController::addPreviewGesture() {
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  ZRCameraPreview::Gestures gestures;
  gestures.tap = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (settings().touchMode()) {
      track("camera_click_touchscreen");
      self->capture();
    } else {
      self->enterEditStatus(0);
    }
  };
  gestures.swipe = [weak](bool left) {
    auto self = weak.lock();
    if (!self) return;
    self->enterEditStatus(0);
    if (left)
      self->param()->nextFilter();
    else
      self->param()->previousFilter();
  };
  gestures.pan = [weak](double up) {
    if (auto self = weak.lock()) self->param()->offsetBrightness(up);
  };
  preview_->addPreviewGesture(std::move(gestures));
}

// ---------------------------------------------------------------------------------------
// Collage shooting

void ZRCameraViewController::resetCollageImages() {
  shots_.reset();
  updateCollageTip();
}

double ZRCameraViewController::currentRatio() const {
  auto collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
  if (!collage) return 4.0 / 3;
  const kit::Rect cell = collage->frameForImageAt(shots_.collageIndex());
  if (!(cell.width() > 0 && cell.height() > 0)) return collage->ratio();
  return collage->ratio() * (cell.height() / cell.width());
}

void ZRCameraViewController::updateCollageTip() {
  auto collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
  if (currentCollageThumb_) {
    currentCollageThumb_->setImage(collage ? collage->iconForImageAt(shots_.collageIndex()) : nullptr);
    currentCollageThumb_->setHidden(!collage || collage->ignoreCollage());
  }
  _changeRatioMode(0);
  updateEmoji();
}

void ZRCameraViewController::updateEmoji() {
  if (!preview_) return;
  auto source = ZRCollageDataSource::sharedInstance();
  auto collage = source->selectedCollage();
  if (collage && collage->emojiEmbeded()) {
    const ZRCollageShot* shot = shots_.shotAtIndex();
    preview_->showEmoji(shot && shot->emoji ? shot->emoji : source->randomEmoji(), previewMaskFrame());
  } else {
    preview_->hideEmoji();
  }
}

void ZRCameraViewController::shouldRetakePhotoAtIndex(std::size_t index) {
  shots_.setCollageIndex(index);
  if (auto nav = navigationController()) nav->popToViewController(this, false);
  updateCollageTip();
}

// ---------------------------------------------------------------------------------------
// Returning from other screens, the camera route, the album road

void ZRCameraViewController::retake() {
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
  if (auto nav = navigationController()) nav->popToViewController(this, true);
  if (setting == "collage") {
    auto source = ZRCollageDataSource::sharedInstance();
    for (const auto& c : *source->allCollages())
      if (c && c->identifier() == identifier) {
        source->setSelectedCollage(c);
        collageSelectionUpdated();
        return;
      }
  } else if (setting == "filter") {
    for (const auto& item : *ZRFilterDataSource::sharedInstance()->allFilters()) {
      auto filter = std::dynamic_pointer_cast<ZRFilter>(item);
      if (filter && filter->identifier() == identifier) {
        param()->setFilter(filter);
        return;
      }
    }
  }
}

void ZRCameraViewController::presentAlbumPicker() {
  ZRAlbumEditViewController::presentAlbumPicker(strongSelf());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void ZRCameraViewController::viewWillAppear(bool animated) {
  ZREditBaseViewController::viewWillAppear(animated);
  onScreen_ = true;
  if (capture_) capture_->start();
}

void ZRCameraViewController::viewDidAppear(bool animated) {
  ZREditBaseViewController::viewDidAppear(animated);
  refreshAlbumThumb();
  kit::Application::shared().setIdleTimerDisabled(true);
}

void ZRCameraViewController::viewWillDisappear(bool animated) {
  ZREditBaseViewController::viewWillDisappear(animated);
  onScreen_ = false;
  if (selfTimer_) selfTimer_->cancel();
}

void ZRCameraViewController::viewDidDisappear(bool animated) {
  ZREditBaseViewController::viewDidDisappear(animated);
  kit::Application::shared().setIdleTimerDisabled(false);
  if (capture_) capture_->stop();
}

void ZRCameraViewController::_resignActive() {
  if (selfTimer_) selfTimer_->cancel();
  if (capture_) capture_->pause();
  kit::GPUContext::shared().finish();
}

void ZRCameraViewController::_becomeActive() {
  if (capture_) capture_->resume();
}
