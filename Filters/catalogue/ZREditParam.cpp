/*
 * Holds observable photo-editing settings: the chosen filter and its strength, brightness,
 * vignette, blur, beauty level and an adjustable flag. Each setter passes its key to the
 * observable base, and valueForKey answers the same keys. Filter stepping walks the shared filter
 * catalogue's list and skips entries that are not ZRFilter.
 */
#include "ZREditParam.h"

#include <algorithm>

#include "ZRFilterDataSource.h"

std::shared_ptr<ZREditParam> ZREditParam::create() {
  auto p = std::make_shared<ZREditParam>();
  // A new object starts with the catalogue's default filter, brightness 0, no vignette or blur and
  // beauty level 3.
  p->init();
  return p;
}

void ZREditParam::init() {
  setFilter(ZRFilterDataSource::sharedInstance()->defaultFilter());
  setBrightness(0);
  setVignette(false);
  setBlur(false);
  setBeautyLevel(3);
}

std::shared_ptr<ZREditParam> ZREditParam::copy() const {
  auto p = create();
  p->setFilter(filter_);
  p->setVignette(vignette_);
  p->setBrightness(brightness_);
  p->setBlur(blur_);
  p->setBeautyLevel(beautyLevel_);
  p->setFilterAdjustable(filterAdjustable_);
  // The strength is set after the filter, because setFilter resets it to the filter's default when
  // the filter changes.
  p->setFilterIntensity(filterIntensity_);
  return p;
}

void ZREditParam::setFilter(const ZRFilterPtr& filter) {
  if (filter != filter_) {
    // The strength is reset only when the filter actually changes, and it is assigned directly;
    // "filter" is announced even when the same filter is set again.
    filterIntensity_ = filter ? filter->defaultIntensity() : 0;  // no strength notification
    filter_ = filter;
  }
  didChange("filter", std::any(filter_));
}

void ZREditParam::setFilterIntensity(double v) { setValue("filterIntensity", filterIntensity_, v); }
void ZREditParam::setBrightness(double v) { setValue("brightness", brightness_, v); }
void ZREditParam::setVignette(bool v) { setValue("vignette", vignette_, v); }
void ZREditParam::setBlur(bool v) { setValue("blur", blur_, v); }
void ZREditParam::setBeautyLevel(std::uint64_t v) { setValue("beautyLevel", beautyLevel_, v); }
void ZREditParam::setFilterAdjustable(bool v) { setValue("filterAdjustable", filterAdjustable_, v); }

void ZREditParam::offsetBrightness(double delta) {
  double b = brightness_ + delta;
  // Clamped to the range -1 to 1: 0.8 plus 0.5 gives 1.0.
  b = std::max(b, -1.0);
  b = std::min(b, 1.0);
  setBrightness(b);
}

std::size_t ZREditParam::currentFilterIndex() const {
  const auto& list = *ZRFilterDataSource::sharedInstance()->allFilters();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (filter_ && list[i].get() == static_cast<const ZRFilterListItem*>(filter_.get())) return i;
  return 0;
}

void ZREditParam::nextFilter() {
  const auto& list = *ZRFilterDataSource::sharedInstance()->allFilters();
  const std::size_t n = list.size();
  if (n == 0) return;
  // With n = 5 and current index 4, j is 0; when list[0] is not a ZRFilter, index 1 is tried. Only
  // one entry is skipped, so two non-filters in a row leave the filter unchanged.
  std::size_t j = (currentFilterIndex() + 1) % n;
  if (!std::dynamic_pointer_cast<ZRFilter>(list[j])) j = (j + 1) % n;
  if (auto f = std::dynamic_pointer_cast<ZRFilter>(list[j])) setFilter(f);
}

void ZREditParam::previousFilter() {
  const auto& list = *ZRFilterDataSource::sharedInstance()->allFilters();
  const std::size_t n = list.size();
  if (n == 0) return;
  // n is added before subtracting so the unsigned index does not wrap: at index 0 with n = 5, j is
  // 4.
  std::size_t j = (currentFilterIndex() + n - 1) % n;
  if (!std::dynamic_pointer_cast<ZRFilter>(list[j])) j = (n + j - 1) % n;
  if (auto f = std::dynamic_pointer_cast<ZRFilter>(list[j])) setFilter(f);
}

void ZREditParam::randomFilter() {
  // A null result leaves the current filter in place.
  if (auto f = ZRFilterDataSource::sharedInstance()->randomFilter()) setFilter(f);
}

// The toggles go through the setters, so observers hear of each change.
void ZREditParam::toggleVignette() { setVignette(!vignette_); }
void ZREditParam::toggleBlur() { setBlur(!blur_); }

std::any ZREditParam::valueForKey(const std::string& key) const {
  if (key == "filter") return filter_;
  if (key == "filterIntensity") return filterIntensity_;
  if (key == "brightness") return brightness_;
  if (key == "vignette") return vignette_;
  if (key == "blur") return blur_;
  if (key == "beautyLevel") return beautyLevel_;
  if (key == "filterAdjustable") return filterAdjustable_;
  return {};
}
