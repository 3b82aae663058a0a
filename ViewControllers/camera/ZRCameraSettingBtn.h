// The buttons of the camera-setting overlay: pictures never darken when highlighted, and a
// touch counts within at least 56 x 56 points about the button's centre.
#pragma once

#include <functional>
#include <memory>

#include <kit/ui/Controls.h>

class ZRCameraSettingBtn : public kit::Button {
 public:
  static std::shared_ptr<ZRCameraSettingBtn> createButtonWithBlock(
      const std::function<void(ZRCameraSettingBtn&)>& block);
  void bindImage(const kit::ImagePtr& image);
  bool pointInside(kit::Point p) const override;
};
