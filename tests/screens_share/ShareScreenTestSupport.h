// Shared set-up of the share screen tests: a fresh data folder and test clock, the
// application launched over a plain host screen that pushes the share screen the way the save
// road does (shareImage), and readers of what the targets leave behind.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/services/Analytics.h>
#include <kit/services/RatingPrompt.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ScreensTestSupport.h"
#include "UiTestSupport.h"
#include "share/ZRShareViewController.h"

namespace sharescreen {

class HostScreen : public ZRViewController {
 public:
  std::string className() const override { return "HostScreen"; }
};

using Event = std::pair<std::string, std::map<std::string, std::string>>;

class ShareScreenTest : public sstest::ScreenTest, protected uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    kit::EventAnalytics::startWithAppKey("test");
    kit::RatingPrompt::resetForTesting();
  }
  void TearDown() override {
    sstest::ScreenTest::TearDown();
    kit::Application::shared().setScreenSize({375, 667});
    kit::RatingPrompt::resetForTesting();
  }

  // Launches over the host screen and pushes the share screen for `picture`.
  std::shared_ptr<ZRShareViewController> open(kit::ImagePtr picture, std::shared_ptr<ZRPendingSave> save = nullptr) {
    host = std::make_shared<HostScreen>();
    launch(host);
    kit::EventAnalytics::clearJournal();
    sharesBefore_ = kit::UserDefaults::standardUserDefaults().integerForKey("kitRatingEvents");
    host->shareImage(std::move(picture), std::move(save));
    settle();
    return std::dynamic_pointer_cast<ZRShareViewController>(
        AppDelegate::appDelegate()->rootViewController()->topViewController());
  }
  // Runs the clock (transitions, delayed calls) and lays the window out.
  void settle(double seconds = 1) {
    clock.advance(seconds);
    if (auto w = kit::Automation::window()) w->layoutIfNeeded();
  }

  // The front-most visible control with this identifier, else the one showing this text (an
  // alert's message or button), or nullptr.
  static kit::View* byIdOrText(const std::string& name) {
    kit::View* found = visibleById(name);
    if (!found) found = kit::Automation::findByText(name);
    return found && kit::Automation::isVisible(found) ? found : nullptr;
  }
  // Taps that control and lets its transition end; fails, naming it, when none is visible.
  ::testing::AssertionResult tapAndSettle(const std::string& name) {
    kit::View* v = byIdOrText(name);
    if (!v) return ::testing::AssertionFailure() << "no visible control \"" << name << "\"";
    kit::Automation::tap(v);
    settle(0.6);
    return ::testing::AssertionSuccess();
  }

  static std::vector<Event> events() {
    std::vector<Event> out;
    for (auto& e : kit::EventAnalytics::journal())
      out.push_back({e.name, e.params.value_or(std::map<std::string, std::string>{})});
    return out;
  }
  // Finished shares counted for the rating prompt since the share screen opened.
  std::int64_t finishedShares() const {
    return kit::UserDefaults::standardUserDefaults().integerForKey("kitRatingEvents") - sharesBefore_;
  }
  static kit::ImagePtr picture(int w = 40, int h = 30) { return uitest::halvesPicture(w, h); }
  static void screenshot(const std::string& name) { uitest::screenshot(name); }

  std::shared_ptr<HostScreen> host;
  std::int64_t sharesBefore_ = 0;
};

}  // namespace sharescreen
