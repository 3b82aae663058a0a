/*
 * Computes the preview's ratio rectangle, its darkening mask, the emoji square and centred crops,
 * and turns a JPEG still into the finished photo. singleShotImage decodes the still and swaps
 * width and height for sideways orientations. It then crops centred to the ratio and returns the
 * picture itself when nothing would change. Otherwise ImageHelper crops, scales and mirrors it.
 */
#include "Services/ZRCameraGeometry.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <kit/Log.h>
#include <kit/ui/Graphics.h>

#include "ImageHelper.h"
#include "ZRCameraHelper.h"

namespace zr_camera {

kit::Rect previewMaskFrame(double r, kit::Size bounds) {
  const double W = bounds.width, H = bounds.height;
  if (!(W > 0 && H > 0 && r > 0)) return {};
  double x, y, w, h;
  // A ratio below H/W gives a full-width rectangle: bounds 320x480 (H/W 1.5) and ratio 1 give (0,
  // 80, 320, 320). Otherwise it is full height: ratio 2 gives width 240 at x 40.
  if (r < H / W) {
    x = 0, y = (H - r * W) / 2, w = W, h = r * W;
  } else {
    x = (W - H / r) / 2, y = 0, w = H / r, h = H;
  }
  // Each value passes through float before lround, so rounding happens at single precision, and
  // halves round away from zero.
  auto round = [](double v) { return double(std::lround(float(v))); };
  return {round(x), round(y), round(w), round(h)};
}

kit::ImagePtr patternImage(const kit::ImagePtr& cover, const kit::Rect& rect, const kit::Rect& container) {
  const double w = std::round(container.width()), h = std::round(container.height());
  if (!(w >= 1 && h >= 1)) return nullptr;
  // Not opaque, scale 1. Inside rect, the cover is drawn and then filled black at 0.8 with
  // SourceIn, so its alpha becomes 0.8 times the cover's alpha. The Xor fill with opaque white
  // then leaves 1 minus that alpha. Outside rect the picture stays cleared.
  return kit::drawImageWith({w, h}, false, 1, [&](kit::GraphicsContext& ctx) {
    ctx.clearRect({0, 0, w, h});
    if (cover && cover->width() > 0 && cover->height() > 0) {
      ctx.drawImage(*cover, rect);
      ctx.setBlendMode(kit::BlendMode::SourceIn);
      ctx.setFillColor({0, 0, 0, 0.8});
      ctx.fillRect(rect);
    }
    ctx.setBlendMode(kit::BlendMode::Xor);
    ctx.setFillColor({1, 1, 1, 1});
    ctx.fillRect(rect);
  });
}

kit::Rect emojiFrame(const kit::Rect& rect) {
  // Y is the bottom edge of rect. For example, rect (0, 0, 100, 100) gives side 20, inset 5 and
  // the frame (5, 75, 20, 20).
  const float X = float(rect.x()), Y = float(rect.y() + rect.height()), W = float(rect.width());
  const float side = W / 5, inset = W / 20;
  return {X + inset, Y - inset - side, side, side};
}

kit::Rect centredCropRect(kit::Size size, double r) {
  const double w = size.width, h = size.height;
  if (!(w > 0 && h > 0 && r > 0)) return {};
  // A ratio above h/w keeps the full height and narrows the width: size 300x400 with ratio 2 gives
  // (50, 0, 200, 400).
  if (r > h / w) return {(w - h / r) / 2, 0, h / r, h};
  return {0, (h - r * w) / 2, w, r * w};
}

namespace {

// The whole upright picture at its own size: itself, or its rows reversed when mirrored (the
// pixels the general crop-and-scale gives there, without a resampling pass).
kit::ImagePtr wholePictureAsIs(const kit::ImagePtr& picture, kit::Rect crop, kit::Size size, bool mirrored) {
  const int w = picture->width(), h = picture->height();
  // Only an upright, scale-1 picture whose crop is the whole frame and whose output size equals
  // its pixel size qualifies; anything else returns null and takes the general path.
  if (picture->orientation() != kit::ImageOrientation::Up || picture->scale() != 1 ||
      crop != kit::Rect{0, 0, double(w), double(h)} || size != kit::Size{double(w), double(h)})
    return nullptr;
  if (!mirrored) return picture;
  // Each row is copied with its 32-bit pixels in reverse order, which mirrors the picture left to
  // right; the order of the rows is unchanged.
  std::vector<std::uint8_t> bits(picture->data().size());
  const auto* in = reinterpret_cast<const std::uint32_t*>(picture->bytes());
  auto* out = reinterpret_cast<std::uint32_t*>(bits.data());
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = in + std::size_t(y) * w;
    std::uint32_t* dst = out + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = row[w - 1 - x];
  }
  return kit::Image::create(w, h, std::move(bits));
}

}  // namespace

kit::ImagePtr singleShotImage(const std::vector<std::uint8_t>& jpeg, double r, bool mirrored) {
  // The negated test also rejects a NaN ratio.
  if (!(r > 0)) return nullptr;
  kit::ImagePtr picture = kit::Image::decodeData(jpeg);
  if (!picture) {
    KLOG_WARN("camera: the still is not a picture (%zu bytes)", jpeg.size());
    return nullptr;
  }
  const auto o = picture->orientation();
  const bool sideways = o == kit::ImageOrientation::Left || o == kit::ImageOrientation::Right ||
                        o == kit::ImageOrientation::LeftMirrored || o == kit::ImageOrientation::RightMirrored;
  const double w = picture->pointWidth(), h = picture->pointHeight();
  // Sideways orientations swap the point width and height, so the crop is taken in the upright
  // frame the viewer sees.
  const kit::Size shown = sideways ? kit::Size{h, w} : kit::Size{w, h};
  const kit::Rect crop = centredCropRect(shown, r);
  const kit::Size size = ZRCameraHelper::maxOutputSizeForRatio(r);
  if (auto same = wholePictureAsIs(picture, crop, size, mirrored)) return same;
  return ImageHelper::imageFromImage(picture, crop, size, mirrored);
}

}  // namespace zr_camera
