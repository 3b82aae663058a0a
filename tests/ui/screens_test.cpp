/*
 * Drives navigation, modal presentation, custom transitions, the back swipe and the application
 * lifecycle through the UiTest fixture, and checks the order in which view controller callbacks
 * fire. Each Screen appends name.event to the shared gLog when it loads, appears, disappears or is
 * destroyed. A test clears the log, acts, advances the animation clock with Automation::advance
 * and then compares the log with the expected order. SetUp clears gLog after the base setup.
 * rootNav makes a navigation controller the window's root, which loads and shows its first screen
 * at once.
 */
#include "UiTestSupport.h"

using namespace kit;
using uitest::UiTest;

namespace {
// Every Screen in every test appends to this one list, in the order its callbacks fire; the
// fixture clears it before each test.
std::vector<std::string> gLog;

// Records each lifecycle callback as name.event and its own destruction as name.release, so a test
// can see the moment the last owner lets go.
class Screen : public ViewController {
 public:
  explicit Screen(std::string n) : name(std::move(n)) {}
  ~Screen() override { gLog.push_back(name + ".release"); }
  void viewDidLoad() override { gLog.push_back(name + ".load"); }
  void viewWillAppear(bool) override { gLog.push_back(name + ".willAppear"); }
  void viewDidAppear(bool) override { gLog.push_back(name + ".didAppear"); }
  void viewWillDisappear(bool) override { gLog.push_back(name + ".willDisappear"); }
  void viewDidDisappear(bool) override { gLog.push_back(name + ".didDisappear"); }
  std::string name;
};

// The returned pointer is often the only owner: passed straight into a call, the screen lives only
// as long as whatever holds it next.
std::shared_ptr<Screen> screen(const std::string& n) { return std::make_shared<Screen>(n); }
using Log = std::vector<std::string>;
}  // namespace

class UiScreens : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Cleared after the base setup, so any callbacks fired while the window is built are not
    // counted by the test.
    gLog.clear();
  }
  // Setting the controller as root loads and shows its first screen at once, so when this returns
  // the log already holds first.load, willAppear and didAppear.
  std::shared_ptr<NavigationController> rootNav(std::shared_ptr<Screen> first) {
    auto nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);
    return nav;
  }
};

TEST_F(UiScreens, PushAndPopAnimatedInOrder) {
  auto nav = rootNav(screen("A"));
  EXPECT_EQ(gLog, (Log{"A.load", "A.willAppear", "A.didAppear"}));
  gLog.clear();
  // An animated push fires B's load and both will- callbacks at once; the did- callbacks wait
  // until the transition ends.
  nav->pushViewController(screen("B"), true);
  EXPECT_EQ(gLog, (Log{"B.load", "A.willDisappear", "B.willAppear"}));
  // Half a second finishes the push animation, after which A.didDisappear and B.didAppear follow
  // in that order.
  Automation::advance(0.5);
  EXPECT_EQ(gLog, (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  gLog.clear();
  nav->popViewController(true);
  Automation::advance(0.5);
  // B.release comes last: the navigation controller held the only reference to B and drops it
  // after the pop's callbacks.
  EXPECT_EQ(gLog, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "B.release"}));
}

TEST_F(UiScreens, PopToAndReplaceTheStackNotAnimated) {
  auto nav = rootNav(screen("A"));
  nav->pushViewController(screen("B"), false);
  nav->pushViewController(screen("C"), false);
  gLog.clear();
  nav->popToRootViewController(false);
  // Only the top screen disappears; the middle one never appeared and just goes.
  ASSERT_EQ(gLog.size(), 6u);
  // The first four entries have a fixed order; the two releases are compared as a set, so the test
  // accepts them in either order.
  EXPECT_EQ(Log(gLog.begin(), gLog.begin() + 4),
            (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
  EXPECT_EQ(std::set<std::string>(gLog.begin() + 4, gLog.end()), (std::set<std::string>{"B.release", "C.release"}));
  gLog.clear();
  // Replacing the whole stack with D, without animation, loads D and swaps the screens in one go;
  // A's release closes the list.
  nav->setViewControllers({screen("D")}, false);
  EXPECT_EQ(gLog, (Log{"D.load", "A.willDisappear", "D.willAppear", "A.didDisappear", "D.didAppear", "A.release"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Hit-testing inside the window must land on a view owned by a Screen, and D is the only Screen
  // left.
  EXPECT_EQ(window->hitTest({100, 100})->owningViewController()->className(), "Screen");
}

TEST_F(UiScreens, PushesDuringATransitionAreQueued) {
  auto nav = rootNav(screen("A"));
  // The second push arrives while the first is still animating, so it is held: the stack stays at
  // two until a full second lets both transitions run.
  nav->pushViewController(screen("B"), true);
  nav->pushViewController(screen("C"), true);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  Automation::advance(1.0);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_EQ(static_cast<Screen*>(nav->topViewController().get())->name, "C");
}

TEST_F(UiScreens, PresentAndDismissFullScreenAndOverCurrent) {
  auto nav = rootNav(screen("A"));
  gLog.clear();
  bool presented = false, dismissed = false;
  auto m = screen("M");
  // Presenting full screen from A gives A the disappear callbacks, just as a push would; the
  // completion runs only once the animation ends.
  nav->topViewController()->presentViewController(m, true, [&] { presented = true; });
  EXPECT_EQ(gLog, (Log{"M.load", "A.willDisappear", "M.willAppear"}));
  Automation::advance(0.5);
  EXPECT_TRUE(presented);
  EXPECT_EQ(gLog.back(), "M.didAppear");
  // While M is up, the window reports M as its topmost controller rather than the navigation
  // controller below it.
  EXPECT_EQ(window->topViewController(), m.get());
  gLog.clear();
  m->dismissViewController(true, [&] { dismissed = true; });
  Automation::advance(0.5);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(gLog, (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear"}));
  // After the dismissal, the test's m is the last owner, so releasing it is what destroys M.
  m.reset();
  EXPECT_EQ(gLog.back(), "M.release");
  // Over the current screen: the screen below stays without callbacks.
  gLog.clear();
  auto o = screen("O");
  o->modalPresentationStyle = ModalPresentationStyle::OverCurrentContext;
  nav->topViewController()->presentViewController(o, false);
  o->dismissViewController(false);
  // Only O's own callbacks appear: A keeps its place and hears nothing, whether or not the
  // presentation is animated.
  EXPECT_EQ(gLog, (Log{"O.load", "O.willAppear", "O.didAppear", "O.willDisappear", "O.didDisappear"}));
}

TEST_F(UiScreens, CustomTransitionFromTheDelegate) {
  // A fade lasting 0.2: the new view is added at alpha 0 and animated to 1, and the completion
  // passes the finished flag to the context, which ends the transition.
  struct Fade : AnimatedTransitioning {
    int runs = 0;
    double transitionDuration(TransitionContext&) override { return 0.2; }
    void animateTransition(std::shared_ptr<TransitionContext> ctx) override {
      runs++;
      auto to = ctx->toViewController()->view();
      to->setAlpha(0);
      ctx->containerView()->addSubview(to);
      // The completion captures ctx by value, which keeps the context alive until the animation
      // calls back.
      View::animate(
          0.2, [&] { to->setAlpha(1); }, [ctx](bool finished) { ctx->completeTransition(finished); });
    }
  };
  // Returns the same fade for every operation and remembers which operation it was asked about.
  struct Delegate : NavigationControllerDelegate {
    std::shared_ptr<Fade> fade = std::make_shared<Fade>();
    NavigationOperation seen = NavigationOperation::None;
    std::shared_ptr<AnimatedTransitioning> animationControllerFor(NavigationController&, NavigationOperation op,
                                                                  ViewController&, ViewController&) override {
      seen = op;
      return fade;
    }
  };
  auto nav = rootNav(screen("A"));
  auto del = std::make_shared<Delegate>();
  nav->delegate = del;
  gLog.clear();
  nav->pushViewController(screen("B"), true);
  // At 0.1 the 0.2 fade is half done, so the controller still reports a transition; after another
  // 0.2 it has ended.
  Automation::advance(0.1);
  EXPECT_TRUE(nav->isTransitioning());
  Automation::advance(0.2);
  EXPECT_FALSE(nav->isTransitioning());
  EXPECT_EQ(del->fade->runs, 1);
  EXPECT_EQ(del->seen, NavigationOperation::Push);
  EXPECT_EQ(gLog.back(), "B.didAppear");
  // Not animated: no animator is asked.
  nav->popViewController(false);
  EXPECT_EQ(del->fade->runs, 1);
}

TEST_F(UiScreens, BackSwipeCanBeSwitchedOff) {
  auto nav = rootNav(screen("A"));
  nav->pushViewController(screen("B"), false);
  nav->interactivePopEnabled = false;
  // A drag from x = 5 to x = 300 along y = 300 starts at the left edge and is the back swipe;
  // while the swipe is switched off, both screens stay.
  Automation::drag({5, 300}, {300, 300}, 0.3, 10);
  Automation::advance(0.5);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  nav->interactivePopEnabled = true;
  Automation::drag({5, 300}, {300, 300}, 0.3, 10);
  Automation::advance(0.5);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(UiScreens, ApplicationLifecycleReachesDelegateAndObservers) {
  // Records each delegate call by name, with the address for openURL, and keeps the launch
  // options.
  struct Delegate : ApplicationDelegate {
    std::vector<std::string> calls;
    std::map<std::string, std::string> options;
    bool didFinishLaunching(Application&, const std::map<std::string, std::string>& o) override {
      calls.push_back("launch");
      options = o;
      return true;
    }
    bool openURL(Application&, const std::string& url, const std::string&) override {
      calls.push_back("open " + url);
      return true;
    }
    void willResignActive(Application&) override { calls.push_back("resign"); }
    void didBecomeActive(Application&) override { calls.push_back("active"); }
    void didEnterBackground(Application&) override { calls.push_back("background"); }
    void willEnterForeground(Application&) override { calls.push_back("foreground"); }
  };
  auto d = std::make_shared<Delegate>();
  auto& app = Application::shared();
  app.setDelegate(d);
  std::vector<std::string> seen;
  auto token =
      app.observe(Application::DidEnterBackgroundNotification, [&](const std::string& n) { seen.push_back(n); });
  // Launching hands the options to didFinishLaunching and then makes the application active, which
  // is why active follows launch.
  app.launch({{"url", "zararuzuro://shop"}});
  // Going to the background resigns active first; coming back passes through foreground before
  // active again.
  app.enterBackground();
  app.enterForeground();
  // Once its own scheme is set, the application sends addresses of that scheme to the delegate and
  // refuses any other scheme by returning false.
  app.setOwnScheme("zararuzuro");
  EXPECT_TRUE(app.openURL("zararuzuro://camera"));
  Automation::pump();
  EXPECT_FALSE(app.openURL("unknownapp://x"));
  EXPECT_EQ(d->calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                "open zararuzuro://camera"}));
  EXPECT_EQ(d->options["url"], "zararuzuro://shop");
  EXPECT_EQ(seen.size(), 1u);
  // Releasing the token ends the observation, so the second trip to the background is not heard.
  token.reset();
  app.enterBackground();
  EXPECT_EQ(seen.size(), 1u) << "released observers hear nothing";
  EXPECT_FALSE(app.idleTimerDisabled);
}
