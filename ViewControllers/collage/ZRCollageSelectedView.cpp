/*
 * Draws the selection frame of a collage cell and keeps a clear "retake" subview over its bottom
 * band. frameForTap gives the band's rectangle both to that subview, at creation and on every
 * layout, and to the drawing, so the control and the painted band stay aligned.
 */
#include "collage/ZRCollageSelectedView.h"

#include <kit/ui/Graphics.h>

namespace {
const kit::Color kSelectionColor = kit::Color{0xf6 / 255.0, 0x64 / 255.0, 0x81 / 255.0, 200 / 255.0};
constexpr double kLineWidth = 5;
}  // namespace

std::shared_ptr<ZRCollageSelectedView> ZRCollageSelectedView::create(const kit::Rect& frame, double btnHeight) {
  auto view = std::make_shared<ZRCollageSelectedView>();
  view->btnHeight_ = btnHeight;
  view->setBackgroundColor(kit::Color{0, 0, 0, 0});
  view->band_ = kit::View::create();
  view->band_->accessibilityIdentifier = "retake";
  view->band_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  view->addSubview(view->band_);
  view->setFrame(frame);
  // The band's frame is set after the view's own frame, because frameForTap reads the bounds.
  view->band_->setFrame(view->frameForTap());
  return view;
}

kit::Rect ZRCollageSelectedView::frameForTap() const {
  const kit::Rect b = bounds();
  return {b.x(), b.height() - btnHeight_, b.width(), btnHeight_};
}

void ZRCollageSelectedView::layoutSubviews() {
  kit::View::layoutSubviews();
  if (band_) band_->setFrame(frameForTap());
}

void ZRCollageSelectedView::draw(kit::GraphicsContext& gc, const kit::Rect& rect) {
  const kit::Rect band = frameForTap();
  // The stroke runs half a line inside the edges, so the full 5-point line shows within the view.
  const double inset = kLineWidth / 2;
  kit::Path frame;
  // The path is open: the sides stop at the band's top, and the band is filled rather than
  // stroked.
  frame.moveTo({inset, band.y()});
  frame.lineTo({inset, inset});
  frame.lineTo({rect.maxX() - inset, inset});
  frame.lineTo({rect.maxX() - inset, band.y()});
  gc.setStrokeColor(kSelectionColor);
  gc.setFillColor(kSelectionColor);
  gc.setLineWidth(kLineWidth);
  gc.strokePath(frame);
  gc.fillRect(band);
  // The mark is centred in the band; when the image is missing, nothing is drawn there.
  if (kit::ImagePtr mark = kit::imageNamed("retake")) {
    const kit::Size s{mark->pointWidth(), mark->pointHeight()};
    gc.drawImage(*mark, {band.midX() - s.width / 2, band.midY() - s.height / 2, s.width, s.height});
  }
}
