// The two screens no other screen opens, shown alone so their flows can look at them. The
// banner gets what its maker would give it: a picture, a route of the application, an event key.
#include "TestScreens.h"
#include "settings/ZRBannerViewController.h"
#include "settings/ZRTestViewController.h"

ZR_REGISTER_TEST_SCREEN("banner", [] {
  auto banner = std::make_shared<ZRBannerViewController>();
  banner->imagePath = "shop_model.jpg";
  banner->actionUrl = "zararuzuro://shop";
  banner->eventsKey = "flow";
  return banner;
});
ZR_REGISTER_TEST_SCREEN("test-screen", [] { return std::make_shared<ZRTestViewController>(); });
