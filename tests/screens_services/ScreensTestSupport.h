// Shared set-up of the screen-service tests: a fresh data folder, the test clock, a fresh
// application with the application delegate's window and root navigation stack.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/testing/TempDataDir.h>

#include <memory>

#include "AppDelegate.h"
#include "HostDelegate.h"

namespace sstest {

using zrtest::HostDelegate;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::Application::resetForTesting(); }
  // Launches the application over `first`; answers the delegate.
  AppDelegate& launch(kit::ViewControllerPtr first) {
    kit::Application::shared().setDelegate(std::make_shared<HostDelegate>(std::move(first)));
    kit::Application::shared().launch({});
    kit::Automation::pump();
    return *AppDelegate::appDelegate();
  }
  void TearDown() override {
    kit::Automation::pump();
    kit::Application::shared().setDelegate(nullptr);
    kit::Automation::pump();
    kit::Application::resetForTesting();
  }
  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
};

}  // namespace sstest
