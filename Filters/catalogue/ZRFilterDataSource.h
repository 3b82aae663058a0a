// The process-wide filter catalogue: packs, available filters, favourites, downloaded flags.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "ZRFilter.h"

inline constexpr const char* ZRFilterDataSourceChangedNotification = "ZRFilterDataSourceChangedNotification";
inline constexpr const char* ZRFilterContentChangeNotification = "ZRFilterContentChangeNotification";

// Used from the main thread; only the shared instance's creation is thread-safe.
class ZRFilterDataSource {
 public:
  using ItemList = std::vector<std::shared_ptr<ZRFilterListItem>>;
  using FilterList = std::vector<ZRFilterPtr>;

  // Made on first use over the resource folder's "FilterGroup.json".
  static std::shared_ptr<ZRFilterDataSource> sharedInstance();
  // Tests: replace the shared store (null makes the next sharedInstance() load afresh).
  static void setSharedInstanceForTesting(std::shared_ptr<ZRFilterDataSource> store);

  ZRFilterDataSource();
  // A store over another catalogue file (tests).
  explicit ZRFilterDataSource(std::filesystem::path catalogue);

  void loadFilters();
  std::vector<ZRFilterGroupPtr> _filterGroups() const;
  void reloadLocalFilters();

  // The live lists: made once, afterwards emptied and refilled in place.
  const std::shared_ptr<ItemList>& allFilters() const { return allFilters_; }
  const std::shared_ptr<FilterList>& localFilters() const { return localFilters_; }
  const std::shared_ptr<FilterList>& favoriteFilters() const { return favoriteFilters_; }
  const std::vector<ZRFilterGroupPtr>& allFilterGroup() const { return allFilterGroup_; }
  const std::shared_ptr<ZRFilterSeparator>& filterSeperator() const { return filterSeperator_; }

  ZRFilterPtr defaultFilter() const { return defaultFilter_; }
  // An available filter at random; null when none is available.
  ZRFilterPtr randomFilter() const;

  void addFavority(const ZRFilterPtr& filter);
  void removeFavority(const ZRFilterPtr& filter);
  void removeFavoriteFilters(const FilterList& filters, bool notify);
  void saveFavList();
  bool isFilterFavorited(const ZRFilter& filter) const;

  std::vector<ZRFilterGroupPtr> shopFilterGroups() const;
  FilterList downloadedFilters() const;
  void deleteFilters(const FilterList& filters);
  // False (nothing changed, nothing posted) when the flags could not be stored.
  bool markDownloadGroup(const ZRFilterGroupPtr& group);

  // The object of a ZRFilterDataSourceChangedNotification:
  // {"type": 1 inserted | 0 deleted, "items": [{"section": 0, "row": r}, ...]}.
  static kit::Value changeObject(int type, const std::vector<std::size_t>& rows);

 private:
  std::filesystem::path catalogue_;
  std::shared_ptr<ZRFilterSeparator> filterSeperator_;
  ZRFilterPtr defaultFilter_;
  std::shared_ptr<FilterList> localFilters_;
  std::shared_ptr<FilterList> favoriteFilters_;
  std::shared_ptr<ItemList> allFilters_;
  std::vector<ZRFilterGroupPtr> allFilterGroup_;
};
