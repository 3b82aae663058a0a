// URLs of the application's own scheme "zararuzuro", through which screens open the shop, the
// camera with a filter or collage, and the web page (kit::Router::shared().open). Identifiers
// are put in as they are, without percent-encoding. Any thread.
#pragma once

#include <string>

class ZRRouterHelper {
 public:
  static std::string shopRouteURL();                                     // "zararuzuro://shop"
  static std::string shopRouteURLSelected(long category);                // "...shop?category=N" (0 filters, 1 collages)
  static std::string webViewURL();                                       // "zararuzuro://webview"
  static std::string cameraURL();                                        // the pattern "zararuzuro://camera/:setting"
  static std::string useFilterURLWithID(const std::string& identifier);  // "...camera/filter?id=ID"
  static std::string useCollageURLWithID(const std::string& identifier);  // "...camera/collage?id=ID"
  static std::string collageShopBannerURL();                              // the collage "1_1_2_2 _emoji"
};
