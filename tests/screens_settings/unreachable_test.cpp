// The banner page, the test screen and the bordered photo view: complete, opened by nothing.
#include <kit/Router.h>
#include <kit/services/Analytics.h>

#include "SettingsTestSupport.h"
#include "settings/ZRBannerViewController.h"
#include "settings/ZRPhotoView.h"
#include "settings/ZRTestViewController.h"

namespace {

using UnreachableTest = settingstest::ScreenTest;

// The handler below records how many events were journaled at routing time, so the test can check
// that the tap logs before it routes, not merely that both happen.
TEST_F(UnreachableTest, BannerTapLogsFirstThenPushesTheRoutesScreen) {
  // Journal and routes start empty, so the event count begins at zero and no earlier pattern can
  // catch the banner's URL.
  kit::EventAnalytics::clearJournal();
  kit::Router::shared().removeAll();
  auto pushed = std::make_shared<ZRViewController>();
  size_t eventsWhenRouted = 0;
  std::string collage;
  auto banner = std::make_shared<ZRBannerViewController>();
  banner->imagePath = "轮播图3.jpg";
  banner->actionUrl = "zararuzuro://camera/collage?id=single_1_1";
  banner->eventsKey = "banner_3";
  launchWith(banner);
  // A stand-in for the route's screen, registered after the launch has wired the real ones.
  kit::Router::shared().registerPattern("zararuzuro://camera/:setting", [&](const kit::Router::Params& p) {
    // A value of 1 here means "shop_banner" was already logged when the route fired.
    eventsWhenRouted = kit::EventAnalytics::journal().size();
    // Takes the "id" query value, "single_1_1" for this URL, or empty when the URL has none.
    collage = p.count("id") ? p.at("id") : "";
    nav()->pushViewController(pushed, false);
  });
  ASSERT_TRUE(banner->imageView()->image());
  banner->view()->layoutIfNeeded();
  EXPECT_EQ(banner->imageView()->frame(), banner->view()->bounds());
  tapAndSettle("banner");
  // Runs the clock a further tenth of a second, so calls queued by the tap can finish before the
  // journal is read.
  kit::Automation::advance(0.1);
  auto events = kit::EventAnalytics::journal();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "shop_banner");
  EXPECT_EQ(*events[0].params, (kit::EventAnalytics::Parameters{{"click", "banner_3"}}));
  EXPECT_EQ(eventsWhenRouted, 1u);
  EXPECT_EQ(collage, "single_1_1");
  EXPECT_EQ(nav()->topViewController(), pushed);
  kit::Router::shared().removeAll();
}

TEST_F(UnreachableTest, PhotoViewBorderKeepsItsSetUpValuesAndFollowsTheBounds) {
  auto screen = std::make_shared<ZRTestViewController>();
  launchWith(screen);
  std::shared_ptr<ZRPhotoView> photo;
  // Keeps the last ZRPhotoView among the screen's direct subviews.
  for (auto& v : screen->view()->subviews())
    if (auto p = std::dynamic_pointer_cast<ZRPhotoView>(v)) photo = p;
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->frame(), (kit::Rect{0, 0, 100, 100}));
  EXPECT_TRUE(photo->selectable);
  EXPECT_EQ(photo->borderWidth, 2);
  EXPECT_EQ(photo->borderColor, kit::Color::white());
  EXPECT_EQ(photo->borderLayer()->lineWidth, 2);
  EXPECT_EQ(photo->borderLayer()->strokeColor, kit::Color::white());

  // Later changes are stored only; the border keeps what it took at set-up.
  photo->borderWidth = 5;
  photo->borderColor = kit::Color{1, 0, 0, 1};
  // Fills the image with the colour whose first three channels the centre pixel check expects.
  photo->setImage(kit::Image::filled(40, 20, 0, 0, 255, 255));
  photo->setFrame({10, 10, 200, 120});
  screen->view()->layoutIfNeeded();
  EXPECT_EQ(photo->borderLayer()->lineWidth, 2);
  EXPECT_EQ(photo->borderLayer()->strokeColor, kit::Color::white());
  // The layer follows the new 200 by 120 size in the view's own coordinates, at origin 0,0,
  // although the view itself now sits at 10,10.
  EXPECT_EQ(photo->borderLayer()->frame(), (kit::Rect{0, 0, 200, 120}));
  EXPECT_EQ(photo->borderLayer()->path.boundingBox(), (kit::Rect{0, 0, 200, 120}));
  EXPECT_EQ(photo->imgView()->frame(), (kit::Rect{0, 0, 200, 120}));
  EXPECT_EQ(photo->imgView()->contentMode(), kit::ContentMode::ScaleAspectFill);

  // What shows: the picture inside, the white border on the edge above it.
  auto shot = kit::Automation::screenshot();
  ASSERT_TRUE(shot);
  auto at = [&](double x, double y) {
    // Points are scaled to screenshot pixels; at scale 2, point (110, 70) reads pixel (220, 140).
    const std::uint8_t* p = shot->pixel(static_cast<int>(x * shot->scale()), static_cast<int>(y * shot->scale()));
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // (110, 70) is the centre of the frame spanning 10 to 210 and 10 to 130, where the aspect-filled
  // image shows.
  EXPECT_EQ(at(110, 70), (std::vector<int>{0, 0, 255}));
  // x = 10.2 lies on the view's left edge, inside the 2-point white stroke.
  EXPECT_EQ(at(10.2, 70), (std::vector<int>{255, 255, 255}));
}

}  // namespace
