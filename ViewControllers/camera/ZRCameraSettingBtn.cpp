/*
 * Setting buttons whose touch area is widened to at least 56 points on each side.
 */
#include "camera/ZRCameraSettingBtn.h"

#include <algorithm>

std::shared_ptr<ZRCameraSettingBtn> ZRCameraSettingBtn::createButtonWithBlock(
    const std::function<void(ZRCameraSettingBtn&)>& block) {
  auto b = std::make_shared<ZRCameraSettingBtn>();
  b->setup();
  b->adjustsImageWhenHighlighted = false;
  // The setup block is optional.
  if (block) block(*b);
  return b;
}

void ZRCameraSettingBtn::bindImage(const kit::ImagePtr& image) { setImage(image, kit::StateNormal); }

bool ZRCameraSettingBtn::pointInside(kit::Point p) const {
  constexpr double kMinSide = 56;
  const kit::Rect b = bounds();
  // A button 40 wide and 30 high grows by 8 and 13 on each side, to 56 by 56; a side already over
  // 56 is not changed.
  const double dx = std::max(0.0, (kMinSide - b.width()) / 2);
  const double dy = std::max(0.0, (kMinSide - b.height()) / 2);
  return b.insetBy(-dx, -dy).contains(p);
}
