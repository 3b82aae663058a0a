// Stamping one picture onto another: the watermark of saved camera photos and collages.
#pragma once

#include <kit/Image.h>
#include <kit/ui/Geometry.h>

// A new picture of `picture`'s size at scale 1: opaque white, then the picture at (0, 0) in
// its own size, then `mark` scaled into `frame` (pixels, origin top-left). Transparent areas
// of the picture come out white. nullptr without a picture; the picture itself without a mark.
kit::ImagePtr imageByAddwatermark(const kit::ImagePtr& picture, const kit::ImagePtr& mark, const kit::Rect& frame);

// The frame of the mark on a picture of width W and height H, for a mark of height / width
// `ratio`: height h = W / 20 + H / 40, width h / ratio, margin m = (h + h / ratio) / 10, at
// the bottom-left corner (x = m, y = H - h - m).
kit::Rect watermarkFrame(double width, double height, double ratio);

// `imageByAddwatermark` at watermarkFrame. A mark of no size is refused (logged): the picture
// comes back unstamped.
kit::ImagePtr mergedImageOnMainImage(const kit::ImagePtr& picture, const kit::ImagePtr& mark);
