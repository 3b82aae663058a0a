// The camera screen's arithmetic: the ratio rectangle of the preview, its mask picture, the
// emoji square, the centred crop of a shot and the single photo made from a still. Pure
// functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include <kit/Image.h>
#include <kit/ui/Geometry.h>

namespace zr_camera {

// The largest rectangle of height / width `ratio` centred in `bounds` (origin at 0, 0), each
// value rounded to the nearest whole number. An empty bounds or a ratio of 0 gives zero.
kit::Rect previewMaskFrame(double ratio, kit::Size bounds);

// A picture of `container`'s size (scale 1) whose alpha is 0 outside `rect`, 1 inside it where
// `cover` is transparent and 0.2 where `cover` is opaque. `cover` may be null.
kit::ImagePtr patternImage(const kit::ImagePtr& cover, const kit::Rect& rect, const kit::Rect& container);

// The emoji square at the bottom left of `rect`: side W/5, inset W/20 (single precision).
kit::Rect emojiFrame(const kit::Rect& rect);

// The centred region of height / width `ratio` of a picture of `size`.
kit::Rect centredCropRect(kit::Size size, double ratio);

// The picture of a still: decoded (orientation applied), cropped centred to `ratio`, scaled
// to the output size whose long side is 2048 (smaller pictures are enlarged), mirrored left
// to right when asked. Null when the data is not a picture or `ratio` is not positive.
kit::ImagePtr singleShotImage(const std::vector<std::uint8_t>& jpeg, double ratio, bool mirrored);

}  // namespace zr_camera
