// The frame over the selected cell of a collage: pink along its left, top and right sides and a
// pink band at its bottom with the retake mark; a tap on the cell shoots it again. Main thread.
#pragma once

#include <memory>

#include <kit/ui/View.h>

class ZRCollageSelectedView : public kit::View {
 public:
  // A clear view with a band `btnHeight` high; the band is the "retake" control.
  static std::shared_ptr<ZRCollageSelectedView> create(const kit::Rect& frame, double btnHeight);

  double btnHeight() const { return btnHeight_; }
  // The band at the bottom of the bounds.
  kit::Rect frameForTap() const;

  bool hasCustomDrawing() const override { return true; }
  void draw(kit::GraphicsContext& gc, const kit::Rect& rect) override;
  void layoutSubviews() override;

 private:
  double btnHeight_ = 40;
  kit::ViewPtr band_;
};
