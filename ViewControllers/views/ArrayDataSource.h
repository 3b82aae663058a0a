// The data source and delegate that drive every list (collection or table view) from one
// ordered list of items, with closures instead of screen methods. Main thread.
//
// The list is held by reference, never copied: an owner that edits the very list it handed
// over (the catalogues edit theirs in place) is seen by the view's next question. A list has
// one section; section numbers passed in are ignored.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <kit/Log.h>
#include <kit/ui/Lists.h>

namespace zr_views {
// The class name of an object as the cell map keys it ("ZRFilterSeparator").
template <class T>
std::string classNameOf(const T& object) {
  const char* mangled = typeid(object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  auto pos = name.rfind("::");
  return pos == std::string::npos ? name : name.substr(pos + 2);
}
}  // namespace zr_views

template <class Item>
class ArrayDataSource : public kit::CollectionViewDataSource, public kit::TableViewDataSource {
 public:
  using ItemPtr = std::shared_ptr<Item>;
  using Items = std::shared_ptr<std::vector<ItemPtr>>;
  // Configures a dequeued cell for its item.
  using ConfigureCellBlock = std::function<void(kit::CollectionViewCell& cell, const ItemPtr& item)>;

  // A data source exists only with its three parts (no plain constructor).
  ArrayDataSource(Items items, std::string cellIdentifier, ConfigureCellBlock configureCellBlock)
      : items_(items ? std::move(items) : std::make_shared<std::vector<ItemPtr>>()),
        cellIdentifier_(std::move(cellIdentifier)),
        configureCellBlock_(std::move(configureCellBlock)) {}

  const Items& items() const { return items_; }
  void setItems(Items items) { items_ = items ? std::move(items) : std::make_shared<std::vector<ItemPtr>>(); }
  const std::string& cellIdentifier() const { return cellIdentifier_; }
  void setCellIdentifier(std::string identifier) { cellIdentifier_ = std::move(identifier); }
  const ConfigureCellBlock& configureCellBlock() const { return configureCellBlock_; }
  void setConfigureCellBlock(ConfigureCellBlock block) { configureCellBlock_ = std::move(block); }

  // The item at the index path's row; nullptr outside the list.
  ItemPtr itemAtIndexPath(const kit::IndexPath& ip) const {
    if (ip.item < 0 || static_cast<size_t>(ip.item) >= items_->size()) return nullptr;
    return (*items_)[static_cast<size_t>(ip.item)];
  }
  // Collection views: items of the class named `className` take cells of `identifier`.
  void addCellIdentifier(const std::string& identifier, const std::string& className) {
    cellIdentifierDict_[className] = identifier;
  }
  // The very object (identity) that ends the list.
  bool isLastItem(const ItemPtr& item) const { return !items_->empty() && items_->back() == item; }

  // Collection views: the item's class picks the identifier, else the default one.
  int numberOfItems(kit::CollectionView&, int) override { return static_cast<int>(items_->size()); }
  kit::CollectionViewCellPtr cellForItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    ItemPtr item = itemAtIndexPath(ip);
    std::string identifier = cellIdentifier_;
    if (item) {
      auto it = cellIdentifierDict_.find(zr_views::classNameOf(*item));
      if (it != cellIdentifierDict_.end()) identifier = it->second;
    }
    auto cell = cv.dequeueReusableCell(identifier, ip);
    if (cell && configureCellBlock_) configureCellBlock_(*cell, item);
    return cell;
  }

  // Table views: always the default identifier.
  int numberOfRows(kit::TableView&, int) override { return static_cast<int>(items_->size()); }
  kit::TableViewCellPtr cellForRow(kit::TableView& tv, const kit::IndexPath& ip) override {
    auto cell = tv.dequeueReusableCellForRow(cellIdentifier_, ip);
    if (cell && configureCellBlock_) configureCellBlock_(*cell, itemAtIndexPath(ip));
    return cell;
  }

 private:
  Items items_;
  std::string cellIdentifier_;
  ConfigureCellBlock configureCellBlock_;
  std::map<std::string, std::string> cellIdentifierDict_;
};

template <class Item>
class ArrayDataDelegate : public kit::CollectionViewDelegate, public kit::TableViewDelegate {
 public:
  using ItemPtr = std::shared_ptr<Item>;
  // The item and the cell the view shows for it (nullptr when it shows none).
  using SelectedBlock = std::function<void(const ItemPtr& item, kit::CollectionViewCell* cell)>;
  using ShouldSelectedBlock = std::function<bool(const ItemPtr& item, kit::CollectionViewCell* cell)>;

  ArrayDataDelegate(const std::shared_ptr<ArrayDataSource<Item>>& dataSource, SelectedBlock selectedBlock,
                    ShouldSelectedBlock shouldSelectedBlock = nullptr)
      : dataSource_(dataSource),
        selectedBlock_(std::move(selectedBlock)),
        shouldSelectedBlock_(std::move(shouldSelectedBlock)) {}

  // Deselects (without animation) right after the selection closure has run.
  bool autoUnselectedCell = false;
  std::shared_ptr<ArrayDataSource<Item>> dataSource() const { return dataSource_.lock(); }
  void setSelectedBlock(SelectedBlock block) { selectedBlock_ = std::move(block); }
  void setShouldSelectedBlock(ShouldSelectedBlock block) { shouldSelectedBlock_ = std::move(block); }

  std::optional<bool> shouldSelectItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    return mayselect(cv, ip);
  }
  std::optional<bool> shouldHighlightRow(kit::TableView& tv, const kit::IndexPath& ip) override {
    return mayselect(tv, ip);
  }
  void didSelectItem(kit::CollectionView& cv, const kit::IndexPath& ip) override { selected(cv, ip); }
  void didSelectRow(kit::TableView& tv, const kit::IndexPath& ip) override { selected(tv, ip); }

  // Centres a row narrower than the view: n x (item width + inter-item spacing) against the
  // frame width less the content insets; zero when it does not fit or the list is empty.
  std::optional<kit::EdgeInsets> insetForSection(kit::CollectionView& cv, kit::FlowLayout& layout,
                                                 int section) override {
    auto source = cv.dataSource.lock();
    const int n = source ? source->numberOfItems(cv, section) : 0;
    if (n < 1) return kit::EdgeInsets{};
    const double total = n * (layout.itemSize.width + layout.minimumInteritemSpacing);
    const double available = cv.frame().width() - cv.contentInset.left - cv.contentInset.right;
    if (total < available) {
      const double side = (available - total) / 2;
      return kit::EdgeInsets{0, side, 0, side};
    }
    return kit::EdgeInsets{};
  }

 private:
  ItemPtr itemAt(const kit::IndexPath& ip) const {
    auto source = dataSource_.lock();
    return source ? source->itemAtIndexPath(ip) : nullptr;
  }
  bool mayselect(kit::CollectionView& cv, const kit::IndexPath& ip) {
    if (!shouldSelectedBlock_) return true;
    auto cell = cv.cellForItem(ip);
    return shouldSelectedBlock_(itemAt(ip), cell.get());
  }
  void selected(kit::CollectionView& cv, const kit::IndexPath& ip) {
    auto cell = cv.cellForItem(ip);
    if (selectedBlock_) selectedBlock_(itemAt(ip), cell.get());
    if (autoUnselectedCell) cv.deselectItem(ip, false);
  }

  std::weak_ptr<ArrayDataSource<Item>> dataSource_;
  SelectedBlock selectedBlock_;
  ShouldSelectedBlock shouldSelectedBlock_;
};
