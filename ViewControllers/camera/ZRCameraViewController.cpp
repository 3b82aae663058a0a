#include "ZRCameraViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/Permissions.h>
#include <kit/PhotoLibrary.h>
#include <kit/Router.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>
#include <kit/services/URLOpener.h>

#include "AppDelegate.h"
#include "AppTheme.h"
#include "ZRAlbumEditViewController.h"
#include "ZRPhotoViewController.h"
#include "BeautyHelper.h"
#include "DataTracking.h"
#include "ImageBufferHelper.h"
#include "NolvaProgressIndicator.h"
#include "ZRCreator.h"
#include "ZRDistributeSubView.h"
#include "ZRFilterContainerView.h"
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
constexpr double kBarButtonSide = 40;
constexpr double kShutterShare = 0.82;
constexpr double kOverlayButtonTop = 56;
constexpr double kOverlayButtonGap = 12;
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

kit::ImagePtr image(const std::string& name) { return kit::imageNamed(name); }

const char* const kFullWidthHyphen = "－";
std::string pictureName(const std::string& stem, const std::string& state) {
  return stem + kFullWidthHyphen + state;
}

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
  if (countDownTimer_) countDownTimer_->invalidate();
  registerCameraRoute();
  if (videoCamera_) {
    videoCamera_->setInterruptionHandler(nullptr);
    videoCamera_->stopCameraCapture();
  }
}

std::shared_ptr<ZRCameraViewController> ZRCameraViewController::strongSelf() {
  return std::static_pointer_cast<ZRCameraViewController>(shared_from_this());
}

std::weak_ptr<ZRCameraViewController> ZRCameraViewController::weakSelf() { return strongSelf(); }

void ZRCameraViewController::viewDidLoad() {
  ZREditBaseViewController::viewDidLoad();  // makes param (beauty level 3), bars, tips, shuffle
  funtionbtns_.clear();
  engine_ = ZREngineBase::engineWithParam(param());
  // The frame hook reads the level on the processing queue: it gets an atomic copy.
  liveBeautyLevel_ = param()->beautyLevel();
  levelObserver_ = std::make_unique<kit::Observer>(weakSelf());
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  levelObserver_->observe(param(), "beautyLevel", kit::ObserveNew, [weak](const kit::Change& c) {
    if (auto self = weak.lock()) self->liveBeautyLevel_ = c.get<std::uint64_t>(3);
  });

  addTopToolBar();
  setupBottomBarAndPreviewView();
  setupCapture();
  if (videoCamera_) videoCamera_->setDelegate(std::static_pointer_cast<kit::VideoCameraDelegate>(strongSelf()));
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
      if (self->countDownTimer_) self->countDownTimer_->invalidate();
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
// Top tool bar and the setting overlay

void ZRCameraViewController::addTopToolBar() {
  auto bar = std::make_shared<kit::Toolbar>();
  view()->addSubview(bar);
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().right().equalTo(view());
    make.height().equalTo(AppTheme::topBarHeight()).priorityHigh();
  });
  setTopBarView(bar);
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();

  auto flash = ZRTopBarButton::createButtonWithBlock(nullptr);
  flash->accessibilityIdentifier = "flash";
  setProperFlashImage(*flash);
  auto flashObserver = std::make_shared<kit::Observer>(flash);
  std::weak_ptr<kit::Button> weakFlash = flash;
  for (const char* key : {"flashMode", "usingBackCamera"})
    flashObserver->observe(settings(), key, kit::ObserveNew, [weak, weakFlash](const kit::Change&) {
      auto self = weak.lock();
      auto button = weakFlash.lock();
      if (self && button) self->setProperFlashImage(*button);
    });
  setAttached("补光", flashObserver);
  flash->touchUpInside([] {
    track("camera_click_flash");
    settings().toggleFlashMode();
  });

  auto switcher = ZRTopBarButton::withImagePair("旋转摄像头");
  switcher->accessibilityIdentifier = "switch-camera";
  switcher->touchUpInside([] {
    track("camera_click_switchcamera");
    settings().toggleCameraMode();
  });

  camSettingBtn_ = ZRTopBarButton::withImagePair("more");
  camSettingBtn_->setImage(image(pictureName("more", "pressed")), kit::StateSelected);
  camSettingBtn_->accessibilityIdentifier = "more";
  camSettingBtn_->touchUpInside([weak] {
    track("camera_click_more");
    if (auto self = weak.lock()) self->showCamSetting(true, true);
  });

  shopBtn_ = ZRTopBarButton::withImagePair("shop");
  shopBtn_->setImage(image(pictureName("shop", "pressed")), kit::StateSelected);
  shopBtn_->accessibilityIdentifier = "shop";
  shopBtn_->touchUpInside([] {
    track("camera_click_shop");
    kit::Router::shared().open(ZRRouterHelper::shopRouteURL());
  });

  using Item = kit::BarButtonItem;
  bar->setItems({Item::withCustomView(shopBtn_), Item::flexibleSpace(), Item::withCustomView(flash),
                 Item::flexibleSpace(), Item::withCustomView(switcher), Item::flexibleSpace(),
                 Item::withCustomView(camSettingBtn_)});
  if (smallScreen()) bar->setBackgroundColor(kit::Color{0, 0, 0, 0});
}

void ZRCameraViewController::setProperFlashImage(kit::Button& button) {
  const bool back = settings().usingBackCamera();
  const bool on = settings().flashMode() != ZRFlashModeOff;
  std::string normal, highlighted;
  if (back) {
    normal = on ? "摄像头打开－pressd" : "摄像头关闭－normal";
    highlighted = on ? "摄像头打开－pressd" : "摄像头关闭－pressed 2";
  } else {
    normal = on ? "补光－on－pressed" : "补光－normal";
    highlighted = on ? "补光－on－pressed" : "补光－pressed";
  }
  button.setImage(image(normal), kit::StateNormal);
  button.setImage(image(highlighted), kit::StateHighlighted);
}

kit::ViewPtr ZRCameraViewController::camSettingOverlayView(bool create) {
  if (auto overlay = attached<kit::View>("camSettingOverlayViewKey")) return overlay;
  if (!create) return nullptr;
  const kit::Rect bounds = view()->bounds();
  auto overlay = kit::View::create({0, 0, bounds.width() + AppTheme::camSettingOverlayHeight(), bounds.height()});
  view()->insertSubviewAbove(overlay, topBarView().get());
  overlay->setAlpha(0);
  overlay->setBackgroundColor(kit::Color{0, 0, 0, 0});
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  overlay->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->onTapOverlay(g);
  }));
  kit::ViewPtr previous;
  for (auto& button : createCamSettingBtns(overlay)) {
    overlay->addSubview(button);
    button->makeConstraints([&](kit::ConstraintMaker& make) {
      if (previous)
        make.top().equalTo(previous->bottom()).offset(kOverlayButtonGap);
      else
        make.top().equalTo(overlay).offset(kOverlayButtonTop);
      make.right().equalTo(overlay).offset(-kOverlayButtonGap);
    });
    previous = button;
  }
  setAttached("camSettingOverlayViewKey", overlay);
  return overlay;
}

std::vector<std::shared_ptr<ZRCameraSettingBtn>> ZRCameraViewController::createCamSettingBtns(
    const kit::ViewPtr& overlay) {
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  auto touch = ZRCameraSettingBtn::createButtonWithBlock([](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "touch-shot";
    b.touchUpInside([] { settings().toggleTouchMode(); });
  });
  auto touchObserver = std::make_shared<kit::Observer>(touch);
  std::weak_ptr<ZRCameraSettingBtn> weakTouch = touch;
  touchObserver->observe(settings(), "touchMode", kit::ObserveNew | kit::ObserveOld | kit::ObserveInitial,
                         [weakTouch](const kit::Change& c) {
                           auto b = weakTouch.lock();
                           if (!b) return;
                           auto pic = image(c.get<bool>() ? "点击－pressed" : "点击－normal");
                           for (unsigned s : {kit::StateNormal, kit::StateHighlighted, kit::StateSelected})
                             b->setImage(pic, s);
                         });
  overlay->setAttached("fbkvo1", touchObserver);

  auto timer = ZRCameraSettingBtn::createButtonWithBlock([](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "timer";
    b.touchUpInside([] {
      track("camera_click_delaytime");
      settings().toggleDelayMode();
    });
  });
  auto timerObserver = std::make_shared<kit::Observer>(timer);
  std::weak_ptr<ZRCameraSettingBtn> weakTimer = timer;
  timerObserver->observe(settings(), "delayMode", kit::ObserveNew | kit::ObserveOld | kit::ObserveInitial,
                         [weakTimer](const kit::Change& c) {
                           auto b = weakTimer.lock();
                           if (!b) return;
                           static const char* const kNames[] = {"倒计时－normal", "倒计时－3", "倒计时－5", "倒计时－10"};
                           const auto mode = c.get<std::uint64_t>();
                           auto pic = mode < 4 ? image(kNames[mode]) : nullptr;
                           for (unsigned s : {kit::StateNormal, kit::StateHighlighted, kit::StateSelected})
                             b->setImage(pic, s);
                         });
  overlay->setAttached("fbkvo3", timerObserver);

  auto setting = ZRCameraSettingBtn::createButtonWithBlock([weak](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "settings";
    b.setImage(image("setting-normal"), kit::StateNormal);
    b.setImage(image("setting-pressed"), kit::StateHighlighted);
    b.setImage(image("setting-pressed"), kit::StateSelected);
    b.touchUpInside([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->showCamSetting(false, false);
      track("camera_click_setting");
      if (auto make = settingsScreenFactory(); make && self->navigationController())
        self->navigationController()->pushViewController(make(), true);
      else
        KLOG_INFO("camera: the settings screen is not part of this build");
    });
  });
  return {touch, timer, setting};
}

void ZRCameraViewController::showCamSetting(bool show, bool animated) {
  camSettingBtn_->setSelected(show);
  kit::ViewPtr overlay = camSettingOverlayView(show);
  enterEditStatus(ZREditStatus::None);
  if (!overlay) return;
  auto change = [overlay, show] {
    overlay->setTransform(show ? kit::AffineTransform::translation(-AppTheme::camSettingOverlayHeight(), 0)
                               : kit::AffineTransform{});
    overlay->setAlpha(show ? 1 : 0);
  };
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  auto finish = [weak, overlay, show](bool) {
    if (show) return;
    overlay->removeFromSuperview();
    if (auto self = weak.lock())
      if (self->attached<kit::View>("camSettingOverlayViewKey") == overlay) self->removeCamSettingOverlay();
  };
  kit::DispatchQueue::main()->async([change, finish, animated] {
    if (!animated) {
      change();
      finish(true);
      return;
    }
    kit::AnimationOptions o;
    o.duration = AppTheme::overlayTransitionDuration();
    o.spring = true;
    o.damping = 0.5;
    o.initialVelocity = 1.0;
    kit::View::animate(o, change, finish);
  });
}

void ZRCameraViewController::onTapOverlay(kit::GestureRecognizer& recognizer) {
  if (recognizer.state() != kit::GestureRecognizer::State::Ended) return;
  showCamSetting(false, true);
  const kit::Point p = recognizer.locationInView(view().get());
  for (auto& button : funtionbtns_) {
    const kit::Rect r = button->convertRectTo(button->bounds(), view().get());
    if (r.contains(p)) {
      button->sendActions(kit::ControlEvent::TouchUpInside);
      return;
    }
  }
}

void ZRCameraViewController::removeCamSettingOverlay() { setAttached("camSettingOverlayViewKey", nullptr); }

std::function<kit::ViewControllerPtr()>& ZRCameraViewController::settingsScreenFactory() {
  static std::function<kit::ViewControllerPtr()> factory;
  return factory;
}

// ---------------------------------------------------------------------------------------
// Bottom bar and the preview

void ZRCameraViewController::setupBottomBarAndPreviewView() {
  const kit::ViewPtr& root = view();
  previewContainer_ = kit::View::create();
  previewContainer_->setClipsToBounds(true);
  previewContainer_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  root->insertSubviewBelow(previewContainer_, topBarView().get());
  previewView_ = std::make_shared<kit::GPUImageView>();
  previewView_->setFillMode(2);
  previewView_->accessibilityIdentifier = "preview";
  previewContainer_->addSubview(previewView_);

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
    previewContainer_->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerX().equalTo(root);
      make.top().equalTo(root).offset(-9);
      make.width().equalTo(root);
      make.height().equalTo(previewContainer_->width()).multipliedBy(4.0 / 3);
    });
  } else {
    bottom->setBackgroundColor(kit::Color{1, 1, 1, 1});
    previewContainer_->makeConstraints([&](kit::ConstraintMaker& make) {
      make.top().equalTo(topBarView()->bottom());
      make.centerX().width().equalTo(root);
      make.height().equalTo(previewContainer_->width()).multipliedBy(4.0 / 3);
    });
    bottom->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().bottom().equalTo(root);
      make.top().equalTo(previewContainer_->bottom());
    });
  }
  previewView_->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(previewContainer_); });

  emojiView_ = std::make_shared<kit::ImageView>();
  previewView_->addSubview(emojiView_);

  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  auto shutter = kit::Button::create();
  shutter->accessibilityIdentifier = "shutter";
  shutter->touchUpInside([weak] {
    if (auto self = weak.lock()) self->takePhoto();
  });
  shutter->setBackgroundImage(image("paizhao－normal"), kit::StateNormal);
  shutter->setBackgroundImage(image("paizhao－pressed"), kit::StateHighlighted);
  auto delayObserver = std::make_shared<kit::Observer>(shutter);
  std::weak_ptr<kit::Button> weakShutter = shutter;
  delayObserver->observe(settings(), "delayMode", kit::ObserveNew | kit::ObserveInitial,
                         [weakShutter](const kit::Change& c) {
                           auto b = weakShutter.lock();
                           if (!b) return;
                           static const char* const kNames[] = {"", "3S", "5S", "10S"};
                           const auto mode = c.get<std::uint64_t>();
                           b->setImage(mode >= 1 && mode <= 3 ? image(kNames[mode]) : nullptr, kit::StateNormal);
                         });
  bottom->setAttached("cameraBtnDelay", delayObserver);
  bottom->addSubview(shutter);
  shutter->makeConstraints([&](kit::ConstraintMaker& make) {
    make.center().equalTo(bottom);
    make.height().equalTo(bottom->height()).multipliedBy(kShutterShare);
    make.width().equalTo(shutter->height());
  });

  std::shared_ptr<kit::Button> filter = ZRFilterBtn::create();
  filter->accessibilityIdentifier = "filters";
  filter->touchUpInside([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->enterEditStatus(self->filterBtn()->isSelected() ? ZREditStatus::None : ZREditStatus::Filter);
    track("camera_click_filter");
  });
  bottom->addSubview(filter);
  setFilterBtn(filter);

  auto collage = kit::Button::create();
  collage->accessibilityIdentifier = "collages";
  collage->setImage(image("collage－normal"), kit::StateNormal);
  collage->setImage(image("collage－pressed"), kit::StateSelected);
  collage->touchUpInside([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->enterEditStatus(self->collageBtn()->isSelected() ? ZREditStatus::None : ZREditStatus::Collage);
    track("camera_click_collage");
  });
  bottom->addSubview(collage);
  setCollageBtn(collage);
  for (auto& b : std::vector<kit::ViewPtr>{collage, filter})
    b->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerY().equalTo(bottom);
      make.size().equalTo(kit::Size{kBarButtonSide, kBarButtonSide});
    });
  distributeSpacingHorizontallyWith(bottom, {collage, filter}, shutter->right(), bottom->right());

  albumImgView_ = std::make_shared<kit::ImageView>();
  albumImgView_->accessibilityIdentifier = "album";
  albumImgView_->layer().setCornerRadius(kBarButtonSide / 2);
  albumImgView_->setClipsToBounds(true);
  albumImgView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  bottom->addSubview(albumImgView_);
  refreshAlbumThumb();
  albumImgView_->setUserInteractionEnabled(true);
  albumImgView_->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->onAlbum();
  }));

  auto beauty = kit::Button::create();
  beauty->accessibilityIdentifier = "beauty";
  auto levelObserver = std::make_shared<kit::Observer>(beauty);
  std::weak_ptr<kit::Button> weakBeauty = beauty;
  levelObserver->observe(param(), "beautyLevel", kit::ObserveNew | kit::ObserveInitial, [weakBeauty](const kit::Change& c) {
    auto b = weakBeauty.lock();
    if (!b) return;
    const auto level = c.get<std::uint64_t>();
    kit::ImagePtr normal, pressed;
    if (level <= 4) {
      const std::string stem = "qiangdu" + std::string(kFullWidthHyphen) + std::to_string(level + 1);
      normal = image(stem);
      pressed = image(pictureName(stem, "pressed"));
    }
    b->setImage(normal, kit::StateNormal);
    b->setImage(pressed, kit::StateHighlighted);
    b->setImage(pressed, kit::StateSelected);
  });
  setAttached("美白", levelObserver);
  beauty->touchUpInside([weak] {
    track("camera_click_beautify");
    auto self = weak.lock();
    if (self) self->enterEditStatus(self->beautyBtn()->isSelected() ? ZREditStatus::None : ZREditStatus::Beauty);
  });
  bottom->addSubview(beauty);
  setBeautyBtn(beauty);
  for (auto& b : std::vector<kit::ViewPtr>{albumImgView_, beauty})
    b->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerY().equalTo(bottom);
      make.size().equalTo(kit::Size{kBarButtonSide, kBarButtonSide});
    });
  distributeSpacingHorizontallyWith(bottom, {albumImgView_, beauty}, bottom->left(), shutter->left());

  addPreviewGesture();
  randomBtn()->remakeConstraints([&](kit::ConstraintMaker& make) {
    make.bottom().equalTo(bottom->top()).offset(-kShuffleMargin);
    make.right().equalTo(root).offset(-kShuffleMargin);
  });
  funtionbtns_ = {beauty, shutter, collage, filter};
}

void ZRCameraViewController::refreshAlbumThumb() {
  std::weak_ptr<kit::ImageView> weak = albumImgView_;
  kit::DispatchQueue::global()->async([weak] {
    kit::ImagePtr thumb;
    if (kit::Permissions::status(kit::MediaAccess::Photos) == kit::AuthorizationStatus::Authorized)
      thumb = kit::AssetsLibrary().newestThumbnail(100);  // what the picker lists
    kit::DispatchQueue::main()->async([weak, thumb] {
      if (auto v = weak.lock()) v->setImage(thumb);
    });
  });
}

// ---------------------------------------------------------------------------------------
// Live camera

void ZRCameraViewController::setupCapture() {
  const auto status = kit::Permissions::status(kit::MediaAccess::Camera);
  if (status == kit::AuthorizationStatus::Denied || status == kit::AuthorizationStatus::Restricted) {
    showNoCamera("camera_denied_tip");
    return;
  }
  const bool back = settings().usingBackCamera();
  videoCamera_ = kit::VideoCamera::create(kit::CaptureSessionPreset::Photo,
                                          back ? kit::CaptureDevicePosition::Back : kit::CaptureDevicePosition::Front);
  if (!videoCamera_) {
    showNoCamera("camera_missing_tip");
    return;
  }
  // A lone webcam faces the user whatever the setting said: the setting follows the device.
  if ((videoCamera_->cameraPosition() == kit::CaptureDevicePosition::Back) != back)
    settings().setUsingBackCamera(!back);
  videoCamera_->setOutputImageOrientation(kit::CaptureOrientation::Portrait);
  videoCamera_->setHorizontallyMirrorFrontFacingCamera(true);
  videoCamera_->setHorizontallyMirrorRearFacingCamera(false);
  videoCamera_->addTarget(engine_->input());
  if (previewView_->gpuView()) engine_->output()->addTarget(previewView_->gpuView());
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  videoCamera_->setInterruptionHandler([weak] {
    if (auto self = weak.lock()) self->onCameraLost();
  });
  previewView_->setLabelWhenShown("live-picture");
  videoCamera_->startCameraCapture();
  addImageOutput();
  cameraObserver_ = std::make_unique<kit::Observer>(videoCamera_);
  for (const char* key : {"flashMode", "usingBackCamera"})
    cameraObserver_->observe(settings(), key, kit::ObserveNew, [weak](const kit::Change&) {
      if (auto self = weak.lock()) self->updateDeviceFlashMode();
    });
  updateDeviceFlashMode();
}

void ZRCameraViewController::addImageOutput() {
  auto session = videoCamera_->captureSession();
  session->beginConfiguration();
  imageOutput_ = kit::StillImageOutput::create();
  imageOutput_->setOutputCodec("jpeg");
  if (imageOutput_->isStillImageStabilizationSupported())
    imageOutput_->setAutomaticallyEnablesStillImageStabilizationWhenAvailable(true);
  imageOutput_->setHighResolutionStillImageOutputEnabled(true);
  imageOutput_->setCaptureTimeout(kStillTimeout);
  if (session->canAddOutput(imageOutput_)) session->addOutput(imageOutput_);
  session->commitConfiguration();
}

void ZRCameraViewController::updateDeviceFlashMode() {
  if (!videoCamera_) return;
  auto device = videoCamera_->inputCamera();
  if (!device) return;
  const auto wanted = ZRCameraHelper::captureFlashModeFromZRMode(settings().flashMode()) == kCaptureFlashModeOn
                          ? kit::CaptureFlashMode::On
                          : kit::CaptureFlashMode::Off;
  if (wanted == device->flashMode() || !device->isFlashModeSupported(wanted)) return;
  if (device->lockForConfiguration()) {
    device->setFlashMode(wanted);
    device->unlockForConfiguration();
  }
}

void ZRCameraViewController::_changeCameraMode(bool usingBackCamera) {
  // The setting put back after a refused switch: the flip already ran for the refused one.
  if (!previewView_ || revertingCameraSetting_) return;
  view()->layoutIfNeeded();
  auto frozen = previewView_->snapshotView();
  if (frozen) {
    frozen->setFrame(previewView_->bounds());
    previewView_->addSubview(frozen);
    kit::afterOnMain(0.3, [frozen] { frozen->removeFromSuperview(); });
  }
  auto blur = ZRCreator::blurView();
  blur->setFrame(previewView_->bounds());
  previewView_->addSubview(blur);
  blur->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(previewView_); });
  kit::AnimationOptions flip;
  flip.duration = kFlipDuration;
  flip.transition = usingBackCamera ? kit::AnimationOptions::Transition::FlipFromLeft
                                    : kit::AnimationOptions::Transition::FlipFromRight;
  // The cover is held by the preview it lies on; the animations name it weakly, so one that never
  // ends (the screen gone first) keeps nothing alive.
  std::weak_ptr<kit::View> weakBlur = blur;
  kit::View::transition(previewView_, flip, nullptr, [weakBlur](bool) {
    kit::View::animate(
        kFlipDuration / 2,
        [weakBlur] {
          if (auto b = weakBlur.lock()) b->setAlpha(0);
        },
        [weakBlur](bool) {
          if (auto b = weakBlur.lock()) b->removeFromSuperview();
        });
  });
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  kit::afterOnMain(kSwitchDelay, [weak, usingBackCamera] {
    auto self = weak.lock();
    if (!self || !self->videoCamera_) return;
    const auto wanted = usingBackCamera ? kit::CaptureDevicePosition::Back : kit::CaptureDevicePosition::Front;
    if (self->videoCamera_->cameraPosition() == wanted) return;
    if (!self->videoCamera_->rotateCamera()) {
      // One camera only: the setting goes back, so the icons and mirroring follow the device.
      self->showTip(kit::Bundle::localizedString("camera_single_tip"));
      self->revertingCameraSetting_ = true;
      settings().setUsingBackCamera(self->videoCamera_->cameraPosition() == kit::CaptureDevicePosition::Back);
      self->revertingCameraSetting_ = false;
      return;
    }
    self->videoCamera_->setCaptureSessionPreset(kit::CaptureSessionPreset::Photo);
    self->updateDeviceFlashMode();
  });
}

void ZRCameraViewController::_changeRatioMode(double) { updatePreviewRatio(); }

kit::ImagePtr ZRCameraViewController::previewMaskImage() const {
  auto collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
  return collage ? collage->maskImageAtIndex(shots_.collageIndex()) : nullptr;
}

kit::Rect ZRCameraViewController::previewMaskFrame() const {
  if (!previewView_) return {};
  return zr_camera::previewMaskFrame(currentRatio(), previewView_->bounds().size);
}

void ZRCameraViewController::updatePreviewRatio() {
  if (!previewView_ || previewView_->bounds().size == kit::Size{}) return;
  kit::Layer& layer = previewView_->layer();
  if (!layer.mask()) {
    auto mask = kit::Layer::create();
    mask->setFrame(previewView_->bounds());
    layer.setMask(mask);
  }
  layer.mask()->setContents(zr_camera::patternImage(previewMaskImage(), previewMaskFrame(), previewView_->bounds()));
}

void ZRCameraViewController::willOutputSampleBuffer(const kit::SampleBuffer& sample) {
  if (liveFramesHeld_.load(std::memory_order_relaxed)) return;  // nobody sees this frame
  const std::uint64_t level = liveBeautyLevel_.load(std::memory_order_relaxed);
  ImageBufferHelper::decodeBufferRef(sample.imageBuffer(), [level](VK_OFFSCREEN* frame) {
    BeautyHelper::doFaceBeautifulPreviewMode(frame, level);
  });
}

void ZRCameraViewController::showNoCamera(const std::string& textKey) {
  KLOG_WARN("camera: no live picture (%s)", textKey.c_str());
  if (noCameraView_) {
    noCameraView_->setHidden(false);
    return;
  }
  noCameraView_ = kit::View::create();
  noCameraView_->setBackgroundColor(kit::Color{0.1, 0.1, 0.1, 1});
  previewContainer_->addSubview(noCameraView_);
  noCameraView_->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(previewContainer_); });
  auto label = kit::Label::create(kit::Bundle::localizedString(textKey));
  label->setTextColor(kit::Color{1, 1, 1, 1});
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setNumberOfLines(0);
  noCameraView_->addSubview(label);
  auto button = kit::Button::create();
  button->accessibilityIdentifier = "camera-privacy";
  button->setTitle(kit::Bundle::localizedString("camera_privacy_button"));
  button->setTitleColor(AppTheme::appColor());
  button->touchUpInside([] { kit::URLOpener::openURL(kit::URLOpener::kSettingsURL); });
  noCameraView_->addSubview(button);
  label->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(noCameraView_);
    make.centerY().equalTo(noCameraView_).offset(-20);
    make.width().equalTo(noCameraView_).offset(-40);
  });
  button->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(noCameraView_);
    make.top().equalTo(label->bottom()).offset(16);
  });
}

void ZRCameraViewController::onCameraLost() {
  showNoCamera("camera_missing_tip");
  if (capturing_) finishCapture();
}

// ---------------------------------------------------------------------------------------
// Still capture

void ZRCameraViewController::takePhoto() {
  enterEditStatus(ZREditStatus::None);
  capture();
}

void ZRCameraViewController::capture() {
  const auto delay = settings().delayMode();
  if (delay == ZRDelayModeOff) return doCapture();
  if (!isCountingDown()) return countDownAndShoot(int(ZRCameraHelper::secondsFormDelayMode(delay)));
  countDownTimer_->invalidate();
  doCapture();
}

void ZRCameraViewController::countDownAndShoot(int seconds) {
  countDown_ = seconds;
  std::weak_ptr<ZRCameraViewController> weak = weakSelf();
  countDownTimer_ = kit::Timer::scheduled(1.0, true, [weak](kit::Timer&) {
    if (auto self = weak.lock()) self->timerCountDown();
  });
  timerCountDown();
}

void ZRCameraViewController::timerCountDown() {
  if (countDown_ <= 0) {
    if (countDownTimer_) countDownTimer_->invalidate();
    // Never into a screen that is not on top (left while the last second ran).
    if (onScreen_) doCapture();
    return;
  }
  showCountDownUI(countDown_);
  --countDown_;
}

void ZRCameraViewController::showCountDownUI(int number) {
  if (!countDownLabel_) {
    countDownLabel_ = kit::Label::create();
    countDownLabel_->accessibilityIdentifier = "countdown";
    countDownLabel_->setFrame({0, 0, 100, 100});
    countDownLabel_->setTextAlignment(kit::TextAlignment::Center);
    countDownLabel_->setFont(kit::Font::boldSystemFont(37));
    countDownLabel_->setTextColor(kit::Color{1, 1, 1, 1});
    countDownLabel_->setShadowColor(kit::Color{0.5, 0.5, 0.5, 1});
    countDownLabel_->setShadowOffset({1, 1});
    view()->insertSubviewAbove(countDownLabel_, previewContainer_.get());
    countDownLabel_->makeConstraints([&](kit::ConstraintMaker& make) {
      make.center().equalTo(view());
      make.size().equalTo(kit::Size{100, 100});
    });
  }
  countDownLabel_->setText(std::to_string(number));
  countDownLabel_->setAlpha(1);
  countDownLabel_->setTransform({});
  auto label = countDownLabel_;
  kit::View::animate(0.8, [label] {
    label->setAlpha(0);
    label->setTransform(kit::AffineTransform::scale(2.5, 2.5));
  });
}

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
    self->frozenPreview_ = self->previewView_->snapshotView();
    if (self->frozenPreview_) {
      self->frozenPreview_->setFrame(self->previewView_->bounds());
      self->previewView_->addSubview(self->frozenPreview_);
      // The snapshot covers the live picture until the shot ends: its frames would only
      // compete with the still and the photo screen for the GPU queue.
      self->holdLiveFrames(true);
    }
    NolvaProgressIndicator::start();
    if (!self->imageOutput_) return self->stillCaptureCompletion(nullptr, "no camera");
    // The output answers once, on its own queue; only the data crosses to the main queue.
    self->imageOutput_->captureStillImageAsynchronously(
        self->imageOutput_->connectionWithMediaType("video"),
        [weak](const kit::SampleBufferPtr& sample, const std::string& error) {
          auto jpeg = sample ? std::make_shared<const std::vector<std::uint8_t>>(
                                   kit::StillImageOutput::jpegStillImageDataRepresentation(*sample))
                             : nullptr;
          kit::DispatchQueue::main()->async([weak, jpeg, error] {
            if (auto self = weak.lock()) self->stillCaptureCompletion(jpeg, error);
          });
        });
  };
  const bool wantFlash =
      ZRCameraHelper::captureFlashModeFromZRMode(settings().flashMode()) == kCaptureFlashModeOn;
  auto device = videoCamera_ ? videoCamera_->inputCamera() : nullptr;
  if (wantFlash && !(device && device->isFlashModeSupported(kit::CaptureFlashMode::On))) {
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
    if (!noCameraView_ || noCameraView_->isHidden())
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
    if (collage->emojiEmbeded() && emojiView_->image()) shot.emoji = emojiView_->image();
    shot.param = param()->copy();
    shot.ratio = ratio;
    shot.mirrored = mirrored;
    const bool complete = shots_.setImageData(std::move(shot), collage->imageCount());
    finishCapture();
    if (complete) {
      if (videoCamera_) videoCamera_->stopCameraCapture();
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
  if (liveFramesHeld_.exchange(hold) == hold || !videoCamera_ || !engine_) return;
  const kit::GPUInputPtr chain = engine_->input();
  const auto targets = videoCamera_->targets();
  const bool linked = std::find(targets.begin(), targets.end(), chain) != targets.end();
  if (hold && linked) videoCamera_->removeTarget(chain);
  if (!hold && !linked) videoCamera_->addTarget(chain);
}

void ZRCameraViewController::finishCapture() {
  holdLiveFrames(false);
  capturing_ = false;
  view()->setUserInteractionEnabled(true);
  if (frozenPreview_) frozenPreview_->removeFromSuperview();
  frozenPreview_ = nullptr;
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
  previewView_->setUserInteractionEnabled(true);
  auto tap = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    auto self = weak.lock();
    if (!self) return;
    if (settings().touchMode()) {
      track("camera_click_touchscreen");
      self->capture();
    } else {
      self->enterEditStatus(ZREditStatus::None);
    }
  });
  auto swipe = [weak](kit::SwipeDirection d) {
    auto g = std::make_shared<kit::SwipeGestureRecognizer>([weak, d](kit::GestureRecognizer&) {
      auto self = weak.lock();
      if (!self) return;
      self->enterEditStatus(ZREditStatus::None);
      if (d == kit::SwipeDirection::Left)
        self->param()->nextFilter();
      else
        self->param()->previousFilter();
    });
    g->direction = unsigned(d);
    return g;
  };
  auto left = swipe(kit::SwipeDirection::Left), right = swipe(kit::SwipeDirection::Right);
  auto pan = std::make_shared<kit::PanGestureRecognizer>([weak](kit::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self) return;
    auto& p = static_cast<kit::PanGestureRecognizer&>(g);
    const double t = p.translationInView(self->previewView_.get()).y;
    if (g.state() == kit::GestureRecognizer::State::Began) {
      self->lastPanY_ = t;
    } else if (g.state() == kit::GestureRecognizer::State::Changed) {
      const double delta = t - self->lastPanY_;
      self->lastPanY_ = t;
      const double h = self->previewView_->bounds().height();
      if (h > 0) self->param()->offsetBrightness(-delta / h);
    }
  });
  pan->requireToFail(left);
  pan->requireToFail(right);
  for (auto& g : std::vector<kit::GestureRecognizerPtr>{tap, left, right, pan}) previewView_->addGestureRecognizer(g);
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
  if (!emojiView_) return;
  auto source = ZRCollageDataSource::sharedInstance();
  auto collage = source->selectedCollage();
  if (collage && collage->emojiEmbeded()) {
    const ZRCollageShot* shot = shots_.shotAtIndex();
    emojiView_->setImage(shot && shot->emoji ? shot->emoji : source->randomEmoji());
    emojiView_->setHidden(false);
    emojiView_->setFrame(zr_camera::emojiFrame(previewMaskFrame()));
  } else {
    emojiView_->setImage(nullptr);
    emojiView_->setHidden(true);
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

void ZRCameraViewController::onAlbum() {
  if (!albumImgView_->image()) return;
  track("camera_click_gallery");
  presentAlbumPicker();
}

void ZRCameraViewController::presentAlbumPicker() {
  ZRAlbumEditViewController::presentAlbumPicker(strongSelf());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void ZRCameraViewController::viewWillAppear(bool animated) {
  ZREditBaseViewController::viewWillAppear(animated);
  onScreen_ = true;
  if (videoCamera_) videoCamera_->startCameraCapture();
}

void ZRCameraViewController::viewDidAppear(bool animated) {
  ZREditBaseViewController::viewDidAppear(animated);
  refreshAlbumThumb();
  kit::Application::shared().setIdleTimerDisabled(true);
}

void ZRCameraViewController::viewWillDisappear(bool animated) {
  ZREditBaseViewController::viewWillDisappear(animated);
  onScreen_ = false;
  if (countDownTimer_) countDownTimer_->invalidate();
}

void ZRCameraViewController::viewDidDisappear(bool animated) {
  ZREditBaseViewController::viewDidDisappear(animated);
  kit::Application::shared().setIdleTimerDisabled(false);
  if (videoCamera_) videoCamera_->stopCameraCapture();
}

void ZRCameraViewController::_resignActive() {
  if (countDownTimer_) countDownTimer_->invalidate();
  if (videoCamera_) videoCamera_->pauseCameraCapture();
  kit::GPUContext::shared().finish();
}

void ZRCameraViewController::_becomeActive() {
  if (videoCamera_) videoCamera_->resumeCameraCapture();
}
