// The partner promotion pop-up: a white card over the dimmed current screen with the partner's
// picture, an advertisement badge, an install button that opens the partner's store link and a
// caption tab above the card. A tap anywhere but on the install button closes it at once.
// Presented over the current screen without animation by ZRViewController::showKesTro.
// Main thread only; the picture is decoded on a background queue and set when it arrives
// (a missing picture leaves the card without it).
#pragma once

#include <memory>

#include <kit/ui/Controls.h>
#include <kit/ui/Gesture.h>

#include "Services/ZRViewController.h"

class ZRImageViewController : public ZRViewController {
 public:
  // The partner picture and the badge, resources of the application.
  static constexpr const char* kPictureName = "kestro.jpg";
  static constexpr const char* kBadgeName = "kestro_badge";
  // The install button's title and the tab's caption, in the market's language.
  static constexpr const char* kInstallTitle = "kurmak";
  static constexpr const char* kTabCaption = "Kestro fırsatı";

  void viewDidLoad() override;
  // Dismisses the pop-up without animation.
  void onClose(kit::GestureRecognizer& recognizer);

  const kit::ViewPtr& card() const { return card_; }
  const std::shared_ptr<kit::ImageView>& pictureView() const { return picture_; }
  const std::shared_ptr<kit::ImageView>& badgeView() const { return badge_; }
  const std::shared_ptr<kit::Button>& installButton() const { return install_; }
  const std::shared_ptr<kit::Button>& tab() const { return tab_; }

 private:
  kit::ViewPtr card_;
  std::shared_ptr<kit::ImageView> picture_, badge_;
  std::shared_ptr<kit::Button> install_, tab_;
};
