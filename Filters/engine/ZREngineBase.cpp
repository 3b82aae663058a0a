/*
 * Builds one GPU chain from a ZREditParam and keeps it in step by observing that param's
 * properties. buildFilters makes the brightness, look, blur and vignette stages and the pipeline;
 * addParamObservers then maps each property onto a stage's strength, and a filter change builds a
 * new look and swaps it into the pipeline at index 0. The stages must exist before the observers
 * are attached to them. Create it with engineWithParam: the callbacks hold weak_from_this, which
 * is empty for an engine not owned by a shared_ptr, and then every callback does nothing.
 */
#include "ZREngineBase.h"

#include "CatalogueSupport.h"
#include "base/ZRAdjustableFilter.h"
#include "kit/Log.h"
#include "kit/gpu/GPUContext.h"
#include "stages/ZRChainStageFilters.h"

using zr_catalogue::setLookIntensity;

std::shared_ptr<ZREngineBase> ZREngineBase::engineWithParam(const ZREditParamPtr& param) {
  auto e = std::make_shared<ZREngineBase>();
  e->initWithParam(param);
  return e;
}

// Members are destroyed in reverse declaration order, so without these resets param_ and the
// stages would be released while the observers still watched them.
ZREngineBase::~ZREngineBase() {
  // End the observations before the stages go.
  brightnessObserver_.reset();
  filterObserver_.reset();
  vignetteObserver_.reset();
  blurObserver_.reset();
}

void ZREngineBase::initWithParam(const ZREditParamPtr& param) {
  // A null param is replaced by a fresh default one, so param_ is never null afterwards.
  param_ = param ? param : ZREditParam::create();
  buildFilters();
  addParamObservers();
}

kit::GPUFilterPtr ZREngineBase::makeLook(const ZRFilterPtr& filter) {
  if (!filter) {
    KLOG_ERROR("filter chain: settings without a filter");
    return nullptr;
  }
  kit::GPUFilterPtr look = filter->gpuFilter();
  if (!look)
    KLOG_ERROR("filter chain: filter \"%s\" names no look that can be made (class \"%s\")",
               filter->identifier().c_str(), filter->className().c_str());
  return look;
}

void ZREngineBase::buildFilters() {
  // The brightness stage at 0 and the blur stage when off give their input back (the vignette
  // stage makes every picture opaque): their frames skip the draw. The vignette stage when off
  // only makes the picture opaque, which it does in place where it may.
  auto blur = ZelmoBlurFilter::create();
  if (blur) blur->setSkipsNeutralDraws(true);
  blurFilter_ = blur;
  auto brightness = ZelmoBrightnessFilter::create();
  if (brightness) brightness->setSkipsNeutralDraws(true);
  brightnessFilter_ = brightness;
  currentFilter_ = makeLook(param_->filter());
  // A filter whose look cannot be made still runs through ZROriginalFilter at index 0, and
  // lookFilter() then returns it.
  if (!currentFilter_) currentFilter_ = ZROriginalFilter::create();  // never a null link
  // The "filter" and "filterIntensity" observers are registered without ObserveInitial, so this is
  // the only place where the starting strength reaches the first look.
  setLookIntensity(currentFilter_, param_->filterIntensity());
  auto vignette = ZelmoVignetteFilter::create();
  if (vignette) vignette->setSkipsNeutralDraws(true);
  vignetteFilter_ = vignette;
  if (!blurFilter_ || !brightnessFilter_ || !vignetteFilter_ || !currentFilter_)
    KLOG_ERROR("filter chain: a stage could not be made");
  std::vector<kit::GPUFilterPtr> list;
  // The look comes first because replaceLook and lookFilter use index 0; a null blur stage is
  // dropped, leaving a one-element list.
  for (const auto& f : {currentFilter_, blurFilter_})
    if (f) list.push_back(f);
  kit::GPUContext::shared().runSync([&] {
    pipeline_ = std::make_shared<kit::GPUFilterPipeline>(std::move(list), brightnessFilter_, vignetteFilter_);
  });
}

kit::GPUFilterPtr ZREngineBase::lookFilter() const {
  const auto& filters = pipeline_->filters();
  return filters.empty() ? nullptr : filters.front();
}

void ZREngineBase::replaceLook(kit::GPUFilterPtr look) {
  // Re-link on the processing queue, between frames.
  auto pipeline = pipeline_;
  // The pipeline is copied into the lambda to keep it alive during the call; capturing look by
  // reference relies on runSync running the lambda before it returns.
  kit::GPUContext::shared().runSync([pipeline, &look] { pipeline->replaceFilterAtIndex(0, std::move(look)); });
}

void ZREngineBase::addParamObservers() {
  std::weak_ptr<ZREngineBase> weak = weak_from_this();
  const auto param = std::static_pointer_cast<kit::Observable>(param_);

  brightnessObserver_ = std::make_unique<kit::Observer>(brightnessFilter_);
  brightnessObserver_->observe(param, "brightness", kit::ObserveNew | kit::ObserveInitial, [weak](const kit::Change&) {
    // Maps brightness -1..1 onto strength 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
    if (auto self = weak.lock()) setLookIntensity(self->brightnessFilter_, (self->param_->brightness() + 1) * 0.5);
  });

  filterObserver_ = std::make_unique<kit::Observer>(pipeline_);
  filterObserver_->observe(param, "filter", kit::ObserveNew, [weak](const kit::Change&) {
    auto self = weak.lock();
    if (!self) return;
    kit::GPUFilterPtr look = makeLook(self->param_->filter());
    if (!look) return;  // the previous look stays in the chain
    // The new look gets the current strength before it enters the chain, so it never shows at a
    // different strength.
    setLookIntensity(look, self->param_->filterIntensity());
    self->replaceLook(std::move(look));
  });
  filterObserver_->observe(param, "filterIntensity", kit::ObserveNew, [weak](const kit::Change&) {
    // The strength goes to the live look at index 0, not to currentFilter_, which no longer
    // matches after a change of filter.
    if (auto self = weak.lock()) setLookIntensity(self->lookFilter(), self->param_->filterIntensity());
  });

  vignetteObserver_ = std::make_unique<kit::Observer>(vignetteFilter_);
  vignetteObserver_->observe(param, "vignette", kit::ObserveNew | kit::ObserveInitial, [weak](const kit::Change&) {
    if (auto self = weak.lock()) setLookIntensity(self->vignetteFilter_, self->param_->vignette() ? 1 : 0);
  });

  blurObserver_ = std::make_unique<kit::Observer>(blurFilter_);
  blurObserver_->observe(param, "blur", kit::ObserveNew | kit::ObserveInitial, [weak](const kit::Change&) {
    if (auto self = weak.lock()) setLookIntensity(self->blurFilter_, self->param_->blur() ? 1 : 0);
  });
}

void ZREngineBase::updateToParam(const ZREditParamPtr& p) {
  if (!p) return;
  // The filter goes first because setFilter resets the strength to the new filter's default;
  // copying the strength afterwards overwrites that default. A copy with equal fields is still a
  // different object and counts as a change.
  if (p->filter() != param_->filter()) param_->setFilter(p->filter());
  if (p->filterIntensity() != param_->filterIntensity()) param_->setFilterIntensity(p->filterIntensity());
  if (p->brightness() != param_->brightness()) param_->setBrightness(p->brightness());
  if (p->blur() != param_->blur()) param_->setBlur(p->blur());
  if (p->vignette() != param_->vignette()) param_->setVignette(p->vignette());
}

void ZREngineBase::processImage() {
  auto* adjustable = dynamic_cast<ZRAdjustableFilter*>(lookFilter().get());
  // Without a look, or with one that has no lookup-image source, nothing is processed.
  if (!adjustable || !adjustable->respondsToLookupImage()) return;
  if (auto source = adjustable->lookupImage()) source->processImage();
}
