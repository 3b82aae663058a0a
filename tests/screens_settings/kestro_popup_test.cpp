// The partner promotion: when the advertisement icon presents it (the decision table of the
// app-wall switch, the country, the campaign switch and the partner app), its layout, what
// closes it, its install button, and its picture loaded off the main thread.
#include <kit/Bundle.h>
#include <kit/services/URLOpener.h>

#include "SettingsTestSupport.h"
#include "settings/ZRImageViewController.h"
#include "settings/ZRSettingViewController.h"

namespace {

class KestroTest : public settingstest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    kit::URLOpener::clearJournal();
  }
  // The market: country of the locale and the two switches.
  static void market(bool wall, const char* locale, bool campaign) {
    ::setenv("LC_ALL", locale, 1);
    AppSetting::resetForTesting();
    AppSetting::setShouldShowAppWallAds(wall);
    AppSetting::enableKestroCampaign(campaign);
  }
  // The pop-up presented over the settings screen, or nullptr.
  ZRImageViewController* popup() const {
    return dynamic_cast<ZRImageViewController*>(nav()->presentedViewController());
  }
  std::shared_ptr<ZRImageViewController> openPopup() {
    market(true, "tr_TR.UTF-8", true);
    screen = std::make_shared<ZRSettingViewController>();
    launchWith(screen);
    tapAndSettle("app-wall");
    kit::Automation::advance(0.05);
    EXPECT_TRUE(popup());
    return popup() ? std::static_pointer_cast<ZRImageViewController>(popup()->selfPtr()) : nullptr;
  }
  std::shared_ptr<ZRSettingViewController> screen;
};

TEST_F(KestroTest, TheAdIconPresentsThePopUpOnlyWhereTheMarketAllowsIt) {
  struct Row {
    bool wall;
    const char* locale;
    bool campaign;
    bool icon, popup;
  };
  const Row rows[] = {
      {false, "tr_TR.UTF-8", true, false, false},  // no icon at all
      {true, "tr_TR.UTF-8", true, true, true},     // the market
      {true, "en_US.UTF-8", true, true, false},    // another country: the app wall
      {true, "tr_TR.UTF-8", false, true, false},   // campaign off: the app wall
      {true, "de_TR.UTF-8", true, true, true},     // the country, not the language
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + (row.wall ? " wall" : " no-wall") + (row.campaign ? " campaign" : ""));
    market(row.wall, row.locale, row.campaign);
    screen = std::make_shared<ZRSettingViewController>();
    launchWith(screen);
    ASSERT_EQ(visibleById("app-wall") != nullptr, row.icon);
    if (row.icon) {
      // The partner's icon replaces the app wall; it is the wall's manager otherwise.
      EXPECT_EQ(screen->wallAdManager() == nullptr, row.popup);
      tapAndSettle("app-wall");
      kit::Automation::advance(0.05);
      EXPECT_EQ(popup() != nullptr, row.popup);
      if (popup()) {
        EXPECT_EQ(popup()->modalPresentationStyle, kit::ModalPresentationStyle::OverCurrentContext);
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(KestroTest, CardLayoutFollowsThePictureWidth) {
  for (double width : {375.0, 414.0}) {
    kit::Application::resetForTesting();
    kit::Application::shared().setScreenSize({width, 736});
    auto pop = openPopup();
    ASSERT_TRUE(pop);
    pop->view()->layoutIfNeeded();
    const kit::Rect card = pop->card()->frame();
    const kit::Rect picture = pop->pictureView()->frame();
    const kit::Rect button = pop->installButton()->frame();
    EXPECT_NEAR(card.width(), width - 20, 0.5);
    EXPECT_NEAR(card.midX(), width / 2, 0.5);
    EXPECT_NEAR(card.midY(), 736 / 2.0, 0.5);
    EXPECT_NEAR(picture.minX(), 10, 0.5);
    EXPECT_NEAR(picture.minY(), 10, 0.5);
    EXPECT_NEAR(picture.width(), width - 40, 0.5);
    EXPECT_NEAR(picture.height(), picture.width() * 10 / 19, 0.5);
    EXPECT_NEAR(button.minY(), picture.maxY() + 10, 0.5);
    EXPECT_NEAR(button.height(), 40, 0.5);
    EXPECT_NEAR(card.height(), 10 + picture.height() + 10 + 40 + 10, 0.5);
    const kit::Rect tab = pop->tab()->frame();
    EXPECT_NEAR(tab.minX(), card.minX(), 0.5);
    EXPECT_NEAR(tab.maxY(), card.minY(), 0.5);
    EXPECT_NEAR(tab.width(), 130, 0.5);
    const kit::Rect badge = pop->badgeView()->frame();
    EXPECT_NEAR(badge.minX(), 20, 0.5);
    EXPECT_NEAR(badge.minY(), 0, 0.5);
    EXPECT_NEAR(badge.width(), 46, 0.5);
    EXPECT_EQ(pop->installButton()->currentTitle(), "kurmak");
    TearDown();
    SetUp();
  }
}

TEST_F(KestroTest, TapsAnywhereButTheInstallButtonCloseThePopUpAtOnce) {
  // The install button: the store link opens and the pop-up stays.
  auto pop = openPopup();
  ASSERT_TRUE(pop);
  tapAndSettle("kestro-install");
  EXPECT_TRUE(popup());
  auto opened = kit::URLOpener::journal();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().url, AppSetting::kestroURL());

  for (const char* where : {"kestro-picture", "kestro-badge", "kestro-tab", "dimmed"}) {
    SCOPED_TRACE(where);
    if (!popup()) {
      tapAndSettle("app-wall");
      kit::Automation::advance(0.05);
    }
    ASSERT_TRUE(popup());
    if (std::string(where) == "dimmed") {
      kit::Automation::tapAt({187, 640});
    } else {
      kit::Automation::tap(visibleById(where));
    }
    // Without animation: gone before the clock moves on.
    kit::Automation::pump();
    EXPECT_FALSE(popup());
  }
}

TEST_F(KestroTest, PictureArrivesFromABackgroundLoadAndAMissingOneLeavesTheCard) {
  auto pop = openPopup();
  ASSERT_TRUE(pop);
  ASSERT_TRUE(advanceUntil([&] { return pop->pictureView()->image() != nullptr; }));
  EXPECT_EQ(pop->pictureView()->image()->width(), 380);
  EXPECT_TRUE(pop->badgeView()->image());
  kit::Automation::screenshotPNG("kestro-popup.png");
  TearDown();
  SetUp();

  // A resource folder without the partner's pictures: the card shows, empty where they go.
  const auto resources = kit::Bundle::resourceDir();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zorvi-no-resources-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  kit::Bundle::setResourceDirForTesting(tmpl);
  pop = openPopup();
  ASSERT_TRUE(pop);
  for (int i = 0; i < 20; ++i) {
    kit::Automation::advance(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(pop->pictureView()->image());
  EXPECT_TRUE(visibleById("kestro-card"));
  EXPECT_TRUE(visibleById("kestro-install"));
  kit::Bundle::setResourceDirForTesting(resources);
  std::filesystem::remove_all(tmpl);
}

}  // namespace
