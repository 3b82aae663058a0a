#include "Services/ZRRouterHelper.h"

std::string ZRRouterHelper::shopRouteURL() { return "zararuzuro://shop"; }
std::string ZRRouterHelper::shopRouteURLSelected(long category) {
  return shopRouteURL() + "?category=" + std::to_string(category);
}
std::string ZRRouterHelper::webViewURL() { return "zararuzuro://webview"; }
// The ":setting" part is a pattern placeholder, left unfilled here.
std::string ZRRouterHelper::cameraURL() { return "zararuzuro://camera/:setting"; }
std::string ZRRouterHelper::useFilterURLWithID(const std::string& identifier) {
  return "zararuzuro://camera/filter?id=" + identifier;
}
std::string ZRRouterHelper::useCollageURLWithID(const std::string& identifier) {
  return "zararuzuro://camera/collage?id=" + identifier;
}
std::string ZRRouterHelper::collageShopBannerURL() { return useCollageURLWithID("1_1_2_2 _emoji"); }
