// Scrolling lists: scroll views (drag, deceleration, paging, insets), collection views with
// layouts (flow layout and custom ones), and table views built on them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kit/Dispatch.h>

#include "kit/ui/Controls.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/View.h"

namespace kit {

class ScrollView;

// Every callback has an empty default body, so a delegate overrides only the events it cares
// about; views reach it through currentScrollDelegate rather than through a field directly.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& sv) {}
  virtual void scrollViewWillBeginDragging(ScrollView& sv) {}
  // velocity in points per millisecond; targetOffset may be changed.
  virtual void scrollViewWillEndDragging(ScrollView& sv, Point velocity, Point& targetOffset) {}
  virtual void scrollViewDidEndDragging(ScrollView& sv, bool willDecelerate) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& sv) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& sv) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  // Reading the offset reads bounds().origin itself, so any change of the bounds origin is a
  // change of contentOffset as well.
  Point contentOffset() const { return bounds().origin; }
  virtual void setContentOffset(Point p, bool animated = false);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  EdgeInsets contentInset;
  bool pagingEnabled = false;
  bool bounces = true;
  bool alwaysBounceVertical = false, alwaysBounceHorizontal = false;
  bool scrollEnabled = true;
  bool showsHorizontalScrollIndicator = true, showsVerticalScrollIndicator = true;
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  void scrollRectToVisible(const Rect& r, bool animated);
  Point minOffset() const;
  Point maxOffset() const;
  void flashScrollIndicators() {}
  // Held weakly: the view never keeps its delegate alive, and an expired delegate simply reads as
  // none.
  std::weak_ptr<ScrollViewDelegate> scrollDelegate;
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
  // Duration of an animated offset change.
  static constexpr double kScrollAnimationDuration = 0.3;

 protected:
  // Locks the weak reference only for the lookup, so the returned raw pointer is kept alive by
  // whoever else owns the delegate, not by the view. Subclasses override this to route scroll
  // events to their own delegate field.
  virtual ScrollViewDelegate* currentScrollDelegate() const { return scrollDelegate.lock().get(); }
  virtual void didScroll() {}
  void onPan(PanGestureRecognizer& g);
  bool panShouldBegin();
  void animateOffsetTo(Point target, double duration, bool deceleration);
  void stopOffsetAnimation();
  Point clampOffset(Point p) const;

  Size contentSize_;
  // Back isDragging() and isDecelerating(); both start false on a new scroll view.
  bool dragging_ = false, decelerating_ = false;
  Point dragStart_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<Timer> animTimer_;
};

// row() and item are the same field, so table and collection code share one index path type; the
// factories take the section last, e.g. forRow(3, 1) gives {section 1, item 3}.
struct IndexPath {
  int section = 0;
  int item = 0;
  int row() const { return item; }
  static IndexPath forItem(int item, int section = 0) { return {section, item}; }
  static IndexPath forRow(int row, int section = 0) { return {section, row}; }
  // The defaulted comparison follows member order, section first and then item: {0, 9} sorts
  // before {1, 0}. The maps and sets keyed by IndexPath in CollectionView keep this order.
  auto operator<=>(const IndexPath&) const = default;
};

class CollectionView;

class CollectionViewCell : public View {
 public:
  CollectionViewCell();
  const ViewPtr& contentView() const { return content_; }
  ViewPtr backgroundView, selectedBackgroundView;
  void setBackgroundView(ViewPtr v);
  void setSelectedBackgroundView(ViewPtr v);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  virtual void prepareForReuse() {}
  // There is no public setter; CollectionView, a friend, sets it directly, as it can the selected
  // and highlighted flags.
  const std::string& reuseIdentifier() const { return reuseId_; }
  void layoutSubviews() override;

 private:
  ViewPtr content_;
  bool selected_ = false, highlighted_ = false;
  std::string reuseId_;
  friend class CollectionView;
};
using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

// The defaults describe a visible, fully opaque item at z-order 0, so a layout need only fill
// indexPath and frame.
struct LayoutAttributes {
  IndexPath indexPath;
  Rect frame;
  double alpha = 1;
  bool hidden = false;
  int zIndex = 0;
};

class CollectionViewLayout {
 public:
  virtual ~CollectionViewLayout() = default;
  CollectionView* collectionView() const { return cv_; }
  virtual void prepareLayout() {}
  // Pure virtual, like layoutAttributesForElementsInRect: a custom layout must supply both, while
  // the other hooks have default bodies.
  virtual Size collectionViewContentSize() const = 0;
  virtual std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const = 0;
  virtual std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& ip) const;
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const;
  void invalidateLayout();

 private:
  // Null until CollectionView, a friend, sets it, so collectionView() returns null for a layout
  // that is not attached.
  CollectionView* cv_ = nullptr;
  friend class CollectionView;
};

class FlowLayout : public CollectionViewLayout {
 public:
  enum class ScrollDirection { Vertical, Horizontal };
  ScrollDirection scrollDirection = ScrollDirection::Vertical;
  Size itemSize{50, 50};
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  void prepareLayout() override;
  // Returns content_ as it stands: zero until something has stored a size there, and otherwise
  // whatever was stored last.
  Size collectionViewContentSize() const override { return content_; }
  std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override;
  std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& ip) const override;

 protected:
  std::vector<LayoutAttributes> items_;
  Size content_;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  // Defaults to one section, so a data source with a single list implements only the two pure
  // methods.
  virtual int numberOfSections(CollectionView& cv) { return 1; }
  virtual int numberOfItems(CollectionView& cv, int section) = 0;
  virtual CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) = 0;
};

// Delegate questions answer nullopt when not handled.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<bool> shouldSelectItem(CollectionView& cv, const IndexPath& ip) { return std::nullopt; }
  virtual std::optional<bool> shouldHighlightItem(CollectionView& cv, const IndexPath& ip) { return std::nullopt; }
  virtual void didSelectItem(CollectionView& cv, const IndexPath& ip) {}
  virtual void didDeselectItem(CollectionView& cv, const IndexPath& ip) {}
  virtual void willDisplayCell(CollectionView& cv, CollectionViewCell& cell, const IndexPath& ip) {}
  // Flow layout questions.
  virtual std::optional<Size> sizeForItem(CollectionView& cv, FlowLayout& layout, const IndexPath& ip) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> insetForSection(CollectionView& cv, FlowLayout& layout, int section) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumLineSpacing(CollectionView& cv, FlowLayout& layout, int section) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumInteritemSpacing(CollectionView& cv, FlowLayout& layout, int section) {
    return std::nullopt;
  }
};

// Each named position is a separate bit: the vertical choices take 1, 2 and 4, the horizontal ones
// 8, 16 and 32, and None is 0.
enum class ScrollPosition : unsigned {
  None = 0,
  Top = 1,
  CenteredVertically = 2,
  Bottom = 4,
  Left = 8,
  CenteredHorizontally = 16,
  Right = 32
};

class CollectionView : public ScrollView {
 public:
  // The default argument makes a fresh FlowLayout for each collection view built without one, so
  // such views never share a layout.
  explicit CollectionView(std::shared_ptr<CollectionViewLayout> layout = std::make_shared<FlowLayout>());
  ~CollectionView() override;
  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
  // Both held weakly; the delegate also receives the scroll callbacks, because
  // currentScrollDelegate is overridden to return it instead of scrollDelegate.
  std::weak_ptr<CollectionViewDataSource> dataSource;
  std::weak_ptr<CollectionViewDelegate> delegate;

  using CellFactory = std::function<CollectionViewCellPtr()>;
  void registerCell(const std::string& identifier, CellFactory factory);
  template <class T>
  void registerCellClass(const std::string& identifier) {
    // T must be default-constructible and derive from CollectionViewCell, since the lambda's
    // shared_ptr<T> has to convert to CollectionViewCellPtr.
    registerCell(identifier, [] { return std::make_shared<T>(); });
  }
  // A reused cell of that identifier, or a new one from its factory (nullptr when the
  // identifier was never registered; logged), framed as the layout places `ip`.
  CollectionViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& ip);

  // Reads every count and cell afresh and clears the selection.
  void reloadData();
  void reloadItems(const std::vector<IndexPath>& ips);
  // Insert/delete: the data source must already answer the new counts; a mismatch is logged
  // and answered with a full reload.
  void insertItems(const std::vector<IndexPath>& ips);
  void deleteItems(const std::vector<IndexPath>& ips);
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);

  // counts_ holds one entry per section, so its size is the section count.
  int numberOfSections() const { return static_cast<int>(counts_.size()); }
  int numberOfItems(int section) const;
  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  void selectItem(const IndexPath& ip, bool animated, ScrollPosition pos);
  void deselectItem(const IndexPath& ip, bool animated);
  // Copied out of a std::set, so the list comes sorted by section then item and never holds
  // duplicates.
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  std::vector<CollectionViewCellPtr> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleItems();
  CollectionViewCellPtr cellForItem(const IndexPath& ip);
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
  std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& ip) const;
  void scrollToItem(const IndexPath& ip, ScrollPosition pos, bool animated);
  void layoutSubviews() override;
  void setFrame(const Rect& r) override;
  // Time of the insert/delete animation.
  static constexpr double kUpdateDuration = 0.3;

  void touchesBegan(const std::vector<Touch>& t) override;
  void touchesEnded(const std::vector<Touch>& t) override;
  void touchesCancelled(const std::vector<Touch>& t) override;

 protected:
  ScrollViewDelegate* currentScrollDelegate() const override { return delegate.lock().get(); }
  // Virtual so a subclass can react to taps its own way; TableView overrides it.
  virtual void tapped(const IndexPath& ip);
  void reloadCounts();
  void prepare();
  void tile(bool animated);
  void enqueue(const CollectionViewCellPtr& cell);
  void applyUpdate(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted);

  std::shared_ptr<CollectionViewLayout> layout_;
  // One item count per section; numberOfSections() is its size.
  std::vector<int> counts_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<CollectionViewCellPtr>> reuse_;
  // Cells currently shown, keyed and ordered by index path; reuse_ groups spare cells under string
  // keys, and factories_ holds one cell maker per registered identifier.
  std::map<IndexPath, CollectionViewCellPtr> visible_;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;
  // Both start true, so a new collection view begins with a reload and a layout preparation
  // pending.
  bool needsReload_ = true;
  bool needsPrepare_ = true;
  int batchDepth_ = 0;
  std::vector<IndexPath> pendingInserts_, pendingDeletes_;
  Size preparedSize_;
};

// Table views: one column of rows, built on the collection view.
class TableView;

class TableViewCell : public CollectionViewCell {
 public:
  enum class Style { Default, Value1, Subtitle };
  enum class SelectionStyle { None, Default };
  explicit TableViewCell(Style style = Style::Default);
  // Each accessor returns a reference to a member shared_ptr; copy it to keep the view beyond the
  // cell's lifetime.
  const std::shared_ptr<Label>& textLabel();
  const std::shared_ptr<Label>& detailTextLabel();
  const std::shared_ptr<ImageView>& imageView();
  ViewPtr accessoryView;
  void setAccessoryView(ViewPtr v);
  SelectionStyle selectionStyle = SelectionStyle::Default;
  // The hairline under the row (set by the table view).
  void setSeparator(bool visible, const Color& color, const EdgeInsets& inset);
  void setHighlighted(bool h) override;
  void setSelected(bool s) override;
  void layoutSubviews() override;

 private:
  Style style_;
  std::shared_ptr<Label> text_, detail_;
  std::shared_ptr<ImageView> image_;
  ViewPtr highlight_;
  ViewPtr separator_;
  EdgeInsets separatorInset_;
};
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView& tv) { return 1; }
  virtual int numberOfRows(TableView& tv, int section) = 0;
  virtual TableViewCellPtr cellForRow(TableView& tv, const IndexPath& ip) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRow(TableView& tv, const IndexPath& ip) { return std::nullopt; }
  virtual std::optional<bool> shouldHighlightRow(TableView& tv, const IndexPath& ip) { return std::nullopt; }
  virtual void didSelectRow(TableView& tv, const IndexPath& ip) {}
  virtual void didDeselectRow(TableView& tv, const IndexPath& ip) {}
  virtual void willDisplayCell(TableView& tv, TableViewCell& cell, const IndexPath& ip) {}
};

enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Automatic };

class TableView : public CollectionView {
 public:
  TableView();
  // Held weakly, beside the inherited dataSource and delegate fields that take the collection-view
  // interfaces.
  std::weak_ptr<TableViewDataSource> tableDataSource;
  std::weak_ptr<TableViewDelegate> tableDelegate;
  // Default of 44 points per row; heightForRow's own default answer is nullopt, meaning not
  // handled.
  double rowHeight = 44;
  // The style enum is declared inline with its field; the default draws single-line separators.
  enum class SeparatorStyle { None, SingleLine } separatorStyle = SeparatorStyle::SingleLine;
  std::optional<Color> separatorColor;
  EdgeInsets separatorInset{0, 15, 0, 0};
  ViewPtr tableHeaderView, tableFooterView;
  void setTableHeaderView(ViewPtr v);
  void setTableFooterView(ViewPtr v);
  template <class T = TableViewCell>
  void registerCellClassForRows(const std::string& identifier) {
    registerCell(identifier, [] { return std::make_shared<T>(); });
  }
  TableViewCellPtr dequeueReusableCellForRow(const std::string& identifier, const IndexPath& ip);
  int numberOfRows(int section) const { return numberOfItems(section); }
  // The row methods map one-to-one onto the item methods, since a row index path is an item index
  // path with the same fields.
  void insertRows(const std::vector<IndexPath>& ips, RowAnimation a) { insertItems(ips); }
  void deleteRows(const std::vector<IndexPath>& ips, RowAnimation a) { deleteItems(ips); }
  void reloadRows(const std::vector<IndexPath>& ips, RowAnimation a) { reloadItems(ips); }
  void selectRow(const IndexPath& ip, bool animated, ScrollPosition pos) { selectItem(ip, animated, pos); }
  void deselectRow(const IndexPath& ip, bool animated) { deselectItem(ip, animated); }
  std::optional<IndexPath> indexPathForSelectedRow() const;
  TableViewCellPtr cellForRow(const IndexPath& ip);
  std::vector<IndexPath> indexPathsForVisibleRows() { return indexPathsForVisibleItems(); }
  Rect rectForRow(const IndexPath& ip) const;
  void scrollToRow(const IndexPath& ip, ScrollPosition pos, bool animated) { scrollToItem(ip, pos, animated); }
  void layoutSubviews() override;

 protected:
  // Scroll callbacks go to tableDelegate, replacing the delegate field CollectionView would return
  // here.
  ScrollViewDelegate* currentScrollDelegate() const override { return tableDelegate.lock().get(); }
  void tapped(const IndexPath& ip) override;

 private:
  class Adapter;
  std::shared_ptr<Adapter> adapter_;
  friend class Adapter;
};

}  // namespace kit
