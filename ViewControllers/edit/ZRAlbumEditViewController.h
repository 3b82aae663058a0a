// The album edit screen: a photo picked in the album picker, filtered with the always-shown
// filter strip, swipes and the strength slider, then saved (never stamped) and shared with
// `done`, or left with `close`. No top bar, no panel buttons, no beauty panel: the beauty
// level stays what the creator gave. Main thread.
//
// NoStatusBarUIImagePickerController is the album picker the camera screen presents, and
// presentAlbumPicker the whole road from the album button to this screen.
#pragma once

#include <memory>

#include <kit/ImagePicker.h>

#include "edit/ZRPhotoEditBaseViewController.h"
#include "views/ZRFilterContainerView.h"

class NoStatusBarUIImagePickerController : public kit::ImagePickerController {
 public:
  using kit::ImagePickerController::ImagePickerController;
  bool prefersStatusBarHidden() const override { return true; }
};

class ZRAlbumEditViewController : public ZRPhotoEditBaseViewController, public ZRFilterDetailDelegate {
 public:
  // The screen for a loaded photo, with new settings at beauty level 2 and an adjustable
  // filter. nullptr when canEdit refuses the photo: the album road shows an alert instead of
  // an empty screen.
  static std::shared_ptr<ZRAlbumEditViewController> albumEditScreen(kit::ImagePtr photo);
  // A photo whose short side, as loaded (longest side at most 2048), has at least
  // kMinPhotoSide pixels: a sliver (1 x 4000, 16000 x 2) has no picture to filter or save.
  static constexpr int kMinPhotoSide = 8;
  static bool canEdit(const kit::ImagePtr& photo);

  // The album road of the camera's album button: presents the picker over `presenter`; a pick
  // shows the busy indicator and loads the photo off the main thread (longest side 2048);
  // then, on the main queue, this screen is pushed on the presenter's navigation stack under
  // the picker and the picker dismissed, the indicator stopping when the dismissal ends. When
  // the photo cannot be loaded or edited the picker is dismissed, an alert shows and nothing
  // is pushed.
  static void presentAlbumPicker(const kit::ViewControllerPtr& presenter);

  // The photo after beautification at the settings' level; the preview filters it.
  const kit::ImagePtr& imageAfterBeauty() const { return imageAfterBeauty_; }

  void viewDidLoad() override;
  void setupViews();
  void updateBeautyImage();
  void _onSwipPreviewGesture(kit::SwipeGestureRecognizer& gesture);
  void filterDetailTapped() override;

  static constexpr double kPanelHeight = 64;
  static constexpr double kButtonInset = 12;

 private:
  kit::ImagePtr imageAfterBeauty_;
};
