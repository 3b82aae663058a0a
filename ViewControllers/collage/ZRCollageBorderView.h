// The white lines between the cells of a collage: drawn over the picture on screen, and
// rendered as a picture of the saved collage's size. Main thread for the view; the picture
// functions are pure.
#pragma once

#include <memory>

#include <kit/Color.h>
#include <kit/ui/View.h>

class ZRCollage;

class ZRCollageBorderView : public kit::View {
 public:
  // Clear background, white lines 1/128 of the width wide, not touchable (taps reach the cells).
  static std::shared_ptr<ZRCollageBorderView> initWithCollage(const std::shared_ptr<ZRCollage>& collage);

  double zrBorderWidth = 1.0 / 128;  // line width as a fraction of the width
  kit::Color zrBorderColor{1, 1, 1, 1};
  std::weak_ptr<ZRCollage> collage;

  bool hasCustomDrawing() const override { return true; }
  // Every cell's rectangle inset by half a line and stroked: neighbours share one line of the
  // full width, and the outer line lies wholly inside the view.
  void draw(kit::GraphicsContext& gc, const kit::Rect& rect) override;

  // The lines for a picture of `size` (pixels; rounded to whole ones), transparent elsewhere,
  // laid out as on screen with rows counted from the top.
  kit::ImagePtr createMaskImage(kit::Size size) const;
  kit::ImagePtr borderImageInSize(kit::Size size) const { return createMaskImage(size); }
};
