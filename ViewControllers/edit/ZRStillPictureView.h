// The picture view of the still-photo screens: the GPU pipeline's frames, and until the first
// of them arrives the photo itself, placed as the frames will be, so the screen shows the photo
// and never an empty field while its first render is in work. Main thread.
#pragma once

#include <kit/ui/Automation.h>

class ZRStillPictureView : public kit::GPUImageView {
 public:
  // The picture to show until the first frame; dropped once a frame has shown.
  void setPlaceholder(kit::ImagePtr picture);
  // Whether the placeholder is what the view shows now.
  bool showsPlaceholder() const { return placeholder_ && !currentFrame(); }

  void draw(kit::GraphicsContext& ctx, const kit::Rect& rect) override;

 private:
  kit::ImagePtr placeholder_;
};
