// The application delegate: the launch sequence with its outside clients, the first screen by
// launch URL, the road of own-scheme URLs (delay, case, decoding once, held while the start
// screen is in the stack), the return to the foreground and the push entries.
#include <algorithm>
#include <mutex>

#include <kit/Log.h>
#include <kit/services/Ads.h>
#include <kit/services/CrashReporter.h>
#include <kit/services/MessagingApp.h>
#include <kit/services/Push.h>
#include <kit/services/RatingPrompt.h>
#include <kit/services/Settings.h>
#include <kit/services/SocialNetwork.h>
#include <kit/services/URLOpener.h>
#include <kit/services/UsageStatistics.h>

#include "AppTestSupport.h"
#include "Services/AppSetting.h"
#include "Services/ZRAppAccount.h"
#include "shop/ZRShopViewController.h"

using namespace apptest;
using kit::AuthorizationStatus;
using kit::MediaAccess;

namespace {

// Fixture on top of AppTest's clean start: it empties the journals of the outside clients and
// resets the app settings, so each test's journals hold only what its own launch recorded.
class AppShell : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    kit::SocialNetworkClient::clearJournal();
    kit::ConversionPing::clearJournal();
    kit::MessagingApp::clearJournal();
    kit::PushNotifications::clearJournal();
    kit::AdClient::shared().clearJournal();
    // Reset after the base set-up, so a switch set by an earlier test, such as the app-wall one,
    // does not carry into this one.
    AppSetting::resetForTesting();
  }
  // Each entry whose call is "preloadWall" adds 1 through the bool, so three such entries give 3.
  static int wallPreloads() {
    int n = 0;
    for (const auto& e : kit::AdClient::shared().journal()) n += e.call == "preloadWall";
    return n;
  }
  // True once any entry's "call" field equals the name; an entry without that field reads as ""
  // and never matches a non-empty name.
  static bool journalHas(const std::vector<kit::Value>& journal, const std::string& call) {
    for (const auto& e : journal)
      if (e.value("call", "") == call) return true;
    return false;
  }
};

// Expectations compare against the loaded settings' strings rather than fixed text, so they hold
// whatever the settings file says.
std::string setting(const char* key) { return kit::ServiceSettings::shared().string(key); }

}  // namespace

TEST_F(AppShell, LaunchStartsEveryClientAndOpensOnTheStartScreen) {
  AppDelegate& app = launch();
  EXPECT_TRUE(topIs<ZROnBoardViewController>());
  EXPECT_EQ(app.window(), kit::Application::shared().keyWindow());
  EXPECT_EQ(app.window()->rootViewController(), app.rootViewController());

  // launch() has already pumped once, so the clients' launch-time calls are in their journals by
  // now.
  EXPECT_TRUE(journalHas(kit::SocialNetworkClient::journal(), "launch"));
  EXPECT_TRUE(journalHas(kit::SocialNetworkClient::journal(), "activate"));
  auto pings = kit::ConversionPing::journal();
  ASSERT_EQ(pings.size(), 1u);
  // Exactly one conversion ping, not repeatable, with value "0.00" and ids read from the settings.
  EXPECT_EQ(pings[0].conversionId, setting("conversionId"));
  EXPECT_EQ(pings[0].label, setting("conversionLabel"));
  EXPECT_EQ(pings[0].value, "0.00");
  EXPECT_FALSE(pings[0].repeatable);
  EXPECT_TRUE(journalHas(kit::MessagingApp::journal(), "register"));
  EXPECT_TRUE(kit::UsageStatistics::isStarted());
  EXPECT_TRUE(kit::CrashReporter::isStarted());
  EXPECT_EQ(kit::RatingPrompt::shared().appURL(), ZRAppAccount::rateUrl());
  EXPECT_EQ(kit::AdClient::shared().appId(), setting("advertisingAppId"));

  // Push: two actions in one category, then the token comes back to the client unchanged.
  const kit::Value* registration = nullptr;
  // registration points into this local copy, so it is read only before push is reassigned below.
  auto push = kit::PushNotifications::journal();
  for (const auto& e : push)
    if (e.call == "register") registration = &e.detail;
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ((*registration)["types"], kit::Value({"badge", "sound", "alert"}));
  const kit::Value& category = (*registration)["categories"][0];
  EXPECT_EQ(category["identifier"], "category1");
  ASSERT_EQ(category["actions"].size(), 2u);
  EXPECT_EQ(category["actions"][0]["title"], "Accept");
  EXPECT_EQ(category["actions"][0]["activation"], "foreground");
  EXPECT_EQ(category["actions"][1]["title"], "Reject");
  EXPECT_EQ(category["actions"][1]["activation"], "background");
  EXPECT_EQ(category["actions"][1]["authenticationRequired"], true);
  EXPECT_EQ(category["actions"][1]["destructive"], true);
  // The token answer comes on a later turn of the queue; without this pump the last entry would
  // not yet be "token".
  kit::Automation::pump();
  push = kit::PushNotifications::journal();
  ASSERT_EQ(push.back().call, "token");
  EXPECT_EQ(push.back().detail, kit::Value(kit::PushNotifications::deviceToken()));

  kit::PushNotifications::deliverRemoteNotificationForTesting({{"aps", {{"alert", "hi"}}}});
  push = kit::PushNotifications::journal();
  EXPECT_EQ(push.back().call, "notification");
  EXPECT_EQ(push.back().detail, kit::Value({{"aps", {{"alert", "hi"}}}}));
}

TEST_F(AppShell, ALaunchURLStartsOnTheCameraAndIsRoutedOneSecondLater) {
  // With a launch URL the camera is the only screen and no consent prompt is shown; the URL is
  // routed after a one-second delay.
  launch({{"url", "zararuzuro://shop?category=1"}});
  EXPECT_TRUE(topIs<StandInCamera>());
  EXPECT_EQ(root()->viewControllers().size(), 1u);
  EXPECT_FALSE(kit::ConsentPrompt::showing().has_value());
  // At 0.9 s nothing is routed yet; 0.2 s more passes the one-second mark, and the shop route gets
  // category=1.
  kit::Automation::advance(0.9);
  EXPECT_TRUE(routed().empty());
  kit::Automation::advance(0.2);
  ASSERT_EQ(routed().size(), 1u);
  EXPECT_EQ(routed()[0].first, "shop");
  EXPECT_EQ(routed()[0].second.at("category"), "1");
}

TEST_F(AppShell, OwnURLsAreRoutedAsReceivedAndDecodedOnce) {
  // The launch URL's own routing is let through by advancing 1.1 s and then cleared, so it is not
  // counted as one of the cases.
  launch({{"url", "zararuzuro://camera/filter?id=first"}});
  kit::Automation::advance(1.1);
  routed().clear();
  struct Case {
    std::string url;
    bool answer;
    // answer is what openURL returns; for a foreign scheme that is the social network's answer.
    std::optional<Params> params;  // what the camera route gets; nullopt: nothing routed
  };
  // The scheme matches regardless of case, and escapes are decoded exactly once: "%2541" gives
  // "%41" rather than being decoded again, and escaped separators stay inside the value.
  const Case cases[] = {
      {"ZARARUZURO://camera/filter?id=a", true, Params{{"setting", "filter"}, {"id", "a"}}},
      {"zararuzuro://camera/filter?id=100%25", true, Params{{"setting", "filter"}, {"id", "100%"}}},
      {"zararuzuro://camera/filter?id=%2541", true, Params{{"setting", "filter"}, {"id", "%41"}}},
      {"zararuzuro://camera/collage?id=a%26b%3Dc", true, Params{{"setting", "collage"}, {"id", "a&b=c"}}},
      {"zararuzuro://camera/filter?id=%E4%BA%AE", true, Params{{"setting", "filter"}, {"id", "亮"}}},
      {"zararuzuro://camera/filter?id=%zz", true, std::nullopt},  // malformed: refused
      {"zararuzuro://nowhere", true, std::nullopt},
      {"otherapp://camera/filter?id=a", false, std::nullopt},  // the social network's answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    routed().clear();
    EXPECT_EQ(AppDelegate::appDelegate()->openURL(kit::Application::shared(), c.url, ""), c.answer);
    // Each URL waits the same one-second delay as at launch, so 1.1 s later it has been routed
    // once or not at all.
    kit::Automation::advance(1.1);
    if (!c.params) {
      EXPECT_TRUE(routed().empty());
      continue;
    }
    ASSERT_EQ(routed().size(), 1u);
    EXPECT_EQ(routed()[0].second, *c.params);
  }
}

TEST_F(AppShell, AnOwnURLWaitsWhileTheStartScreenIsInTheStack) {
  launch();
  // While the consent prompt shows, the start screen is still in the stack, and own URLs are held.
  ASSERT_TRUE(promptShowing());
  // The log tells where a held URL is: when it is held and when it is routed.
  std::mutex loggedMu;  // the sink runs on whichever thread logs
  std::vector<std::string> logged;
  // Removes the sink on every way out, including a failed ASSERT, because the sink captures locals
  // that die with the test.
  struct SinkReset {
    ~SinkReset() { kit::Log::setSink(nullptr); }
  } sinkReset;
  kit::Log::setSink([&](kit::LogLevel, const std::string& line) {
    std::lock_guard lock(loggedMu);
    // Only lines naming the shop URL are kept, so the counts below concern this one URL.
    if (line.find("zararuzuro://shop") != std::string::npos) logged.push_back(line);
  });
  auto loggedSaying = [&](const char* words) {
    std::lock_guard lock(loggedMu);
    return std::count_if(logged.begin(), logged.end(),
                         [&](const std::string& line) { return line.find(words) != std::string::npos; });
  };
  // Handed over by another program (the socket) while the person reads the prompt.
  EXPECT_TRUE(kit::URLOpener::openURL("zararuzuro://shop"));
  // Three seconds, well past the one-second delay, show that the URL is held and not just late.
  kit::Automation::advance(3);
  EXPECT_TRUE(routed().empty());
  EXPECT_EQ(AppDelegate::appDelegate()->heldURLs(), std::vector<std::string>{"zararuzuro://shop"});
  EXPECT_TRUE(topIs<ZROnBoardViewController>());
  EXPECT_EQ(loggedSaying("held until"), 1);
  EXPECT_EQ(loggedSaying("routed"), 0);

  ASSERT_TRUE(answerPrompt(MediaAccess::Camera, true));
  // Either prompt may come first; if the photos prompt was already allowed while the camera one
  // was sought, the camera may already be on top.
  ASSERT_TRUE(answerPrompt(MediaAccess::Photos, true) || topIs<StandInCamera>());
  ASSERT_TRUE(pumpUntil([] { return topIs<StandInCamera>(); }));
  EXPECT_TRUE(routed().empty());  // not while the halves slide apart
  // 1.7 s after the camera appears, the held URL has gone through, and exactly once.
  kit::Automation::advance(1.7);
  ASSERT_EQ(routed().size(), 1u);
  EXPECT_EQ(routed()[0].first, "shop");
  EXPECT_TRUE(AppDelegate::appDelegate()->heldURLs().empty());
  EXPECT_EQ(root()->viewControllers().size(), 1u);
  EXPECT_EQ(loggedSaying("routed"), 1);
}

// A burst of own URLs (another program's loop, a link clicked many times) waits at most
// kMaxWaitingURLs at once, for the start screen or its delay; the rest are dropped with a log
// line each. The held ones that open the shop leave one shop, on the last one's page.
TEST_F(AppShell, OwnURLsWaitAtMostTheBoundAndHeldOnesForOneScreenLeaveOne) {
  launch();
  ASSERT_TRUE(promptShowing());
  // The real shop handler is registered for the shop pattern, so held URLs push actual shop
  // screens whose count and page can be checked.
  kit::Router::shared().registerPattern(
      ZRRouterHelper::shopRouteURL(), [](const Params& p) { ZRShopViewController::shopRouteHandler(root().get(), p); });
  std::mutex loggedMu;
  long dropped = 0;
  struct SinkReset {
    ~SinkReset() { kit::Log::setSink(nullptr); }
  } sinkReset;
  kit::Log::setSink([&](kit::LogLevel, const std::string& line) {
    std::lock_guard lock(loggedMu);
    dropped += line.find("own URL dropped") != std::string::npos;
  });
  auto& app = kit::Application::shared();
  // Twenty URLs alternate pages 0 and 1; bound of them are held and 20 − bound are dropped. The
  // last one held is number bound−1, so its page is (bound−1) % 2.
  const std::size_t burst = 20, bound = AppDelegate::kMaxWaitingURLs;
  for (std::size_t i = 0; i < burst; ++i)
    EXPECT_TRUE(AppDelegate::appDelegate()->openURL(app, ZRRouterHelper::shopRouteURLSelected(long(i % 2)), ""));
  kit::Automation::advance(3);
  EXPECT_EQ(AppDelegate::appDelegate()->heldURLs().size(), bound);
  EXPECT_EQ(AppDelegate::appDelegate()->heldURLs().back(), ZRRouterHelper::shopRouteURLSelected(long((bound - 1) % 2)));
  {
    std::lock_guard lock(loggedMu);
    EXPECT_EQ(dropped, long(burst - bound));
  }

  ASSERT_TRUE(answerPrompt(MediaAccess::Camera, true));
  ASSERT_TRUE(answerPrompt(MediaAccess::Photos, true) || topIs<StandInCamera>());
  ASSERT_TRUE(pumpUntil([] { return topIs<StandInCamera>(); }));
  // Waits until every held URL is routed and no push is still moving, then lets the last one
  // settle.
  ASSERT_TRUE(
      advanceUntil([] { return AppDelegate::appDelegate()->heldURLs().empty() && !root()->isTransitioning(); }));
  kit::Automation::advance(1);
  // Camera plus a single shop: the held shop URLs leave one shop, not one shop per URL.
  ASSERT_EQ(root()->viewControllers().size(), 2u);
  auto shop = std::dynamic_pointer_cast<ZRShopViewController>(topScreen());
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->shopType(), long((bound - 1) % 2));

  // With the camera in place the bound holds for URLs in their delay alike.
  routed().clear();
  // With the camera up, each filter URL enters the delay instead of the start-screen hold; after
  // 1.1 s only bound of them reach the camera route.
  for (std::size_t i = 0; i < burst; ++i)
    AppDelegate::appDelegate()->openURL(app, ZRRouterHelper::useFilterURLWithID(std::to_string(i)), "");
  kit::Automation::advance(1.1);
  EXPECT_EQ(routed().size(), bound);
}

TEST_F(AppShell, AppWallPreloadFollowsTheSwitchOnLaunchAndReturn) {
  // With the switch off before launch, neither the launch nor a return to the foreground preloads
  // the wall.
  AppSetting::setShouldShowAppWallAds(false);
  launch();
  EXPECT_EQ(wallPreloads(), 0);
  kit::Application::shared().enterBackground();
  kit::Application::shared().enterForeground();
  EXPECT_EQ(wallPreloads(), 0);

  // Turned on, the switch takes effect at the next return to the foreground, with exactly one
  // preload.
  AppSetting::setShouldShowAppWallAds(true);
  kit::Application::shared().enterBackground();
  kit::Application::shared().enterForeground();
  ASSERT_EQ(wallPreloads(), 1);
  for (const auto& e : kit::AdClient::shared().journal()) {
    if (e.call == "preloadWall") {
      // The preload's detail names the unit read from the appWallUnitLaunch setting.
      EXPECT_NE(e.detail.find(setting("appWallUnitLaunch")), std::string::npos);
    }
  }
}
