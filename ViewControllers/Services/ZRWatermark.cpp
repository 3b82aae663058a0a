/*
 * Stamps a mark picture onto a photo. mergedImageOnMainImage checks the mark and works out its
 * height-to-width ratio. It gets the mark's place from watermarkFrame, which defers to
 * ZRCameraHelper. imageByAddwatermark then redraws the photo over white and draws the mark on top.
 */
#include "Services/ZRWatermark.h"

#include <kit/Log.h>
#include <kit/ui/Graphics.h>

#include "ZRCameraHelper.h"

kit::ImagePtr imageByAddwatermark(const kit::ImagePtr& picture, const kit::ImagePtr& mark, const kit::Rect& frame) {
  if (!picture) return nullptr;
  const kit::Size size{double(picture->width()), double(picture->height())};
  return kit::drawImageWith(size, false, 1.0, [&](kit::GraphicsContext& gc) {
    gc.setFillColor(kit::Color{1, 1, 1, 1});
    gc.fillRect({0, 0, size.width, size.height});
    gc.drawImage(*picture, {0, 0, size.width, size.height});
    if (mark) gc.drawImage(*mark, frame);
  });
}

kit::Rect watermarkFrame(double width, double height, double ratio) {
  return ZRCameraHelper::waterMarkInFrame({0, 0, width, height}, ratio);
}

kit::ImagePtr mergedImageOnMainImage(const kit::ImagePtr& picture, const kit::ImagePtr& mark) {
  if (!picture) return nullptr;
  if (!mark || mark->width() <= 0 || mark->height() <= 0) {
    KLOG_WARN("watermark: no mark picture; the photo is saved without it");
    return picture;
  }
  // Example: a 200 x 50 mark gives ratio 0.25. The zero-size check above keeps this line from
  // dividing by zero.
  const double ratio = double(mark->height()) / mark->width();
  return imageByAddwatermark(picture, mark, watermarkFrame(picture->width(), picture->height(), ratio));
}
