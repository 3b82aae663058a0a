// Picture helpers: RGBA buffers to and from pictures, fitting sizes, and the crop that makes
// every captured photo and collage cell (a region, turned upright, optionally mirrored, scaled
// to an exact output size).
#pragma once

#include <cstdint>
#include <vector>

#include "kit/Color.h"
#include "kit/Image.h"
#include "kit/ui/Geometry.h"

class ImageHelper {
 public:
  // A picture (scale 1, up) of premultiplied RGBA rows of size.width x size.height (truncated)
  // pixels. The buffer is taken over; null when it is not exactly that long or the size is
  // empty.
  static kit::ImagePtr imageWithBits(std::vector<std::uint8_t> bits, kit::Size size);
  // The picture's stored bitmap drawn into a premultiplied RGBA buffer of its size in points
  // (truncated), its orientation not applied. Empty on failure.
  static std::vector<std::uint8_t> bitmapFromImage(const kit::ImagePtr& image);

  // Shrinks (never enlarges) `size` into `bounds`: height first, then width; truncated.
  static kit::Size fitSize(kit::Size size, kit::Size bounds);
  // fitSize() centred in the bounds.
  static kit::Rect frameSize(kit::Size size, kit::Size bounds);
  // A picture of exactly the bounds' size with `image` centred, unscaled or shrunk to fit,
  // and transparent margins.
  static kit::ImagePtr image(const kit::ImagePtr& image, kit::Size fitInSize);
  // The region (in points of the upright picture, clipped to it) of the picture turned
  // upright, mirrored left to right when asked, stretched to exactly size (truncated) pixels.
  // Null for a missing picture, an empty output size or a region that misses the picture.
  static kit::ImagePtr imageFromImage(const kit::ImagePtr& image, kit::Rect inRect, kit::Size forSize, bool mirrored);
};

// A picture of the rectangle's size (scale 1) filled, at the rectangle's own origin, with
// `color`; the rest stays transparent.
kit::ImagePtr imageWithColor(const kit::Color& color, const kit::Rect& rect);
