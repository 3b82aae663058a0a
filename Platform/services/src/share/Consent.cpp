/*
 * Asks for camera and photos access with an in-window prompt and offers a privacy page where both
 * can be switched. install registers a prompt presenter with Permissions and an "app-settings" URL
 * handler that opens the page. Requests wait in a FIFO queue, and showNext shows at most one
 * prompt at a time, answering at once any request that needs no view. Each answer journals, clears
 * the on-screen slot, reports to the requester and moves on to the next request. The privacy page
 * is one view kept in a static slot and redrawn from Permissions whenever it changes or is shown
 * again.
 */
#include "kit/services/Consent.h"

#include <deque>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/NotificationCenter.h>
#include <kit/UI.h>
#include <kit/services/URLOpener.h>

#include "ShareSupport.h"

namespace kit {

namespace {

// Any value other than Camera is named "photos".
const char* accessName(MediaAccess a) { return a == MediaAccess::Camera ? "camera" : "photos"; }

// Prompt answers and privacy-page actions go to separate journals.
share::Journal& promptJournal() {
  static share::Journal j;
  return j;
}
share::Journal& pageJournal() {
  static share::Journal j;
  return j;
}

// The prompt box: title, message and the two buttons side by side under a hairline.
class ConsentPromptView : public View {
 public:
  static constexpr double kWidth = 270, kButtonHeight = 44;

  ConsentPromptView(MediaAccess access, std::function<void(bool)> onAnswer)
      : access_(access), onAnswer_(std::move(onAnswer)) {
    // The view fills the window with a dimmed backdrop; the box is centered inside it.
    setBackgroundColor(share::look::dim());
    box_ = View::create();
    box_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    box_->layer().setCornerRadius(13);
    box_->setClipsToBounds(true);
    title_ = Label::create(ConsentPrompt::question(access));
    title_->setFont(Font::boldSystemFont(17));
    title_->setTextAlignment(TextAlignment::Center);
    title_->setNumberOfLines(0);
    message_ = Label::create(Bundle::localizedString("You can change this later on the privacy page."));
    message_->setFont(Font::systemFont(13));
    message_->setTextAlignment(TextAlignment::Center);
    message_->setNumberOfLines(0);
    deny_ = share::sheetButton(Bundle::localizedString("Don't Allow"), "dont-allow");
    allow_ = share::sheetButton(Bundle::localizedString("Allow"), "allow", true);
    lineAcross_ = share::hairline();
    lineBetween_ = share::hairline();
    for (auto& v : std::initializer_list<ViewPtr>{title_, message_, lineAcross_, lineBetween_, deny_, allow_})
      box_->addSubview(v);
  }

  // Called once the view is held by a shared_ptr (showNext does so right after make_shared);
  // button actions capture only a weak pointer, so they do not keep the view alive.
  void wire() {
    addSubview(box_);
    std::weak_ptr<View> weak = self();
    deny_->touchUpInside([weak] { answer(weak, false); });
    allow_->touchUpInside([weak] { answer(weak, true); });
  }

  MediaAccess access() const { return access_; }

  // Takes the prompt off the screen without an answer.
  void withdraw() {
    // The callback is cleared before removal, so no answer is ever delivered.
    onAnswer_ = nullptr;
    removeFromSuperview();
  }

  void layoutSubviews() override {
    Rect b = bounds();
    double inner = kWidth - 32;
    Size ts = title_->sizeThatFits({inner, 0});
    Size ms = message_->sizeThatFits({inner, 0});
    // Example: a 22-point title and 32-point message give 20 + 22 + 6 + 32 + 20 = 100, and the box
    // is 144 tall with buttons.
    double textHeight = 20 + ts.height + 6 + ms.height + 20;
    double h = textHeight + kButtonHeight;
    box_->setFrame({b.midX() - kWidth / 2, b.midY() - h / 2, kWidth, h});
    title_->setFrame({16, 20, inner, ts.height});
    message_->setFrame({16, 26 + ts.height, inner, ms.height});
    lineAcross_->setFrame({0, textHeight, kWidth, 0.5});
    // A vertical hairline splits the button row at the center.
    lineBetween_->setFrame({kWidth / 2, textHeight, 0.5, kButtonHeight});
    deny_->setFrame({0, textHeight, kWidth / 2, kButtonHeight});
    allow_->setFrame({kWidth / 2, textHeight, kWidth / 2, kButtonHeight});
  }

 private:
  static void answer(const std::weak_ptr<View>& weak, bool granted) {
    auto v = std::static_pointer_cast<ConsentPromptView>(weak.lock());
    if (!v) return;
    // The callback is moved out and cleared before anything else, so a second tap finds it empty;
    // it runs last, with the view already off screen, since it may show the next prompt.
    auto fn = std::move(v->onAnswer_);
    v->onAnswer_ = nullptr;
    v->removeFromSuperview();
    if (fn) fn(granted);
  }

  MediaAccess access_;
  std::function<void(bool)> onAnswer_;
  ViewPtr box_, lineAcross_, lineBetween_;
  std::shared_ptr<Label> title_, message_;
  std::shared_ptr<Button> deny_, allow_;
};

// The prompts waiting their turn (main thread only).
struct PendingPrompt {
  MediaAccess access;
  std::function<void(bool)> answer;
};
// FIFO, so requests are asked in the order they arrived.
std::deque<PendingPrompt>& waiting() {
  static std::deque<PendingPrompt> q;
  return q;
}
// At most one prompt view exists; showNext waits while this is set.
std::shared_ptr<ConsentPromptView>& onScreen() {
  static std::shared_ptr<ConsentPromptView> v;
  return v;
}

void showNext() {
  // Loops past requests that need no view until one is shown or the queue is empty.
  while (!onScreen() && !waiting().empty()) {
    PendingPrompt next = std::move(waiting().front());
    waiting().pop_front();
    // Only an undetermined status gets a prompt.
    if (Permissions::status(next.access) != AuthorizationStatus::NotDetermined) {
      next.answer(false);  // settled meanwhile: the stored state stands
      continue;
    }
    auto window = Application::shared().keyWindow();
    // Without a key window the request is answered as not granted.
    if (!window) {
      KLOG_WARN("consent: no window to ask for the %s; not granted", accessName(next.access));
      next.answer(false);
      continue;
    }
    promptJournal().add({{"call", "ask"}, {"access", accessName(next.access)}});
    MediaAccess access = next.access;
    auto answer = std::move(next.answer);
    // The slot is cleared before the requester hears back, so its code and the following showNext
    // see no prompt on screen.
    auto view = std::make_shared<ConsentPromptView>(access, [access, answer](bool granted) {
      promptJournal().add({{"call", "answer"}, {"access", accessName(access)}, {"granted", granted}});
      onScreen().reset();
      answer(granted);
      showNext();
    });
    view->wire();
    view->setFrame(window->bounds());
    // Set before adding to the window, so a request arriving meanwhile queues behind this one.
    onScreen() = view;
    window->addSubview(view);
  }
}

}  // namespace

std::string ConsentPrompt::question(MediaAccess access) {
  return Bundle::localizedString(access == MediaAccess::Camera ? "Zorvi would like to use the camera"
                                                               : "Zorvi would like to access your photos");
}

void ConsentPrompt::install() {
  // The page is opened on the main thread; the handler returns true immediately, so openURL
  // reports success.
  URLOpener::setSchemeHandler("app-settings", [](const std::string&) {
    onMain([] { PrivacyPage::show(); });
    return true;
  });
  Permissions::setPromptPresenter([](MediaAccess access, std::function<void(bool)> answer) {
    // Every request is queued, even when nothing is showing, so ordering stays FIFO.
    waiting().push_back({access, std::move(answer)});
    showNext();
  });
}

void ConsentPrompt::uninstall() {
  URLOpener::setSchemeHandler("app-settings", nullptr);
  Permissions::setPromptPresenter(nullptr);
  // Queued requests are dropped without being answered.
  waiting().clear();
  if (auto v = onScreen()) {
    // Cleared before withdrawing, so the slot never points at a withdrawn view.
    onScreen().reset();
    v->withdraw();
  }
}

std::optional<MediaAccess> ConsentPrompt::showing() {
  if (auto v = onScreen()) return v->access();
  return std::nullopt;
}

std::vector<Value> ConsentPrompt::journal() { return promptJournal().entries(); }
void ConsentPrompt::clearJournal() { promptJournal().clear(); }

// ---------------------------------------------------------------------------------------
// Privacy page

namespace {

class PrivacyPageView : public View {
 public:
  // The first row starts 35 points below the bar, at 99; the section header sits 24 points above
  // it.
  static constexpr double kBarHeight = 64, kRowHeight = 44, kFirstRowTop = kBarHeight + 35;

  PrivacyPageView() {
    setBackgroundColor(share::look::sheetGrey());
    bar_ = View::create();
    bar_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    title_ = Label::create(Bundle::localizedString("Privacy"));
    title_->setFont(Font::boldSystemFont(17));
    title_->setTextAlignment(TextAlignment::Center);
    done_ = share::sheetButton(Bundle::localizedString("Done"), "privacy-done", true);
    barLine_ = share::hairline();
    addSubview(bar_);
    bar_->addSubview(title_);
    bar_->addSubview(done_);
    bar_->addSubview(barLine_);
    header_ = Label::create(Bundle::localizedString("ALLOW ZORVI TO ACCESS"));
    header_->setFont(Font::systemFont(13));
    header_->setTextColor(Color{0.43, 0.43, 0.45, 1});
    addSubview(header_);
    // Always two rows, camera then photos.
    for (MediaAccess a : {MediaAccess::Camera, MediaAccess::Photos}) {
      Row row;
      row.access = a;
      row.background = View::create();
      row.background->setBackgroundColor(Color{1, 1, 1, 1});
      row.label = Label::create(Bundle::localizedString(a == MediaAccess::Camera ? "Camera" : "Photos"));
      row.label->setFont(Font::systemFont(17));
      row.note = Label::create();
      row.note->setFont(Font::systemFont(13));
      row.note->setTextColor(Color{0.43, 0.43, 0.45, 1});
      row.toggle = std::make_shared<Switch>();
      row.toggle->accessibilityIdentifier = a == MediaAccess::Camera ? "privacy-camera" : "privacy-photos";
      row.line = share::hairline();
      addSubview(row.background);
      row.background->addSubview(row.label);
      row.background->addSubview(row.note);
      row.background->addSubview(row.toggle);
      row.background->addSubview(row.line);
      rows_.push_back(row);
    }
    footer_ = Label::create(Bundle::localizedString(
        "Zorvi asks for these when it first needs them. Turn one off and Zorvi can no longer use it."));
    footer_->setFont(Font::systemFont(13));
    footer_->setTextColor(Color{0.43, 0.43, 0.45, 1});
    footer_->setNumberOfLines(0);
    addSubview(footer_);
  }

  void wire() {
    std::weak_ptr<View> weak = self();
    // Goes through PrivacyPage::dismiss so the static slot and the dismiss notification stay
    // consistent.
    done_->touchUpInside([] { PrivacyPage::dismiss(); });
    for (auto& row : rows_) {
      MediaAccess a = row.access;
      row.toggle->valueChanged([weak, a] {
        if (auto v = std::static_pointer_cast<PrivacyPageView>(weak.lock())) v->switched(a);
      });
    }
    // Gives the switches their initial state from the stored permissions.
    refresh();
  }

  // Shows the stored states.
  void refresh() {
    for (auto& row : rows_) {
      auto s = Permissions::status(row.access);
      // On only for Authorized; Restricted also disables the switch and shows a note, and
      // NotDetermined shows "Not asked yet".
      row.toggle->setOn(s == AuthorizationStatus::Authorized);
      row.toggle->setEnabled(s != AuthorizationStatus::Restricted);
      row.note->setText(s == AuthorizationStatus::Restricted      ? Bundle::localizedString("Restricted")
                        : s == AuthorizationStatus::NotDetermined ? Bundle::localizedString("Not asked yet")
                                                                  : "");
    }
    setNeedsLayout();
  }

  void layoutSubviews() override {
    Rect b = bounds();
    bar_->setFrame({0, 0, b.width(), kBarHeight});
    title_->setFrame({80, 20, b.width() - 160, kBarHeight - 20});
    done_->setFrame({b.width() - 80, 20, 72, kBarHeight - 20});
    barLine_->setFrame({0, kBarHeight - 0.5, b.width(), 0.5});
    header_->setFrame({16, kFirstRowTop - 24, b.width() - 32, 18});
    double y = kFirstRowTop;
    for (auto& row : rows_) {
      row.background->setFrame({0, y, b.width(), kRowHeight});
      Size sw = row.toggle->intrinsicContentSize();
      // The switch is vertically centered 16 points from the right edge.
      row.toggle->setFrame({b.width() - 16 - sw.width, (kRowHeight - sw.height) / 2, sw.width, sw.height});
      row.label->setFrame({16, 0, 120, kRowHeight});
      // The note fills the space between the label, which ends at 136, and the switch.
      row.note->setFrame({136, 0, b.width() - 152 - sw.width - 8, kRowHeight});
      row.note->setTextAlignment(TextAlignment::Right);
      row.line->setFrame({16, kRowHeight - 0.5, b.width() - 16, 0.5});
      y += kRowHeight;
    }
    Size fs = footer_->sizeThatFits({b.width() - 32, 0});
    footer_->setFrame({16, y + 8, b.width() - 32, fs.height});
  }

 private:
  struct Row {
    MediaAccess access;
    ViewPtr background, line;
    std::shared_ptr<Label> label, note;
    std::shared_ptr<Switch> toggle;
  };

  void switched(MediaAccess a) {
    for (auto& row : rows_) {
      if (row.access != a) continue;
      auto s = row.toggle->isOn() ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
      // A failed save is reported to the person; the journal records the requested status either
      // way.
      if (!Permissions::setStatus(a, s)) {
        share::tellPerson("The setting could not be saved.", "");
      }
      pageJournal().add({{"call", "set"}, {"access", accessName(a)}, {"status", Permissions::name(s)}});
    }
    // Redraws from the stored states, so the switches show what was actually kept.
    refresh();
  }

  ViewPtr bar_, barLine_;
  std::shared_ptr<Label> title_, header_, footer_;
  std::shared_ptr<Button> done_;
  std::vector<Row> rows_;
};

std::shared_ptr<PrivacyPageView>& pageOnScreen() {
  static std::shared_ptr<PrivacyPageView> v;
  return v;
}

}  // namespace

void PrivacyPage::show() {
  auto window = Application::shared().keyWindow();
  // Without a window nothing is shown and nothing is journaled.
  if (!window) {
    KLOG_WARN("privacy page: no window");
    return;
  }
  pageJournal().add({{"call", "show"}});
  if (auto v = pageOnScreen()) {  // already open: bring it up to date and to the front
    v->refresh();
    if (auto* s = v->superview()) s->bringSubviewToFront(v.get());
    return;
  }
  // Only one page exists at a time; pageOnScreen holds it until dismiss.
  auto v = std::make_shared<PrivacyPageView>();
  v->wire();
  v->setFrame(window->bounds());
  pageOnScreen() = v;
  window->addSubview(v);
}

void PrivacyPage::dismiss() {
  auto v = pageOnScreen();
  // A no-op when no page is open, so no notification is posted.
  if (!v) return;
  pageOnScreen().reset();
  v->removeFromSuperview();
  pageJournal().add({{"call", "dismiss"}});
  // Posted after removal and journaling, so observers see the page already gone.
  NotificationCenter::defaultCenter().post(kDidDismissNotification);
}

bool PrivacyPage::isShowing() { return pageOnScreen() != nullptr; }

std::vector<Value> PrivacyPage::journal() { return pageJournal().entries(); }
void PrivacyPage::clearJournal() { pageJournal().clear(); }

}  // namespace kit
