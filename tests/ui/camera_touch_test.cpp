// Touch rules a camera preview relies on: swipes before the pan, a control inside a tappable
// overlay, no touches while a screen transition runs, the idle timer's hook.
#include "UiTestSupport.h"

using namespace kit;
using uitest::UiTest;

class UiCameraTouch : public UiTest {};

// The pan must wait for both swipes to fail, so a quick horizontal drag fires only a swipe, while
// a slow vertical one lets the pan begin and end.
TEST_F(UiCameraTouch, PanWaitsForBothSwipesToFail) {
  auto preview = View::create({0, 0, 375, 500});
  window->addSubview(preview);
  int left = 0, right = 0, tap = 0;
  std::vector<GestureRecognizer::State> pan;
  auto swipeLeft = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++left; });
  // Only the left swipe gets a direction; the right one keeps the recognizer's default, which the
  // second case expects to catch a rightward drag.
  swipeLeft->direction = unsigned(SwipeDirection::Left);
  auto swipeRight = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++right; });
  auto panner = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) { pan.push_back(g.state()); });
  panner->requireToFail(swipeLeft);
  panner->requireToFail(swipeRight);
  auto tapper = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++tap; });
  for (auto& g : std::vector<GestureRecognizerPtr>{tapper, swipeLeft, swipeRight, panner})
    preview->addGestureRecognizer(g);

  struct Case {
    Point from, to;
    double seconds;
    int left, right;
    bool panned;
  } cases[] = {
      {{300, 250}, {100, 250}, 0.1, 1, 0, false},  // quick to the left: next filter
      {{100, 250}, {300, 250}, 0.1, 0, 1, false},  // quick to the right
      {{180, 400}, {180, 150}, 0.5, 0, 0, true},   // slow and vertical: brightness
  };
  // Counters reset for each case; every drag moves in 8 steps over the case's seconds.
  for (const auto& c : cases) {
    left = right = 0;
    pan.clear();
    Automation::drag(c.from, c.to, c.seconds, 8);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    // Compares whether the pan reported any state at all with what the case expects.
    EXPECT_EQ(!pan.empty(), c.panned);
    if (c.panned) {
      EXPECT_EQ(pan.front(), GestureRecognizer::State::Began);
      EXPECT_EQ(pan.back(), GestureRecognizer::State::Ended);
    }
  }
  // None of the drags counted as a tap; the plain tap afterwards does.
  EXPECT_EQ(tap, 0);
  Automation::tapAt({180, 250});
  EXPECT_EQ(tap, 1);
}

TEST_F(UiCameraTouch, AButtonOnATappableOverlayKeepsItsTouch) {
  auto overlay = View::create({0, 0, 375, 667});
  window->addSubview(overlay);
  int overlayTaps = 0, buttonTaps = 0;
  overlay->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++overlayTaps; }));
  // A 30 x 30 button that answers within 56 x 56 about its centre.
  struct Roomy : Button {
    void prepare() { setup(); }
    bool pointInside(Point p) const override {
      Rect b = bounds();
      // For a 30 x 30 button dx = dy = (56 − 30) / 2 = 13, so with the frame at x 300 the hit area
      // spans window x 287 to 343.
      const double dx = std::max(0.0, (56 - b.width()) / 2), dy = std::max(0.0, (56 - b.height()) / 2);
      return b.insetBy(-dx, -dy).contains(p);
    }
  };
  auto button = std::make_shared<Roomy>();
  button->prepare();
  button->setFrame({300, 100, 30, 30});
  button->touchUpInside([&] { ++buttonTaps; });
  overlay->addSubview(button);

  Automation::tapAt({288, 115});  // 12 points left of it: inside the 56-point area
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(overlayTaps, 0);
  Automation::tapAt({286, 115});  // 14 points left: the overlay's
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(overlayTaps, 1);
  // Actions sent from code run like a touch's.
  button->sendActions(ControlEvent::TouchUpInside);
  EXPECT_EQ(buttonTaps, 2);
}

TEST_F(UiCameraTouch, TouchesAreDroppedWhileAScreenTransitionRuns) {
  auto root = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(root);
  window->setRootViewController(nav);
  window->layoutIfNeeded();
  Automation::pump();
  auto next = std::make_shared<ViewController>();
  int taps = 0;
  auto button = Button::create();
  button->setFrame({100, 300, 100, 50});
  button->touchUpInside([&] { ++taps; });
  next->view()->addSubview(button);
  nav->pushViewController(next, true);
  // A push with animation sets isTransitioning, and the application ignores interaction events
  // until it ends, so this tap is dropped.
  ASSERT_TRUE(nav->isTransitioning());
  EXPECT_TRUE(Application::shared().isIgnoringInteractionEvents());
  Automation::tapAt({150, 325});
  EXPECT_EQ(taps, 0);
  // One second on the test clock is enough for the push to finish and touches to return.
  Automation::advance(1.0);
  ASSERT_FALSE(nav->isTransitioning());
  EXPECT_FALSE(Application::shared().isIgnoringInteractionEvents());
  Automation::tapAt({150, 325});
  EXPECT_EQ(taps, 1);
}

TEST_F(UiCameraTouch, IdleTimerHookHearsEachChange) {
  std::vector<bool> heard;
  Application::shared().setIdleTimerHook([&](bool disabled) { heard.push_back(disabled); });
  Application::shared().setIdleTimerDisabled(true);
  // Setting the same value twice reports it once; the hook hears only changes, and clearing it
  // stops further reports.
  Application::shared().setIdleTimerDisabled(true);
  Application::shared().setIdleTimerDisabled(false);
  Application::shared().setIdleTimerHook(nullptr);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}
