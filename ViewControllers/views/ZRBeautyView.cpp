/*
 * Builds the five-level beauty panel. initWithFrame creates the view and then calls
 * setupArrayBtns. That method needs shared_from_this, so it can run only once the shared_ptr
 * exists; it makes one button per level, centres each vertically, spreads the row evenly and keeps
 * the buttons in levelBtnArray_. A tap writes the button's level into the bound param and logs the
 * panel's event name. Selection is set only by the observer that bindData attaches to the param's
 * beautyLevel, so taps and outside changes show up the same way.
 */
#include "views/ZRBeautyView.h"

#include "Services/DataTracking.h"
#include "views/ZRDistributeSubView.h"

// ---------------------------------------------------------------------------------------
// Button

std::shared_ptr<ZRBeautyButton> ZRBeautyButton::buttonWithLevel(std::uint64_t level) {
  auto button = std::make_shared<ZRBeautyButton>();
  button->setup();
  button->level_ = level;
  // Picture names count from 1 while levels count from 0: level 0 uses "1-normal" and "1-pressed"
  // but carries "beauty-level:0".
  const std::string digit = std::to_string(level + 1);
  button->setImage(kit::imageNamed(digit + "-normal"), kit::StateNormal);
  button->setImage(kit::imageNamed(digit + "-pressed"), kit::StateSelected);
  button->accessibilityIdentifier = "beauty-level:" + std::to_string(level);
  return button;
}

// ---------------------------------------------------------------------------------------
// Construction and view set-up

std::shared_ptr<ZRBeautyView> ZRBeautyView::initWithFrame(const kit::Rect& frame) {
  // The constructor is private, so make_shared cannot reach it; the view is still owned by a
  // shared_ptr before setupArrayBtns calls shared_from_this.
  std::shared_ptr<ZRBeautyView> panel(new ZRBeautyView());
  panel->setFrame(frame);
  panel->setupArrayBtns();
  return panel;
}

void ZRBeautyView::setupArrayBtns() {
  std::weak_ptr<ZRBeautyView> weakSelf = std::static_pointer_cast<ZRBeautyView>(shared_from_this());
  std::vector<std::shared_ptr<ZRBeautyButton>> buttons;
  std::vector<kit::ViewPtr> row;
  for (std::uint64_t level = 0; level < kLevelCount; ++level) {
    auto button = ZRBeautyButton::buttonWithLevel(level);
    std::weak_ptr<ZRBeautyButton> weakButton = button;
    // Both captures are weak, so the handler stored on the button keeps neither the button nor the
    // panel alive.
    button->touchUpInside([weakSelf, weakButton] {
      auto self = weakSelf.lock();
      auto b = weakButton.lock();
      if (!self || !b) return;
      // With no param bound, a tap only logs; no button becomes selected, because only the
      // observer changes selection.
      if (self->param_) self->param_->setBeautyLevel(b->level());
      DataTracking::logEvent(self->eventName_, DataTracking::Parameters{
                                                   {"beauty_strength", DataTracking::valueFroBeautyLevel(b->level())}});
    });
    buttons.push_back(button);
    row.push_back(button);
    addSubview(button);
    button->makeConstraints([&](kit::ConstraintMaker& make) {
      make.width().height().equalTo(ZRBeautyButton::kSize);
      make.centerY().equalTo(centerY());
    });
  }
  distributeSpacingHorizontallyWith(self(), row);
  levelBtnArray_ = std::move(buttons);
}

// ---------------------------------------------------------------------------------------
// Binding

void ZRBeautyView::bindData(const ZREditParamPtr& param) {
  param_ = param;
  // The observer is replaced before the null check, so bindData(nullptr) drops an earlier
  // observation and leaves the panel unbound.
  observer_ = std::make_unique<kit::Observer>(shared_from_this());
  if (!param) return;
  std::weak_ptr<ZRBeautyView> weakSelf = std::static_pointer_cast<ZRBeautyView>(shared_from_this());
  // Because of ObserveInitial, the block also runs at once with the current level, so the matching
  // button is selected immediately.
  observer_->observe(param, "beautyLevel", kit::ObserveNew | kit::ObserveInitial,
                     [weakSelf](const kit::Change& change) {
                       auto self = weakSelf.lock();
                       if (!self) return;
                       // A change without a value reads as 5, which matches no button, so every
                       // button is deselected.
                       const auto level = change.get<std::uint64_t>(ZRBeautyView::kLevelCount);
                       for (const auto& b : self->levelBtnArray_) b->setSelected(b->level() == level);
                     });
}
