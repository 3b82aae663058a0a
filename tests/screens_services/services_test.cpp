// Own URLs through the router.
#include <gtest/gtest.h>
#include <kit/Router.h>

#include "ZRRouterHelper.h"

namespace {

TEST(RouterHelper, BuildersAndTheRoutesTheyReach) {
  EXPECT_EQ(ZRRouterHelper::shopRouteURL(), "zararuzuro://shop");
  EXPECT_EQ(ZRRouterHelper::shopRouteURLSelected(1), "zararuzuro://shop?category=1");
  EXPECT_EQ(ZRRouterHelper::webViewURL(), "zararuzuro://webview");
  EXPECT_EQ(ZRRouterHelper::useFilterURLWithID("F07"), "zararuzuro://camera/filter?id=F07");
  EXPECT_EQ(ZRRouterHelper::collageShopBannerURL(), "zararuzuro://camera/collage?id=1_1_2_2 _emoji");

  kit::Router router;
  std::vector<kit::Router::Params> shop, camera;
  ASSERT_TRUE(router.registerPattern(ZRRouterHelper::shopRouteURL(), [&](const auto& p) { shop.push_back(p); }));
  ASSERT_TRUE(router.registerPattern(ZRRouterHelper::cameraURL(), [&](const auto& p) { camera.push_back(p); }));
  EXPECT_TRUE(router.open(ZRRouterHelper::shopRouteURLSelected(1)));
  EXPECT_TRUE(router.open(ZRRouterHelper::shopRouteURL()));
  ASSERT_EQ(shop.size(), 2u);
  EXPECT_EQ(shop[0].at("category"), "1");
  EXPECT_FALSE(shop[1].count("category"));
  // Identifiers come back as they went in, blanks included.
  for (const std::string id : {"1_1_2_2 _emoji", "F07", "a-b.c"}) {
    EXPECT_TRUE(router.open(ZRRouterHelper::useCollageURLWithID(id))) << id;
    ASSERT_FALSE(camera.empty());
    EXPECT_EQ(camera.back().at("setting"), "collage");
    EXPECT_EQ(camera.back().at("id"), id);
  }
  EXPECT_TRUE(router.open(ZRRouterHelper::useFilterURLWithID("F07")));
  EXPECT_EQ(camera.back().at("setting"), "filter");
  EXPECT_FALSE(router.open("zararuzuro://nowhere"));
  EXPECT_FALSE(router.open(ZRRouterHelper::webViewURL()));
}

}  // namespace
