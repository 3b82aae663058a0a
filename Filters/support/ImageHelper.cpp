/*
 * Moves pictures between kit::Image's premultiplied RGBA bytes and Cairo ARGB32 surfaces so that
 * Cairo can scale, place and turn them. Each public operation converts its source into a surface,
 * paints it onto a fresh surface through a scale or a full pixel matrix, and converts the result
 * back into a new picture. Every surface, context and pattern it makes is destroyed before it
 * returns, on the failure paths too. imageFromImage chains an output-to-upright matrix with an
 * upright-to-stored one, so a single paint crops, turns, mirrors and scales.
 */
#include "ImageHelper.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "ZRCameraHelper.h"
#include "kit/Log.h"

namespace {

// Premultiplied RGBA bytes <-> Cairo's native-endian premultiplied ARGB32 words.
cairo_surface_t* surfaceFromRGBA(const std::uint8_t* rgba, int w, int h) {
  // Input rows are tightly packed at w x 4 bytes, but surface rows are stride bytes apart, and
  // stride may be longer, so each row is addressed on its own. Flushing before writing and calling
  // mark_dirty afterwards is Cairo's rule for touching surface data directly.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * w * 4;
    // Bytes R, G, B, A become the word A<<24 | R<<16 | G<<8 | B, so an opaque red 255,0,0,255 is
    // 0xFFFF0000 whatever the machine's byte order.
    for (int x = 0; x < w; ++x, src += 4)
      row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) |
               std::uint32_t(src[2]);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Reverses surfaceFromRGBA: it reads native words from stride-spaced rows and writes tightly
// packed R, G, B, A bytes. The flush makes any pending Cairo drawing land in the data first.
std::vector<std::uint8_t> rgbaFromSurface(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, dst += 4) {
      const std::uint32_t v = row[x];
      dst[0] = (v >> 16) & 255;
      dst[1] = (v >> 8) & 255;
      dst[2] = v & 255;
      dst[3] = v >> 24;
    }
  }
  return out;
}

cairo_surface_t* surfaceOf(const kit::Image& image) {
  return surfaceFromRGBA(image.bytes(), image.width(), image.height());
}

// A surface in an error state is destroyed and null returned, so callers only test for null; a new
// image surface starts fully transparent.
cairo_surface_t* newSurface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

kit::ImagePtr imageOf(cairo_surface_t* s) {
  return kit::Image::create(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), rgbaFromSurface(s));
}

// Cuts toward zero: 99.9 gives 99 and -0.5 gives 0, and the callers' positive-size checks then
// turn the 0 away.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

// Maps upright pixel coordinates (u, v) of a picture stored w x h with orientation o to its
// stored pixel coordinates.
cairo_matrix_t uprightToStored(std::int64_t o, double w, double h) {
  cairo_matrix_t m;
  switch (o) {
    case 1:
      cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
      break;  // x = w - u, y = h - v
    case 2:
      cairo_matrix_init(&m, 0, 1, -1, 0, w, 0);
      break;  // x = w - v, y = u
    case 3:
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, h);
      break;  // x = v, y = h - u
    case 4:
      cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
      break;  // x = w - u, y = v
    case 5:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
      break;  // x = u, y = h - v
    case 6:
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;  // x = v, y = u
    case 7:
      cairo_matrix_init(&m, 0, -1, -1, 0, w, h);
      break;  // x = w - v, y = h - u
    default:
      cairo_matrix_init_identity(&m);
      break;
  }
  return m;
}

bool swapsSides(std::int64_t o) { return o == 2 || o == 3 || o == 6 || o == 7; }

}  // namespace

// A 3 x 2 size needs exactly 24 bytes; any other length is refused.
kit::ImagePtr ImageHelper::imageWithBits(std::vector<std::uint8_t> bits, kit::Size size) {
  const int w = truncated(size.width), h = truncated(size.height);
  if (w <= 0 || h <= 0 || bits.size() != static_cast<std::size_t>(w) * h * 4) {
    KLOG_ERROR("Error: Context not created!");
    return nullptr;
  }
  return kit::Image::create(w, h, std::move(bits));
}

std::vector<std::uint8_t> ImageHelper::bitmapFromImage(const kit::ImagePtr& image) {
  if (!image) return {};
  const int w = truncated(image->pointWidth()), h = truncated(image->pointHeight());
  if (w <= 0 || h <= 0) {
    KLOG_ERROR("Error: Context not created!");
    return {};
  }
  // When the point size equals the pixel size the stored bytes are copied without a redraw.
  // Otherwise the bitmap is scaled to the point size: a 2000 x 1000 picture with a point size of
  // 1000 x 500 is painted at 0.5 on each axis.
  if (w == image->width() && h == image->height()) return image->copyData();
  cairo_surface_t* src = surfaceOf(*image);
  cairo_surface_t* dst = newSurface(w, h);
  if (!src || !dst) {
    if (src) cairo_surface_destroy(src);
    if (dst) cairo_surface_destroy(dst);
    KLOG_ERROR("Error: Memory not allocated!");
    return {};
  }
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, double(w) / image->width(), double(h) / image->height());
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // PAD repeats the edge pixels where the filter samples past the border, so the edges do not fade
  // toward transparent.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto out = rgbaFromSurface(dst);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  return out;
}

// Example: fitting 4000 x 3000 into 1000 x 1000, the height pass scales by 1/3 to 1333.3 x 1000,
// then the width pass scales by 0.75 to 1000 x 750. A zero side skips the pass that would divide
// by it.
kit::Size ImageHelper::fitSize(kit::Size size, kit::Size bounds) {
  double w = size.width, h = size.height;
  if (h != 0 && h > bounds.height) {
    const double f = bounds.height / h;
    w *= f;
    h *= f;
  }
  if (w != 0 && w >= bounds.width) {
    const double f = bounds.width / w;
    w *= f;
    h *= f;
  }
  return {double(static_cast<std::int32_t>(w)), double(static_cast<std::int32_t>(h))};
}

// For the example above the frame is {0, 125, 1000, 750}; the centring offsets are worked in
// float.
kit::Rect ImageHelper::frameSize(kit::Size size, kit::Size bounds) {
  const kit::Size fitted = fitSize(size, bounds);
  const float x = (float(bounds.width) - float(fitted.width)) / 2.0f;
  const float y = (float(bounds.height) - float(fitted.height)) / 2.0f;
  return {double(x), double(y), fitted.width, fitted.height};
}

kit::ImagePtr ImageHelper::image(const kit::ImagePtr& image, kit::Size bounds) {
  const int bw = truncated(bounds.width), bh = truncated(bounds.height);
  if (!image || bw <= 0 || bh <= 0) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  const kit::Rect frame = frameSize({image->pointWidth(), image->pointHeight()}, bounds);
  cairo_surface_t* dst = newSurface(bw, bh);
  cairo_surface_t* src = surfaceOf(*image);
  if (!dst || !src) {
    if (src) cairo_surface_destroy(src);
    if (dst) cairo_surface_destroy(dst);
    return nullptr;
  }
  // If the fit truncates to a zero size, nothing is painted and the picture stays fully
  // transparent. The clip stops the PAD extend from smearing edge pixels into the margins.
  if (frame.width() > 0 && frame.height() > 0) {
    cairo_t* cr = cairo_create(dst);
    cairo_rectangle(cr, frame.x(), frame.y(), frame.width(), frame.height());
    cairo_clip(cr);
    cairo_translate(cr, frame.x(), frame.y());
    cairo_scale(cr, frame.width() / image->width(), frame.height() / image->height());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  KLOG_DEBUG("drawInRect cost time:%f", seconds);
  auto out = imageOf(dst);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  return out;
}

kit::ImagePtr ImageHelper::imageFromImage(const kit::ImagePtr& image, kit::Rect region, kit::Size forSize,
                                          bool mirrored) {
  const int W = truncated(forSize.width), H = truncated(forSize.height);
  if (!image || W <= 0 || H <= 0) return nullptr;
  const std::int64_t own = static_cast<std::int64_t>(image->orientation());
  const std::int64_t o = mirrored ? ZRCameraHelper::mirroredOrientationFromOrientation(own) : own;
  // The upright picture's size in points and pixels.
  const double scale = image->scale() > 0 ? image->scale() : 1.0;
  const int storedW = image->width(), storedH = image->height();
  // An orientation that swaps sides turns the stored picture a quarter turn, so the upright width
  // is the stored height. Example: a 4000 x 3000 picture stored at orientation 2 with scale 2 is
  // 3000 x 4000 pixels upright, or 1500 x 2000 points.
  const double uprightW = swapsSides(o) ? storedH : storedW;
  const double uprightH = swapsSides(o) ? storedW : storedH;
  const double Wi = std::trunc(uprightW / scale), Hi = std::trunc(uprightH / scale);
  // The region is clipped to those points: a region partly outside the picture is cropped, and one
  // wholly outside gives null.
  const kit::Rect R = region.intersection({0, 0, Wi, Hi});
  if (R.isEmpty()) return nullptr;
  KLOG_DEBUG("fix-1");

  cairo_surface_t* src = surfaceOf(*image);
  cairo_surface_t* dst = newSurface(W, H);
  if (!src || !dst) {
    if (src) cairo_surface_destroy(src);
    if (dst) cairo_surface_destroy(dst);
    return nullptr;
  }
  KLOG_DEBUG("fix-2");
  // Output pixel -> upright pixel -> stored pixel.
  cairo_matrix_t outToUpright;
  // Maps an output pixel to upright pixels. For a 1500 x 2000 point region at scale 2 drawn into
  // 750 x 1000 pixels, each output pixel steps 4 upright pixels, offset by the region's origin in
  // pixels.
  cairo_matrix_init(&outToUpright, R.width() * scale / W, 0, 0, R.height() * scale / H, R.x() * scale, R.y() * scale);
  const cairo_matrix_t toStored = uprightToStored(o, storedW, storedH);
  cairo_matrix_t m;
  // cairo_matrix_multiply applies outToUpright first and toStored second, so the pattern matrix
  // takes each destination pixel straight to the stored pixel it samples.
  cairo_matrix_multiply(&m, &outToUpright, &toStored);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_matrix(pattern, &m);
  // Bilinear unless the region shrinks to less than half, where the smoother filter avoids
  // aliasing (and costs several times more).
  const bool strongShrink = W < R.width() * scale / 2 || H < R.height() * scale / 2;
  // In the example above W = 750 is below 3000 / 2, so the smoother filter is chosen.
  cairo_pattern_set_filter(pattern, strongShrink ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_t* cr = cairo_create(dst);
  // SOURCE writes the sampled pixels, alpha included, instead of blending them over the surface.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_pattern_destroy(pattern);
  KLOG_DEBUG("fix-3");
  auto out = imageOf(dst);
  KLOG_DEBUG("fix-4");
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  KLOG_DEBUG("fix-5");
  return out;
}

// The surface takes the rectangle's size, but the fill also uses its origin. For {10, 0, 100, 50}
// the surface is 100 x 50 and the fill spans x 10 to 110, so columns 0 to 9 stay transparent.
kit::ImagePtr imageWithColor(const kit::Color& color, const kit::Rect& rect) {
  const int w = truncated(rect.width()), h = truncated(rect.height());
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = newSurface(w, h);
  if (!s) return nullptr;
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
  cairo_fill(cr);
  cairo_destroy(cr);
  auto out = imageOf(s);
  cairo_surface_destroy(s);
  return out;
}
