// The share screen's layout, header, start-over button and advertisement card.
#include <kit/Bundle.h>
#include <kit/services/Ads.h>
#include <kit/services/Settings.h>

#include <fstream>

#include "LoopbackServer.h"
#include "ShareScreenTestSupport.h"

using namespace sharescreen;

namespace {

kit::Rect inContainer(const ZRShareViewController& s, std::size_t i) { return s.targetButtons().at(i)->frame(); }

}  // namespace

// The first row spreads five 45-point buttons over the width: equal outer gaps, inner gaps a
// quarter of an outer one but at least 14; the second row stands under columns 0 to 3.
TEST_F(ShareScreenTest, GridGapsFollowTheScreenWidth) {
  struct Case {
    double width, outer, inner;
  } cases[] = {{320, 19.5, 14}, {375, 47, 14}, {414, 63, 15.75}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.width);
    kit::Application::shared().setScreenSize({c.width, 667});
    auto share = open(picture());
    ASSERT_TRUE(share);
    ASSERT_EQ(share->targetButtons().size(), 9u);
    EXPECT_DOUBLE_EQ(share->shareTargetContainerView()->frame().width(), c.width);
    EXPECT_NEAR(inContainer(*share, 0).x(), c.outer, 0.01);
    for (std::size_t i = 1; i < 5; ++i)
      EXPECT_NEAR(inContainer(*share, i).x() - inContainer(*share, i - 1).maxX(), c.inner, 0.01) << i;
    EXPECT_NEAR(c.width - inContainer(*share, 4).maxX(), c.outer, 0.01);
    for (std::size_t j = 5; j < 9; ++j) {
      EXPECT_DOUBLE_EQ(inContainer(*share, j).x(), inContainer(*share, j - 5).x()) << j;
      EXPECT_DOUBLE_EQ(inContainer(*share, j).y(), inContainer(*share, j - 5).maxY() + 20) << j;
      EXPECT_EQ(inContainer(*share, j).size, (kit::Size{45, 60})) << j;
    }
    // Without an advertisement: an empty square under the grid, the content ending 20 below.
    auto card = share->nativeADView()->frame();
    EXPECT_DOUBLE_EQ(card.width(), c.width);
    EXPECT_DOUBLE_EQ(card.height(), c.width);
    EXPECT_DOUBLE_EQ(card.y(), share->shareTargetContainerView()->frame().maxY() + 30);
    EXPECT_DOUBLE_EQ(share->scrollView()->contentSize().height, card.maxY() + 20);
    EXPECT_DOUBLE_EQ(share->scrollView()->contentSize().width, c.width);
    TearDown();
    SetUp();
  }
}

TEST_F(ShareScreenTest, ButtonDrawsItsImageSquareAndAWiderTitleUnderIt) {
  auto share = open(picture());
  ASSERT_TRUE(share);
  auto& mail = *share->targetButtons()[7];
  EXPECT_EQ(mail.accessibilityIdentifier, "share:mail");
  EXPECT_EQ(mail.imageView()->frame(), (kit::Rect{0, 0, 45, 45}));
  EXPECT_EQ(mail.titleLabel()->frame(), (kit::Rect{-5, 45, 55, 15}));
  EXPECT_EQ(mail.currentTitle(), kit::Bundle::localizedString("Mail"));
  EXPECT_TRUE(mail.currentImage());

  // Unknown numbers have no picture, title or road, and report "unknown".
  const auto unknown = static_cast<ZRShareTarget>(9);
  EXPECT_FALSE(ZRShareViewController::imageForTarget(unknown));
  EXPECT_EQ(ZRShareViewController::titleForTarget(unknown), "");
  EXPECT_EQ(ZRShareViewController::shareItemForTarget(unknown), "unknown");
  auto odd = share->btnsWithTargets({unknown});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_TRUE(odd[0]->currentImage());  // the blue stand-in square
  EXPECT_EQ(odd[0]->currentImage()->pointWidth(), 45);
}

// The header says what became of the album write; a failure reported after the push still
// reaches it.
TEST_F(ShareScreenTest, HeaderShowsTheSaveOutcome) {
  const std::string saved = kit::Bundle::localizedString("save_success_tip");
  const std::string failed = kit::Bundle::localizedString("save_fail_tip");
  ASSERT_NE(saved, failed);
  struct Case {
    const char* name;
    bool reportOk;
    std::string want;
  } cases[] = {{"saved", true, saved}, {"failed", false, failed}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pending = ZRPendingSave::create();
    auto share = open(picture(), pending);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->saveResultLabel()->text(), saved);  // shown at once, before the album answers
    pending->report(c.reportOk, c.reportOk ? "" : "disk full");
    settle();
    EXPECT_EQ(share->saveResultLabel()->text(), c.want);
    // The header (tick, gap, text) stays centred.
    auto header = share->saveResultLabel()->superview()->frame();
    EXPECT_NEAR(header.midX(), 187.5, 0.5);
    if (!c.reportOk) screenshot("share-screen-save-failed");
    TearDown();
    SetUp();
  }
  auto direct = ZRShareViewController::create(picture(), false);
  direct->view();
  EXPECT_EQ(direct->saveResultLabel()->text(), failed);
}

TEST_F(ShareScreenTest, MakeAnotherGoesBackToTheBottomScreen) {
  auto share = open(picture());
  ASSERT_TRUE(share);
  screenshot("share-screen");
  EXPECT_TRUE(byIdOrText("back"));
  ASSERT_TRUE(tapAndSettle("make-another"));
  EXPECT_EQ(AppDelegate::appDelegate()->rootViewController()->topViewController(), host);
}

// The card shows only once the ad's large picture has arrived; an ad whose picture never
// arrives keeps an invisible square that cannot be tapped.
TEST_F(ShareScreenTest, AdvertisementCardNeedsItsPicture) {
  kit::test::LoopbackServer server;
  auto png = picture(120, 60)->encodePNG();
  server.route("/img.png", {200, std::string(png.begin(), png.end()), {{"Content-Type", "image/png"}}});
  server.route("/icon.png", {200, std::string(png.begin(), png.end()), {{"Content-Type", "image/png"}}});
  server.route("/missing.png", {404, "gone"});
  struct Case {
    const char* image;
    bool shown;
  } cases[] = {{"/img.png", true}, {"/missing.png", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.image);
    kit::Value feed = {{"native",
                        {{{"id", "a1"},
                          {"title", "Pastel Studio"},
                          {"description", "Soft colours for every portrait."},
                          {"callToAction", "Install"},
                          {"icon", server.url("/icon.png")},
                          {"image", server.url(c.image)},
                          {"click", "https://example.org/app"}}}}};
    server.route("/feed", {200, feed.dump()});
    std::ofstream(data.path() / "settings.json") << kit::Value({{"adFeedURL", server.url("/feed")}}).dump();
    kit::ServiceSettings::shared().reloadForTesting();
    auto share = open(picture());
    ASSERT_TRUE(share);
    ASSERT_TRUE(advanceUntil([&] { return share->currentCampaign() != nullptr; }));
    auto requested = [&](const std::string& path) {
      for (auto& r : server.requests())
        if (r == path) return true;
      return false;
    };
    ASSERT_TRUE(advanceUntil([&] { return requested(c.image) && requested("/icon.png"); }));
    advanceUntil([&] { return share->nativeADView()->alpha() > 0.5; }, c.shown ? 10 : 0.5);
    settle(0.2);
    auto card = share->nativeADView();
    EXPECT_EQ(card->alpha() > 0.5, c.shown);
    EXPECT_EQ(card->isUserInteractionEnabled(), c.shown);
    auto grid = share->shareTargetContainerView()->frame();
    EXPECT_DOUBLE_EQ(card->frame().y(), grid.maxY() + 30);
    EXPECT_DOUBLE_EQ(card->frame().x(), 0);
    EXPECT_DOUBLE_EQ(card->frame().width(), 375);
    if (c.shown) {
      // The picture (2:1) spans icon-left to install-right, 12.5 under the icon; the card ends
      // 7.5 under it and the content 20 under the card.
      double pictureWidth = card->frame().width() - 15;
      EXPECT_NEAR(card->frame().height(), 22.5 + 50 + 12.5 + pictureWidth / 2 + 7.5, 0.5);
      EXPECT_DOUBLE_EQ(share->scrollView()->contentSize().height, card->frame().maxY() + 20);
      EXPECT_TRUE(kit::Automation::findByText("Pastel Studio"));
      share->scrollView()->setContentOffset({0, share->scrollView()->contentSize().height - 603});
      settle(0.2);
      screenshot("share-screen-ad");
    } else {
      EXPECT_DOUBLE_EQ(card->frame().height(), card->frame().width());
    }
    TearDown();
    SetUp();
  }
}
