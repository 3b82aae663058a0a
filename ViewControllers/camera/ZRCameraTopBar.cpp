/*
 * Builds the camera screen's top tool bar and the setting overlay that slides in from its right
 * edge. The flash button and the overlay's touch-shot and timer buttons get their pictures by
 * binding them to ZRCameraSetting keys. Their taps only toggle those settings, so each picture
 * changes through the binding. showCamSetting makes the overlay on first show, animates it on the
 * main queue and drops it once hidden. Taps on the overlay close it and are passed on to the
 * bottom bar's buttons under them.
 */
#include "camera/ZRCameraTopBar.h"

#include <cstdint>

#include <kit/Dispatch.h>
#include <kit/Router.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "ZRCameraHelper.h"
#include "camera/ZRButtonPictures.h"

namespace {

// The first overlay button's distance below the overlay's top edge.
constexpr double kOverlayButtonTop = 56;
// The vertical gap between stacked overlay buttons, and each button's inset from the overlay's
// right edge.
constexpr double kOverlayButtonGap = 12;

ZRCameraSetting& settings() { return ZRCameraSetting::sharedInstance(); }

kit::ImagePtr image(const std::string& name) { return kit::imageNamed(name); }

// The flash button's pictures for the current flash setting and camera.
zr_camera::StatePictures properFlashPictures(const kit::Change&) {
  // The change value is ignored: this is bound to two keys, so it reads both settings itself. Any
  // flash mode other than off counts as on.
  const bool back = settings().usingBackCamera();
  const bool on = settings().flashMode() != ZRFlashModeOff;
  std::string normal, highlighted;
  // The back and front cameras use separate picture sets. When the flash is on, the normal and
  // highlighted states share one picture.
  if (back) {
    normal = on ? "摄像头打开－pressd" : "摄像头关闭－normal";
    highlighted = on ? "摄像头打开－pressd" : "摄像头关闭－pressed 2";
  } else {
    normal = on ? "补光－on－pressed" : "补光－normal";
    highlighted = on ? "补光－on－pressed" : "补光－pressed";
  }
  return {{kit::StateNormal, image(normal)}, {kit::StateHighlighted, image(highlighted)}};
}

zr_camera::StatePictures touchPictures(const kit::Change& c) {
  // The touch-mode bool alone picks the picture, and every state uses it.
  return zr_camera::sameForAllStates(image(c.get<bool>() ? "点击－pressed" : "点击－normal"));
}

zr_camera::StatePictures timerPictures(const kit::Change& c) {
  static const char* const kNames[] = {"倒计时－normal", "倒计时－3", "倒计时－5", "倒计时－10"};
  const auto mode = c.get<std::uint64_t>();
  // The delay mode indexes kNames, so mode 0 gives the plain picture and mode 2 gives the third
  // name. A mode of 4 or more gives no picture at all.
  return zr_camera::sameForAllStates(mode < 4 ? image(kNames[mode]) : nullptr);
}

}  // namespace

std::shared_ptr<ZRCameraTopBar> ZRCameraTopBar::create(const kit::ViewPtr& root, bool overPreview, Actions actions) {
  // The constructor is private, so make_shared cannot reach it. The bar is built only after this
  // shared_ptr owns the object, because weak_from_this is empty before then and addTopToolBar
  // captures it.
  std::shared_ptr<ZRCameraTopBar> bar(new ZRCameraTopBar(std::move(actions)));
  bar->addTopToolBar(root, overPreview);
  return bar;
}

void ZRCameraTopBar::addTopToolBar(const kit::ViewPtr& root, bool overPreview) {
  // The root is held weakly, so the bar never keeps its host view alive.
  root_ = root;
  auto bar = std::make_shared<kit::Toolbar>();
  root->addSubview(bar);
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().right().equalTo(root);
    // High priority rather than required, so a conflicting required constraint wins instead of the
    // layout breaking.
    make.height().equalTo(AppTheme::topBarHeight()).priorityHigh();
  });
  bar_ = bar;
  // Button and overlay closures hold this weak reference, so the views they belong to do not keep
  // the bar alive.
  std::weak_ptr<ZRCameraTopBar> weak = weak_from_this();

  auto flash = ZRTopBarButton::createButtonWithBlock(nullptr);
  flash->accessibilityIdentifier = "flash";
  // Bound to both keys, so switching cameras also swaps the flash picture.
  zr_camera::bindPicturesToKeys(flash, settings(), {"flashMode", "usingBackCamera"}, properFlashPictures);
  flash->touchUpInside([] {
    DataTracking::logEvent("camera_click_flash");
    settings().toggleFlashMode();
  });

  auto switcher = ZRTopBarButton::withImagePair("旋转摄像头");
  switcher->accessibilityIdentifier = "switch-camera";
  switcher->touchUpInside([] {
    DataTracking::logEvent("camera_click_switchcamera");
    settings().toggleCameraMode();
  });

  camSettingBtn_ = ZRTopBarButton::withImagePair("more");
  camSettingBtn_->setImage(image(ZRPressedImageName("more")), kit::StateSelected);
  camSettingBtn_->accessibilityIdentifier = "more";
  // The more button only ever shows the overlay. It is hidden by a tap on the overlay or by its
  // settings button.
  camSettingBtn_->touchUpInside([weak] {
    DataTracking::logEvent("camera_click_more");
    if (auto self = weak.lock()) self->showCamSetting(true, true);
  });

  shopBtn_ = ZRTopBarButton::withImagePair("shop");
  shopBtn_->setImage(image(ZRPressedImageName("shop")), kit::StateSelected);
  shopBtn_->accessibilityIdentifier = "shop";
  shopBtn_->touchUpInside([] {
    DataTracking::logEvent("camera_click_shop");
    kit::Router::shared().open(ZRRouterHelper::shopRouteURL());
  });

  using Item = kit::BarButtonItem;
  // The three flexible spaces split the spare width evenly between the four buttons.
  bar->setItems({Item::withCustomView(shopBtn_), Item::flexibleSpace(), Item::withCustomView(flash),
                 Item::flexibleSpace(), Item::withCustomView(switcher), Item::flexibleSpace(),
                 Item::withCustomView(camSettingBtn_)});
  // Over the preview, the bar's background is fully transparent.
  if (overPreview) bar->setBackgroundColor(kit::Color{0, 0, 0, 0});
}

kit::ViewPtr ZRCameraTopBar::camSettingOverlayView(bool create) {
  // An existing overlay is returned whatever `create` says.
  if (overlay_) return overlay_;
  auto root = root_.lock();
  // Gives null when not asked to create or when the root view is gone.
  if (!create || !root) return nullptr;
  const kit::Rect bounds = root->bounds();
  // The overlay is wider than the root by the overlay height. With a 375-wide root and a height of
  // 80, it spans 0 to 455, so buttons pinned 12 from its right end at 443, off screen. Shifting
  // left by 80 brings them to 363.
  auto overlay = kit::View::create({0, 0, bounds.width() + AppTheme::camSettingOverlayHeight(), bounds.height()});
  // Stacked just above the tool bar among the root's subviews.
  root->insertSubviewAbove(overlay, bar_.get());
  // Starts invisible and untranslated, and showCamSetting animates it in.
  overlay->setAlpha(0);
  overlay->setBackgroundColor(kit::Color{0, 0, 0, 0});
  std::weak_ptr<ZRCameraTopBar> weak = weak_from_this();
  overlay->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->onTapOverlay(g);
  }));
  kit::ViewPtr previous;
  // Each button is pinned below the one before it, or below the overlay top for the first, and
  // right-aligned to the overlay.
  for (auto& button : createCamSettingBtns()) {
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
  overlay_ = overlay;
  return overlay;
}

std::vector<std::shared_ptr<ZRCameraSettingBtn>> ZRCameraTopBar::createCamSettingBtns() {
  std::weak_ptr<ZRCameraTopBar> weak = weak_from_this();
  auto touch = ZRCameraSettingBtn::createButtonWithBlock([](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "touch-shot";
    b.touchUpInside([] { settings().toggleTouchMode(); });
  });
  zr_camera::bindPicturesToKeys(touch, settings(), {"touchMode"}, touchPictures);

  auto timer = ZRCameraSettingBtn::createButtonWithBlock([](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "timer";
    b.touchUpInside([] {
      DataTracking::logEvent("camera_click_delaytime");
      settings().toggleDelayMode();
    });
  });
  zr_camera::bindPicturesToKeys(timer, settings(), {"delayMode"}, timerPictures);

  auto setting = ZRCameraSettingBtn::createButtonWithBlock([weak](ZRCameraSettingBtn& b) {
    b.accessibilityIdentifier = "settings";
    b.setImage(image("setting-normal"), kit::StateNormal);
    b.setImage(image("setting-pressed"), kit::StateHighlighted);
    b.setImage(image("setting-pressed"), kit::StateSelected);
    b.touchUpInside([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->showCamSetting(false, false);
      DataTracking::logEvent("camera_click_setting");
      if (self->actions_.openSettings) self->actions_.openSettings();
    });
  });
  return {touch, timer, setting};
}

void ZRCameraTopBar::showCamSetting(bool show, bool animated) {
  // The more button stays selected while the overlay is meant to be shown.
  camSettingBtn_->setSelected(show);
  // The overlay is only made when showing. A hide with no overlay gets null and stops after
  // closing the panels.
  kit::ViewPtr overlay = camSettingOverlayView(show);
  // Runs before the null check, so edit panels close on both show and hide.
  if (actions_.closePanels) actions_.closePanels();
  if (!overlay) return;
  auto change = [overlay, show] {
    overlay->setTransform(show ? kit::AffineTransform::translation(-AppTheme::camSettingOverlayHeight(), 0)
                               : kit::AffineTransform{});
    overlay->setAlpha(show ? 1 : 0);
  };
  std::weak_ptr<ZRCameraTopBar> weak = weak_from_this();
  auto finish = [weak, overlay, show](bool) {
    // Only a hide ends by removing the overlay.
    if (show) return;
    overlay->removeFromSuperview();
    // The pointer is cleared only if it still names the overlay animated here, so a different
    // overlay made meanwhile is kept.
    if (auto self = weak.lock())
      if (self->overlay_ == overlay) self->removeCamSettingOverlay();
  };
  // Queued on the main queue, so the change happens on a later turn, not inside the caller.
  kit::DispatchQueue::main()->async([change, finish, animated] {
    // Without animation, the final state is set at once and the hide cleanup runs straight after.
    if (!animated) {
      change();
      finish(true);
      return;
    }
    // A spring with damping 0.5 gives the slide a visible bounce.
    kit::AnimationOptions o;
    o.duration = AppTheme::overlayTransitionDuration();
    o.spring = true;
    o.damping = 0.5;
    o.initialVelocity = 1.0;
    kit::View::animate(o, change, finish);
  });
}

void ZRCameraTopBar::onTapOverlay(kit::GestureRecognizer& recognizer) {
  // Only a finished tap counts, and other gesture states are ignored.
  if (recognizer.state() != kit::GestureRecognizer::State::Ended) return;
  // Any finished tap hides the overlay, whether or not it lands on a button.
  showCamSetting(false, true);
  auto root = root_.lock();
  if (!root) return;
  const kit::Point p = recognizer.locationInView(root.get());
  // The tap point is compared in root coordinates with each button's frame. The first button
  // containing it gets a TouchUpInside, and a tap on no button does nothing more.
  for (auto& button : funtionbtns_) {
    const kit::Rect r = button->convertRectTo(button->bounds(), root.get());
    if (r.contains(p)) {
      button->sendActions(kit::ControlEvent::TouchUpInside);
      return;
    }
  }
}

// Called from the hide animation's end, after the overlay has left its superview.
void ZRCameraTopBar::removeCamSettingOverlay() { overlay_ = nullptr; }
