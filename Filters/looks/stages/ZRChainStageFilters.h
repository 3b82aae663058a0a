// The fixed stages of the filter chain (brightness, blur, vignette) and the two pass-through
// looks.
#pragma once

#include <atomic>

#include "base/ZRLookFilter.h"

// Adds (fpercent - 0.5) x 0.3 to red, green and blue; alpha kept. With skipsNeutralDraws set,
// a frame at fpercent 0.5 (which adds nothing) is handed on as it came, without a draw.
class ZelmoBrightnessFilter final : public ZRLookFilter {
  ZR_LOOK_BODY(ZelmoBrightnessFilter)
 public:
  void setSkipsNeutralDraws(bool skip) { skipsNeutralDraws_ = skip; }
  void newFrameReady(double time, int index) override;

 private:
  std::atomic<bool> skipsNeutralDraws_{false};
};
// Nine-tap box blur (steps of 5/1000), sharp centre, mixed with the input by fpercent; alpha 1.
// With skipsNeutralDraws set, a frame at fpercent 0 is handed on as it came, without a draw:
// for a chain whose next stage makes the picture opaque, which is all fpercent 0 adds.
class ZelmoBlurFilter final : public ZRLookFilter {
  ZR_LOOK_BODY(ZelmoBlurFilter)
 public:
  void setSkipsNeutralDraws(bool skip) { skipsNeutralDraws_ = skip; }
  void newFrameReady(double time, int index) override;

 private:
  std::atomic<bool> skipsNeutralDraws_{false};
};
// Multiplies by the mean of the mask "vignette_vignette.jpg", mixed by fpercent; alpha 1.
// With skipsNeutralDraws set, a frame at fpercent 0 whose render target this stage alone holds
// gets alpha 1 in place (a clear of the alpha channel) and is handed on without a draw.
class ZelmoVignetteFilter final : public ZRLookFilter {
  ZR_LOOK_BODY(ZelmoVignetteFilter)
 public:
  void setSkipsNeutralDraws(bool skip) { skipsNeutralDraws_ = skip; }
  void newFrameReady(double time, int index) override;

 private:
  std::atomic<bool> skipsNeutralDraws_{false};
};
// Writes its input unchanged; declares ZRAdjustableFilter, its strength has no effect.
ZR_DECLARE_LOOK(ZelmoOriginFilter);

// The pipeline's pass-through filter as a look: setIntensity_insta does nothing, lookupImage
// answers nullptr, and it has no strength of its own.
class ZROriginalFilter final : public kit::GPUFilter, public ZRAdjustableFilter {
 public:
  static std::shared_ptr<ZROriginalFilter> create() {
    return kit::GPUFilter::create<ZROriginalFilter>(kPassthroughFragmentShader);
  }
  void setIntensity_insta(double) override {}
  bool respondsToLookupImage() const override { return true; }
  bool conformsToAdjustableFilter() const override { return true; }
  // A live preview frame goes on as it came, without the draw that would copy it.
  void newFrameReady(double time, int index) override;

 private:
  friend class kit::GPUFilter;
  ZROriginalFilter() = default;
};
