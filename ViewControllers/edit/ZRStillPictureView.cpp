/*
 * Draws the GPU frame and, while no frame has arrived, the placeholder photo on top of it, scaled
 * with the content mode that matches the GPU view's fill mode.
 */
#include "edit/ZRStillPictureView.h"

#include <kit/gpu/GPUView.h>

void ZRStillPictureView::setPlaceholder(kit::ImagePtr picture) {
  // Once a frame exists, a new placeholder is ignored.
  if (currentFrame()) return;
  placeholder_ = std::move(picture);
  setNeedsDisplay();
}

void ZRStillPictureView::draw(kit::GraphicsContext& ctx, const kit::Rect& rect) {
  kit::GPUImageView::draw(ctx, rect);  // the frame, else the clear colour
  if (!placeholder_) return;
  if (currentFrame()) {
    // The placeholder is released at the first draw after a frame has shown.
    placeholder_.reset();
    return;
  }
  const kit::Size size{placeholder_->pointWidth(), placeholder_->pointHeight()};
  if (size.width <= 0 || size.height <= 0) return;
  // Aspect fit is the default, so the photo lands where the frames will.
  kit::ContentMode mode = kit::ContentMode::ScaleAspectFit;
  if (gpuView() && gpuView()->fillMode() == kit::GPUView::FillMode::Stretch) mode = kit::ContentMode::ScaleToFill;
  if (gpuView() && gpuView()->fillMode() == kit::GPUView::FillMode::PreserveAspectRatioAndFill)
    mode = kit::ContentMode::ScaleAspectFill;
  // Clipping keeps an aspect-fill overflow inside the view.
  ctx.saveGState();
  ctx.clipToRect(bounds());
  ctx.drawImage(*placeholder_, kit::contentRect(mode, size, bounds()));
  ctx.restoreGState();
}
