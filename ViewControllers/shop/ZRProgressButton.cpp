/*
 * Drives the download button's look from stored flags. _progress_updateUI lazily builds a green
 * fill view under the title, masked by a shape layer whose path covers either the whole button or
 * nothing, and sets the colours and title. processWithFinishBlock animates that mask from a
 * 1-point strip to the full bounds, then on the main queue runs the caller's block, refreshes the
 * look and bounces. layoutSubviews keeps the fill sized to the bounds, and clearProgress empties
 * it.
 */
#include "shop/ZRProgressButton.h"

#include <random>

#include <kit/Color.h>
#include <kit/Dispatch.h>

namespace {
const kit::Color kDoneColor = kit::colorFromHexString("#0acda5");
const kit::Color kStartColor = kit::colorFromHexString("#eb4877");
const kit::Color kProcessingColor{0.5, 0.5, 0.5, 1};
constexpr double kBounceScale = 1.1;
constexpr double kBounceDuration = 0.1;

// Function-local static so tests can install a source before any download; while it is empty,
// random32 falls back to a Mersenne Twister seeded once from the device.
std::function<std::uint32_t()>& randomSource() {
  static std::function<std::uint32_t()> source;
  return source;
}

std::uint32_t random32() {
  if (randomSource()) return randomSource()();
  static std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}
}  // namespace

void ZRProgressButton::setRandomForTesting(std::function<std::uint32_t()> random) {
  randomSource() = std::move(random);
}

void ZRProgressButton::_progress_updateUI() {
  if (!progressBGView_) {
    progressBGView_ = kit::View::create();
    progressBGView_->setUserInteractionEnabled(false);
    insertSubview(progressBGView_, 0);
    mask_ = kit::ShapeLayer::create();
    mask_->fillColor = kit::Color::white();
    progressBGView_->layer().setMask(mask_);
    // A button that is already done when its fill is first built shows the full fill at once.
    maskFull_ = done;
    setNeedsLayout();
  }
  setBackgroundColor(done ? kDoneColor : kStartColor);
  progressBGView_->setBackgroundColor(kDoneColor);
  setTitle(done ? doneString : (_isProcessing() ? processString : startString));
}

// The fill and its mask follow the laid-out bounds: a mask framed at creation would keep the
// zero size the button had then, and the fill would never show.
void ZRProgressButton::layoutSubviews() {
  kit::Button::layoutSubviews();
  if (!progressBGView_) return;
  progressBGView_->setFrame(bounds());
  const kit::Rect fill{0, 0, bounds().width(), bounds().height()};
  mask_->setFrame(fill);
  mask_->path = maskFull_ ? kit::Path::rect(fill) : kit::Path::rect({0, 0, 0, 0});
  mask_->setNeedsDisplay();
}

void ZRProgressButton::processWithFinishBlock(std::function<void()> finish) {
  if (!progressBGView_) _progress_updateUI();
  setTitle(processString);
  setBackgroundColor(kProcessingColor);

  // Integer division: r % 5 is 0 to 4, and dividing by 3 gives 0 or 1, so r = 7 gives 2 + 0 = 2 s
  // and r = 9 gives 2 + 1 = 3 s.
  const double duration = 2 + static_cast<double>((random32() % 5) / 3);
  lastDuration_ = duration;
  const kit::Rect fill{0, 0, bounds().width(), bounds().height()};
  auto grow = kit::Animation::basic("path");
  grow->fromValue = kit::Path::rect({0, 0, 1, fill.height()});
  grow->toValue = kit::Path::rect(fill);
  grow->duration = duration;
  mask_->addAnimation(grow, "path");
  // The model path is set to the final rect and maskFull_ to true, so the fill stays full after
  // the animation ends and through later layouts, until clearProgress.
  maskFull_ = true;
  mask_->path = kit::Path::rect(fill);

  std::weak_ptr<kit::Responder> weak = weak_from_this();
  // The weak pointer keeps the pending block from holding the button. `finish` still runs if the
  // button is gone, and it runs before _progress_updateUI, so whatever it sets decides the new
  // colour and title.
  kit::afterOnMain(duration, [weak, finish = std::move(finish)] {
    if (finish) finish();
    auto self = std::dynamic_pointer_cast<ZRProgressButton>(weak.lock());
    if (!self) return;
    self->_progress_updateUI();
    kit::View::animate(
        kBounceDuration, [self] { self->setTransform(kit::AffineTransform::scale(kBounceScale, kBounceScale)); },
        [weak](bool) {
          auto again = std::dynamic_pointer_cast<ZRProgressButton>(weak.lock());
          if (!again) return;
          kit::View::animate(kBounceDuration, [again] { again->setTransform(kit::AffineTransform::identity()); });
        });
  });
}

void ZRProgressButton::clearProgress() {
  if (!mask_) return;
  mask_->removeAnimation("path");
  maskFull_ = false;
  setNeedsLayout();
}

void ZRProgressButton::setTitle(const std::string& title, unsigned) {
  kit::Button::setAttributedTitle(std::nullopt, kit::StateNormal);
  kit::Button::setTitle(title, kit::StateNormal);
}

void ZRProgressButton::setTitle(const kit::AttributedString& title, unsigned) {
  kit::Button::setTitle("", kit::StateNormal);
  kit::Button::setAttributedTitle(title, kit::StateNormal);
}
