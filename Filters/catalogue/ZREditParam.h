// The edit settings of one screen: filter, strength, brightness, vignette, blur, beauty level.
// Observable by property name; every setter call notifies, also for an unchanged value.
#pragma once

#include <cstdint>
#include <memory>

#include "ZRFilter.h"
#include "kit/Observable.h"

class ZREditParam : public kit::Observable, public std::enable_shared_from_this<ZREditParam> {
 public:
  // Settings on the shared store's default filter, brightness 0, vignette and blur off,
  // beauty level 3.
  static std::shared_ptr<ZREditParam> create();
  std::shared_ptr<ZREditParam> copy() const;

  const ZRFilterPtr& filter() const { return filter_; }
  double filterIntensity() const { return filterIntensity_; }
  double brightness() const { return brightness_; }
  bool vignette() const { return vignette_; }
  bool blur() const { return blur_; }
  std::uint64_t beautyLevel() const { return beautyLevel_; }
  bool filterAdjustable() const { return filterAdjustable_; }

  // A different filter object resets the strength to its default (without a strength
  // notification); the same object stores nothing. Observers of "filter" hear both.
  void setFilter(const ZRFilterPtr& filter);
  void setFilterIntensity(double v);
  void setBrightness(double v);
  void setVignette(bool v);
  void setBlur(bool v);
  void setBeautyLevel(std::uint64_t v);
  void setFilterAdjustable(bool v);

  // Brightness + delta, limited to -1..1.
  void offsetBrightness(double delta);
  // Position of the current filter object in the store's list (by identity); 0 when absent.
  std::size_t currentFilterIndex() const;
  // Step through the store's list, skipping the separator; nothing happens on an empty list.
  void nextFilter();
  void previousFilter();
  void randomFilter();
  void toggleVignette();
  void toggleBlur();

  std::any valueForKey(const std::string& key) const override;

  ZREditParam() = default;

 private:
  void init();

  ZRFilterPtr filter_;
  double filterIntensity_ = 0;
  double brightness_ = 0;
  bool vignette_ = false;
  bool blur_ = false;
  std::uint64_t beautyLevel_ = 3;
  bool filterAdjustable_ = false;
};
using ZREditParamPtr = std::shared_ptr<ZREditParam>;
