/*
 * Decides when to ask the person for a rating from counters kept in user defaults: first-use time,
 * uses, significant events, last reminder, and whether they rated or declined. shared() builds the
 * single instance lazily and subscribes it to launch and foreground notifications; each
 * notification counts a use and, when promptAtLaunch_ is set, checks the conditions. showPrompt
 * opens a three-button ChoiceAlert whose answer goes to choose, which stores the outcome. All time
 * checks go through now(), which tests can replace.
 */
#include "kit/services/RatingPrompt.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "ChoiceAlert.h"
#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UI.h"
#include "kit/UserDefaults.h"
#include "kit/services/URLOpener.h"

namespace kit {

namespace {

// Seconds; timestamps are seconds since the epoch.
constexpr double kDay = 86400;
constexpr double kWeek = 7 * kDay;

// User-defaults keys of the counters.
constexpr const char* kFirstUsed = "kitRatingFirstUsed";
constexpr const char* kUses = "kitRatingUses";
constexpr const char* kEvents = "kitRatingEvents";
constexpr const char* kLastReminded = "kitRatingLastReminded";
constexpr const char* kRated = "kitRatingRated";
constexpr const char* kDeclined = "kitRatingDeclined";

// Empty means the system clock; setDateSourceForTesting fills it.
std::function<double()>& dateSource() {
  static std::function<double()> source;
  return source;
}

double now() {
  if (dateSource()) return dateSource()();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// resetForTesting empties this slot, so the next shared() builds a new instance and registers
// fresh observers.
std::unique_ptr<RatingPrompt>& sharedSlot() {
  static std::unique_ptr<RatingPrompt> slot;
  return slot;
}

// Adds one to a stored counter; a counter at the largest integer stays there.
void countUp(UserDefaults& defaults, const char* key) {
  const std::int64_t n = defaults.integerForKey(key);
  defaults.setInteger(key, n == std::numeric_limits<std::int64_t>::max() ? n : n + 1);
}

}  // namespace

RatingPrompt& RatingPrompt::shared() {
  auto& slot = sharedSlot();
  if (!slot) {
    slot.reset(new RatingPrompt());
    auto& center = NotificationCenter::defaultCenter();
    // The observer closures hold a raw pointer to the instance, and their tokens are stored in
    // that same instance's observers_.
    auto* self = slot.get();
    slot->observers_.push_back(center.addObserver(Application::DidFinishLaunchingNotification,
                                                  [self](const Notification&) { self->appLaunched(); }));
    slot->observers_.push_back(center.addObserver(Application::WillEnterForegroundNotification,
                                                  [self](const Notification&) { self->appEnteredForeground(); }));
  }
  return *slot;
}

void RatingPrompt::resetForTesting() { sharedSlot().reset(); }

RatingPrompt::RatingPrompt() = default;

RatingPrompt::~RatingPrompt() {
  // An alert still on screen is taken off it with its owner.
  if (alert_) alert_->removeFromSuperview();
}

void RatingPrompt::setDateSourceForTesting(std::function<double()> source) { dateSource() = std::move(source); }

void RatingPrompt::countUse() {
  auto& defaults = UserDefaults::standardUserDefaults();
  // Only the first call stores a time; later uses keep the original first-use moment.
  if (!defaults.hasKey(kFirstUsed)) defaults.setDouble(kFirstUsed, now());
  countUp(defaults, kUses);
  defaults.synchronize();
}

void RatingPrompt::appLaunched() {
  countUse();
  // Launch and foreground are counted identically.
  if (promptAtLaunch_ && ratingConditionsHaveBeenMet()) showPrompt();
}

void RatingPrompt::appEnteredForeground() {
  countUse();
  if (promptAtLaunch_ && ratingConditionsHaveBeenMet()) showPrompt();
}

void RatingPrompt::userDidSignificantEvent(bool deferPrompt) {
  auto& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.hasKey(kFirstUsed)) defaults.setDouble(kFirstUsed, now());
  countUp(defaults, kEvents);
  defaults.synchronize();
  // With deferPrompt the event is counted, but no prompt is shown now.
  if (!deferPrompt && ratingConditionsHaveBeenMet()) showPrompt();
}

bool RatingPrompt::ratingConditionsHaveBeenMet() const {
  const auto& defaults = UserDefaults::standardUserDefaults();
  // Once rated or declined, the prompt never returns.
  if (defaults.boolForKey(kRated) || defaults.boolForKey(kDeclined)) return false;
  if (!defaults.hasKey(kFirstUsed)) return false;
  const double t = now();
  // Clamped at zero, so a clock earlier than the stored first use reads as no time elapsed.
  const double used = std::max(0.0, t - defaults.doubleForKey(kFirstUsed));
  if (used < daysUntilPrompt_ * kDay) return false;
  const auto uses = defaults.integerForKey(kUses);
  const auto events = defaults.integerForKey(kEvents);
  // Either enough uses or enough significant events.
  if (uses < usesUntilPrompt_ && events < eventsUntilPrompt_) return false;
  // Uses per week since the first use (the first second counts as a whole second).
  const double usesPerWeek = static_cast<double>(uses) / (std::max(1.0, used) / kWeek);
  // Example: first used 10 days ago (864000 s) with 20 uses gives 20 / (864000 / 604800) = 14.0
  // uses per week, so a threshold of 15 returns false.
  if (usesPerWeek < usesPerWeekForPrompt_) return false;
  // The remind period runs from the last "remind" answer or failed rating attempt; without that
  // key this check is skipped.
  if (defaults.hasKey(kLastReminded) && t - defaults.doubleForKey(kLastReminded) < remindPeriodDays_ * kDay)
    return false;
  return true;
}

// An alert that exists but was detached no longer counts as showing.
bool RatingPrompt::isShowingPrompt() const { return alert_ && alert_->superview(); }

void RatingPrompt::showPrompt() {
  // Prevents a second alert while one is up, e.g. launch and an event both qualifying.
  if (isShowingPrompt()) return;
  journal_.push_back({"prompt"});
  auto title = Bundle::localizedString("rate_prompt_title");
  auto message = Bundle::localizedString("rate_prompt_message");
  std::vector<std::string> buttons = {Bundle::localizedString("rate_prompt_rate"),
                                      Bundle::localizedString("rate_prompt_remind"),
                                      Bundle::localizedString("rate_prompt_decline")};
  // Indexed by button position, so this order must match buttons: 0 rate, 1 remind, 2 decline.
  const char* choices[] = {"rate", "remind", "decline"};
  alert_ = ChoiceAlert::show(title, message, buttons, [this, choices](std::size_t index) {
    // Cleared first so isShowingPrompt is false while choose runs.
    alert_.reset();
    choose(choices[index]);
  });
}

void RatingPrompt::choose(const std::string& choice) {
  auto& defaults = UserDefaults::standardUserDefaults();
  if (choice == "rate") {
    // A rating counts only if the store URL actually opened.
    if (URLOpener::openURL(appURL_)) {
      journal_.push_back({"rate"});
      defaults.setBool(kRated, true);
    } else {
      // The store could not be reached: ask again after the remind period.
      journal_.push_back({"rate-failed"});
      defaults.setDouble(kLastReminded, now());
    }
  } else if (choice == "remind") {
    journal_.push_back({"remind"});
    defaults.setDouble(kLastReminded, now());
  } else {
    journal_.push_back({"decline"});
    defaults.setBool(kDeclined, true);
  }
  defaults.synchronize();
}

}  // namespace kit
