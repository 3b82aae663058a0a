// The camera screen's top tool bar (shop, flash, camera switch, more) and the setting overlay that
// "more" slides in from the right: touch shot, self-timer and the settings screen. The flash
// picture follows the flash setting and the camera in use; the overlay's pictures follow theirs.
// A tap on the overlay outside its buttons hides it and reaches the bottom bar's button under it.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <kit/ui/Controls.h>

#include "Services/ZRTopBarButton.h"
#include "camera/ZRCameraSettingBtn.h"

class ZRCameraTopBar : public std::enable_shared_from_this<ZRCameraTopBar> {
 public:
  struct Actions {
    std::function<void()> closePanels;   // the overlay shows or hides: no edit panel stays open
    std::function<void()> openSettings;  // the overlay's settings button, after the overlay went
  };
  // Adds the bar along the top of `root`; a bar `overPreview` (small screens) is clear.
  static std::shared_ptr<ZRCameraTopBar> create(const kit::ViewPtr& root, bool overPreview, Actions actions);

  const kit::ViewPtr& view() const { return bar_; }
  // The buttons a tap on the overlay reaches when it falls on one of them.
  void setFuntionbtns(std::vector<std::shared_ptr<kit::Button>> buttons) { funtionbtns_ = std::move(buttons); }

  // Slides the overlay in (made on first need) or out (released once out).
  void showCamSetting(bool show, bool animated);
  // The overlay; made when `create` and there is none, else null when there is none.
  kit::ViewPtr camSettingOverlayView(bool create);

 private:
  explicit ZRCameraTopBar(Actions actions) : actions_(std::move(actions)) {}
  void addTopToolBar(const kit::ViewPtr& root, bool overPreview);
  std::vector<std::shared_ptr<ZRCameraSettingBtn>> createCamSettingBtns();
  void onTapOverlay(kit::GestureRecognizer& recognizer);
  void removeCamSettingOverlay();

  Actions actions_;
  std::weak_ptr<kit::View> root_;
  kit::ViewPtr bar_;
  std::shared_ptr<ZRTopBarButton> camSettingBtn_, shopBtn_;
  kit::ViewPtr overlay_;
  std::vector<std::shared_ptr<kit::Button>> funtionbtns_;
};
