// Factories for the views several screens build alike, and the shelf grid of the manage screen.
// Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kit/ui/Controls.h>
#include <kit/ui/Lists.h>

class ZRCreator {
 public:
  // A collection view (zero frame, no scroll indicators, clear background) over `layout`, with
  // Cell registered under its class name ("ZRFilterCell").
  template <class Cell>
  static std::shared_ptr<kit::CollectionView> collectionViewWithCellClass(
      std::shared_ptr<kit::CollectionViewLayout> layout, const std::string& cellClassName) {
    auto view = bareCollectionView(std::move(layout));
    view->template registerCellClass<Cell>(cellClassName);
    return view;
  }
  // The same over the thumbnail strip's flow layout: horizontal, spacings 10, item size
  // AppTheme::filterCellSize (55 x 80), section inset left and right 20.
  template <class Cell>
  static std::shared_ptr<kit::CollectionView> horizontalCollectionViewWithCellClass(const std::string& cellClassName) {
    return collectionViewWithCellClass<Cell>(horizontalStripLayout(), cellClassName);
  }
  static std::shared_ptr<kit::FlowLayout> horizontalStripLayout();
  static std::shared_ptr<kit::CollectionView> bareCollectionView(std::shared_ptr<kit::CollectionViewLayout> layout);
  // A light blur; the frame is the caller's.
  static std::shared_ptr<kit::VisualEffectView> blurView();
  // `count` new invisible views (alpha 0, no touches); none for count <= 0.
  static std::vector<kit::ViewPtr> placeHolderViewWithCount(long count);
};

// A vertically scrolling shelf of equal items, numOfItmsInRow per row: with the gap unit
// u = W / (m N + 2.5 + (N - 1)) an item is m gaps wide and r times as high, with one gap
// between items and rows and 1.25 gaps of margin. Each item is answered once, at its shelf frame.
class ZRVerticalCollectionViewLayout : public kit::FlowLayout {
 public:
  long numOfItmsInRow = 0;     // at least 1 before the first layout pass
  double itemRatio = 1;        // item height / width (r)
  double itemMarginRatio = 1;  // item width in gaps (m)

  void prepareLayout() override;
  void prepareShelfFrameLayouts();
  kit::Size collectionViewContentSize() const override { return shelfContent_; }
  std::vector<kit::LayoutAttributes> layoutAttributesForElementsInRect(const kit::Rect& r) const override;
  std::optional<kit::LayoutAttributes> layoutAttributesForItem(const kit::IndexPath& ip) const override;
  const std::map<kit::IndexPath, kit::Rect>& shelfFrames() const { return shelfFrames_; }

 private:
  std::map<kit::IndexPath, kit::Rect> shelfFrames_;
  kit::Size shelfContent_;
};
