/*
 * Factories for configured collection views, a light blur and invisible placeholder views, plus a
 * vertical shelf layout. ZRVerticalCollectionViewLayout computes every item frame and the content
 * size from the row count, ratios and collection width in prepareLayout, keyed by index path. The
 * two query methods only read that cache, so they reflect the last prepare pass.
 */
#include "views/ZRCreator.h"

#include <cassert>
#include <cmath>

#include <kit/Collections.h>
#include <kit/Log.h>

#include "Services/AppTheme.h"

namespace {
constexpr double kStripSpacing = 10;
constexpr double kStripSideInset = 20;
constexpr double kShelfMargin = 1.25;  // gaps of margin on each side
}  // namespace

std::shared_ptr<kit::CollectionView> ZRCreator::bareCollectionView(std::shared_ptr<kit::CollectionViewLayout> layout) {
  auto view = std::make_shared<kit::CollectionView>(std::move(layout));
  view->showsHorizontalScrollIndicator = false;
  view->showsVerticalScrollIndicator = false;
  view->setBackgroundColor(kit::Color::clear());
  return view;
}

std::shared_ptr<kit::FlowLayout> ZRCreator::horizontalStripLayout() {
  return kit::createWithBlock<kit::FlowLayout>([](kit::FlowLayout& layout) {
    layout.scrollDirection = kit::FlowLayout::ScrollDirection::Horizontal;
    layout.minimumInteritemSpacing = kStripSpacing;
    layout.minimumLineSpacing = kStripSpacing;
    layout.itemSize = AppTheme::filterCellSize();
    layout.sectionInset = {0, kStripSideInset, 0, kStripSideInset};
  });
}

std::shared_ptr<kit::VisualEffectView> ZRCreator::blurView() {
  return std::make_shared<kit::VisualEffectView>(kit::VisualEffectView::BlurStyle::Light);
}

std::vector<kit::ViewPtr> ZRCreator::placeHolderViewWithCount(long count) {
  std::vector<kit::ViewPtr> views;
  for (long i = 0; i < count; ++i)
    views.push_back(kit::createWithBlock<kit::View>([](kit::View& v) {
      v.setAlpha(0);
      v.setUserInteractionEnabled(false);
    }));
  return views;
}

void ZRVerticalCollectionViewLayout::prepareLayout() {
  // The base pass runs first; the content size is then zeroed so a failed shelf pass leaves an
  // empty content area.
  kit::FlowLayout::prepareLayout();
  shelfContent_ = {0, 0};
  prepareShelfFrameLayouts();
}

void ZRVerticalCollectionViewLayout::prepareShelfFrameLayouts() {
  assert(numOfItmsInRow >= 1 && "numOfItmsInRow must be set before the first layout pass");
  auto* cv = collectionView();
  // The assert vanishes in release builds, so this guard still logs and clears the frames when the
  // row count is below 1 or there is no collection view.
  if (!cv || numOfItmsInRow < 1) {
    if (numOfItmsInRow < 1) KLOG_ERROR("shelf layout: numOfItmsInRow is %ld", numOfItmsInRow);
    shelfFrames_.clear();
    return;
  }
  const long n = numOfItmsInRow;
  const double m = itemMarginRatio, r = itemRatio;
  // Only section 0 is laid out.
  const long count = cv->numberOfSections() > 0 ? cv->numberOfItems(0) : 0;
  // Rounds up: 7 items at 3 per row gives (7 + 2) / 3 = 3 rows.
  const long rows = (count + n - 1) / n;
  const double width = cv->bounds().width();
  // Example with W = 375, N = 3, m = 5: the divisor is 15 + 2.5 + 2 = 19.5, so u ≈ 19.23 and an
  // item is about 96.15 points wide.
  const double u = width / (m * n + 2 * kShelfMargin + (n - 1));

  // Height is rows × r·m·u of items plus (rows − 1) gaps between rows and 2 × 1.25 gaps of margin.
  shelfContent_ = {width, (rows + 2 * kShelfMargin - 1) * u + rows * r * m * u};
  // The item size is rounded up to whole points, so 96.15 becomes 97 and items can reach slightly
  // past their computed slot.
  itemSize = {std::ceil(static_cast<float>(m * u)), std::ceil(static_cast<float>(m * u * r))};

  std::map<kit::IndexPath, kit::Rect> frames;
  for (long i = 0; i < count; ++i) {
    const long row = i / n, column = i % n;
    // Column 1 in the example starts at u × (1 × 6 + 1.25) ≈ 139.4.
    const double x = u * (column * (m + 1) + kShelfMargin);
    const double y = u * (row * (m * r + 1) + kShelfMargin);
    frames[kit::IndexPath::forItem(static_cast<int>(i))] = kit::Rect{x, y, itemSize.width, itemSize.height};
  }
  shelfFrames_ = std::move(frames);
}

std::vector<kit::LayoutAttributes> ZRVerticalCollectionViewLayout::layoutAttributesForElementsInRect(
    const kit::Rect& r) const {
  std::vector<kit::LayoutAttributes> out;
  for (const auto& [ip, frame] : shelfFrames_) {
    // Every cached frame is checked, and only those overlapping the rect are returned.
    if (!frame.intersects(r)) continue;
    kit::LayoutAttributes a;
    a.indexPath = ip;
    a.frame = frame;
    out.push_back(a);
  }
  return out;
}

std::optional<kit::LayoutAttributes> ZRVerticalCollectionViewLayout::layoutAttributesForItem(
    const kit::IndexPath& ip) const {
  auto it = shelfFrames_.find(ip);
  // Index paths outside the last pass, such as an item beyond the count, get no attributes.
  if (it == shelfFrames_.end()) return std::nullopt;
  kit::LayoutAttributes a;
  a.indexPath = ip;
  a.frame = it->second;
  return a;
}
