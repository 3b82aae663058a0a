/*
 * Tests the rating prompt's thresholds, its dialog buttons and its stored counters, with time
 * supplied by the fixture's now field instead of the clock. Each test starts from a reset prompt
 * and a temporary data folder, and configured() applies the launch thresholds. Uses and
 * significant events are then counted, and now is moved forward by whole or fractional days.
 * Opening the store is checked through the test desktop's launch record, and the prompt's journal
 * gives the order of prompt, remind, decline and rate-failed entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "TestDesktop.h"
#include "UiTestSupport.h"
#include "kit/UI.h"
#include "kit/UserDefaults.h"
#include "kit/services/RatingPrompt.h"
#include "kit/services/URLOpener.h"
#include "kit/testing/TempDataDir.h"

using kit::RatingPrompt;
using kit::test::TestDesktop;

namespace {

// Seconds in a day, used to move now forward by days.
constexpr double kDay = 86400;

class RatingPromptTest : public uitest::UiTest {
 protected:
  // Creates the shared test desktop once for the suite, before any test opens a URL.
  static void SetUpTestSuite() { TestDesktop::shared(); }
  void SetUp() override {
    uitest::UiTest::SetUp();
    RatingPrompt::resetForTesting();
    // The prompt reads time through this source, so tests move time by changing the field; the
    // lambda captures this and is removed in TearDown before the fixture goes away.
    RatingPrompt::setDateSourceForTesting([this] { return now; });
    // Clears recorded launches so waitForRecord sees only this test's URL.
    TestDesktop::shared().clearRecord();
  }
  void TearDown() override {
    RatingPrompt::resetForTesting();
    RatingPrompt::setDateSourceForTesting(nullptr);
    uitest::UiTest::TearDown();
  }

  // The thresholds the application sets at launch.
  RatingPrompt& configured() {
    auto& prompt = RatingPrompt::shared();
    prompt.setAppURL("appstream://org.zorvi.Zorvi");
    prompt.setSignificantEventsUntilPrompt(2);
    prompt.setUsesUntilPrompt(1);
    prompt.setDaysUntilPrompt(0);
    prompt.setUsesPerWeekForPrompt(5.0);
    prompt.setPromptAtLaunch(false);
    return prompt;
  }

  void tap(const std::string& text) {
    auto* view = kit::Automation::findByText(text);
    ASSERT_NE(view, nullptr) << text;
    kit::Automation::tap(view);
    // Pumps after the tap so the button's action and the dismissal have run before the test checks
    // state.
    kit::Automation::pump();
  }

  kit::test::TempDataDir data;
  // A fixed starting time in seconds; cases add days to it.
  double now = 1'000'000'000;
};

}  // namespace

TEST_F(RatingPromptTest, ThresholdsDecideWhenThePromptIsDue) {
  // Each case sets thresholds, counts uses and deferred events, then moves time by daysLater. For
  // example, "too early" needs 3 days with 5 uses and 5 events counted; only 2.9 days pass, so it
  // is not due, while 3.0 days makes it due. Likewise 2 uses over 7 days is below 5 a week, but 6
  // uses is enough.
  struct Case {
    const char* name;
    int usesUntil, eventsUntil;
    double daysUntil, usesPerWeek;
    int uses, events;
    double daysLater;
    bool due;
  } cases[] = {
      {"nothing counted yet", 1, 2, 0, 5, 0, 0, 0, false},
      {"one launch meets the uses threshold", 1, 2, 0, 5, 1, 0, 0, true},
      {"enough events without enough uses", 3, 2, 0, 0, 1, 2, 0, true},
      {"neither uses nor events enough", 3, 2, 0, 0, 2, 1, 0, false},
      {"too early", 1, 1, 3, 0, 5, 5, 2.9, false},
      {"days passed", 1, 1, 3, 0, 5, 5, 3.0, true},
      {"too few uses a week", 1, 1, 0, 5, 2, 0, 7, false},
      {"enough uses a week", 1, 1, 0, 5, 6, 0, 7, true},
  };
  for (const auto& c : cases) {
    // A fresh data folder for each case, so stored counters from the previous case do not carry
    // over.
    kit::test::TempDataDir fresh;
    RatingPrompt::resetForTesting();
    now = 1'000'000'000;
    auto& prompt = RatingPrompt::shared();
    prompt.setUsesUntilPrompt(c.usesUntil);
    prompt.setSignificantEventsUntilPrompt(c.eventsUntil);
    prompt.setDaysUntilPrompt(c.daysUntil);
    prompt.setUsesPerWeekForPrompt(c.usesPerWeek);
    prompt.setPromptAtLaunch(false);
    for (int i = 0; i < c.uses; ++i) prompt.appEnteredForeground();
    // Passing true defers the event, so it is counted without the prompt appearing.
    for (int i = 0; i < c.events; ++i) prompt.userDidSignificantEvent(true);
    now += c.daysLater * kDay;
    EXPECT_EQ(prompt.ratingConditionsHaveBeenMet(), c.due) << c.name;
    EXPECT_FALSE(prompt.isShowingPrompt()) << c.name;  // deferred events and no prompt at launch
  }
}

TEST_F(RatingPromptTest, AFinishedShareShowsThePromptAndRateOpensTheStore) {
  auto& prompt = configured();
  kit::Application::shared().launch({});  // the launch counts one use
  EXPECT_FALSE(prompt.isShowingPrompt());
  // The launch already meets the one-use threshold, so this non-deferred event shows the prompt at
  // once, even though fewer than two events were counted.
  prompt.userDidSignificantEvent(false);
  ASSERT_TRUE(prompt.isShowingPrompt());
  EXPECT_NE(kit::Automation::findByText("Rate Zorvi"), nullptr);
  EXPECT_NE(kit::Automation::findByText("Remind me later"), nullptr);
  EXPECT_NE(kit::Automation::findByText("No, thanks"), nullptr);
  kit::Automation::screenshotPNG("services-rating-prompt.png");

  tap("Rate");
  EXPECT_FALSE(prompt.isShowingPrompt());
  // Tapping Rate opens the configured app URL, which the test desktop records with a trailing
  // newline.
  EXPECT_EQ(TestDesktop::shared().waitForRecord(), "appstream://org.zorvi.Zorvi\n");
  // Never again after rating.
  now += 400 * kDay;
  prompt.userDidSignificantEvent(false);
  EXPECT_FALSE(prompt.isShowingPrompt());
  EXPECT_FALSE(prompt.ratingConditionsHaveBeenMet());
}

TEST_F(RatingPromptTest, RemindWaitsADayAndDeclineEndsIt) {
  auto& prompt = configured();
  prompt.appLaunched();
  prompt.userDidSignificantEvent(false);
  tap("Remind me later");
  // Right after a remind, a new event does not prompt; only once just over a day (1.01 days) has
  // passed does it appear again.
  prompt.userDidSignificantEvent(false);
  EXPECT_FALSE(prompt.isShowingPrompt());
  now += 1.01 * kDay;
  prompt.userDidSignificantEvent(false);
  ASSERT_TRUE(prompt.isShowingPrompt());
  tap("No, thanks");
  // After declining, 30 days, a new use and a further event still bring no prompt.
  now += 30 * kDay;
  prompt.appEnteredForeground();
  prompt.userDidSignificantEvent(false);
  EXPECT_FALSE(prompt.isShowingPrompt());
  std::vector<std::string> seen;
  for (const auto& e : prompt.journal()) seen.push_back(e.what);
  EXPECT_EQ(seen, (std::vector<std::string>{"prompt", "remind", "prompt", "decline"}));
}

TEST_F(RatingPromptTest, AStoreThatCannotBeOpenedIsNotCountedAsRated) {
  auto& prompt = configured();
  // A scheme that no handler on the test desktop serves, so the store cannot be opened.
  prompt.setAppURL("nostore://zorvi");
  prompt.appLaunched();
  prompt.userDidSignificantEvent(false);
  tap("Rate");
  EXPECT_EQ(prompt.journal().back().what, "rate-failed");
  // A failed rate behaves like a remind: not due straight away, but due again after just over a
  // day.
  EXPECT_FALSE(prompt.ratingConditionsHaveBeenMet());
  now += 1.01 * kDay;
  EXPECT_TRUE(prompt.ratingConditionsHaveBeenMet());  // asks again after the remind period
}

TEST_F(RatingPromptTest, CountersAtTheLargestIntegerStayThere) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  kit::test::TempDataDir fresh;
  RatingPrompt::resetForTesting();
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  // Seeds the stored first-use time and both counters at the largest int64 value, under the keys
  // the prompt keeps them in.
  defaults.setDouble("kitRatingFirstUsed", now);
  defaults.setInteger("kitRatingUses", kMax);
  defaults.setInteger("kitRatingEvents", kMax);
  auto& prompt = configured();
  prompt.appEnteredForeground();
  prompt.userDidSignificantEvent(true);
  // The increments must saturate: the stored counts stay at the maximum instead of wrapping.
  EXPECT_EQ(defaults.integerForKey("kitRatingUses"), kMax);
  EXPECT_EQ(defaults.integerForKey("kitRatingEvents"), kMax);
  now += 1;
  EXPECT_TRUE(prompt.ratingConditionsHaveBeenMet());  // a wrapped, negative count would not be
}
