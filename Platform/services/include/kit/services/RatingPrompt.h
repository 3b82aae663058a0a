// The app-rating prompt. Counts uses (each launch and return to the foreground) and
// significant events in the user defaults; when the thresholds are met it shows the alert
// "Rate Zorvi" with the buttons "Rate", "Remind me later" and "No, thanks" over the key window.
// Rate opens the rating link through URLOpener; after rating or declining it never shows again.
// Remind me later waits remindPeriodDays. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class NotificationObserver;
class View;

class RatingPrompt {
 public:
  // The shared prompt; made on first use, it then counts the launch and every return to the
  // foreground (the application's lifecycle notifications).
  static RatingPrompt& shared();
  // Tests: drop the shared prompt (its counters stay in the user defaults).
  static void resetForTesting();

  // Settings, as the application sets them at launch.
  void setAppURL(const std::string& url) { appURL_ = url; }
  void setSignificantEventsUntilPrompt(int n) { eventsUntilPrompt_ = n; }
  void setUsesUntilPrompt(int n) { usesUntilPrompt_ = n; }
  void setDaysUntilPrompt(double days) { daysUntilPrompt_ = days; }
  void setUsesPerWeekForPrompt(double uses) { usesPerWeekForPrompt_ = uses; }
  void setPromptAtLaunch(bool on) { promptAtLaunch_ = on; }
  void setRemindPeriodDays(double days) { remindPeriodDays_ = days; }
  const std::string& appURL() const { return appURL_; }

  // One use: a launch (prompts when prompt-at-launch is on) or a return to the foreground.
  void appLaunched();
  void appEnteredForeground();
  // One significant event; unless deferPrompt, prompts at once when the thresholds are met.
  void userDidSignificantEvent(bool deferPrompt);

  // Whether every threshold is met now (and the user neither rated nor declined).
  bool ratingConditionsHaveBeenMet() const;
  // Shows the alert (does nothing when it is already showing).
  void showPrompt();
  bool isShowingPrompt() const;

  // Wall-clock seconds since the epoch; tests replace the source (null restores the real one).
  static void setDateSourceForTesting(std::function<double()> now);

  struct JournalEntry {
    std::string what;  // "prompt", "rate", "remind", "decline", "rate-failed"
  };
  const std::vector<JournalEntry>& journal() const { return journal_; }

  ~RatingPrompt();

 private:
  RatingPrompt();
  void countUse();
  void choose(const std::string& choice);

  std::string appURL_;
  int eventsUntilPrompt_ = 10;
  int usesUntilPrompt_ = 10;
  double daysUntilPrompt_ = 10;
  double usesPerWeekForPrompt_ = 0;
  bool promptAtLaunch_ = true;
  double remindPeriodDays_ = 1;
  std::shared_ptr<View> alert_;
  std::vector<std::shared_ptr<NotificationObserver>> observers_;
  std::vector<JournalEntry> journal_;
};

}  // namespace kit
