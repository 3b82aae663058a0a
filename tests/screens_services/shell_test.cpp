// The application shell every screen reaches (AppDelegate, RootViewController) and the base
// screen's services: theme background, album write, share push, app-wall icon.
#include <filesystem>
#include <fstream>

#include <kit/PhotoLibrary.h>
#include <kit/services/Ads.h>

#include "Driving.h"
#include "FakeShell.h"
#include "RootViewController.h"
#include "ScreensTestSupport.h"
#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/ZRViewController.h"

namespace {

// Counts calls to each retake entry point, so a test can see which one a startOver form forwarded
// to the camera screen.
class RetakeScreen : public ZRViewController, public ZRRetakeHandling {
 public:
  void retake() override { ++retakes; }
  void retakeWithFilter(const std::shared_ptr<ZRFilter>&) override { ++filterRetakes; }
  void retakeWithCollage(const std::shared_ptr<ZRCollage>&) override { ++collageRetakes; }
  int retakes = 0, filterRetakes = 0, collageRetakes = 0;
};

using ShellTest = sstest::ScreenTest;

// launch puts the given screen on top of the root stack in the key window. The stack hides its bar
// and turns interactive pop off, and the screen hides the status bar and takes the theme
// background.
TEST_F(ShellTest, AppDelegateHandsOutTheWindowAndTheRootStack) {
  auto first = std::make_shared<ZRViewController>();
  AppDelegate& app = launch(first);
  ASSERT_TRUE(app.window());
  EXPECT_EQ(app.window(), kit::Application::shared().keyWindow());
  ASSERT_TRUE(app.rootViewController());
  EXPECT_EQ(app.window()->rootViewController(), app.rootViewController());
  EXPECT_EQ(app.rootViewController()->topViewController(), first);
  EXPECT_FALSE(app.rootViewController()->interactivePopEnabled);
  EXPECT_TRUE(app.rootViewController()->navigationBarHidden);
  EXPECT_TRUE(first->prefersStatusBarHidden());
  EXPECT_EQ(first->view()->backgroundColor(), AppTheme::backgroundColor());
}

// The shell belongs to the root stack, so a pushed screen and a screen presented from it both
// reach it. Replacing the stack's shell with a fake changes what screens already on screen reach.
TEST_F(ShellTest, ScreensReachTheShellOfTheirRootStackAlsoWhenPresented) {
  auto first = std::make_shared<ZRViewController>();
  AppDelegate& app = launch(first);
  ZRShell* shell = app.rootViewController()->shell();
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell, app.screenWiring().get());
  EXPECT_EQ(shell->window(), app.window());
  EXPECT_EQ(ZRShellOf(*first), shell);
  auto pushed = std::make_shared<ZRViewController>();
  app.rootViewController()->pushViewController(pushed, false);
  auto presented = std::make_shared<ZRViewController>();
  pushed->presentViewController(presented, false);
  kit::Automation::advance(1);
  EXPECT_EQ(ZRShellOf(*pushed), shell);
  EXPECT_EQ(ZRShellOf(*presented), shell);

  // A stack that carries no shell, and a screen on none, reach nothing.
  auto alone = std::make_shared<ZRViewController>();
  // plain puts alone on a stack that was never given a shell.
  auto plain = std::make_shared<kit::NavigationController>(alone);
  EXPECT_EQ(ZRShellOf(*alone), nullptr);
  EXPECT_EQ(ZRShellOf(ZRViewController()), nullptr);

  // The stand-in a test hands the stack is what its screens reach.
  auto fake = uitest::FakeShell::over(*app.rootViewController());
  EXPECT_EQ(ZRShellOf(*presented), fake.get());
}

// With no retake-handling screen on the stack, startOver pops back to the root. Once one is on the
// stack, each of the three startOver forms calls its matching retake method and leaves the stack
// as it is.
TEST_F(ShellTest, StartOverHandsOverToTheCameraOrPopsToTheRoot) {
  auto root = std::make_shared<ZRViewController>();
  auto nav = launch(root).rootViewController();
  nav->pushViewController(std::make_shared<ZRViewController>(), false);
  nav->pushViewController(std::make_shared<ZRViewController>(), false);
  kit::Automation::pump();
  EXPECT_EQ(nav->cameraViewController(), nullptr);
  nav->startOver();
  kit::Automation::advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  auto camera = std::make_shared<RetakeScreen>();
  nav->pushViewController(camera, false);
  nav->pushViewController(std::make_shared<ZRViewController>(), false);
  kit::Automation::pump();
  EXPECT_EQ(nav->cameraViewController(), camera.get());
  nav->startOver();
  nav->startOverWithFilter(nullptr);
  nav->startOverWithCollage(nullptr);
  kit::Automation::advance(1);
  EXPECT_EQ(camera->retakes, 1);
  EXPECT_EQ(camera->filterRetakes, 1);
  EXPECT_EQ(camera->collageRetakes, 1);
  EXPECT_EQ(nav->viewControllers().size(), 3u);  // the camera pops for itself
}

TEST_F(ShellTest, BackSwipeDoesNothing) {
  auto nav = launch(std::make_shared<ZRViewController>()).rootViewController();
  nav->pushViewController(std::make_shared<ZRViewController>(), false);
  kit::Automation::pump();
  // A drag that starts at the left edge leaves both screens in place, and the stack's only
  // navigation delegate is the stack itself.
  kit::Automation::drag({2, 300}, {300, 300}, 0.3, 10);
  kit::Automation::advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  ASSERT_EQ(nav->navigationDelegates()->delegates().size(), 1u);
  EXPECT_EQ(nav->navigationDelegates()->delegates().front().get(),
            static_cast<kit::NavigationControllerDelegate*>(nav.get()));
}

// The completion receives true after a real write to the album, and false with a non-empty reason
// when the write fails.
TEST_F(ShellTest, SaveImageReportsSuccessAndFailureWithTheReason) {
  auto screen = std::make_shared<ZRViewController>();
  launch(screen);
  std::optional<bool> ok;
  std::string error;
  screen->saveImage(kit::Image::filled(8, 8, 10, 20, 30), [&](bool success, const std::string& why) {
    ok = success;
    error = why;
  });
  ASSERT_TRUE(uitest::Driving::pumpUntil([&] { return ok.has_value(); }));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  EXPECT_EQ(kit::PhotoLibrary::shared().fetchAssets().size(), 1u);

  // The album folder is a file: the write fails and says so.
  std::filesystem::remove_all(data.path() / "Album");
  // A plain file named Album, where the album folder should be, makes the write fail.
  std::ofstream(data.path() / "Album") << "not a folder";
  ok.reset();
  screen->saveImage(kit::Image::filled(8, 8, 10, 20, 30), [&](bool success, const std::string& why) {
    ok = success;
    error = why;
  });
  ASSERT_TRUE(uitest::Driving::pumpUntil([&] { return ok.has_value(); }));
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(error.empty());

  // No completion: nothing to call, nothing breaks.
  screen->saveImage(kit::Image::filled(8, 8, 1, 2, 3));
  // A null image with no completion.
  screen->saveImage(nullptr);
  kit::RunLoop::main().runOnce(0.05);
  kit::Automation::pump();
}

// Stands in for the screen the fake shell builds, holding the image it got and a header that a
// failed save can change.
class FakeShareScreen : public ZRViewController {
 public:
  kit::ImagePtr image;
  std::string header = "saved";
};

// saveAndShareImage asks the shell for a share screen, passing the pending save, and pushes that
// screen before the write ends. The failure arrives later through whenFailed. A shell that builds
// no share screen makes shareImage push nothing.
TEST_F(ShellTest, ShareImagePushesAtOnceAndTheScreenLearnsOfAFailedWrite) {
  auto screen = std::make_shared<ZRViewController>();
  auto nav = launch(screen).rootViewController();
  std::shared_ptr<FakeShareScreen> made;
  auto shell = uitest::FakeShell::over(*nav);
  shell->onShareScreen = [&](kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) {
    made = std::make_shared<FakeShareScreen>();
    made->image = image;
    // The callback holds the screen only weakly, so the save does not keep it alive; once the
    // screen is gone, the callback does nothing.
    std::weak_ptr<FakeShareScreen> weak = made;
    if (save)
      save->whenFailed([weak](const std::string&) {
        if (auto s = weak.lock()) s->header = "save_fail_tip";
      });
    return made;
  };
  std::ofstream(data.path() / "Album") << "not a folder";
  auto picture = kit::Image::filled(8, 8, 1, 2, 3);
  screen->saveAndShareImage(picture);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->image, picture);
  EXPECT_EQ(made->header, "saved");  // pushed before the write has ended
  ASSERT_TRUE(uitest::Driving::pumpUntil([&] { return made->header != "saved"; }));
  EXPECT_EQ(made->header, "save_fail_tip");
  kit::Automation::advance(1);
  EXPECT_EQ(nav->topViewController(), made);

  // Without a share screen nothing is pushed.
  nav->setShell(std::make_shared<uitest::FakeShell>());
  made->shareImage(picture);
  kit::Automation::advance(1);
  EXPECT_EQ(nav->topViewController(), made);
}

// The first report decides the state, and a later success is ignored. A waiter added before a
// failure is called once when it happens, a waiter added after it is called straight away, and a
// null waiter is skipped. After a success, no waiter is called.
TEST(PendingSave, ReportsAFailureOnceToEveryWaiterAndLateWaitersToo) {
  auto save = ZRPendingSave::create();
  int calls = 0;
  save->whenFailed([&](const std::string& e) { calls += e == "disk full"; });
  save->whenFailed(nullptr);
  save->report(false, "disk full");
  save->report(true, "");  // the first report counts
  save->whenFailed([&](const std::string& e) { calls += e == "disk full"; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(save->state(), ZRPendingSave::State::Failed);
  auto ok = ZRPendingSave::create();
  ok->report(true, "");
  ok->whenFailed([&](const std::string&) { ++calls; });
  EXPECT_EQ(calls, 2);
}

// Loading with unit 314 preloads the wall first. The icon container is 40 by 40 at y 2, with x =
// 375 − 60 − 40 = 275 on the 375-wide window.
TEST_F(ShellTest, AppWallIconSitsTopRightAndKeepsItsManager) {
  auto screen = std::make_shared<ZRViewController>();
  launch(screen);
  kit::AdClient::shared().clearJournal();
  screen->setupAppWallAdWithID("314", 50);
  kit::Automation::pump();
  AppDelegate::appDelegate()->window()->layoutIfNeeded();
  auto journal = kit::AdClient::shared().journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front().call, "preloadWall");
  EXPECT_NE(journal.front().detail.find("314"), std::string::npos);
  ASSERT_TRUE(screen->appWallIconContainer());
  EXPECT_EQ(screen->appWallIconContainer()->frame(), (kit::Rect{375 - 60 - 40, 2, 40, 40}));
  ASSERT_TRUE(screen->wallAdManager());  // the partner campaign is off
  EXPECT_EQ(screen->wallAdManager()->unitId(), "314");
}

}  // namespace
