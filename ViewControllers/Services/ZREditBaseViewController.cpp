/*
 * Provides the shared editing-screen machinery: a shuffle button, two vertical brightness bars,
 * sliding filter, beauty and collage panels, and a short-lived tip label, all driven by the edit
 * settings object. viewDidLoad creates that object if it is missing, builds the bars and starts
 * observing filter, blur, vignette, brightness and beauty level, so each change shows a tip.
 * enterEditStatus closes the old panel before opening the new one, then moves the shuffle button.
 * Panels are made on their first use, and delayed hides are kept as cancellable handles.
 */
#include "Services/ZREditBaseViewController.h"

#include <cmath>

#include <kit/Color.h>
#include <kit/Log.h>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "ZRCameraHelper.h"
#include "views/ZRBeautyView.h"
#include "views/ZRCollageCollectionView.h"
#include "views/ZRFilterContainerView.h"

namespace {

constexpr double kShuffleSide = 40;
constexpr double kShuffleMargin = 15;
// Can be constexpr because topBarHeight is the only AppTheme length declared constexpr.
constexpr double kBrightnessTop = AppTheme::topBarHeight();  // just under the top bar
constexpr double kTipDuration = 1.0;
constexpr double kBrightnessShown = 1.0;
constexpr double kBrightnessFade = 0.2;
constexpr double kSmallScreen = 480;

kit::Size screenSize() { return kit::Application::shared().screenSize(); }
// A screen 480 points tall or shorter counts as small: panels start raised there and stay raised
// when hidden.
bool smallScreen() { return screenSize().height <= kSmallScreen; }

}  // namespace

ZREditBaseViewController::ZREditBaseViewController() = default;
ZREditBaseViewController::~ZREditBaseViewController() {
  // Cancels the pending delayed hides so that their blocks do not fire once the controller is
  // gone.
  if (hideBrightness_) hideBrightness_->cancel();
  if (hideTip_) hideTip_->cancel();
}

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZREditBaseViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  // The settings object must exist before the brightness bars and tip observers bind to it; an
  // object set earlier by the caller is kept.
  if (!param()) setParam(ZREditParam::create());
  setupBrightnessOverlayView();
  // Must come before observeTips, which returns early without an observer.
  tipObserver_ = std::make_shared<kit::Observer>(weak_from_this());
  observeTips();

  const kit::Size screen = screenSize();
  randomBtn_ = kit::Button::create();
  randomBtn_->accessibilityIdentifier = "shuffle";
  randomBtn_->setImage(kit::imageNamed("随机－normal"), kit::StateNormal);
  randomBtn_->setImage(kit::imageNamed("随机－pressed"), kit::StateHighlighted);
  // Starts just below the screen's bottom edge; layoutRandomButton later places it by constraints,
  // but only once a bottom bar exists.
  randomBtn_->setFrame({screen.width - 55, screen.height, kShuffleSide, kShuffleSide});
  // Captured weakly because the button is owned by this controller's view; a strong capture would
  // form a reference cycle.
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  randomBtn_->touchUpInside([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The empty braces make a disengaged optional, so the event goes out with no parameters.
    DataTracking::logEvent(self->isCameraScreen() ? "camera_click_shuffle" : "preview_click_shuffle", {});
    // Shuffles the filter on the settings object; the filter observer then shows its title and
    // refreshes the filter panel.
    if (auto p = self->param()) p->randomFilter();
  });
  view()->addSubview(randomBtn_);
}

void ZREditBaseViewController::setupBrightnessOverlayView() {
  // Runs only once: a second call finds the bars already made and returns.
  if (brightnessLeft_) return;
  const kit::Size screen = screenSize();
  // Bar length is 4/3 of the screen width on screens taller than 480 points (320 wide gives about
  // 426.7); otherwise it equals the width.
  const double length = screen.height > kSmallScreen ? screen.width * 4.0 / 3.0 : screen.width;
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  for (int side = 0; side < 2; ++side) {
    auto bar = std::make_shared<kit::ProgressView>();
    bar->setAlpha(0);
    bar->setTintColor(AppTheme::progressBarColor());
    bar->progressTintColor = AppTheme::progressBarColor();
    const double t = bar->intrinsicContentSize().height;
    bar->setBounds({0, 0, length, t});
    // Bounds are set before the rotation so that the long axis is `length`. After turning -90
    // degrees the bar runs vertically, t/2 from its edge, with its top just under the top bar.
    bar->setCenter({side == 0 ? t / 2 : screen.width - t / 2, kBrightnessTop + length / 2});
    bar->setTransform(kit::AffineTransform::rotation(-M_PI / 2));
    view()->addSubview(bar);
    (side == 0 ? brightnessLeft_ : brightnessRight_) = bar;

    // Each bar follows the settings object it was made for, through an owner attached here.
    auto observer = std::make_shared<kit::Observer>(weak_from_this());
    std::weak_ptr<kit::ProgressView> weakBar = bar;
    const bool left = side == 0;
    // ObserveInitial sets the current brightness at once. Only later changes seen by the left
    // bar's observer show the bars, so one change calls showBrightnessUI once.
    observer->observe(param(), "brightness", kit::ObserveNew | kit::ObserveInitial,
                      [weakSelf, weakBar, left](const kit::Change& c) {
                        auto b = weakBar.lock();
                        if (!b) return;
                        b->setProgress(ZRCameraHelper::valueForBrightnessProgress(c.get<double>()));
                        if (left && !c.initial)
                          if (auto self = weakSelf.lock()) self->showBrightnessUI(true);
                      });
    // Stores the observer on the controller so that it outlives this loop body.
    setAttached(left ? "ZRBrightnessObserverLeft" : "ZRBrightnessObserverRight", observer);
  }
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZREditBaseViewController::enterEditStatus(ZREditStatus status) {
  // Asking for the current status again does nothing.
  if (status == editStatus_) return;
  _transitionEditStatusFrom(editStatus_, status);
}

void ZREditBaseViewController::_transitionEditStatusFrom(ZREditStatus oldStatus, ZREditStatus newStatus) {
  // The buttons follow the new status first; any button that does not exist is skipped.
  if (filterBtn_) filterBtn_->setSelected(newStatus == ZREditStatus::Filter);
  if (beautyBtn_) beautyBtn_->setSelected(newStatus == ZREditStatus::Beauty);
  if (collageBtn_) collageBtn_->setSelected(newStatus == ZREditStatus::Collage);

  // The old panel closes before the new one opens; the beauty panel's own 0.1 s delay stops it
  // animating over a panel closing in the same pass.
  if (oldStatus == ZREditStatus::Collage) showCollageUI(false);
  if (oldStatus == ZREditStatus::Beauty) showBeautyUI(false);
  if (oldStatus == ZREditStatus::Filter) showFilterUI(false);

  if (newStatus == ZREditStatus::Filter) showFilterUI(true);
  if (newStatus == ZREditStatus::Collage) showCollageUI(true);
  if (newStatus == ZREditStatus::Beauty) showBeautyUI(true);

  // Stored only after the panel calls, so layoutRandomButton reads the new status.
  editStatus_ = newStatus;
  layoutRandomButton();
}

void ZREditBaseViewController::layoutRandomButton() {
  if (!randomBtn_ || !bottomBarView_) return;
  // With a panel open, the button's left edge sits 15 past the view's right edge, off screen; with
  // none open it is inset 15 from the right. In both cases it sits 15 above the bottom bar.
  const bool panelOpen = editStatus_ != ZREditStatus::None;
  // Without animation, the new constraints and layoutIfNeeded move the button in a single step.
  kit::View::performWithoutAnimation([&] {
    auto bar = bottomBarView_;
    auto v = view();
    randomBtn_->remakeConstraints([&](kit::ConstraintMaker& make) {
      make.width().height().equalTo(kShuffleSide);
      make.bottom().equalTo(bar->top()).offset(-kShuffleMargin);
      if (panelOpen)
        make.left().equalTo(v->right()).offset(kShuffleMargin);
      else
        make.right().equalTo(v->right()).offset(-kShuffleMargin);
    });
    v->layoutIfNeeded();
  });
}

void ZREditBaseViewController::insertPanel(const kit::ViewPtr& panel, double height) {
  const kit::Size screen = screenSize();
  // The panel's top lines up with the bottom bar's top, or with the screen bottom when there is no
  // bar. It is placed beneath the bar so that it slides out from behind it.
  const double top = bottomBarView_ ? bottomBarView_->frame().origin.y : screen.height;
  if (bottomBarView_ && bottomBarView_->superview() == view().get())
    view()->insertSubviewBelow(panel, bottomBarView_.get());
  else
    view()->addSubview(panel);
  panel->setFrame({0, top, screen.width, height});
  // On small screens the panel starts already raised by its height, so there animatePanel only
  // fades it.
  if (smallScreen()) panel->setTransform(kit::AffineTransform::translation(0, -height));
}

void ZREditBaseViewController::animatePanel(const kit::ViewPtr& panel, double height, bool show) {
  // Touches are off during the animation and restored in the completion to match `show`; the
  // completion holds the panel weakly.
  panel->setUserInteractionEnabled(false);
  std::weak_ptr<kit::View> weakPanel = panel;
  const bool small = smallScreen();
  kit::View::animate(
      AppTheme::overlayTransitionDuration(),
      [panel, height, show, small] {
        panel->setAlpha(show ? 1 : 0);
        // Shown means raised by its height; hidden means back to identity on normal screens but
        // still raised on small ones.
        panel->setTransform(show || small ? kit::AffineTransform::translation(0, -height)
                                          : kit::AffineTransform::identity());
      },
      [weakPanel, show](bool) {
        if (auto p = weakPanel.lock()) p->setUserInteractionEnabled(show);
      });
}

void ZREditBaseViewController::showFilterUI(bool show) {
  const double height = AppTheme::filterHeight();
  // Created on the first open or close and kept at alpha 0 until it is animated.
  if (!filterView_) {
    filterView_ = ZRFilterContainerView::initWithParam(param());
    filterView_->setEventNamePrefix(isCameraScreen() ? "camera" : "preview");
    insertPanel(filterView_, height);
    filterView_->setAlpha(0);
  }
  // Refreshes the selection before opening so the panel shows the current filter.
  if (show) _filterSelectionUpdated();
  animatePanel(filterView_, height, show);
}

void ZREditBaseViewController::showBeautyUI(bool show) {
  const double height = AppTheme::beautyHeight();
  if (!beautyView_) {
    beautyView_ = ZRBeautyView::initWithFrame({});
    beautyView_->setBackgroundColor(kit::Color{1, 1, 1, 0.7});
    beautyView_->setUserInteractionEnabled(false);
    beautyView_->setEventName(isCameraScreen() ? "camera_select_beautify" : "preview_select_beautify");
    beautyView_->bindData(param());
    insertPanel(beautyView_, height);
    beautyView_->setAlpha(0);
  }
  // The beauty panel starts a moment after a panel that closes in the same pass.
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  // Delayed 0.1 s so that a panel closing in the same transition starts first; the block checks
  // again that the controller and the panel still exist.
  kit::afterOnMain(0.1, [weakSelf, show, height] {
    auto self = weakSelf.lock();
    if (!self || !self->beautyView_) return;
    // Settles any pending layout so the animation starts from the current frames.
    self->view()->layoutIfNeeded();
    auto panel = self->beautyView_;
    panel->setUserInteractionEnabled(false);
    const bool small = smallScreen();
    std::weak_ptr<kit::View> weakPanel = panel;
    kit::View::animate(
        AppTheme::overlayTransitionDuration(),
        [panel, height, show, small] {
          panel->setTransform(show || small ? kit::AffineTransform::translation(0, -height)
                                            : kit::AffineTransform::identity());
          panel->setAlpha(show ? 1 : 0);
        },
        [weakPanel, show](bool) {
          if (auto p = weakPanel.lock()) p->setUserInteractionEnabled(show);
        });
  });
}

void ZREditBaseViewController::showCollageUI(bool show) {
  const double height = AppTheme::collageHeight();
  if (!collageView_) {
    collageView_ = ZRCollageCollectionView::init();
    insertPanel(collageView_, height);
    collageView_->setAlpha(0);
  }
  if (show) collageView_->_selectionUpdated();
  animatePanel(collageView_, height, show);
}

void ZREditBaseViewController::collageSelectionUpdated() {
  if (collageView_) collageView_->_selectionUpdated();
}

void ZREditBaseViewController::_filterSelectionUpdated() {
  if (filterView_) filterView_->_filterSelectionUpdated();
}

void ZREditBaseViewController::showBrightnessUI(bool show) {
  // Needs both bars, so before setupBrightnessOverlayView has run this does nothing.
  if (!brightnessLeft_ || !brightnessRight_) return;
  auto left = brightnessLeft_, right = brightnessRight_;
  if (!show) {
    kit::View::animate(kBrightnessFade, [left, right] {
      left->setAlpha(0);
      right->setAlpha(0);
    });
    return;
  }
  // Brought to the front so that panels added later cannot cover them.
  view()->bringSubviewToFront(left.get());
  view()->bringSubviewToFront(right.get());
  // Each show cancels the pending hide, so the bars stay up until 1 s after the last change and
  // then fade out over 0.2 s.
  if (hideBrightness_) hideBrightness_->cancel();
  left->setAlpha(1);
  right->setAlpha(1);
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  hideBrightness_ = kit::afterOnMain(kBrightnessShown, [weakSelf] {
    if (auto self = weakSelf.lock()) self->showBrightnessUI(false);
  });
}

// ---------------------------------------------------------------------------------------------
// Observation

void ZREditBaseViewController::observeTips() {
  auto p = param();
  if (!p || !tipObserver_) return;
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  // Builds one handler per key, which maps the change to tip text and, for the filter key only,
  // also refreshes the filter panel; each handler holds the controller weakly.
  auto tip = [weakSelf](std::function<std::string(const kit::Change&)> text, bool filter) {
    return [weakSelf, text = std::move(text), filter](const kit::Change& c) {
      auto self = weakSelf.lock();
      if (!self) return;
      self->showTip(text(c));
      if (filter) self->_filterSelectionUpdated();
    };
  };
  tipObserver_->observe(p, "filter", kit::ObserveNew,
                        tip(
                            [](const kit::Change& c) {
                              auto f = c.get<ZRFilterPtr>();
                              // A null filter shows an empty tip.
                              return f ? f->title() : std::string();
                            },
                            true));
  tipObserver_->observe(p, "blur", kit::ObserveNew,
                        tip([](const kit::Change& c) { return ZRCameraHelper::messageForBlur(c.get<bool>()); }, false));
  tipObserver_->observe(
      p, "vignette", kit::ObserveNew,
      tip([](const kit::Change& c) { return ZRCameraHelper::messageForVignette(c.get<bool>()); }, false));
  tipObserver_->observe(
      p, "brightness", kit::ObserveNew,
      tip([](const kit::Change& c) { return ZRCameraHelper::messageForBrightness(c.get<double>()); }, false));
  tipObserver_->observe(
      p, "beautyLevel", kit::ObserveNew,
      tip([](const kit::Change& c) { return ZRCameraHelper::titleForBeautyLevel(c.get<std::uint64_t>()); }, false));
}

void ZREditBaseViewController::showTip(const std::string& text) {
  // Created on the first tip at full view width and 40 tall, its top a quarter of the way down the
  // space between the bars. For example, screen 568 with bars 44 and 100 puts it at 44 + 106 =
  // 150.
  if (!tipLabel_) {
    const kit::Size screen = screenSize();
    const double T = topBarView_ ? topBarView_->frame().size.height : 0;
    const double B = bottomBarView_ ? bottomBarView_->frame().size.height : 0;
    tipLabel_ = kit::Label::create();
    tipLabel_->setFrame({0, T + (screen.height - T - B) / 4, view()->bounds().size.width, 40});
    tipLabel_->setTextAlignment(kit::TextAlignment::Center);
    tipLabel_->setTextColor(kit::Color{1, 1, 1, 1});
    // When the named font is unavailable the label keeps its default font, and the installed font
    // families are logged instead.
    if (auto font = kit::Font::fontWithName("lum", 22)) {
      tipLabel_->setFont(font);
    } else {
      for (const auto& family : kit::Font::familyNames()) KLOG_INFO("font family: %s", family.c_str());
    }
    view()->addSubview(tipLabel_);
  }
  // Each tip restarts the 1 s hide timer, so rapid changes keep the label up until 1 s after the
  // last one.
  if (hideTip_) hideTip_->cancel();
  tipLabel_->setText(text);
  tipLabel_->setHidden(false);
  std::weak_ptr<ZREditBaseViewController> weakSelf = std::static_pointer_cast<ZREditBaseViewController>(selfPtr());
  hideTip_ = kit::afterOnMain(kTipDuration, [weakSelf] {
    if (auto self = weakSelf.lock()) self->hideTip();
  });
}

void ZREditBaseViewController::hideTip() {
  // Hidden rather than removed, because the next tip reuses the label.
  if (tipLabel_) tipLabel_->setHidden(true);
}
