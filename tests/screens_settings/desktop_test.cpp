// The settings screen and the partner pop-up on a desktop with a software centre, the
// partner's app and a browser: the rating link and the partner's store link reach them.
#include <kit/services/URLOpener.h>

#include "Services/ZRApplication.h"
#include "SettingsTestSupport.h"
#include "settings/ZRImageViewController.h"
#include "settings/ZRSettingViewController.h"

namespace {

using settingstest::desktop;
using DesktopTest = settingstest::ScreenTest;

TEST_F(DesktopTest, RateOpensTheStoresRatingLinkAndRemembersIt) {
  auto screen = std::make_shared<ZRSettingViewController>();
  launchWith(screen);
  tapAndSettle("settings:rate");
  EXPECT_TRUE(ZRApplication::haveRated());
  EXPECT_TRUE(
      advanceUntil([] { return readFile(desktop().record).find("appstream://org.zorvi.Zorvi") != std::string::npos; }));
}

TEST_F(DesktopTest, PartnerInstalledKeepsTheAppWallAndTheInstallButtonOpensTheStoreLink) {
  ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
  AppSetting::resetForTesting();
  AppSetting::setShouldShowAppWallAds(true);
  AppSetting::enableKestroCampaign(true);
  ASSERT_TRUE(AppSetting::_isKestroInstalled());
  auto screen = std::make_shared<ZRSettingViewController>();
  launchWith(screen);
  EXPECT_TRUE(screen->wallAdManager());
  EXPECT_FALSE(dynamic_cast<ZRImageViewController*>(nav()->presentedViewController()));

  // Shown anyway (as the base screen can), its button hands the link to the browser.
  screen->showKesTro();
  kit::Automation::advance(0.05);
  ASSERT_TRUE(dynamic_cast<ZRImageViewController*>(nav()->presentedViewController()));
  tapAndSettle("kestro-install");
  EXPECT_TRUE(
      advanceUntil([] { return readFile(desktop().record).find(AppSetting::kestroURL()) != std::string::npos; }));
  EXPECT_TRUE(nav()->presentedViewController());
}

}  // namespace
