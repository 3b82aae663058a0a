// Shared set-up of the settings tests: a private desktop (installed by settings_main.cpp before
// GIO looks), a fresh data folder, the test clock, and the application shell over a plain base
// screen onto which a test pushes the screen it drives.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/testing/TempDataDir.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "AppDelegate.h"
#include "Driving.h"
#include "HostDelegate.h"
#include "RootViewController.h"
#include "Services/AppSetting.h"
#include "Services/ZRViewController.h"

namespace settingstest {

struct Desktop {
  std::filesystem::path root;
  std::filesystem::path record;  // each launched URL, one a line
  bool full = false;             // a software centre, the partner's app and a browser exist
};
const Desktop& desktop();

using zrtest::HostDelegate;

class ScreenTest : public ::testing::Test, protected uitest::Driving {
 protected:
  void SetUp() override {
    kit::Application::resetForTesting();
    AppSetting::resetForTesting();
    ::unsetenv("LC_ALL");
    ::setenv("LANG", "en_US.UTF-8", 1);
    std::error_code ec;
    std::filesystem::remove(desktop().record, ec);
  }
  void TearDown() override {
    kit::Automation::pump();
    kit::Application::shared().setDelegate(nullptr);
    kit::Automation::pump();
    kit::Application::resetForTesting();
    AppSetting::resetForTesting();
    ::unsetenv("LC_ALL");
  }
  // Launches the shell over a plain base screen and pushes `screen` on it, not animated.
  void launchWith(const kit::ViewControllerPtr& screen) {
    base = std::make_shared<ZRViewController>();
    kit::Application::shared().setDelegate(std::make_shared<HostDelegate>(base));
    kit::Application::shared().launch({});
    kit::Automation::pump();
    nav()->pushViewController(screen, false);
    kit::Automation::advance(0.1);
    kit::Automation::window()->layoutIfNeeded();
  }
  static RootViewController* nav() { return AppDelegate::appDelegate()->rootViewController().get(); }

  // Taps the visible control (a failure when there is none) and lets the touch settle.
  static void tapAndSettle(const std::string& id) {
    ASSERT_TRUE(tapId(id));
    kit::Automation::advance(0.05);
  }
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The album's files (hidden ones not counted).
  static std::vector<std::filesystem::path> albumFiles() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(kit::PhotoLibrary::shared().albumDir(), ec))
      if (e.path().filename().string()[0] != '.') out.push_back(e.path());
    return out;
  }
  static std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir, const std::string& ext) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ext) out.push_back(e.path());
    return out;
  }

  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  std::shared_ptr<ZRViewController> base;
};

}  // namespace settingstest
