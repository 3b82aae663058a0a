/*
 * Holds the process-wide filter catalogue: it reads the packs from a JSON file, then derives three
 * live lists from them and from two stored defaults (downloaded flags and favourite identifiers).
 * localFilters_ holds every filter of the public packs, plus the download and locked packs'
 * filters whose flag is true; favoriteFilters_ holds copies of local filters named in the stored
 * favourites; allFilters_ is the favourites, then the separator when any favourite exists, then
 * the local filters. Favourite edits change these lists in place, save the identifiers and post a
 * change notification whose rows index allFilters_. Downloading or deleting rebuilds them through
 * reloadLocalFilters and posts a content notification.
 */
#include "ZRFilterDataSource.h"

#include <algorithm>
#include <set>

#include "CatalogueSupport.h"
#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"

namespace {

using zr_catalogue::kFilterDownloadedKey;
constexpr const char* kFavoritesKey = "keyFavFilterArray";

// The holder is heap-allocated and never deleted, so it stays usable while other statics are
// destroyed at exit.
zr_catalogue::SharedInstance<ZRFilterDataSource>& sharedFilterSource() {
  static auto* s = new zr_catalogue::SharedInstance<ZRFilterDataSource>();
  return *s;
}

}  // namespace

std::shared_ptr<ZRFilterDataSource> ZRFilterDataSource::sharedInstance() { return sharedFilterSource().get(); }

void ZRFilterDataSource::setSharedInstanceForTesting(std::shared_ptr<ZRFilterDataSource> store) {
  sharedFilterSource().set(std::move(store));
}

ZRFilterDataSource::ZRFilterDataSource() : ZRFilterDataSource(kit::Bundle::resourceDir() / "FilterGroup.json") {}

ZRFilterDataSource::ZRFilterDataSource(std::filesystem::path catalogue)
    : catalogue_(std::move(catalogue)), filterSeperator_(std::make_shared<ZRFilterSeparator>()) {
  loadFilters();
}

// Makes fresh list objects; reloadLocalFilters afterwards only clears and refills them, but a
// second loadFilters call swaps in new objects and leaves holders of the old pointers with stale
// lists.
void ZRFilterDataSource::loadFilters() {
  allFilterGroup_ = _filterGroups();
  allFilters_ = std::make_shared<ItemList>();
  localFilters_ = std::make_shared<FilterList>();
  favoriteFilters_ = std::make_shared<FilterList>();
  reloadLocalFilters();
}

std::vector<ZRFilterGroupPtr> ZRFilterDataSource::_filterGroups() const {
  std::vector<ZRFilterGroupPtr> groups;
  const kit::Value json = zr_catalogue::readJsonFile(catalogue_);
  // A missing or malformed file (anything that is not a JSON array) yields no packs, so every list
  // stays empty and defaultFilter_ becomes null.
  if (!json.is_array()) {
    KLOG_ERROR("filter catalogue %s holds no list of packs", catalogue_.filename().c_str());
    return groups;
  }
  for (const auto& pack : json)
    if (pack.is_object()) groups.push_back(ZRFilterGroup::fromJson(pack));
  return groups;
}

void ZRFilterDataSource::reloadLocalFilters() {
  localFilters_->clear();
  allFilters_->clear();
  favoriteFilters_->clear();

  const kit::Value flags = zr_catalogue::defaultsDictionary(kFilterDownloadedKey);
  for (const auto& group : allFilterGroup_) {
    switch (group->groupType()) {
      case ZRContentTypePublic:
        for (const auto& f : group->filterArray()) localFilters_->push_back(f);
        break;
      case ZRContentTypeDownload:
      // Locked packs are treated like download packs: only filters whose flag is true join; packs
      // of any other type add nothing.
      case ZRContentTypeLocked:
        for (const auto& f : group->filterArray())
          if (zr_catalogue::isFlagTrue(flags, f->identifier())) localFilters_->push_back(f);
        break;
      default:
        break;
    }
  }
  // The default is the first filter of the first pack, in file order, that contributes one.
  defaultFilter_ = localFilters_->empty() ? nullptr : localFilters_->front();

  const kit::Value stored = kit::UserDefaults::standardUserDefaults().arrayForKey(kFavoritesKey);
  std::set<std::string> seen;
  if (stored.is_array()) {
    for (const auto& id : stored) {
      if (!id.is_string()) continue;
      const std::string key = id.get<std::string>();
      if (!seen.insert(key).second) continue;  // one favourite per identifier
      auto it = std::find_if(localFilters_->begin(), localFilters_->end(),
                             [&key](const ZRFilterPtr& f) { return f->identifier() == key; });
      // Stored identifiers with no local filter are dropped here, but they stay in the stored list
      // until the next saveFavList.
      if (it != localFilters_->end()) favoriteFilters_->push_back((*it)->copy());
    }
  }

  // Example: 2 favourites and 5 local filters give favourites at 0–1, the separator at 2 and the
  // local filters at 3–7, 8 items in all.
  allFilters_->assign(favoriteFilters_->begin(), favoriteFilters_->end());
  if (!favoriteFilters_->empty()) allFilters_->push_back(filterSeperator_);
  allFilters_->insert(allFilters_->end(), localFilters_->begin(), localFilters_->end());
}

ZRFilterPtr ZRFilterDataSource::randomFilter() const {
  if (localFilters_->empty()) return nullptr;
  // Example: 5 local filters and a draw of 12 give index 12 % 5 = 2.
  return (*localFilters_)[zr_catalogue::randomUInt32() % localFilters_->size()];
}

bool ZRFilterDataSource::isFilterFavorited(const ZRFilter& filter) const {
  return std::any_of(favoriteFilters_->begin(), favoriteFilters_->end(),
                     [&filter](const ZRFilterPtr& f) { return f->identifier() == filter.identifier(); });
}

void ZRFilterDataSource::addFavority(const ZRFilterPtr& filter) {
  // A null or already-favourited filter does nothing: no save and no notification.
  if (!filter || isFilterFavorited(*filter)) return;
  favoriteFilters_->push_back(filter->copy());
  const std::size_t count = favoriteFilters_->size();
  // The copy goes right after the existing favourites. With 2 favourites before, count is 3 and it
  // lands at index 2, just before the separator; the first favourite lands at 0 and the separator
  // is inserted at 1, so rows 0 and 1 are reported.
  allFilters_->insert(allFilters_->begin() + static_cast<std::ptrdiff_t>(count - 1), favoriteFilters_->back());
  if (count == 1) allFilters_->insert(allFilters_->begin() + 1, filterSeperator_);
  saveFavList();
  std::vector<std::size_t> rows;
  if (count == 1)
    rows = {0, 1};
  else
    rows = {count - 1};
  zr_catalogue::postNotification(ZRFilterDataSourceChangedNotification, changeObject(1, rows));
}

void ZRFilterDataSource::removeFavority(const ZRFilterPtr& filter) {
  if (filter) removeFavoriteFilters({filter}, true);
}

void ZRFilterDataSource::removeFavoriteFilters(const FilterList& filters, bool notify) {
  std::set<std::string> ids;
  for (const auto& f : filters)
    if (f) ids.insert(f->identifier());
  std::vector<std::size_t> rows;
  // Positions in favoriteFilters_ equal positions in allFilters_, because the favourites lead that
  // list.
  for (std::size_t i = 0; i < favoriteFilters_->size(); ++i)
    if (ids.count((*favoriteFilters_)[i]->identifier())) rows.push_back(i);
  if (rows.empty()) return;

  // The separator is located before anything is erased; when it is absent, separatorIndex equals
  // the size and the check below leaves it out.
  auto sep =
      std::find(allFilters_->begin(), allFilters_->end(), std::static_pointer_cast<ZRFilterListItem>(filterSeperator_));
  const std::size_t separatorIndex = static_cast<std::size_t>(sep - allFilters_->begin());
  const std::size_t countBefore = favoriteFilters_->size();

  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    favoriteFilters_->erase(favoriteFilters_->begin() + static_cast<std::ptrdiff_t>(*it));

  std::vector<std::size_t> removed = rows;
  // When every favourite goes, the separator row goes too. Example: favourites A and B, separator
  // at 2; removing both gives rows {0, 1, 2}, erased as 2, 1, 0 so that the lower indices stay
  // valid.
  if (rows.size() == countBefore && separatorIndex < allFilters_->size()) removed.push_back(separatorIndex);
  std::vector<std::size_t> descending = removed;
  std::sort(descending.rbegin(), descending.rend());
  for (std::size_t i : descending)
    if (i < allFilters_->size()) allFilters_->erase(allFilters_->begin() + static_cast<std::ptrdiff_t>(i));

  saveFavList();
  if (notify) zr_catalogue::postNotification(ZRFilterDataSourceChangedNotification, changeObject(0, removed));
}

void ZRFilterDataSource::saveFavList() {
  kit::Value ids = kit::Value::array();
  // The identifiers are saved in list order, which reloadLocalFilters reads back as the
  // favourites' order.
  for (const auto& f : *favoriteFilters_) ids.push_back(f->identifier());
  zr_catalogue::storeDefaults(kFavoritesKey, ids);
}

std::vector<ZRFilterGroupPtr> ZRFilterDataSource::shopFilterGroups() const {
  std::vector<ZRFilterGroupPtr> out;
  for (const auto& g : allFilterGroup_)
    if (g->groupType() == ZRContentTypeDownload) out.push_back(g);
  return out;
}

ZRFilterDataSource::FilterList ZRFilterDataSource::downloadedFilters() const {
  return zr_catalogue::downloadedOf(kFilterDownloadedKey, *localFilters_);
}

void ZRFilterDataSource::deleteFilters(const FilterList& filters) {
  // Silent, because the reload below rebuilds every list and the content notification replaces a
  // row-level change.
  removeFavoriteFilters(filters, false);
  zr_catalogue::setDownloaded(kFilterDownloadedKey, filters, false);
  reloadLocalFilters();
  zr_catalogue::postNotification(ZRFilterContentChangeNotification);
}

bool ZRFilterDataSource::markDownloadGroup(const ZRFilterGroupPtr& group) {
  if (!group) return false;
  // When the flags cannot be stored, nothing is reloaded or posted.
  if (!zr_catalogue::setDownloaded(kFilterDownloadedKey, group->filterArray(), true)) return false;
  reloadLocalFilters();
  zr_catalogue::postNotification(ZRFilterContentChangeNotification);
  return true;
}

kit::Value ZRFilterDataSource::changeObject(int type, const std::vector<std::size_t>& rows) {
  kit::Value items = kit::Value::array();
  for (std::size_t r : rows) items.push_back({{"section", 0}, {"row", r}});
  return {{"type", type}, {"items", items}};
}
