// One filter of the catalogue and one filter pack.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZRCameraHelper.h"
#include "ZRShopItem.h"
#include "kit/gpu/GPUFilter.h"

// An element of the filter strip's list: a filter or the separator between the favourites
// and the other filters.
class ZRFilterListItem {
 public:
  virtual ~ZRFilterListItem() = default;
};

// The separator of the filter strip's list (not a filter).
class ZRFilterSeparator : public ZRFilterListItem {};

class ZRFilter : public ZRFilterListItem, public ZRDeletableContent, public std::enable_shared_from_this<ZRFilter> {
 public:
  // A catalogue filter object; keys of the wrong JSON type count as absent.
  static std::shared_ptr<ZRFilter> initWithJson(const kit::Value& json);
  // A new entry with the same fields (not the same object).
  std::shared_ptr<ZRFilter> copy() const;

  const std::string& identifier() const { return identifier_; }
  std::string title() const override { return title_; }
  const std::string& dtTitle() const { return dtTitle_; }
  const std::string& iconPath() const { return iconPath_; }
  const std::string& bgColorString() const { return bgColorString_; }
  const std::string& className() const { return className_; }
  double defaultIntensity() const { return defaultIntensity_; }
  void setDefaultIntensity(double v) { defaultIntensity_ = v; }
  bool adjustable() const { return adjustable_; }
  void setAdjustable(bool v) { adjustable_ = v; }

  // The folder that icon paths are relative to (the resource folder).
  std::string iconFolder() const;
  // The icon, read from its file inside the resource folder; null when there is none.
  kit::ImagePtr icon() const override;
  kit::Color bgColor() const override;
  bool favorited() const;
  // A new look filter of the named class; null for an empty or unknown name.
  kit::GPUFilterPtr gpuFilter() const;

 private:
  void _convertFromJson(const kit::Value& json);

  std::string iconPath_;
  std::string title_;
  std::string identifier_;
  std::string bgColorString_;
  std::string className_;
  std::string dtTitle_;
  bool adjustable_ = true;
  double defaultIntensity_ = 0;
};
using ZRFilterPtr = std::shared_ptr<ZRFilter>;

class ZRFilterGroup : public ZRShopItem, public std::enable_shared_from_this<ZRFilterGroup> {
 public:
  static std::shared_ptr<ZRFilterGroup> initWithType(ZRContentType type, std::string title, std::string subTitle,
                                                     std::string imagePath, std::string samplePath);
  // A catalogue pack object with its filters.
  static std::shared_ptr<ZRFilterGroup> fromJson(const kit::Value& json);

  std::string title() const override { return title_; }
  std::string subTitle() const override { return subTitle_; }
  const std::string& imagePath() const { return imagePath_; }
  const std::string& samplePath() const { return samplePath_; }
  ZRContentType groupType() const { return groupType_; }
  void setGroupType(ZRContentType t) { groupType_ = t; }
  const std::vector<ZRFilterPtr>& filterArray() const { return filterArray_; }
  void setFilterArray(std::vector<ZRFilterPtr> filters) { filterArray_ = std::move(filters); }

  kit::ImagePtr image() const override;
  kit::ImagePtr sampleImage() const;
  // Every filter has an entry (of any value) in the downloaded flags; true without filters.
  bool downloaded() const;
  // False when the flags could not be stored: the pack is then not downloaded, here or on disk.
  bool markDownloaded();
  std::string actionTitle() const override;
  void onClickedAtViewController(const std::shared_ptr<kit::ViewController>& controller) override;

 private:
  std::string title_;
  std::string subTitle_;
  std::string imagePath_;
  std::string samplePath_;
  ZRContentType groupType_ = ZRContentTypeOther;
  std::vector<ZRFilterPtr> filterArray_;
};
using ZRFilterGroupPtr = std::shared_ptr<ZRFilterGroup>;
