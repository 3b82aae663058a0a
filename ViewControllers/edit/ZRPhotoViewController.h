// The screen after a single shot: the photo beautified at the settings' beauty level and run
// through the filter chain, changed with the filter strip, the beauty panel, swipes (filter)
// and vertical drags (brightness), and left through back (camera), save (save, then camera)
// or share (save, then the share screen). Main thread.
#pragma once

#include <memory>

#include "edit/ZRPhotoEditBaseViewController.h"

class ZRPhotoViewController : public ZRPhotoEditBaseViewController {
 public:
  // The screen for a shot: the cropped, unedited photo and a copy of the camera's settings
  // (the screen edits that copy only). Push it on the root navigation stack.
  static std::shared_ptr<ZRPhotoViewController> photoScreen(kit::ImagePtr photo, ZREditParamPtr settingsCopy);

  // The photo after face reshaping and skin smoothing at the current level (the unedited
  // photo at level 5): the picture the preview filters.
  const kit::ImagePtr& imageAfterBeauty() const { return imageAfterBeauty_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  bool stampsWatermark() const override { return true; }

  void updateBeautyImage();
  void addTopBar();
  void addBottomBar();
  void addPreviewGesture();
  void onTapToHide();
  void _onSwipPreviewGesture(kit::SwipeGestureRecognizer& gesture);
  void _onPanPreviewGesture(kit::PanGestureRecognizer& gesture);

  // The app-wall placement of this screen.
  static constexpr const char* kAppWallUnitId = "4127";

 private:
  kit::ImagePtr imageAfterBeauty_;
  std::shared_ptr<kit::NavigationBar> topBar_;
};
