// Shared set-up of the shop tests: the test clock, a fresh data folder, user defaults and
// catalogues, and the application launched over a plain bottom screen (so the shop route and
// the pack pages push onto a real root navigation stack).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/services/Analytics.h>
#include <kit/testing/TempDataDir.h>

#include "AppDelegate.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRViewController.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"

namespace shoptest {

class BottomScreen : public ZRViewController {};

class HostDelegate : public AppDelegate {
 protected:
  kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>&) override {
    return std::make_shared<BottomScreen>();
  }
};

class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    kit::Application::resetForTesting();
    kit::Application::shared().setDelegate(std::make_shared<HostDelegate>());
    kit::Application::shared().launch({});
    pump();
    kit::EventAnalytics::clearJournal();
    logLines_ = std::make_shared<std::vector<std::string>>();
    auto lines = logLines_;
    kit::Log::setSink([lines](kit::LogLevel, const std::string& line) { lines->push_back(line); });
  }
  void TearDown() override {
    kit::Log::setSink(nullptr);
    pump();
    kit::Application::shared().setDelegate(nullptr);
    pump();
    kit::Application::resetForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    kit::UserDefaults::resetStandardForTesting();
  }

  static void pump() { kit::Automation::pump(); }
  // Runs the test clock in frames, letting the main queue and layout catch up.
  static void advance(double seconds) {
    const double frame = 1.0 / 60;
    for (double t = 0; t < seconds - 1e-9; t += frame) {
      kit::Clock::advance(std::min(frame, seconds - t));
      pump();
    }
    pump();
  }
  static RootViewController& root() { return *AppDelegate::appDelegate()->rootViewController(); }
  static std::shared_ptr<kit::Window> window() { return AppDelegate::appDelegate()->window(); }
  template <class Screen>
  static std::shared_ptr<Screen> top() {
    const auto& stack = root().viewControllers();
    return stack.empty() ? nullptr : std::dynamic_pointer_cast<Screen>(stack.back());
  }
  // Lays the window out and lets every animation settle.
  static void settle() {
    pump();
    window()->layoutIfNeeded();
    advance(1.0);
  }
  // The visible views with this identifier.
  static std::vector<kit::View*> visible(const std::string& identifier) {
    std::vector<kit::View*> found;
    auto w = window();
    w->layoutIfNeeded();
    std::function<void(kit::View*)> walk = [&](kit::View* v) {
      if (v->accessibilityIdentifier == identifier && kit::Automation::isVisible(v)) found.push_back(v);
      for (const auto& sub : v->subviews()) walk(sub.get());
    };
    walk(w.get());
    return found;
  }
  // Taps the one visible view with this identifier.
  static void tap(const std::string& identifier) {
    auto views = visible(identifier);
    ASSERT_EQ(views.size(), 1u) << identifier;
    kit::Automation::tap(views.front());
    pump();
  }
  static std::vector<std::string> events() {
    std::vector<std::string> names;
    for (const auto& e : kit::EventAnalytics::journal()) names.push_back(e.name);
    return names;
  }
  bool logged(const std::string& line) const {
    return std::find(logLines_->begin(), logLines_->end(), line) != logLines_->end();
  }
  long loggedCount(const std::string& line) const { return std::count(logLines_->begin(), logLines_->end(), line); }

  kit::test::TempDataDir data_;
  kit::test::ManualClock clock_;
  std::shared_ptr<std::vector<std::string>> logLines_;
};

}  // namespace shoptest
