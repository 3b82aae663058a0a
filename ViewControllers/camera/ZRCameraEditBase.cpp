/*
 * Implements the interim base only when the edit base header is missing; otherwise this file
 * compiles to nothing. viewDidLoad makes sure a settings object exists, watches three of its keys
 * to flash a tip, and adds the shuffle button. showTip builds its label on first use and hides it
 * one second later. Each new tip cancels the pending hide, so quick changes keep the label up for
 * a full second after the last one.
 */
#include "ZRCameraEditBase.h"

#if !__has_include("ZREditBaseViewController.h")

#include <kit/ui/Graphics.h>

#include "ZRCameraHelper.h"

void ZRCameraEditBase::viewDidLoad() {
  ZRViewController::viewDidLoad();
  // A settings object given through setParam before loading is kept; a default one is made only
  // when there is none.
  if (!param_) param_ = ZREditParam::create();
  tipObserver_ = std::make_unique<kit::Observer>(weak_from_this());
  // Closures hold the screen weakly, so the observer and the button do not keep it alive.
  std::weak_ptr<ZRCameraEditBase> weak = std::static_pointer_cast<ZRCameraEditBase>(shared_from_this());
  auto tip = [weak](std::string text) {
    if (auto self = weak.lock()) self->showTip(text);
  };
  tipObserver_->observe(param_, "filter", kit::ObserveNew, [tip](const kit::Change& c) {
    // A change to a null filter shows no tip.
    if (auto f = c.get<ZRFilterPtr>()) tip(f->title());
  });
  tipObserver_->observe(param_, "brightness", kit::ObserveNew,
                        [tip](const kit::Change& c) { tip(ZRCameraHelper::messageForBrightness(c.get<double>())); });
  tipObserver_->observe(param_, "beautyLevel", kit::ObserveNew, [tip](const kit::Change& c) {
    tip(ZRCameraHelper::titleForBeautyLevel(c.get<std::uint64_t>()));
  });
  const kit::Size screen = kit::Application::shared().screenSize();
  randomBtn_ = kit::Button::create();
  randomBtn_->accessibilityIdentifier = "shuffle";
  randomBtn_->setImage(kit::imageNamed("随机－normal"), kit::StateNormal);
  randomBtn_->setImage(kit::imageNamed("随机－pressed"), kit::StateHighlighted);
  // The frame starts at the screen's bottom edge, 15 points in from the right, so the 40-point
  // button is placed below the visible area.
  randomBtn_->setFrame({screen.width - 55, screen.height, 40, 40});
  randomBtn_->touchUpInside([weak] {
    if (auto self = weak.lock()) self->param()->randomFilter();
  });
  view()->addSubview(randomBtn_);
}

void ZRCameraEditBase::enterEditStatus(std::uint64_t status) {
  // Asking for the current status again does nothing. Statuses 1, 2 and 3 select the filter,
  // beauty and collage buttons; any other status deselects all three.
  if (status == editStatus_) return;
  if (filterBtn_) filterBtn_->setSelected(status == 1);
  if (beautyBtn_) beautyBtn_->setSelected(status == 2);
  if (collageBtn_) collageBtn_->setSelected(status == 3);
  editStatus_ = status;
}

void ZRCameraEditBase::showTip(const std::string& text) {
  if (!tipLabel_) {
    const kit::Size screen = kit::Application::shared().screenSize();
    // Falls back to 44 for the top bar and 123 for the bottom bar when those views are not set.
    const double top = topBarView_ ? topBarView_->bounds().height() : 44;
    const double bottom = bottomBarView_ ? bottomBarView_->bounds().height() : 123;
    tipLabel_ = kit::Label::create();
    tipLabel_->accessibilityIdentifier = "tip";
    // The label sits a quarter of the way down the space between the bars: screen 667, top 44 and
    // bottom 123 give 44 + 500 / 4 = 169.
    tipLabel_->setFrame({0, top + (screen.height - top - bottom) / 4, view()->bounds().width(), 40});
    tipLabel_->setTextAlignment(kit::TextAlignment::Center);
    tipLabel_->setTextColor(kit::Color{1, 1, 1, 1});
    // Keeps the label's default font when the named font cannot be loaded.
    if (auto font = kit::Font::fontWithName("lum", 22)) tipLabel_->setFont(font);
    view()->addSubview(tipLabel_);
  }
  if (hideTip_) hideTip_->cancel();
  tipLabel_->setText(text);
  tipLabel_->setHidden(false);
  std::weak_ptr<ZRCameraEditBase> weak = std::static_pointer_cast<ZRCameraEditBase>(shared_from_this());
  hideTip_ = kit::afterOnMain(1.0, [weak] {
    if (auto self = weak.lock()) self->hideTip();
  });
}

void ZRCameraEditBase::hideTip() {
  if (tipLabel_) tipLabel_->setHidden(true);
}

#endif
