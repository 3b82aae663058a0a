// Two-texture looks (a global and a per-channel tone curve, or two colour maps, on units 3
// and 4) and the channel-split look BrokenFilter (a colour cube on unit 3).
#pragma once

#include <memory>

#include "base/ZRLookFilter.h"

ZR_DECLARE_LOOK(AfricaFilter);    // curves; output alpha 1
ZR_DECLARE_LOOK(LampFilter);      // saturation, curves, levels
ZR_DECLARE_LOOK(UniverseFilter);  // map, grey, map
ZR_DECLARE_LOOK(ArizonaFilter);   // curves, saturation, multiply overlay
ZR_DECLARE_LOOK(FoxFilter);       // map, saturation, map
ZR_DECLARE_LOOK(FirstFilter);     // curves, contrast, saturation

// Shifts red 16/W of the width to the right and blue 16/W to the left (W = "imgwidth", 1000 from
// creation on), then recolours through a 512 x 512 colour cube on "inputImageTexture0".
class BrokenFilter final : public ZRLookFilter {
 public:
  static const ZRLookSpec& lookSpec();
  static std::shared_ptr<BrokenFilter> create() { return make<BrokenFilter>(lookSpec()); }

  // Sets the float uniform "imgwidth"; the strength stays as it was.
  void setIntensity_mwidth(double width);
  GLint imgwidthUniform() const { return imgwidthUniform_; }

 protected:
  void lookUpUniformsAfter() override;

 private:
  friend class ZRLookFilter;
  explicit BrokenFilter(const ZRLookSpec& s) : ZRLookFilter(s) {}
  GLint imgwidthUniform_ = -1;
};
