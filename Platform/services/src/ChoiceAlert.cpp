/*
 * Builds a modal alert: a dimmed full-window backdrop holding a rounded box with a wrapping title,
 * a message and one full-width button per title, the first in bold. show() assembles the views and
 * adds the alert to the key window. layoutSubviews() sizes the box around the text and buttons and
 * centres it. A tap calls choose(), which removes the alert and then runs the callback with the
 * button's index.
 */
#include "ChoiceAlert.h"

#include "kit/Log.h"

namespace kit {

namespace {
constexpr double kWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kMargin = 16;
}  // namespace

std::shared_ptr<ChoiceAlert> ChoiceAlert::show(const std::string& title, const std::string& message,
                                               const std::vector<std::string>& buttons,
                                               std::function<void(std::size_t)> chosen) {
  auto alert = std::make_shared<ChoiceAlert>();
  alert->chosen_ = std::move(chosen);
  alert->setBackgroundColor(Color{0, 0, 0, 0.4});
  alert->box_ = View::create();
  alert->box_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  alert->box_->layer().setCornerRadius(13);
  alert->box_->setClipsToBounds(true);
  alert->addSubview(alert->box_);

  alert->title_ = Label::create(title);
  alert->title_->setFont(Font::boldSystemFont(17));
  alert->title_->setTextAlignment(TextAlignment::Center);
  alert->title_->setNumberOfLines(0);
  alert->message_ = Label::create(message);
  alert->message_->setFont(Font::systemFont(13));
  alert->message_->setTextAlignment(TextAlignment::Center);
  alert->message_->setNumberOfLines(0);
  alert->box_->addSubview(alert->title_);
  alert->box_->addSubview(alert->message_);

  // Buttons capture only a weak pointer: the alert owns its buttons, so a strong capture would
  // form a cycle and keep it alive.
  std::weak_ptr<ChoiceAlert> weak = alert;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto separator = View::create();
    separator->setBackgroundColor(Color{0.8, 0.8, 0.8, 1});
    alert->box_->addSubview(separator);
    alert->separators_.push_back(separator);
    auto button = Button::create(Button::Type::System);
    button->setTitle(buttons[i]);
    button->accessibilityIdentifier = buttons[i];
    button->titleLabel()->setFont(i == 0 ? Font::boldSystemFont(17) : Font::systemFont(17));
    button->touchUpInside([weak, i] {
      if (auto self = weak.lock()) self->choose(i);
    });
    alert->box_->addSubview(button);
    alert->buttons_.push_back(button);
  }

  auto window = Application::shared().keyWindow();
  if (!window) {
    KLOG_WARN("alert: no window to show it on");
    // Returned without a superview, so it stays unseen and its callback cannot run unless the
    // caller adds it to a view.
    return alert;
  }
  alert->setFrame(window->bounds());
  window->addSubview(alert);
  return alert;
}

void ChoiceAlert::choose(std::size_t index) {
  // Keeps the alert alive for the rest of this call, since removing it from its superview may drop
  // the last strong reference.
  auto keep = std::static_pointer_cast<ChoiceAlert>(self());
  removeFromSuperview();
  if (auto fn = std::move(chosen_)) {
    // Cleared explicitly because a moved-from std::function is left unspecified; this stops a
    // second tap from running the callback again.
    chosen_ = nullptr;
    fn(index);
  }
}

void ChoiceAlert::layoutSubviews() {
  Rect b = bounds();
  double textWidth = kWidth - 2 * kMargin;
  Size ts = title_->sizeThatFits({textWidth, 0});
  Size ms = message_->sizeThatFits({textWidth, 0});
  // 20 points above the title, 4 between title and message and 20 below. A 22-point title and a
  // 32-point message give 98, and two buttons make the box 98 + 88 = 186 high.
  double textHeight = 20 + ts.height + 4 + ms.height + 20;
  double h = textHeight + kButtonHeight * static_cast<double>(buttons_.size());
  box_->setFrame({b.midX() - kWidth / 2, b.midY() - h / 2, kWidth, h});
  title_->setFrame({kMargin, 20, textWidth, ts.height});
  message_->setFrame({kMargin, 24 + ts.height, textWidth, ms.height});
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    double y = textHeight + kButtonHeight * static_cast<double>(i);
    separators_[i]->setFrame({0, y, kWidth, 0.5});
    buttons_[i]->setFrame({0, y, kWidth, kButtonHeight});
  }
}

}  // namespace kit
