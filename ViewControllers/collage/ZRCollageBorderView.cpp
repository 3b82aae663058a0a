/*
 * Strokes the outline of every cell of the weakly held collage template through borderPath, either
 * straight onto the view in draw or into a new picture in createMaskImage, so the screen and the
 * saved picture get the same layout for the same size. Once the template is gone, the view draws
 * nothing and the picture stays empty of lines.
 */
#include "collage/ZRCollageBorderView.h"

#include <cmath>

#include <kit/ui/Graphics.h>

#include "ZRCollage.h"

namespace {

// The cells' outlines for an area of width W and height H with lines lw wide.
kit::Path borderPath(const ZRCollage& collage, double W, double H, double lw) {
  kit::Path path;
  for (std::size_t i = 0; i < collage.imageCount(); ++i) {
    const kit::Rect u = collage.frameForImageAt(i);
    // Worked example with W = 1024 and lw = 8: a left cell of unit width 0.5 spans 4 to 512, and
    // the right cell starts at 4 + 1016 × 0.5 = 512, so both stroke one 8-wide line centred on
    // 512, and the outer line covers 0 to 8.
    path.append(kit::Path::rect(
        {lw / 2 + (W - lw) * u.x(), lw / 2 + (H - lw) * u.y(), (W - lw) * u.width(), (H - lw) * u.height()}));
  }
  return path;
}

}  // namespace

std::shared_ptr<ZRCollageBorderView> ZRCollageBorderView::initWithCollage(const std::shared_ptr<ZRCollage>& collage) {
  auto view = std::make_shared<ZRCollageBorderView>();
  view->collage = collage;
  view->setBackgroundColor(kit::Color{0, 0, 0, 0});
  view->setUserInteractionEnabled(false);
  return view;
}

void ZRCollageBorderView::draw(kit::GraphicsContext& gc, const kit::Rect& rect) {
  // Views draw straight onto what lies beneath them: nothing is cleared.
  auto template_ = collage.lock();
  if (!template_) return;
  // The line width follows the drawn width, e.g. 640 × 1/128 = 5.
  const double lw = rect.width() * zrBorderWidth;
  gc.setStrokeColor(zrBorderColor);
  gc.setLineWidth(lw);
  gc.strokePath(borderPath(*template_, rect.width(), rect.height(), lw));
}

kit::ImagePtr ZRCollageBorderView::createMaskImage(kit::Size size) const {
  const kit::Size whole{std::round(size.width), std::round(size.height)};
  // A size that rounds to zero on either side gives no picture at all.
  if (whole.width <= 0 || whole.height <= 0) return nullptr;
  // The template is locked once, before drawing; the closure uses it by reference within this
  // call.
  auto template_ = collage.lock();
  return kit::drawImageWith(whole, false, 1.0, [&](kit::GraphicsContext& gc) {
    if (!template_) return;
    const double lw = size.width * zrBorderWidth;
    gc.setStrokeColor(zrBorderColor);
    gc.setLineWidth(lw);
    gc.strokePath(borderPath(*template_, size.width, size.height, lw));
  });
}
