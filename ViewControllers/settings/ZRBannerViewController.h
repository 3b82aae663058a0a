// A banner page: one picture filling the screen that, when tapped, logs "shop_banner" and opens
// a URL of the application's own scheme. No screen opens it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <kit/ui/Controls.h>
#include <kit/ui/Screen.h>

class ZRBannerViewController : public kit::ViewController {
 public:
  std::int64_t index = 0;  // kept for the caller; nothing reads it
  std::string imagePath;   // the name of an application picture
  std::string actionUrl;   // a URL of the own scheme, opened through the router
  std::string eventsKey;   // the analytics value of a tap

  void viewDidLoad() override;
  // "shop_banner" {"click": eventsKey}, then the router opens actionUrl.
  void onTap();

  const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }

 private:
  std::shared_ptr<kit::ImageView> imageView_;
};
