// Shared set-up of the application-shell tests: a fresh data folder, the test clock, a fresh
// application run by the real AppDelegate, the consent prompt, and a stand-in camera screen
// that the start screen and a launch URL lead to. It registers the camera route as the camera
// does and records what the routes hand it.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/Permissions.h>
#include <kit/Router.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/services/Consent.h>
#include <kit/testing/TempDataDir.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "FakeShell.h"
#include "RootViewController.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRViewController.h"
#include "UiTestSupport.h"
#include "ZRScreenWiring.h"
#include "start/ZROnBoardViewController.h"

namespace apptest {

using Params = kit::Router::Params;

// What the routes of the stand-ins were handed, in order.
inline std::vector<std::pair<std::string, Params>>& routed() {
  static std::vector<std::pair<std::string, Params>> calls;
  return calls;
}

class StandInCamera : public ZRViewController, public ZRRetakeHandling {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(),
                                          [](const Params& p) { routed().emplace_back("camera", p); });
  }
  void retake() override {}
  void retakeWithFilter(const std::shared_ptr<ZRFilter>&) override {}
  void retakeWithCollage(const std::shared_ptr<ZRCollage>&) override {}
};

// The real delegate, keeping the screen it put at the bottom of the stack at launch.
class RecordingDelegate : public AppDelegate {
 public:
  kit::ViewControllerPtr first;

 protected:
  kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>& options) override {
    first = AppDelegate::firstScreen(options);
    return first;
  }
};

class AppTest : public ::testing::Test, protected uitest::Driving {
 protected:
  void SetUp() override {
    ZRScreenWiring::registerRoutes();  // once per process: the stand-ins below must come after it
    kit::Application::resetForTesting();
    kit::Router::shared().removeAll();
    routed().clear();
    // Access answers of the tests before may still be on their way (platform queues): let
    // them land, then start from a clean prompt and unasked accesses.
    pumpUntil([] { return false; }, 0.3);
    kit::ConsentPrompt::uninstall();
    kit::ConsentPrompt::install();
    setAccess(kit::AuthorizationStatus::NotDetermined, kit::AuthorizationStatus::NotDetermined);
    camerasMade = std::make_shared<int>(0);
    kit::Router::shared().registerPattern(ZRRouterHelper::shopRouteURL(),
                                          [](const Params& p) { routed().emplace_back("shop", p); });
  }
  void TearDown() override {
    settlePrompts();
    kit::PrivacyPage::dismiss();
    kit::ConsentPrompt::uninstall();
    kit::Automation::pump();
    kit::Application::shared().setDelegate(nullptr);
    kit::Automation::pump();
    kit::Application::resetForTesting();
    kit::Router::shared().removeAll();
  }

  static void setAccess(kit::AuthorizationStatus camera, kit::AuthorizationStatus photos) {
    kit::Permissions::setStatus(kit::MediaAccess::Camera, camera);
    kit::Permissions::setStatus(kit::MediaAccess::Photos, photos);
  }
  // Launches the application as the program does; answers the delegate.
  AppDelegate& launch(const std::map<std::string, std::string>& options = {}) {
    auto delegate = std::make_shared<RecordingDelegate>();
    launched_ = delegate;
    uitest::FakeShell::over(*delegate)->onCameraScreen = [made = camerasMade] {
      ++*made;
      return std::make_shared<StandInCamera>();
    };
    kit::Application::shared().setDelegate(delegate);
    kit::Application::shared().launch(options);
    kit::Automation::pump();
    return *AppDelegate::appDelegate();
  }
  // The start screen of the last launch (also once the camera has replaced it), or nullptr.
  std::shared_ptr<ZROnBoardViewController> startScreen() const {
    auto delegate = launched_.lock();
    return delegate ? std::dynamic_pointer_cast<ZROnBoardViewController>(delegate->first) : nullptr;
  }
  static std::shared_ptr<RootViewController> root() { return AppDelegate::appDelegate()->rootViewController(); }
  static kit::ViewControllerPtr topScreen() { return root()->topViewController(); }
  template <class T>
  static bool topIs() {
    return dynamic_cast<T*>(topScreen().get()) != nullptr;
  }

  // Answers every consent prompt still asking, so no request outlives its test.
  static void settlePrompts() {
    for (int i = 0; i < 4; ++i) {
      pumpUntil([] { return kit::ConsentPrompt::showing().has_value(); }, 0.2);
      if (!kit::ConsentPrompt::showing() || !tapId("dont-allow")) break;
    }
    kit::Automation::pump();
  }
  // Both requests go out together, so either prompt may come first: allows the other one
  // until `access` is asked, then answers it.
  static bool answerPrompt(kit::MediaAccess access, bool grant) {
    for (int i = 0; i < 3; ++i) {
      if (!pumpUntil([] { return kit::ConsentPrompt::showing().has_value(); })) return false;
      const bool mine = kit::ConsentPrompt::showing() == access;
      if (!tapId(mine && !grant ? "dont-allow" : "allow")) return false;
      if (mine) return true;
    }
    return false;
  }
  static ::testing::AssertionResult promptShowing() {
    return pumpUntil([] { return kit::ConsentPrompt::showing().has_value(); });
  }
  static ::testing::AssertionResult promptFor(kit::MediaAccess access) {
    return pumpUntil([access] { return kit::ConsentPrompt::showing() == access; });
  }

  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  std::shared_ptr<int> camerasMade;

 private:
  std::weak_ptr<RecordingDelegate> launched_;
};

}  // namespace apptest
