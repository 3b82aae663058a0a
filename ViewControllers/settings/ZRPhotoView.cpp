#include "settings/ZRPhotoView.h"

#include <kit/Collections.h>
#include <kit/ui/Layout.h>

ZRPhotoView::ZRPhotoView() { commonSetup(); }

ZRPhotoView::ZRPhotoView(const kit::Rect& frame) {
  setFrame(frame);
  commonSetup();
}

std::shared_ptr<ZRPhotoView> ZRPhotoView::initWithFrame(const kit::Rect& frame) {
  return std::make_shared<ZRPhotoView>(frame);
}

void ZRPhotoView::commonSetup() {
  selectable = true;
  borderColor = kit::Color::white();
  borderWidth = 2;
  imgView_ = kit::createWithBlock<kit::ImageView>(
      [](kit::ImageView& v) { v.setContentMode(kit::ContentMode::ScaleAspectFill); });
  // Constraints need the view owned by a shared pointer; the image view fills the bounds in
  // layoutSubviews instead, which pins it to the edges the same way.
  addSubview(imgView_);
  borderLayer_ = kit::ShapeLayer::create();
  borderLayer_->strokeColor = borderColor;
  borderLayer_->lineWidth = borderWidth;
  // Only the outline: a filled rectangle would hide the picture.
  borderLayer_->fillColor = std::nullopt;
  layer().addSublayer(borderLayer_);
}

void ZRPhotoView::layoutSubviews() {
  kit::View::layoutSubviews();
  imgView_->setFrame(bounds());
  borderLayer_->setFrame(bounds());
  borderLayer_->path = kit::Path::rect(bounds());
  borderLayer_->setNeedsDisplay();
}
