// The GPU filter chain shared by the camera, the photo screens, pack previews, collage cells
// and exports: brightness stage -> look filter -> blur stage -> vignette stage, kept in step
// with a ZREditParam by observing it.
#pragma once

#include <memory>

#include "ZREditParam.h"
#include "kit/Observable.h"
#include "kit/gpu/GPUFilterPipeline.h"

class ZREngineBase : public std::enable_shared_from_this<ZREngineBase> {
 public:
  // A chain over `param` itself (not a copy); it follows every later change of it.
  static std::shared_ptr<ZREngineBase> engineWithParam(const ZREditParamPtr& param);
  ~ZREngineBase();

  // Sources attach to input(), views and captures to output().
  kit::GPUFilterPtr input() const { return brightnessFilter_; }
  kit::GPUFilterPtr output() const { return vignetteFilter_; }

  // Copies filter, strength, brightness, blur and vignette of `p` into param(), where they
  // differ (the filter by identity), in that order.
  void updateToParam(const ZREditParamPtr& p);
  // Lets a look with a lookup-image source process it (no catalogue look has one).
  void processImage();

  const ZREditParamPtr& param() const { return param_; }
  const std::shared_ptr<kit::GPUFilterPipeline>& pipeline() const { return pipeline_; }
  // The look filter the chain was built with; after a change of filter the live look is
  // lookFilter() (index 0 of the pipeline's list).
  const kit::GPUFilterPtr& currentFilter() const { return currentFilter_; }
  kit::GPUFilterPtr lookFilter() const;
  const kit::GPUFilterPtr& brightnessFilter() const { return brightnessFilter_; }
  const kit::GPUFilterPtr& blurFilter() const { return blurFilter_; }
  const kit::GPUFilterPtr& vignetteFilter() const { return vignetteFilter_; }

  ZREngineBase() = default;

 private:
  void initWithParam(const ZREditParamPtr& param);
  void buildFilters();
  void addParamObservers();
  // A look for `filter`, or null (logged) when it names no look that can be made.
  static kit::GPUFilterPtr makeLook(const ZRFilterPtr& filter);
  void replaceLook(kit::GPUFilterPtr look);

  std::unique_ptr<kit::Observer> brightnessObserver_;
  std::unique_ptr<kit::Observer> blurObserver_;
  std::unique_ptr<kit::Observer> vignetteObserver_;
  std::unique_ptr<kit::Observer> filterObserver_;
  std::shared_ptr<kit::GPUFilterPipeline> pipeline_;
  kit::GPUFilterPtr vignetteFilter_;
  kit::GPUFilterPtr brightnessFilter_;
  kit::GPUFilterPtr blurFilter_;
  kit::GPUFilterPtr currentFilter_;
  ZREditParamPtr param_;
};
using ZREngineBasePtr = std::shared_ptr<ZREngineBase>;
