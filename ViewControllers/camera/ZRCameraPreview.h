// The camera screen's live picture: the clipping container and the GPU view in it, the mask that
// leaves the collage cell's ratio clear, the emoji over it, the flip shown on a camera switch,
// the snapshot that covers it while a shot is in work, the message shown in its place when there
// is no camera, and its gestures. It shows; the screen decides. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kit/ui/Automation.h>
#include <kit/ui/Controls.h>

class ZRCameraPreview : public std::enable_shared_from_this<ZRCameraPreview> {
 public:
  struct Gestures {
    std::function<void()> tap;
    std::function<void(bool left)> swipe;  // a horizontal swipe, to the left or to the right
    std::function<void(double up)> pan;    // a vertical pan's step, upwards, in preview heights
  };
  // Adds the container to `root` just below `topBar`.
  static std::shared_ptr<ZRCameraPreview> create(const kit::ViewPtr& root, const kit::ViewPtr& topBar);
  // Lays the container out 3:4 across `root`: on a small screen from just above the top (under
  // the clear top bar), else right below `topBar`.
  void layOut(const kit::ViewPtr& root, const kit::ViewPtr& topBar, bool smallScreen);

  const kit::ViewPtr& container() const { return previewContainer_; }
  const std::shared_ptr<kit::GPUImageView>& previewView() const { return previewView_; }
  const std::shared_ptr<kit::ImageView>& emojiView() const { return emojiView_; }
  // Null until there has been no camera to show.
  const kit::ViewPtr& noCameraView() const { return noCameraView_; }

  void addPreviewGesture(Gestures gestures);

  // The clear rectangle for a cell of height / width `ratio` in the preview's bounds.
  kit::Rect previewMaskFrame(double ratio) const;
  // Dims the preview outside `frame` and where `cover` is opaque (`cover` may be null). Nothing
  // before the preview has a size.
  void updatePreviewRatio(const kit::ImagePtr& cover, const kit::Rect& frame);
  // Shows `emoji` at the bottom left of `frame`.
  void showEmoji(const kit::ImagePtr& emoji, const kit::Rect& frame);
  void hideEmoji();
  // Flips the picture towards the camera now in use, under a blur that fades after the flip.
  void flip(bool toBack);
  // Covers the live picture with a still of it; false when no still could be made.
  bool freeze();
  void unfreeze();
  // The message of `textKey` with the privacy button, in place of the picture.
  void showNoCamera(const std::string& textKey);

 private:
  ZRCameraPreview() = default;

  kit::ViewPtr previewContainer_;
  std::shared_ptr<kit::GPUImageView> previewView_;
  std::shared_ptr<kit::ImageView> emojiView_;
  kit::ViewPtr noCameraView_;
  kit::ViewPtr frozenPreview_;
  double lastPanY_ = 0;
};
