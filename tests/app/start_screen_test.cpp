// The start screen: what each pair of access states leads to, the consent answers, the
// privacy page, the one replacement of the stack, and the start-to-camera transition.
#include <algorithm>
#include <cmath>
#include <optional>

#include <kit/services/URLOpener.h>

#include "AppTestSupport.h"
#include "start/ARNavigationTransition.h"

using namespace apptest;
using kit::AuthorizationStatus;
using kit::MediaAccess;

namespace {

using StartScreen = AppTest;

// Runs the test clock through the transition (and a little more).
void finishTransition() { kit::Automation::advance(ZROnboardCameraTranstion::kDuration + 0.2); }

}  // namespace

// Each row resets the application and reinstalls the consent prompt, sets both access states and
// launches. It then checks four things: the prompt, the button, the top controller and the count
// of cameras built.
TEST_F(StartScreen, DecidesByTheAccessStates) {
  using S = AuthorizationStatus;
  // One row per pair of camera and photos states. The button and camerascreen expectations are
  // read only after the transition time has passed.
  struct Case {
    S camera, photos;
    bool button;                        // `permission` visible
    std::optional<MediaAccess> prompt;  // the first consent prompt on screen
    bool camerascreen;                  // the stack was replaced by the camera
  };
  // For example, a Denied camera with Authorized photos expects the button, no prompt and no
  // camera. A NotDetermined camera with Denied photos expects the Camera prompt first and still
  // the button once the clock has run.
  const Case cases[] = {
      {S::Authorized, S::Authorized, false, std::nullopt, true},
      {S::Denied, S::Authorized, true, std::nullopt, false},
      {S::Authorized, S::Denied, true, std::nullopt, false},
      // Restricted shows the button too: the privacy page can change it on a desktop.
      {S::Restricted, S::Authorized, true, std::nullopt, false},
      {S::Authorized, S::Restricted, true, std::nullopt, false},
      {S::NotDetermined, S::Authorized, false, MediaAccess::Camera, false},
      {S::Authorized, S::NotDetermined, false, MediaAccess::Photos, false},
      {S::NotDetermined, S::Denied, true, MediaAccess::Camera, false},
  };
  for (const auto& c : cases) {
    // Both state names go into any failure message, so a failing row can be told apart from the
    // others.
    SCOPED_TRACE(std::string("camera ") + kit::Permissions::name(c.camera) + ", photos " +
                 kit::Permissions::name(c.photos));
    kit::Application::resetForTesting();
    kit::ConsentPrompt::uninstall();
    kit::ConsentPrompt::install();
    *camerasMade = 0;
    setAccess(c.camera, c.photos);
    launch();
    // The prompt is checked right after launch, before the clock moves; rows with no prompt expect
    // none to be showing at all.
    if (c.prompt)
      EXPECT_TRUE(promptShowing());
    else
      EXPECT_FALSE(kit::ConsentPrompt::showing().has_value());
    finishTransition();
    // The button's presence is read through its id, so a hidden or removed button both count as
    // absent.
    EXPECT_EQ(visibleById("permission") != nullptr, c.button);
    EXPECT_EQ(topIs<StandInCamera>(), c.camerascreen);
    // The camera is built exactly once when the stack is replaced, and never in rows that stay on
    // the start screen.
    EXPECT_EQ(*camerasMade, c.camerascreen ? 1 : 0);
    // Whatever the row, the navigation stack ends with one controller: either the start screen or
    // the camera that replaced it.
    EXPECT_EQ(root()->viewControllers().size(), 1u);
    // Open prompts are answered, the delegate is cleared and the queue is pumped before the next
    // row resets the application.
    settlePrompts();
    kit::Application::shared().setDelegate(nullptr);
    kit::Automation::pump();
  }
}

// Allow is answered at each prompt until a transition starts with no prompt showing. The
// transition is then inspected midway and at its end.
TEST_F(StartScreen, TwoGrantsAtThePromptsLeadToTheCameraThroughTheTransition) {
  launch();
  auto start = startScreen();
  ASSERT_TRUE(start);
  // Each prompt answered `allow`; the camera comes with the later grant, not before.
  int prompts = 0;
  // The loop stops when pumpUntil gives up, or when only the transition is running. The second
  // check keeps it from tapping allow with no prompt on screen.
  while (pumpUntil([] { return kit::ConsentPrompt::showing().has_value() || root()->isTransitioning(); }) &&
         kit::ConsentPrompt::showing()) {
    // From the second prompt on, the start screen must still be on top, so the first grant alone
    // must not push the camera.
    if (prompts++ > 0) {
      EXPECT_TRUE(topIs<ZROnBoardViewController>());  // one grant is not enough
    }
    ASSERT_TRUE(tapId("allow"));
    // The test fails if a third prompt appears: there is one prompt per access kind.
    ASSERT_LE(prompts, 2);
  }
  ASSERT_TRUE(root()->isTransitioning());
  // While the transition runs, the camera is already the last controller on the stack.
  auto camera = root()->viewControllers().back();
  ASSERT_TRUE(std::dynamic_pointer_cast<StandInCamera>(camera));

  // The camera's view waits below the start screen's while the logo spins.
  kit::View* container = root()->view().get();
  auto& views = container->subviews();
  auto index = [&](const kit::ViewPtr& v) { return std::find(views.begin(), views.end(), v) - views.begin(); };
  // A smaller subview index means further back, so the camera's view must sit under the start
  // screen's.
  EXPECT_LT(index(camera->view()), index(start->view()));
  EXPECT_NE(start->logoView()->layer().animationForKey("rotationAnimation"), nullptr);
  kit::Automation::advance(0.9);
  // At 0.9 s the top half is still at y = 0.
  EXPECT_NEAR(start->top()->layer().presentationFrame().minY(), 0, 0.01);  // the halves wait for the spin
  kit::Automation::advance(0.35);
  // By 1.25 s the top half has risen above 0. The bottom half has dropped below its resting top of
  // 0.35 × 667 = 233.45 points.
  EXPECT_LT(start->top()->layer().presentationFrame().minY(), -1.0);
  EXPECT_GT(start->bottom()->layer().presentationFrame().minY(), 0.35 * 667 + 1.0);
  kit::Automation::screenshotPNG(std::filesystem::current_path() / "start-transition.png");

  // After the full duration, only the camera is on the stack, the start view has left the
  // hierarchy, and one camera was built.
  finishTransition();
  EXPECT_FALSE(root()->isTransitioning());
  EXPECT_EQ(root()->viewControllers(), std::vector<kit::ViewControllerPtr>{camera});
  EXPECT_EQ(start->view()->superview(), nullptr);
  EXPECT_EQ(*camerasMade, 1);
}

// Denying the camera shows the button before the transition time runs. If the photos prompt is
// still pending, it is granted, and the start screen must stay anyway.
TEST_F(StartScreen, ADenialAtThePromptShowsTheButtonAtOnce) {
  launch();
  ASSERT_TRUE(answerPrompt(MediaAccess::Camera, false));
  ASSERT_TRUE(pumpUntil([] { return visibleById("permission") != nullptr; }));
  if (kit::Permissions::status(MediaAccess::Photos) == AuthorizationStatus::NotDetermined) {
    ASSERT_TRUE(answerPrompt(MediaAccess::Photos, true));
  }
  kit::Automation::advance(2);
  EXPECT_TRUE(topIs<ZROnBoardViewController>());
  EXPECT_NE(visibleById("permission"), nullptr);
}

// With the camera denied and photos granted, the button opens the settings URL. The grant on the
// privacy page changes the status at once, but the camera is pushed only after privacy-done.
TEST_F(StartScreen, ThePrivacyPageGrantGoesOnToTheCameraWithoutARestart) {
  setAccess(AuthorizationStatus::Denied, AuthorizationStatus::Authorized);
  launch();
  // Clearing the journal first makes the settings URL the first entry the tap records.
  kit::URLOpener::clearJournal();
  ASSERT_TRUE(tapId("permission"));
  ASSERT_TRUE(pumpUntil([] { return kit::PrivacyPage::isShowing(); }));
  ASSERT_FALSE(kit::URLOpener::journal().empty());
  EXPECT_EQ(kit::URLOpener::journal().front().url, kit::URLOpener::kSettingsURL);
  ASSERT_TRUE(tapId("privacy-camera"));
  EXPECT_EQ(kit::Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_TRUE(topIs<ZROnBoardViewController>());  // decided when the page closes
  ASSERT_TRUE(tapId("privacy-done"));
  finishTransition();
  EXPECT_TRUE(topIs<StandInCamera>());
  EXPECT_EQ(*camerasMade, 1);
}

// Both requests are answered from the set answers with no prompt. Extra nextStep calls, before and
// after the replacement, must not build a second camera or grow the stack.
TEST_F(StartScreen, AnswersArrivingTogetherReplaceTheStackOnce) {
  // No prompt: both requests answer at once on the platform's queues.
  kit::ConsentPrompt::uninstall();
  kit::Permissions::setPromptAnswer(MediaAccess::Camera, true);
  kit::Permissions::setPromptAnswer(MediaAccess::Photos, true);
  launch();
  auto start = startScreen();
  ASSERT_TRUE(start);
  ASSERT_TRUE(pumpUntil([] {
    return kit::Permissions::status(MediaAccess::Photos) == AuthorizationStatus::Authorized &&
           kit::Permissions::status(MediaAccess::Camera) == AuthorizationStatus::Authorized;
  }));
  start->nextStep();  // a late extra decision changes nothing either
  EXPECT_TRUE(start->hasReplacedStack());
  start->nextStep();
  finishTransition();
  EXPECT_EQ(*camerasMade, 1);
  EXPECT_EQ(root()->viewControllers().size(), 1u);
  EXPECT_TRUE(topIs<StandInCamera>());
}

// With both accesses denied the screen stays put, so its layout can be measured on the 375 × 667
// window.
TEST_F(StartScreen, LaysTheLogoOnTheSeamOfTheTwoHalves) {
  setAccess(AuthorizationStatus::Denied, AuthorizationStatus::Denied);
  launch();
  auto start = startScreen();
  ASSERT_TRUE(start);
  kit::Automation::window()->layoutIfNeeded();
  const double W = 375, H = 667;
  // The top half takes 35% of the height, 0.35 × 667 = 233.45 points, which is also where the
  // bottom half begins.
  EXPECT_NEAR(start->top()->frame().height(), 0.35 * H, 0.5);
  EXPECT_NEAR(start->bottom()->frame().minY(), 0.35 * H, 0.5);
  EXPECT_NEAR(start->bottom()->frame().maxY(), H, 0.5);
  const kit::Rect logo = start->logoView()->frame();
  // The logo is a square 0.3125 × 375 ≈ 117.2 points wide, centred on the seam at x = 187.5, y =
  // 233.45.
  EXPECT_NEAR(logo.width(), 0.3125 * W, 0.5);
  EXPECT_NEAR(logo.height(), logo.width(), 0.5);
  EXPECT_NEAR(logo.midX(), W / 2, 0.5);
  EXPECT_NEAR(logo.midY(), 0.35 * H, 0.5);
  const kit::Rect button = start->permissionBtn()->frame();
  // The button's bottom edge sits 20 points above the screen's bottom. Its width is at most 375 −
  // 40 = 335 points, centred.
  EXPECT_NEAR(button.maxY(), H - 20, 0.5);
  EXPECT_LE(button.width(), W - 40 + 0.5);
  EXPECT_NEAR(button.midX(), W / 2, 0.5);
  // White halves, and the wordmark in the lower one.
  auto shot = kit::Automation::screenshot();
  kit::Automation::screenshotPNG(std::filesystem::current_path() / "start-screen.png");
  // Pixel (4, 4) lies in the top half; channels 0 and 2 at 250 or more show it near white.
  const std::uint8_t* corner = shot->pixel(4, 4);
  EXPECT_GE(corner[0], 250);
  EXPECT_GE(corner[2], 250);

  // split() moves each half just off its edge and fades the logo.
  start->split();
  EXPECT_NEAR(start->top()->frame().maxY(), 0, 0.5);
  EXPECT_NEAR(start->bottom()->frame().minY(), H, 0.5);
  EXPECT_NEAR(start->logoView()->alpha(), 0.01, 1e-9);
}

// Only a push between ZROnBoardViewController and StandInCamera, in either direction, gets a
// custom animator. Every pair involving another controller gets null.
TEST(StartTransition, OnlyTheStepBetweenStartAndCameraIsCustom) {
  ZROnBoardViewController start;
  StandInCamera camera;
  ZRViewController other;
  struct Case {
    kit::ViewController *from, *to;
    bool custom;
  };
  const Case cases[] = {{&start, &camera, true},
                        {&camera, &start, true},
                        {&other, &camera, false},
                        {&camera, &other, false},
                        {&start, &other, false}};
  for (const auto& c : cases) {
    auto t = ARNavigationTransitionController::animationControllerForOperation(kit::NavigationOperation::Push, *c.from,
                                                                               *c.to);
    EXPECT_EQ(t != nullptr, c.custom);
    // The custom animator keeps the operation it was asked for.
    if (auto custom = std::dynamic_pointer_cast<ZROnboardCameraTranstion>(t)) {
      EXPECT_EQ(custom->operationType, kit::NavigationOperation::Push);
    }
  }
}
