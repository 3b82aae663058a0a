/*
 * Shows a full-window busy indicator that is found or made on demand. start looks for an existing
 * indicator among the window's direct subviews; if none exists it makes one sized to the screen,
 * pins it to the window edges, builds its layers and then attaches the animations. stop removes
 * whichever indicator it finds. my_setup builds a clear 60-point base layer centred in the view,
 * holding three round 12-point dots, and re-adds the animations whenever the app becomes active.
 * my_add_animate must follow my_setup, because it does nothing until the base layer exists.
 */
#include "views/NolvaProgressIndicator.h"

#include <cmath>
#include <numbers>

#include <kit/Log.h>
#include <kit/ui/Layout.h>
#include <kit/ui/Screen.h>

namespace {
constexpr double kBaseSide = 60;
constexpr double kDotSide = 12;
// A dot centred 24 points from the base centre has its outer edge on the base layer's edge: 24 +
// 12/2 = 30, half of 60.
constexpr double kDotOrbit = (kBaseSide - kDotSide) / 2;  // 24
constexpr double kBounceDuration = 0.3;
constexpr double kRotateDuration = 1.5;
const kit::Color kDotColors[3] = {
    kit::Color::rgba(87 / 255.0, 198 / 255.0, 251 / 255.0),
    kit::Color::rgba(28 / 255.0, 160 / 255.0, 123 / 255.0),
    kit::Color::rgba(244 / 255.0, 234 / 255.0, 32 / 255.0),
};
}  // namespace

std::shared_ptr<NolvaProgressIndicator> NolvaProgressIndicator::_progress(bool create) {
  // The application's window (the shell's), else the key window.
  const auto& app = kit::Application::shared().delegate();
  // Uses the delegate's window when there is a delegate, even if that window is null; the key
  // window is used only when there is no delegate.
  auto window = app ? app->window : kit::Application::shared().keyWindow();
  if (!window) return nullptr;
  // Only direct subviews are searched and the first match wins, so start never adds a second
  // indicator while one is attached.
  for (const auto& sub : window->subviews())
    if (auto found = std::dynamic_pointer_cast<NolvaProgressIndicator>(sub)) return found;
  if (!create) return nullptr;
  const kit::Size screen = kit::Application::shared().screenSize();
  auto indicator = std::make_shared<NolvaProgressIndicator>();
  // The frame must be set before my_setup, which centres the base layer on bounds(); with a zero
  // frame the dots would sit at the corner until the next layout.
  indicator->setFrame({0, 0, screen.width, screen.height});
  window->addSubview(indicator);
  indicator->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(window); });
  indicator->my_setup();
  return indicator;
}

void NolvaProgressIndicator::start() {
  if (auto indicator = _progress(true)) indicator->my_add_animate();
}

void NolvaProgressIndicator::stop() {
  if (auto indicator = _progress(false)) indicator->removeFromSuperview();
}

void NolvaProgressIndicator::my_setup() {
  accessibilityIdentifier = "progress";
  baseLayer_ = kit::Layer::create();
  baseLayer_->setBounds({0, 0, kBaseSide, kBaseSide});
  baseLayer_->setPosition(bounds().center());
  baseLayer_->setBackgroundColor(kit::Color::clear());
  layer().addSublayer(baseLayer_);
  for (int i = 0; i < 3; ++i) {
    // Angles 0, -120 and -240 degrees. With a = 0 the dot is at (30, 6), the top. With a = -120°
    // the dot is at (30 + 20.78, 30 + 12) = (50.78, 42). The third dot is at (9.22, 42).
    const double a = -120.0 * i * std::numbers::pi / 180.0;
    const kit::Point centre{kBaseSide / 2 - kDotOrbit * std::sin(a), kBaseSide / 2 - kDotOrbit * std::cos(a)};
    auto dot = kit::Layer::create();
    dot->setBounds({0, 0, kDotSide, kDotSide});
    dot->setPosition(centre);
    dot->setCornerRadius(kDotSide / 2);
    dot->setMasksToBounds(true);
    dot->setBackgroundColor(kDotColors[i]);
    KLOG_DEBUG("x=%f, y=%f", centre.x, centre.y);
    baseLayer_->addSublayer(dot);
    layerArray_.push_back(dot);
  }
  // A weak reference keeps the notification block from holding the view alive; once the view is
  // freed, lock fails and the block does nothing.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  becameActive_ = kit::NotificationCenter::defaultCenter().addObserver(
      kit::Application::DidBecomeActiveNotification, [weak](const kit::Notification&) {
        if (auto self = std::dynamic_pointer_cast<NolvaProgressIndicator>(weak.lock())) self->startAnimation();
      });
}

void NolvaProgressIndicator::startAnimation() { my_add_animate(); }

void NolvaProgressIndicator::layoutSubviews() {
  // Keeps the dots centred when the view's size changes after set-up.
  if (baseLayer_) baseLayer_->setPosition(bounds().center());
}

void NolvaProgressIndicator::my_add_animate() {
  if (!baseLayer_) return;
  baseLayer_->setPosition(bounds().center());
  const kit::Point middle{kBaseSide / 2, kBaseSide / 2};
  for (const auto& dot : layerArray_) {
    // Each dot moves half-way towards the base centre and back. The top dot goes from (30, 6) to
    // (30, 18) in 0.3 s, then autoreverses.
    const kit::Point from = dot->position();
    auto bounce = kit::Animation::basic("position");
    bounce->fromValue = from;
    bounce->toValue = kit::Point{(from.x + middle.x) / 2, (from.y + middle.y) / 2};
    bounce->duration = kBounceDuration;
    bounce->autoreverses = true;
    bounce->timing = kit::TimingFunction::easeInEaseOut();
    bounce->repeatCount = INFINITY;
    // Adding under the fixed key "bounce" (and "rotate" below) replaces any animation already
    // there, so repeated start calls or returns to the foreground do not stack animations.
    dot->addAnimation(bounce, "bounce");
  }
  auto rotate = kit::Animation::basic("transform.rotation.z");
  // One full turn per 1.5 s at a constant rate; the value passes through float before it is
  // widened back to double.
  rotate->toValue = static_cast<double>(static_cast<float>(2 * std::numbers::pi));
  rotate->duration = kRotateDuration;
  rotate->timing = kit::TimingFunction::linear();
  rotate->repeatCount = INFINITY;
  baseLayer_->addAnimation(rotate, "rotate");
}
