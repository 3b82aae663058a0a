// Pictures to and from Cairo for the generators: kit pictures are premultiplied RGBA, Cairo's
// ARGB32 is premultiplied native-endian ARGB, so the bytes move over unchanged in value.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "kit/Image.h"

namespace looksheet {

// A new ARGB32 surface holding `image`; the caller destroys it.
inline cairo_surface_t* toSurface(const kit::Image& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < image.width(); ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      row[x] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The picture an ARGB32 surface holds, at `scale`.
inline kit::ImagePtr fromSurface(cairo_surface_t* s, double scale = 1.0) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* src = cairo_image_surface_get_data(s);
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = row[x];
      std::uint8_t* o = &px[(std::size_t(y) * w + x) * 4];
      o[0] = (v >> 16) & 255;
      o[1] = (v >> 8) & 255;
      o[2] = v & 255;
      o[3] = v >> 24;
    }
  }
  return kit::Image::create(w, h, std::move(px), scale);
}

}  // namespace looksheet
