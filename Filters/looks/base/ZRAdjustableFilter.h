// The strength protocol of the look filters.
#pragma once

#include <memory>

#include "kit/gpu/GPUPicture.h"

// Every look filter implements setIntensity_insta; lookupImage is optional (ask
// respondsToLookupImage first). conformsToAdjustableFilter tells whether the class declares the
// protocol (the portrait looks, ZelmoOriginFilter and ZROriginalFilter do).
class ZRAdjustableFilter {
 public:
  virtual ~ZRAdjustableFilter() = default;
  virtual void setIntensity_insta(double strength) {}
  virtual bool respondsToLookupImage() const { return false; }
  // The picture source that would feed a lookup picture into the pipeline; every look uploads
  // its own textures, so this is nullptr.
  virtual std::shared_ptr<kit::GPUPicture> lookupImage() { return nullptr; }
  virtual bool conformsToAdjustableFilter() const { return false; }
};
