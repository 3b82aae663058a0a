/*
 * Counts down with a repeating one-second timer and calls the fire callback when the count runs
 * out. start shows the first number at once. Each tick shows the number and then lowers it, so
 * start(3) shows 3, 2 and 1 at 0, 1 and 2 seconds and fires at 3. The label is built on first
 * display and reused; the host and anchor views are held weakly.
 */
#include "camera/ZRCameraSelfTimer.h"

#include <string>

#include <kit/ui/Layout.h>

namespace {

constexpr double kNumberSide = 100;
constexpr double kNumberFontSize = 37;
constexpr double kNumberFade = 0.8;  // seconds
constexpr double kNumberGrowth = 2.5;

}  // namespace

ZRCameraSelfTimer::ZRCameraSelfTimer(std::weak_ptr<kit::View> host, std::weak_ptr<kit::View> below,
                                     std::function<void()> fire)
    : host_(std::move(host)), below_(std::move(below)), fire_(std::move(fire)) {}

// Invalidating the timer here means no tick can arrive after destruction.
ZRCameraSelfTimer::~ZRCameraSelfTimer() { cancel(); }

void ZRCameraSelfTimer::start(int seconds) {
  countDown_ = seconds;
  std::weak_ptr<ZRCameraSelfTimer> weak = weak_from_this();
  // The timer holds this object weakly, so a running count does not keep it alive.
  countDownTimer_ = kit::Timer::scheduled(1.0, true, [weak](kit::Timer&) {
    if (auto self = weak.lock()) self->timerCountDown();
  });
  // The first number appears without waiting a second; start(0) fires inside this call.
  timerCountDown();
}

void ZRCameraSelfTimer::cancel() {
  if (countDownTimer_) countDownTimer_->invalidate();
}

void ZRCameraSelfTimer::timerCountDown() {
  // Stops the timer before firing, so the callback runs only once per count.
  if (countDown_ <= 0) {
    cancel();
    if (fire_) fire_();
    return;
  }
  showCountDownUI(countDown_);
  --countDown_;
}

void ZRCameraSelfTimer::showCountDownUI(int number) {
  auto host = host_.lock();
  // When the host view is gone, the number is not shown but the count still goes on.
  if (!host) return;
  if (!countDownLabel_) {
    countDownLabel_ = kit::Label::create();
    countDownLabel_->accessibilityIdentifier = "countdown";
    countDownLabel_->setFrame({0, 0, kNumberSide, kNumberSide});
    countDownLabel_->setTextAlignment(kit::TextAlignment::Center);
    countDownLabel_->setFont(kit::Font::boldSystemFont(kNumberFontSize));
    countDownLabel_->setTextColor(kit::Color{1, 1, 1, 1});
    countDownLabel_->setShadowColor(kit::Color{0.5, 0.5, 0.5, 1});
    countDownLabel_->setShadowOffset({1, 1});
    host->insertSubviewAbove(countDownLabel_, below_.lock().get());
    countDownLabel_->makeConstraints([&](kit::ConstraintMaker& make) {
      make.center().equalTo(host);
      make.size().equalTo(kit::Size{kNumberSide, kNumberSide});
    });
  }
  countDownLabel_->setText(std::to_string(number));
  countDownLabel_->setAlpha(1);
  // Resets alpha and scale so each number starts fully visible and at its normal size.
  countDownLabel_->setTransform({});
  auto label = countDownLabel_;
  // Fades and grows 2.5 times over 0.8 seconds, so each number is gone before the next tick.
  kit::View::animate(kNumberFade, [label] {
    label->setAlpha(0);
    label->setTransform(kit::AffineTransform::scale(kNumberGrowth, kNumberGrowth));
  });
}
