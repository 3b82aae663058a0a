// Own URLs through the router.
#include <gtest/gtest.h>
#include <kit/Router.h>

#include "Services/ZRRouterHelper.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Permissions.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/services/Analytics.h>
#include <kit/services/Settings.h>
#include <kit/services/URLOpener.h>
#include <kit/testing/TempDataDir.h>

#include "LoopbackServer.h"
#include "ScreensTestSupport.h"
#include "Services/AppSetting.h"
#include "Services/DataTracking.h"
#include "Services/ZRAppAccount.h"
#include "Services/ZRApplication.h"
#include "Services/ZRViewController.h"

namespace {

// The first five checks pin the exact strings the builders produce; the rest registers the shop
// and camera patterns and records the parameters each handler receives, so later checks can read
// what each URL carried.
TEST(RouterHelper, BuildersAndTheRoutesTheyReach) {
  EXPECT_EQ(ZRRouterHelper::shopRouteURL(), "zararuzuro://shop");
  EXPECT_EQ(ZRRouterHelper::shopRouteURLSelected(1), "zararuzuro://shop?category=1");
  EXPECT_EQ(ZRRouterHelper::webViewURL(), "zararuzuro://webview");
  EXPECT_EQ(ZRRouterHelper::useFilterURLWithID("F07"), "zararuzuro://camera/filter?id=F07");
  EXPECT_EQ(ZRRouterHelper::collageShopBannerURL(), "zararuzuro://camera/collage?id=1_1_2_2 _emoji");

  kit::Router router;
  std::vector<kit::Router::Params> shop, camera;
  // Registration failures stop the test outright, since every open below would otherwise fail for
  // an unrelated reason.
  ASSERT_TRUE(router.registerPattern(ZRRouterHelper::shopRouteURL(), [&](const auto& p) { shop.push_back(p); }));
  ASSERT_TRUE(router.registerPattern(ZRRouterHelper::cameraURL(), [&](const auto& p) { camera.push_back(p); }));
  // Opening with category=1 and then without a query gives two shop captures in that order: the
  // first holds category "1", and the second has no category key at all rather than an empty one.
  EXPECT_TRUE(router.open(ZRRouterHelper::shopRouteURLSelected(1)));
  EXPECT_TRUE(router.open(ZRRouterHelper::shopRouteURL()));
  ASSERT_EQ(shop.size(), 2u);
  EXPECT_EQ(shop[0].at("category"), "1");
  EXPECT_FALSE(shop[1].count("category"));
  // Identifiers come back as they went in, blanks included.
  for (const std::string id : {"1_1_2_2 _emoji", "F07", "a-b.c"}) {
    // Each collage URL must reach the camera handler with setting "collage" and the id unchanged,
    // including the id with a space in it; the streamed id names the failing case.
    EXPECT_TRUE(router.open(ZRRouterHelper::useCollageURLWithID(id))) << id;
    // Stops here so that back() is never called on an empty vector.
    ASSERT_FALSE(camera.empty());
    EXPECT_EQ(camera.back().at("setting"), "collage");
    EXPECT_EQ(camera.back().at("id"), id);
  }
  // The filter builder reaches the same camera pattern, and only the setting value, "filter"
  // instead of "collage", tells the two apart.
  EXPECT_TRUE(router.open(ZRRouterHelper::useFilterURLWithID("F07")));
  EXPECT_EQ(camera.back().at("setting"), "filter");
  // An unregistered host is refused, and so is the webview URL, whose builder works but which no
  // pattern here handles; open returns false instead of falling back to another handler.
  EXPECT_FALSE(router.open("zararuzuro://nowhere"));
  EXPECT_FALSE(router.open(ZRRouterHelper::webViewURL()));
}

// ---------------------------------------------------------------------------------------------
// Advertisement switches against a loopback configuration server.

class AdSettingsTest : public ::testing::Test {
 protected:
  // Any request without a scripted answer gets 200 with "{}". The settings file points
  // adConfigServer at the loopback URL, and reloading makes the service read it. The
  // attempt-finished hook signals the semaphore, which is how refresh() learns that an attempt has
  // ended.
  void SetUp() override {
    server.setFallback({200, "{}"});
    std::ofstream(data.path() / "settings.json") << kit::Value{{"adConfigServer", server.url()}}.dump();
    kit::ServiceSettings::shared().reloadForTesting();
    AppSetting::resetForTesting();
    AppSetting::setAttemptFinishedHookForTesting([this] { finished.signal(); });
  }
  // Resetting AppSetting, deleting the settings file and reloading gives the next test the
  // settings of a bare data directory.
  void TearDown() override {
    AppSetting::resetForTesting();
    std::filesystem::remove(data.path() / "settings.json");
    kit::ServiceSettings::shared().reloadForTesting();
  }
  // One refresh that goes out, waited for in real time.
  void refresh() {
    // Waits up to 20 seconds in real time for the hook; a timeout means the attempt never
    // finished.
    AppSetting::refreshAdSettingAsync();
    ASSERT_TRUE(finished.wait(20));
  }
  // Setting both stored switches first lets a case tell whether an answer changed them or left
  // them alone.
  void setBoth(bool on) {
    AppSetting::setShouldShowAppWallAds(on);
    AppSetting::enableKestroCampaign(on);
  }
  // Each test gets its own data directory. The hourly limit moves only when clock.advance is
  // called.
  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  kit::test::LoopbackServer server;
  // Signalled once for each finished attempt by the hook installed in SetUp and again in each
  // case.
  kit::Semaphore finished;
};

// With status 200 and a JSON object, each switch becomes true only when its key holds exactly the
// string "on"; "ON", 1, true or a missing key give false. An array, a bare string or text that is
// not JSON turns both off. A non-200 status or an empty 200 body leaves both at their before
// value, as the 500 and 404 cases show.
TEST_F(AdSettingsTest, AnswersSetEachSwitchToWhetherItsValueIsExactlyOn) {
  struct Case {
    int status;
    std::string body;
    bool before, wall, partner;
  } cases[] = {
      {200, R"({"adWallStatus":"on","adTrStatus":"on"})", false, true, true},
      {200, R"({"adWallStatus":"on"})", true, true, false},
      {200, R"({"adWallStatus":"ON","adTrStatus":"off"})", true, false, false},
      {200, R"({"adWallStatus":1,"adTrStatus":true})", true, false, false},  // wrong types: absent
      {200, "not json at all", true, false, false},
      {200, R"(["on","on"])", true, false, false},                               // not an object
      {200, R"("on")", true, false, false},                                      // a fragment
      {500, R"({"adWallStatus":"on","adTrStatus":"on"})", false, false, false},  // kept
      {404, "", true, true, true},                                               // kept
      {200, "", true, true, true},                                               // no body: kept
  };
  for (const auto& c : cases) {
    setBoth(c.before);
    server.setFallback({c.status, c.body});
    // Resetting between cases clears the hourly limit, so every case sends a request; the hook is
    // installed again after the reset, as in SetUp.
    AppSetting::resetForTesting();
    AppSetting::setAttemptFinishedHookForTesting([this] { finished.signal(); });
    refresh();
    EXPECT_EQ(AppSetting::shouldShowAppWallAds(), c.wall) << c.status << " " << c.body;
    EXPECT_EQ(AppSetting::kestroCampaignEnabled(), c.partner) << c.status << " " << c.body;
  }
  // The first request's path carries the app's short version string as its version query.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().front(), "/iosConfig/getAdConfig?version=" + kit::Bundle::shortVersionString());
}

// Traced: the first refresh sends request 1. At 3599 seconds a refresh is skipped and never
// reaches the hook, so the 0.3 s wait times out and the count stays 1. Two more seconds make 3601,
// past one hour, and request 2 goes out.
TEST_F(AdSettingsTest, AtMostOnceAnHourOnTheMonotonicClock) {
  refresh();
  EXPECT_EQ(server.requests().size(), 1u);
  clock.advance(3599);
  AppSetting::refreshAdSettingAsync();  // too soon: returns at once, sends nothing
  EXPECT_FALSE(finished.wait(0.3));
  EXPECT_EQ(server.requests().size(), 1u);
  clock.advance(2);
  refresh();
  EXPECT_EQ(server.requests().size(), 2u);
}

// A 503 still counts as an attempt. The switches stay on even after the defaults are reloaded from
// disk, and a refresh straight afterwards is skipped, because the hook does not fire within 0.3 s.
TEST_F(AdSettingsTest, AFailedRequestCountsForTheLimitAndKeepsTheSwitchesAcrossLaunches) {
  setBoth(true);
  server.setFallback({503, "busy"});
  refresh();
  // Reloading the standard defaults shows that the kept values were written to disk, not only held
  // in memory.
  kit::UserDefaults::resetStandardForTesting();
  EXPECT_TRUE(AppSetting::shouldShowAppWallAds());
  EXPECT_TRUE(AppSetting::kestroCampaignEnabled());
  AppSetting::refreshAdSettingAsync();
  EXPECT_FALSE(finished.wait(0.3));
}

// Kestro shows only when the campaign switch is on, the country was Turkish when it was decided,
// and nothing handles the kestrocampaign scheme. LC_ALL is saved here and restored at the end, so
// later tests see the environment they started with.
TEST(Kestro, OnlyInTurkeyWithTheCampaignOnAndThePartnerAppMissing) {
  kit::test::TempDataDir data;
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  // Sets the locale, then resets AppSetting so the country is decided again from the new LC_ALL.
  auto country = [](const char* locale) {
    ::setenv("LC_ALL", locale, 1);
    AppSetting::resetForTesting();
  };
  country("tr_TR.UTF-8");
  AppSetting::enableKestroCampaign(true);
  EXPECT_TRUE(AppSetting::shouldShowKestro());
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  // LC_ALL changed without a reset, and the answer is still Turkish, so the country stays cached
  // until resetForTesting.
  EXPECT_TRUE(AppSetting::_isTursky());  // decided once per process
  // A handler for the scheme makes the partner app count as installed, which hides Kestro; passing
  // nullptr afterwards removes the handler again.
  kit::URLOpener::setSchemeHandler("kestrocampaign", [](const std::string&) { return true; });
  EXPECT_FALSE(AppSetting::shouldShowKestro());  // the partner app is there
  kit::URLOpener::setSchemeHandler("kestrocampaign", nullptr);
  AppSetting::enableKestroCampaign(false);
  EXPECT_FALSE(AppSetting::shouldShowKestro());
  AppSetting::enableKestroCampaign(true);
  // With the campaign on but an English locale decided after the reset, Kestro stays hidden.
  country("en_US.UTF-8");
  EXPECT_FALSE(AppSetting::shouldShowKestro());
  if (saved)
    ::setenv("LC_ALL", savedValue.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  AppSetting::resetForTesting();
}

// ---------------------------------------------------------------------------------------------
// Analytics facade

TEST(DataTrackingValues, BeautyLevelsTimerModesAndRatios) {
  // Levels 0 to 3 give quarter steps up to "1.0"; beyond that, 4 and 6 give "1.0" while 5 gives
  // "0". For delay modes, 1 to 3 give the seconds 3, 5 and 10, and both 0 and the unknown mode 7
  // give "0".
  const std::pair<std::uint64_t, std::string> beauty[] = {{0, "0.25"}, {1, "0.50"}, {2, "0.75"}, {3, "1.0"},
                                                          {4, "1.0"},  {5, "0"},    {6, "1.0"}};
  for (const auto& [level, value] : beauty) EXPECT_EQ(DataTracking::valueFroBeautyLevel(level), value) << level;
  const std::pair<std::uint64_t, std::string> delay[] = {{0, "0"}, {1, "3"}, {2, "5"}, {3, "10"}, {7, "0"}};
  for (const auto& [mode, value] : delay) EXPECT_EQ(DataTracking::valueForDelayMode(mode), value) << mode;
  // Ratios are printed without trailing zeros, so 1.0 becomes "1", while 4/3 keeps all 17
  // significant digits.
  EXPECT_EQ(DataTracking::valueForRatio(0.75), "0.75");
  EXPECT_EQ(DataTracking::valueForRatio(1.0), "1");
  EXPECT_EQ(DataTracking::valueForRatio(4.0 / 3), "1.3333333333333333");
}

// A call without parameters is journaled with no params at all, not with an empty map. Two threads
// then log 200 events each, and every line of the events file must parse, with exactly 400 burst
// events, so no line was lost or split.
TEST(DataTrackingEvents, PassedOnUnchangedAndWholeFromTwoThreads) {
  kit::test::TempDataDir data;
  // Clearing first leaves only this test's two events in the journal.
  kit::EventAnalytics::clearJournal();
  DataTracking::startDataTracking({});
  DataTracking::logEvent("Share");
  DataTracking::logEvent("share_event", DataTracking::Parameters{{"target", "mail"}});
  auto journal = kit::EventAnalytics::journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_FALSE(journal[0].params.has_value());
  EXPECT_EQ(journal[1].params, (DataTracking::Parameters{{"target", "mail"}}));

  auto burst = [](const std::string& who) {
    for (int i = 0; i < 200; ++i)
      DataTracking::logEvent("burst", DataTracking::Parameters{{"who", who}, {"i", std::to_string(i)}});
  };
  std::thread a(burst, "a"), b(burst, "b");
  a.join();
  b.join();
  std::ifstream in(kit::EventAnalytics::eventsFile());
  std::string line;
  int bursts = 0;
  while (std::getline(in, line)) {
    // Parsing with exceptions off returns a discarded value for a broken line instead of throwing,
    // and the assertion prints that line.
    kit::Value event = kit::Value::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    bursts += event["event"] == "burst";
  }
  EXPECT_EQ(bursts, 400);
}

// ---------------------------------------------------------------------------------------------
// Service identities, access queries, rating, message

TEST(AppAccount, ValuesFromTheSettingsFileInTheirForms) {
  kit::test::TempDataDir data;
  kit::ServiceSettings::shared().reloadForTesting();
  // With only the temp directory's settings, there is no crash report key, each other key has a
  // fixed length, the URLs contain "://" and the feedback address contains "@".
  EXPECT_FALSE(ZRAppAccount::crashReportKey());
  EXPECT_EQ(ZRAppAccount::statsKey().size(), 24u);
  EXPECT_EQ(ZRAppAccount::eventsKey().size(), 20u);
  EXPECT_EQ(ZRAppAccount::facebookAppID().size(), 16u);
  EXPECT_EQ(ZRAppAccount::wechatKey().size(), 18u);
  EXPECT_NE(ZRAppAccount::rateUrl().find("://"), std::string::npos);
  EXPECT_NE(ZRAppAccount::fbInviteUrl().find("://"), std::string::npos);
  EXPECT_NE(ZRAppAccount::feedbackEmail().find('@'), std::string::npos);
}

// Each status maps onto one of the four access states, and a status outside the enum, such as 7,
// falls back to NotAsked.
TEST(AccessQueries, FourStatesAndTheClosureTheAnswerPicks) {
  kit::test::TempDataDir data;
  EXPECT_EQ(ZRApplication::hasAccessToCamera(), ZRAccessNotAsked);
  EXPECT_EQ(ZRApplication::hasAccessToPhotos(), ZRAccessNotAsked);
  kit::Permissions::setStatus(kit::MediaAccess::Camera, kit::AuthorizationStatus::Restricted);
  kit::Permissions::setStatus(kit::MediaAccess::Photos, kit::AuthorizationStatus::Denied);
  EXPECT_EQ(ZRApplication::hasAccessToCamera(), ZRAccessRestricted);
  EXPECT_EQ(ZRApplication::hasAccessToPhotos(), ZRAccessDenied);
  EXPECT_EQ(ZRApplication::accessStateFor(kit::AuthorizationStatus::Authorized), ZRAccessGranted);
  EXPECT_EQ(ZRApplication::accessStateFor(static_cast<kit::AuthorizationStatus>(7)), ZRAccessNotAsked);

  // Photos is undetermined and its prompt answers yes, so the photos request runs the success
  // closure; the camera is still Restricted, so its request runs the failure closure. Each closure
  // signals once, so there is one wait per request.
  kit::Semaphore done;
  std::atomic<int> granted{0}, refused{0};
  kit::Permissions::setStatus(kit::MediaAccess::Photos, kit::AuthorizationStatus::NotDetermined);
  kit::Permissions::setPromptAnswer(kit::MediaAccess::Photos, true);
  auto onGranted = [&] {
    ++granted;
    done.signal();
  };
  auto onRefused = [&] {
    ++refused;
    done.signal();
  };
  ZRApplication::requestAccessToPhotosWithSuccess(onGranted, onRefused);
  ASSERT_TRUE(done.wait(10));
  ZRApplication::requestAccessToCameraWithSuccess(onGranted, onRefused);
  ASSERT_TRUE(done.wait(10));
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(refused, 1);
  // A missing closure is skipped.
  ZRApplication::requestAccessToCameraWithSuccess([&] { done.signal(); }, nullptr);
  ZRApplication::requestAccessToPhotosWithSuccess(nullptr, [&] { done.signal(); });
  EXPECT_FALSE(done.wait(0.5));
}

class RateTest : public sstest::ScreenTest {};

// With no handler for the store's scheme, rateApp stores nothing. With a handler, the store URL is
// opened exactly once and haveRated is written to the defaults file, as a second store over that
// file reads it back.
TEST_F(RateTest, RatedOnlyWhenTheStoreLinkOpens) {
  kit::ServiceSettings::shared().reloadForTesting();
  const std::string scheme = kit::URLOpener::schemeOf(ZRAppAccount::rateUrl());
  ZRApplication::rateApp();  // no handler for the store's scheme here
  EXPECT_FALSE(kit::UserDefaults::standardUserDefaults().hasKey("haveRated"));
  std::vector<std::string> opened;
  kit::URLOpener::setSchemeHandler(scheme, [&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  ZRApplication::rateApp();
  kit::URLOpener::setSchemeHandler(scheme, nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{ZRAppAccount::rateUrl()});
  EXPECT_TRUE(ZRApplication::haveRated());
  kit::UserDefaults reread(kit::UserDefaults::standardUserDefaults().file());
  EXPECT_TRUE(reread.boolForKey("haveRated"));
}

// The message appears once, and tapping OK dismisses it when the animation time has passed.
TEST_F(RateTest, ShowMessageIsATitledAlertWithOneOkButton) {
  launch(std::make_shared<kit::ViewController>());
  ZRApplication::showMessage("Can not open Mail.");
  kit::Automation::pump();
  EXPECT_EQ(kit::FlowRunner::visibleMatches("Can not open Mail.").size(), 1u);
  kit::FlowRunner runner;
  EXPECT_EQ(runner.runStep({"tap", "OK"}), "");
  kit::Automation::advance(1);
  EXPECT_TRUE(kit::FlowRunner::visibleMatches("Can not open Mail.").empty());
}

}  // namespace
