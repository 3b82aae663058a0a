// A picture with a border: the picture fills the view (aspect fill) and a stroked rectangle on
// the view's bounds lies above it. Only ZRTestViewController shows one. Main thread only.
#pragma once

#include <memory>

#include <kit/Color.h>
#include <kit/Image.h>
#include <kit/ui/Controls.h>
#include <kit/ui/Layer.h>
#include <kit/ui/View.h>

class ZRPhotoView : public kit::View {
 public:
  ZRPhotoView();
  explicit ZRPhotoView(const kit::Rect& frame);
  static std::shared_ptr<ZRPhotoView> initWithFrame(const kit::Rect& frame);

  // Set-up values: selectable, a white border of width 2. The border layer takes the colour
  // and width it finds at set-up; later changes are only stored.
  bool selectable = true;
  double borderWidth = 2;
  kit::Color borderColor = kit::Color::white();

  const std::shared_ptr<kit::ImageView>& imgView() const { return imgView_; }
  const std::shared_ptr<kit::ShapeLayer>& borderLayer() const { return borderLayer_; }
  kit::ImagePtr image() const { return imgView_->image(); }
  void setImage(kit::ImagePtr image) { imgView_->setImage(std::move(image)); }

  // The border follows the bounds.
  void layoutSubviews() override;

 private:
  void commonSetup();
  std::shared_ptr<kit::ImageView> imgView_;
  std::shared_ptr<kit::ShapeLayer> borderLayer_;
};
