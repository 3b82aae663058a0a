/*
 * Builds the after-shot photo screen on top of the still-photo base. It adds a top bar with back
 * and share, pins the picture view under that bar, and adds a white bottom bar with the beauty,
 * save and filter buttons, plus gestures on the picture. Two observers watch the settings copy's
 * beauty level: one re-beautifies the photo and queues a preview update, the other changes the
 * beauty button's pictures. Swipes step the filter and vertical drags shift brightness on that
 * copy. Save and share both go through completeEdit, and back asks the shell to start over.
 */
#include "edit/ZRPhotoViewController.h"

#include <kit/Log.h>

#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRShell.h"
#include "Services/ZRTopBarButton.h"
#include "views/ZRDistributeSubView.h"

namespace {

// Screens at most this tall get a square picture view; taller ones get a portrait one whose height
// is 4/3 of its width.
constexpr double kSmallScreen = 480;
constexpr double kPanelButtonSide = 40;
// The save button is square because its width equals its own height, so a 100-point bar gives an
// 82 by 82 point button.
constexpr double kSaveButtonShare = 0.82;  // of the bar's height
constexpr double kAppWallRightMargin = 50;

// The previous vertical translation of the brightness drag, shared by all photo screens.
double gLastPanTranslation = 0;

}  // namespace

// The photo and the settings copy are set here, before the view loads, because viewDidLoad and
// both beauty-level observers read them. Without a settings copy, updateBeautyImage leaves the
// picture untouched.
std::shared_ptr<ZRPhotoViewController> ZRPhotoViewController::photoScreen(kit::ImagePtr photo,
                                                                          ZREditParamPtr settingsCopy) {
  auto screen = kit::ViewController::make<ZRPhotoViewController>();
  screen->setSourceImage(std::move(photo));
  screen->setParam(std::move(settingsCopy));
  return screen;
}

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZRPhotoViewController::viewDidLoad() {
  // The steps run in order. The base loads first. addBottomBar pins the picture view to topBar_,
  // so addTopBar must already have run. The first beautified picture is queued before the observer
  // exists.
  ZRPhotoEditBaseViewController::viewDidLoad();
  addTopBar();
  addBottomBar();
  addPreviewGesture();
  updateBeautyImage();

  std::weak_ptr<ZRPhotoViewController> weakSelf = std::static_pointer_cast<ZRPhotoViewController>(selfPtr());
  auto levelObserver = std::make_shared<kit::Observer>(weak_from_this());
  // Only new values are observed, since the initial level was handled above. Each change first
  // queues the engine's picture swap and then a preview update, and the serial queue runs them in
  // that order. Capturing the screen weakly keeps the observer from holding it alive.
  levelObserver->observe(param(), "beautyLevel", kit::ObserveNew, [weakSelf](const kit::Change&) {
    auto self = weakSelf.lock();
    if (!self) return;
    self->updateBeautyImage();
    self->updateResult();
  });
  // Attached to the screen so the observer outlives this function.
  setAttached("ZRPhotoBeautyLevelObserver", levelObserver);

  // Layout runs first so the picture view already has its constrained frame when the first preview
  // update is queued.
  view()->layoutIfNeeded();
  updateResult();
  // The app-wall ad appears only when the setting allows it.
  if (AppSetting::shouldShowAppWallAds()) setupAppWallAdWithID(kAppWallUnitId, kAppWallRightMargin);
}

void ZRPhotoViewController::viewDidAppear(bool animated) {
  ZRPhotoEditBaseViewController::viewDidAppear(animated);
  KLOG_INFO("viewDidAppear");
}

void ZRPhotoViewController::addTopBar() {
  topBar_ = std::make_shared<kit::NavigationBar>();
  auto item = std::make_shared<kit::NavigationItem>("");
  topBar_->pushNavigationItem(item, false);
  view()->addSubview(topBar_);
  auto v = view();
  topBar_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().right().equalTo(v);
    // The bar's height is high priority rather than required, so it can give way if constraints
    // conflict.
    make.height().equalTo(AppTheme::topBarHeight()).priorityHigh();
  });
  setTopBarView(topBar_);

  std::weak_ptr<ZRPhotoViewController> weakSelf = std::static_pointer_cast<ZRPhotoViewController>(selfPtr());
  auto back = ZRTopBarButton::backBtn();
  back->accessibilityIdentifier = "back";
  // The event is logged even if the screen is already gone. A return to the camera happens only
  // while both the screen and its shell exist.
  back->touchUpInside([weakSelf] {
    DataTracking::logEvent("preview_click_back", {});
    auto self = weakSelf.lock();
    if (auto* shell = self ? ZRShellOf(*self) : nullptr) shell->startOver();
  });
  ZR_setLeftBarButtonItem(*item, kit::BarButtonItem::withCustomView(back));

  auto shareButton = ZRTopBarButton::shareBtn();
  shareButton->accessibilityIdentifier = "share";
  // Share saves and then moves on to the share screen at once, without waiting for the album.
  shareButton->touchUpInside([weakSelf] {
    DataTracking::logEvent("preview_click_share", {});
    if (auto self = weakSelf.lock()) self->completeEdit(true);
  });
  ZR_setRightBarButtonItem(*item, kit::BarButtonItem::withCustomView(shareButton));
}

void ZRPhotoViewController::addBottomBar() {
  const bool small = kit::Application::shared().screenSize().height <= kSmallScreen;
  auto v = view();
  auto iv = imageView();
  auto top = topBar_;
  iv->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(top->bottom());
    make.left().equalTo(v->left());
    make.width().equalTo(v->width());
    // For example, a 375-point-wide view on a tall screen gives a 375 by 500 picture. The bottom
    // bar below it takes whatever height is left.
    make.height().equalTo(iv->width()).multipliedBy(small ? 1.0 : 4.0 / 3.0);
  });

  auto bar = std::make_shared<kit::View>();
  bar->setBackgroundColor(kit::Color{1, 1, 1, 1});
  if (randomBtn()) {
    v->bringSubviewToFront(randomBtn().get());
    v->bringSubviewToFront(topBar_.get());
  }
  // Placed directly beneath the top bar among the view's subviews.
  v->insertSubviewBelow(bar, topBar_.get());
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(v);
    make.top().equalTo(iv->bottom());
  });
  setBottomBarView(bar);

  std::weak_ptr<ZRPhotoViewController> weakSelf = std::static_pointer_cast<ZRPhotoViewController>(selfPtr());

  auto saveBtn = kit::Button::create();
  saveBtn->accessibilityIdentifier = "save";
  saveBtn->setBackgroundImage(kit::imageNamed("paizhao－normal"), kit::StateNormal);
  saveBtn->setBackgroundImage(kit::imageNamed("paizhao－pressed"), kit::StateHighlighted);
  saveBtn->setImage(kit::imageNamed("complete"), kit::StateNormal);
  // A plain save returns to the camera once the album answers. The base ignores taps while that
  // save is in flight.
  saveBtn->touchUpInside([weakSelf] {
    if (auto self = weakSelf.lock()) self->completeEdit(false);
  });
  bar->addSubview(saveBtn);
  auto save = saveBtn;
  saveBtn->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerY().equalTo(bar->centerY());
    make.height().equalTo(bar->height()).multipliedBy(kSaveButtonShare);
    make.width().equalTo(save->height());
  });

  auto filterButton = kit::Button::create();
  filterButton->accessibilityIdentifier = "filters";
  filterButton->setImage(kit::imageNamed("filter-normal"), kit::StateNormal);
  filterButton->setImage(kit::imageNamed("filter-pressed"), kit::StateHighlighted);
  filterButton->setImage(kit::imageNamed("filter-pressed"), kit::StateSelected);
  std::weak_ptr<kit::Button> weakFilter = filterButton;
  // The filter and beauty buttons both toggle: a selected button closes the panel (None),
  // otherwise its own panel opens.
  filterButton->touchUpInside([weakSelf, weakFilter] {
    auto self = weakSelf.lock();
    auto button = weakFilter.lock();
    if (!self || !button) return;
    DataTracking::logEvent("preview_click_filter", {});
    self->enterEditStatus(button->isSelected() ? ZREditStatus::None : ZREditStatus::Filter);
  });

  auto beautyButton = kit::Button::create();
  beautyButton->accessibilityIdentifier = "beauty";
  std::weak_ptr<kit::Button> weakBeauty = beautyButton;
  beautyButton->touchUpInside([weakSelf, weakBeauty] {
    auto self = weakSelf.lock();
    auto button = weakBeauty.lock();
    if (!self || !button) return;
    DataTracking::logEvent("preview_click_beautify", {});
    self->enterEditStatus(button->isSelected() ? ZREditStatus::None : ZREditStatus::Beauty);
  });
  auto levelObserver = std::make_shared<kit::Observer>(weak_from_this());
  // Unlike the first observer, this one also fires on the initial value, so the button gets its
  // pictures at once. Levels 0 to 4 pick pictures numbered 1 to 5; for example, level 2 uses
  // number 3 and its pressed variant. Any other level, including 5 and the fallback 99 when the
  // change has no value, sets empty pictures.
  levelObserver->observe(param(), "beautyLevel", kit::ObserveNew | kit::ObserveInitial,
                         [weakBeauty](const kit::Change& c) {
                           auto button = weakBeauty.lock();
                           if (!button) return;
                           const auto level = c.get<std::uint64_t>(99);
                           kit::ImagePtr normal, pressed;
                           if (level <= 4) {
                             const std::string n = std::to_string(level + 1);
                             normal = kit::imageNamed("qiangdu－" + n);
                             pressed = kit::imageNamed("qiangdu－" + n + "－pressed");
                           }
                           button->setImage(normal, kit::StateNormal);
                           button->setImage(pressed, kit::StateHighlighted);
                           button->setImage(pressed, kit::StateSelected);
                         });
  setAttached("ZRPhotoBeautyButtonObserver", levelObserver);

  // Both panel buttons are 40 by 40 points and centred vertically. The three buttons are then
  // spread across the bar.
  for (auto& b : {beautyButton, filterButton}) {
    bar->addSubview(b);
    b->makeConstraints([&](kit::ConstraintMaker& make) {
      make.width().height().equalTo(kPanelButtonSide);
      make.centerY().equalTo(bar->centerY());
    });
  }
  distributeSpacingHorizontallyWith(bar, {beautyButton, saveBtn, filterButton});
  setBeautyBtn(beautyButton);
  setFilterBtn(filterButton);
  layoutRandomButton();
}

// User interaction is turned on so the recognizers on the picture view get touches.
void ZRPhotoViewController::addPreviewGesture() {
  auto iv = imageView();
  iv->setUserInteractionEnabled(true);
  std::weak_ptr<ZRPhotoViewController> weakSelf = std::static_pointer_cast<ZRPhotoViewController>(selfPtr());
  // One handler serves both swipe recognizers, one per direction. The handler reads the direction
  // from the recognizer.
  auto swipe = [weakSelf](kit::GestureRecognizer& g) {
    if (auto self = weakSelf.lock()) self->_onSwipPreviewGesture(static_cast<kit::SwipeGestureRecognizer&>(g));
  };
  auto left = std::make_shared<kit::SwipeGestureRecognizer>(swipe);
  left->direction = static_cast<unsigned>(kit::SwipeDirection::Left);
  auto right = std::make_shared<kit::SwipeGestureRecognizer>(swipe);
  right->direction = static_cast<unsigned>(kit::SwipeDirection::Right);
  auto pan = std::make_shared<kit::PanGestureRecognizer>([weakSelf](kit::GestureRecognizer& g) {
    if (auto self = weakSelf.lock()) self->_onPanPreviewGesture(static_cast<kit::PanGestureRecognizer&>(g));
  });
  // The pan waits for both swipes to fail, so a horizontal swipe is not also read as a brightness
  // drag.
  pan->requireToFail(left);
  pan->requireToFail(right);
  auto tap = std::make_shared<kit::TapGestureRecognizer>([weakSelf](kit::GestureRecognizer&) {
    if (auto self = weakSelf.lock()) self->onTapToHide();
  });
  iv->addGestureRecognizer(left);
  iv->addGestureRecognizer(right);
  iv->addGestureRecognizer(pan);
  iv->addGestureRecognizer(tap);
}

void ZRPhotoViewController::viewDidLayoutSubviews() { ZRPhotoEditBaseViewController::viewDidLayoutSubviews(); }

// ---------------------------------------------------------------------------------------------
// Actions

void ZRPhotoViewController::updateBeautyImage() {
  // The source photo is read even when there are no settings. In that case nothing is computed or
  // queued.
  auto p = param();
  const kit::ImagePtr source = sourceImage();
  if (!p) return;
  const std::uint64_t level = p->beautyLevel();
  // Level 5, or having no engine, keeps the unedited photo. Otherwise the engine beautifies the
  // photo here on the main thread, before the swap is queued.
  if (level == 5 || !engine())
    imageAfterBeauty_ = source;
  else
    imageAfterBeauty_ = engine()->beautyImageFrom(source, level);
  // The swap is queued on the serial queue and never cancelled, so later preview updates render
  // this picture.
  setEngineSourceImage(imageAfterBeauty_);
}

void ZRPhotoViewController::onTapToHide() { enterEditStatus(ZREditStatus::None); }

void ZRPhotoViewController::_onSwipPreviewGesture(kit::SwipeGestureRecognizer& gesture) {
  auto p = param();
  if (!p) return;
  // Only the left and right swipe recognizers are registered: left steps to the next filter, and
  // any other direction steps to the previous one.
  if (gesture.direction == static_cast<unsigned>(kit::SwipeDirection::Left))
    p->nextFilter();
  else
    p->previousFilter();
  KLOG_INFO("UISwipeGestureRecognizer:%u", gesture.direction);
}

void ZRPhotoViewController::_onPanPreviewGesture(kit::PanGestureRecognizer& gesture) {
  kit::View* v = gesture.view();
  if (!v) return;
  const double y = gesture.translationInView(v).y;
  // The translation is cumulative since the drag began. Began stores it, and each Changed applies
  // only the part added since the previous event. Other states such as Ended do nothing.
  if (gesture.state() == kit::GestureRecognizer::State::Began) {
    gLastPanTranslation = y;
  } else if (gesture.state() == kit::GestureRecognizer::State::Changed) {
    const double delta = y - gLastPanTranslation;
    gLastPanTranslation = y;
    const double h = v->bounds().size.height;
    // The change is scaled by the view's height and negated, so dragging up raises the offset. For
    // example, on a 500-point view, moving up 50 points gives +0.1. A zero height is skipped to
    // avoid dividing by it.
    if (auto p = param(); p && h > 0) p->offsetBrightness(-delta / h);
  }
}
