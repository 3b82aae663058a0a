// Shared set-up of the strip and panel tests: a manual clock, a fresh data folder and user
// defaults, freshly loaded catalogues and a key window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "kit/Dispatch.h"
#include "kit/Router.h"
#include "kit/UI.h"
#include "kit/UserDefaults.h"
#include "kit/services/Analytics.h"
#include "kit/testing/TempDataDir.h"

namespace stripstest {

class StripsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<kit::test::ManualClock>();
    kit::Clock::useTestClock(true);
    data_ = std::make_unique<kit::test::TempDataDir>();
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    kit::Application::resetForTesting();
    window = kit::Window::create({0, 0, 375, 667});
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    kit::Automation::pump();
    window.reset();
    kit::Application::resetForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    kit::UserDefaults::resetStandardForTesting();
    data_.reset();
    clock_.reset();
  }

  static std::shared_ptr<ZRFilterDataSource> filters() { return ZRFilterDataSource::sharedInstance(); }
  // The available filter with this catalogue identifier (not a favourite copy).
  static ZRFilterPtr filterWithId(const std::string& id) {
    for (const auto& f : *filters()->localFilters())
      if (f->identifier() == id) return f;
    return nullptr;
  }

  // Taps a strip's shop button with the shop route held by the test and the analytics journal
  // cleared first; answers what the route was handed.
  static std::vector<kit::Router::Params> shopRoutesOnTap(kit::View* button) {
    std::vector<kit::Router::Params> opened;
    kit::Router::shared().registerPattern("zararuzuro://shop",
                                          [&](const kit::Router::Params& p) { opened.push_back(p); });
    kit::EventAnalytics::clearJournal();
    kit::Automation::tap(button);
    kit::Router::shared().deregisterPattern("zararuzuro://shop");
    return opened;
  }

  std::shared_ptr<kit::Window> window;

 private:
  std::unique_ptr<kit::test::ManualClock> clock_;
  std::unique_ptr<kit::test::TempDataDir> data_;
};

}  // namespace stripstest
