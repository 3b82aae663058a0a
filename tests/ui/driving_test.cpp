// The test kit every screen test drives the window with: which views its finders answer, what a
// tap reaches, and which clock each wait runs.
#include <chrono>
#include <functional>
#include <thread>

#include "UiTestSupport.h"

using namespace kit;

namespace {

class TestKit : public uitest::UiTest, protected uitest::Driving {
 protected:
  // A 40 x 40 view at `origin` with identifier `id`, on the window.
  ViewPtr place(const std::string& id, Point origin) {
    auto v = View::create({origin.x, origin.y, 40, 40});
    v->accessibilityIdentifier = id;
    window->addSubview(v);
    return v;
  }
};

TEST_F(TestKit, OnlyTheVisibleFinderSkipsWhatAPersonCannotSee) {
  struct Case {
    const char* what;
    std::function<void(View&)> hide;
    bool visible;
  };
  const Case cases[] = {
      {"shown", [](View&) {}, true},
      {"hidden", [](View& v) { v.setHidden(true); }, false},
      {"transparent", [](View& v) { v.setAlpha(0); }, false},
      {"inside a hidden parent", [](View& v) { v.superview()->setHidden(true); }, false},
      {"outside the window",
       [](View& v) {
         v.setFrame({500, 900, 40, 40});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parent = View::create({0, 0, 375, 667});
    window->addSubview(parent);
    auto v = View::create({10, 10, 40, 40});
    v->accessibilityIdentifier = "target";
    parent->addSubview(v);
    c.hide(*v);
    EXPECT_EQ(visibleById("target"), c.visible ? v.get() : nullptr);
    EXPECT_EQ(byIdEvenIfHidden("target"), v.get());
    parent->removeFromSuperview();
  }
  EXPECT_EQ(byIdEvenIfHidden("target"), nullptr);
}

TEST_F(TestKit, FindersAnswerTheFrontMostAndTapsReachIt) {
  auto back = place("twin", {10, 10});
  auto front = place("twin", {100, 10});
  EXPECT_EQ(visibleById("twin"), front.get());
  EXPECT_EQ(byIdEvenIfHidden("twin"), front.get());
  front->setHidden(true);
  EXPECT_EQ(visibleById("twin"), back.get()) << "a hidden front view leaves the one behind";
  EXPECT_EQ(byIdEvenIfHidden("twin"), front.get());

  auto button = Button::create();
  button->setFrame({10, 100, 80, 40});
  button->accessibilityIdentifier = "go";
  window->addSubview(button);
  int taps = 0;
  button->touchUpInside([&] { ++taps; });
  EXPECT_TRUE(tapId("go"));
  EXPECT_EQ(taps, 1);
  button->setHidden(true);
  const auto missed = tapId("go");
  EXPECT_FALSE(missed);
  EXPECT_NE(std::string(missed.message()).find("\"go\""), std::string::npos) << missed.message();
  EXPECT_EQ(taps, 1);
}

// pumpUntil runs work other threads hand the main queue and never moves the test clock;
// advanceUntil moves it until a delayed call has run. Both give up in real time, saying so.
TEST_F(TestKit, EachWaitRunsItsOwnClockAndGivesUpWithAMessage) {
  bool ran = false;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    onMain([&] { ran = true; });
  });
  const double start = Clock::now();
  EXPECT_TRUE(pumpUntil([&] { return ran; }, 5));
  worker.join();
  EXPECT_EQ(Clock::now(), start);

  bool due = false;
  afterOnMain(1.5, [&] { due = true; });
  const auto stillWaiting = pumpUntil([&] { return due; }, 0.1);
  EXPECT_FALSE(stillWaiting) << "the test clock stands still while pumping";
  EXPECT_NE(std::string(stillWaiting.message()).find("0.1 s"), std::string::npos) << stillWaiting.message();
  EXPECT_TRUE(advanceUntil([&] { return due; }, 5));
  EXPECT_GE(Clock::now(), start + 1.5);
  EXPECT_LT(Clock::now(), start + 1.6) << "the clock stops at the step that made it hold";

  const auto never = advanceUntil([] { return false; }, 0.1);
  EXPECT_FALSE(never);
  EXPECT_NE(std::string(never.message()).find("test clock"), std::string::npos) << never.message();
}

}  // namespace
