/*
 * Manages downloaded filters and collages. A segmented switch and a horizontal pager show one grid
 * per kind, each backed by its own copy of the catalogue's downloaded list and a selection set of
 * shared pointers. Tapping a tile toggles it in the set; the bottom bar's Select All and Delete
 * act on the shown page only, and Delete removes the chosen items from both the catalogue and the
 * local list. Moving between pages, by the switch or by swiping, clears both selections, and a
 * page left empty is replaced by a picture and a tip.
 */
#include "shop/ZRShopManageViewController.h"

#include <algorithm>

#include <kit/Bundle.h>
#include <kit/Color.h>
#include <kit/Log.h>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRTopBarButton.h"
#include "ZRFilterDataSource.h"
#include "shop/ZRManageCells.h"
#include "views/ZRCreator.h"

namespace {
constexpr double kBottomBarHeight = 50;
constexpr double kManageButtonHeight = 35;
// Three spacers plus two buttons of 3.5 spacers each make 10 spacer widths, so on a 375-point bar
// a spacer is 37.5 points and a button 131.25.
constexpr double kButtonWidthInSpacers = 3.5;
const kit::Color kTipColor = kit::colorFromHexString("#5c5c5c");
const kit::Color kDisabledTitle{0.5, 0.5, 0.5, 1};

// The empty page: "m_nocontent" with its centre at 30 % of the height, the tip 30 points under it.
class EmptyDataView : public kit::View {
 public:
  std::shared_ptr<kit::ImageView> image;
  std::shared_ptr<kit::Label> tip;
  void layoutSubviews() override {
    const kit::Rect b = bounds();
    const kit::Size s = image->intrinsicContentSize();
    image->setFrame({b.midX() - s.width / 2, b.height() * 0.3 - s.height / 2, s.width, s.height});
    // The tip takes 80 % of the width and as many lines as its text needs; on a 320 × 568 page the
    // image centre sits at y 170.4 and the tip is 256 points wide.
    const double w = b.width() * 0.8;
    tip->preferredMaxLayoutWidth = w;
    const double h = tip->sizeThatFits({w, 0}).height;
    tip->setFrame({b.midX() - w / 2, image->frame().maxY() + 30, w, h});
  }
};

// Backgrounds stretch from 8-point caps, so the artwork fits whatever width the bottom bar's
// constraints give; disabled buttons get a grey title.
std::shared_ptr<kit::Button> bottomButton(const std::string& title) {
  auto button = kit::Button::create();
  auto background = [](const char* name) {
    return kit::resizableImage(kit::imageNamed(name), kit::EdgeInsets{8, 8, 8, 8});
  };
  button->setBackgroundImage(background("m_btn－normal"), kit::StateNormal);
  button->setBackgroundImage(background("m_btn－pressed"), kit::StateHighlighted);
  button->setBackgroundImage(background("m_btn－disable"), kit::StateDisabled);
  button->setTitle(title, kit::StateNormal);
  button->setTitleColor(AppTheme::appColor(), kit::StateNormal);
  button->setTitleColor(kDisabledTitle, kit::StateDisabled);
  button->titleLabel()->setFont(kit::Font::systemFont(15));
  return button;
}

// Tiles are named by their place on the page.
template <class Item>
void nameTile(kit::CollectionViewCell& cell, const std::vector<std::shared_ptr<Item>>& items,
              const std::shared_ptr<Item>& item) {
  // The name follows the item's current index in the page's list, so after a delete the remaining
  // tiles are renumbered; an item not in the list gets an empty name.
  auto it = std::find(items.begin(), items.end(), item);
  cell.accessibilityIdentifier = it == items.end() ? "" : "item:" + std::to_string(it - items.begin());
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and view set-up

void ZRShopManageViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  auto root = view();
  // Every closure reaches the controller through this weak pointer, so the controls it owns never
  // keep it alive.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto self = [weak] { return std::dynamic_pointer_cast<ZRShopManageViewController>(weak.lock()); };

  std::shared_ptr<kit::NavigationBar> bar;
  auto item = ZRAddTopBar(root, "", &bar);
  ZRSetBackButton(*item, *this);

  segment_ = ZRShopSegmentedControl::addFilterCollageSwitch(root, bar, [self] {
    if (auto s = self()) s->segmentChanged();
  });

  // The bottom bar must exist before the pager, because the pager's bottom is pinned to the bar's
  // top.
  auto bottomBar = makeBottomBar();

  scrollView_ = std::make_shared<ZRShopPager>();
  scrollView_->scrollDelegate = std::dynamic_pointer_cast<ZRShopManageViewController>(shared_from_this());
  root->addSubview(scrollView_);
  scrollView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(segment_->bottom());
    make.left().right().equalTo(root);
    make.bottom().equalTo(bottomBar->top());
  });

  // generateContent fills the pager's two pages, so it must follow the pager; setSelected and
  // refreshDataStatus read the data sources it makes.
  generateContent();
  // The page is placed by the screen's width at once; the grids lay out their items when the
  // pager frames them.
  setSelected(shopType_, false);
  refreshDataStatus();
}

kit::ViewPtr ZRShopManageViewController::makeBottomBar() {
  auto root = view();
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto self = [weak] { return std::dynamic_pointer_cast<ZRShopManageViewController>(weak.lock()); };

  auto bottomBar = kit::View::create();
  bottomBar->setBackgroundColor(kit::Color::white());
  root->addSubview(bottomBar);
  bottomBar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.height().equalTo(kBottomBarHeight);
  });

  delBtn_ = bottomButton(kit::Bundle::localizedString("Delete"));
  delBtn_->accessibilityIdentifier = "delete";
  delBtn_->touchUpInside([self] {
    if (auto s = self()) s->onDelete();
  });
  selAllBtn_ = bottomButton(kit::Bundle::localizedString("Select All"));
  selAllBtn_->setBackgroundImage(kit::resizableImage(kit::imageNamed("m_btn－normal"), kit::EdgeInsets{8, 8, 8, 8}),
                                 kit::StateSelected);
  selAllBtn_->accessibilityIdentifier = "select-all";
  // Gives the button its Select All title before any page is shown.
  setSelBtnSelected(false);
  selAllBtn_->touchUpInside([self] {
    if (auto s = self()) s->onSelectedAll();
  });

  // placeholder, select all, placeholder, delete, placeholder: B/10 and 0.35 B wide.
  auto spacers = ZRCreator::placeHolderViewWithCount(3);
  std::vector<kit::ViewPtr> row{spacers[0], selAllBtn_, spacers[1], delBtn_, spacers[2]};
  // Even places (0, 2, 4) are spacers and odd places (1, 3) are the buttons. Every view after the
  // first hangs off its left neighbour and takes its width from the first spacer, and the last one
  // closes on the bar's right edge.
  for (std::size_t i = 0; i < row.size(); ++i) {
    bottomBar->addSubview(row[i]);
    row[i]->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerY().equalTo(bottomBar);
      make.height().equalTo(kManageButtonHeight);
      if (i == 0) {
        make.left().equalTo(bottomBar);
      } else {
        make.left().equalTo(row[i - 1]->right());
        make.width().equalTo(row[0]->width()).multipliedBy(i % 2 == 1 ? kButtonWidthInSpacers : 1.0);
      }
      if (i + 1 == row.size()) make.right().equalTo(bottomBar);
    });
  }
  return bottomBar;
}

void ZRShopManageViewController::generateContent() {
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto self = [weak] { return std::dynamic_pointer_cast<ZRShopManageViewController>(weak.lock()); };

  // Filter page.
  filterSelectionSet_.clear();
  // Each page keeps its own copy of the catalogue's downloaded list as it was at build time;
  // onDelete trims this copy alongside the catalogue.
  auto filters = std::make_shared<std::vector<ZRFilterPtr>>(ZRFilterDataSource::sharedInstance()->downloadedFilters());
  filterDataSource_ = std::make_shared<ArrayDataSource<ZRFilter>>(
      filters, "ZRFilterManageCell", [self](kit::CollectionViewCell& cell, const ZRFilterPtr& filter) {
        auto s = self();
        auto* tile = dynamic_cast<ZRFilterManageCell*>(&cell);
        if (!s || !tile || !filter) return;
        // A tile's mark comes from the selection set, so reloads redraw it correctly.
        tile->config(*filter, s->filterSelectionSet_.count(filter) > 0);
        nameTile(cell, *s->filterDataSource_->items(), filter);
      });
  filterDelegate_ = std::make_shared<ArrayDataDelegate<ZRFilter>>(
      filterDataSource_, [self](const ZRFilterPtr& filter, kit::CollectionViewCell* cell) {
        auto s = self();
        if (!s || !filter) return;
        // This toggles the filter: erase returns 0 when the filter was not chosen, and only then
        // is it inserted, so a second tap on the same tile removes it.
        if (!s->filterSelectionSet_.erase(filter)) s->filterSelectionSet_.insert(filter);
        if (auto* tile = dynamic_cast<ZRFilterManageCell*>(cell))
          tile->config(*filter, s->filterSelectionSet_.count(filter) > 0);
        s->updateBtnStatus();
      });
  filterDelegate_->autoUnselectedCell = true;
  auto filterLayout = std::make_shared<ZRVerticalCollectionViewLayout>();
  filterLayout->scrollDirection = kit::FlowLayout::ScrollDirection::Vertical;
  filterLayout->numOfItmsInRow = 4;
  filterLayout->itemRatio = 10.0 / 7.0;
  filterLayout->itemMarginRatio = 4;
  filterCollectionView_ =
      ZRCreator::collectionViewWithCellClass<ZRFilterManageCell>(filterLayout, "ZRFilterManageCell");
  filterCollectionView_->delegate = filterDelegate_;
  filterCollectionView_->dataSource = filterDataSource_;
  scrollView_->setPage(0, filterCollectionView_);

  // Collage page.
  collageSelectionSet_.clear();
  auto collages =
      std::make_shared<std::vector<ZRCollagePtr>>(ZRCollageDataSource::sharedInstance()->downloadedCollages());
  collageDataSource_ = std::make_shared<ArrayDataSource<ZRCollage>>(
      collages, "ZRCollageManageCell", [self](kit::CollectionViewCell& cell, const ZRCollagePtr& collage) {
        auto s = self();
        auto* tile = dynamic_cast<ZRCollageManageCell*>(&cell);
        if (!s || !tile || !collage) return;
        tile->config(*collage, s->collageSelectionSet_.count(collage) > 0);
        nameTile(cell, *s->collageDataSource_->items(), collage);
      });
  collageDelegate_ = std::make_shared<ArrayDataDelegate<ZRCollage>>(
      collageDataSource_, [self](const ZRCollagePtr& collage, kit::CollectionViewCell* cell) {
        auto s = self();
        if (!s || !collage) return;
        // Same toggle as on the filter page, applied to the collage set.
        if (!s->collageSelectionSet_.erase(collage)) s->collageSelectionSet_.insert(collage);
        if (auto* tile = dynamic_cast<ZRCollageManageCell*>(cell))
          tile->config(*collage, s->collageSelectionSet_.count(collage) > 0);
        s->updateBtnStatus();
      });
  collageDelegate_->autoUnselectedCell = true;
  auto collageLayout = std::make_shared<ZRVerticalCollectionViewLayout>();
  collageLayout->scrollDirection = kit::FlowLayout::ScrollDirection::Vertical;
  collageLayout->numOfItmsInRow = 3;
  collageLayout->itemRatio = 1.0;
  collageLayout->itemMarginRatio = 5;
  collageCollectionView_ =
      ZRCreator::collectionViewWithCellClass<ZRCollageManageCell>(collageLayout, "ZRCollageManageCell");
  collageCollectionView_->delegate = collageDelegate_;
  collageCollectionView_->dataSource = collageDataSource_;
  scrollView_->setPage(1, collageCollectionView_);
}

// ---------------------------------------------------------------------------------------
// Paging

void ZRShopManageViewController::setSelected(long index, bool animated) {
  KLOG_INFO("setSelected:%ld", index);
  // Any index other than 1, such as -1 when no segment is chosen, maps to the filter page.
  const int page = index == 1 ? 1 : 0;
  segment_->setSelectedSegmentIndex(page);
  scrollView_->showPage(page, animated);
  if (page != shownPage_) {
    // Before the first call no page counts as shown.
    if (shownPage_ != -1) clearSelection();
    shownPage_ = page;
  }
  updateBtnStatus();
}

void ZRShopManageViewController::segmentChanged() { setSelected(segment_->selectedSegmentIndex(), true); }

void ZRShopManageViewController::scrollViewDidEndDecelerating(kit::ScrollView& sv) {
  if (&sv != scrollView_.get()) return;
  // The page is whichever side of half a width the offset rests on: with a 375-point pager, an
  // offset of 200 selects collages and 150 selects filters. There is no animation because the
  // pager is already there.
  setSelected(sv.contentOffset().x > sv.bounds().width() / 2 ? 1 : 0, false);
}

// ---------------------------------------------------------------------------------------
// Selection and buttons

void ZRShopManageViewController::clearSelection() {
  filterSelectionSet_.clear();
  collageSelectionSet_.clear();
  if (filterCollectionView_) filterCollectionView_->reloadData();
  if (collageCollectionView_) collageCollectionView_->reloadData();
}

long ZRShopManageViewController::shownCount() const {
  // Counts the list behind the shown page even after refreshDataStatus has swapped its grid for
  // the empty view, so an emptied page counts 0.
  switch (segment_->selectedSegmentIndex()) {
    case 0:
      return static_cast<long>(filterDataSource_->items()->size());
    case 1:
      return static_cast<long>(collageDataSource_->items()->size());
    default:
      // Returning -1 when no segment is chosen makes updateBtnStatus leave the buttons alone.
      return -1;
  }
}

std::size_t ZRShopManageViewController::shownSelectedCount() const {
  return segment_->selectedSegmentIndex() == 1 ? collageSelectionSet_.size() : filterSelectionSet_.size();
}

void ZRShopManageViewController::updateBtnStatus() {
  const long count = shownCount();
  if (count < 0) return;
  // Delete is enabled whenever the page has items, selected or not; onDelete then returns early on
  // an empty selection.
  delBtn_->setEnabled(count > 0);
  selAllBtn_->setEnabled(delBtn_->isEnabled());
  // With 3 items and 3 chosen the button shows Unselect All, and with 3 and 2 it shows Select All;
  // on an empty page it is disabled and never selected.
  setSelBtnSelected(selAllBtn_->isEnabled() && shownSelectedCount() == static_cast<std::size_t>(count));
}

void ZRShopManageViewController::setSelBtnSelected(bool selected) {
  selAllBtn_->setSelected(selected);
  selAllBtn_->setTitle(kit::Bundle::localizedString(selected ? "Unselect All" : "Select All"), kit::StateNormal);
}

void ZRShopManageViewController::onSelectedAll() {
  const bool collagePage = segment_->selectedSegmentIndex() != 0;
  DataTracking::logEvent("manage_click_selectAll",
                         DataTracking::Parameters{{"type", collagePage ? "collage" : "filter"}});
  if (collagePage) {
    // The button's selected state decides the direction: selected means everything is chosen, so
    // the tap clears the set; otherwise every item on the page is added.
    if (selAllBtn_->isSelected())
      collageSelectionSet_.clear();
    else
      collageSelectionSet_.insert(collageDataSource_->items()->begin(), collageDataSource_->items()->end());
  } else {
    if (selAllBtn_->isSelected())
      filterSelectionSet_.clear();
    else
      filterSelectionSet_.insert(filterDataSource_->items()->begin(), filterDataSource_->items()->end());
  }
  // Flips the button directly rather than through updateBtnStatus, then reloads only the shown
  // grid so its tiles redraw their marks.
  setSelBtnSelected(!selAllBtn_->isSelected());
  const auto& grid = collagePage ? collageCollectionView_ : filterCollectionView_;
  if (grid) grid->reloadData();
}

void ZRShopManageViewController::onDelete() {
  const bool collagePage = segment_->selectedSegmentIndex() != 0;
  DataTracking::logEvent("manage_click_delete", DataTracking::Parameters{{"type", collagePage ? "collage" : "filter"}});
  if (collagePage) {
    if (collageSelectionSet_.empty()) return;
    // The set is copied into the catalogue's list type for deletion. The local list is trimmed
    // with the same set before the set is cleared, since erase_if needs it.
    ZRCollageDataSource::CollageList chosen(collageSelectionSet_.begin(), collageSelectionSet_.end());
    ZRCollageDataSource::sharedInstance()->deleteCollages(chosen);
    auto& items = *collageDataSource_->items();
    std::erase_if(items, [&](const ZRCollagePtr& c) { return collageSelectionSet_.count(c) > 0; });
    collageSelectionSet_.clear();
    if (collageCollectionView_) collageCollectionView_->reloadData();
  } else {
    if (filterSelectionSet_.empty()) return;
    ZRFilterDataSource::FilterList chosen(filterSelectionSet_.begin(), filterSelectionSet_.end());
    ZRFilterDataSource::sharedInstance()->deleteFilters(chosen);
    auto& items = *filterDataSource_->items();
    std::erase_if(items, [&](const ZRFilterPtr& f) { return filterSelectionSet_.count(f) > 0; });
    filterSelectionSet_.clear();
    if (filterCollectionView_) filterCollectionView_->reloadData();
  }
  // A page whose list has become empty is swapped for the empty view here.
  refreshDataStatus();
}

void ZRShopManageViewController::refreshDataStatus() {
  if (filterCollectionView_ && filterDataSource_->items()->empty()) {
    // Dropping the grid pointer makes this swap happen only once and makes later reloads skip the
    // page; the data source and its empty list stay for shownCount.
    filterCollectionView_ = nullptr;
    scrollView_->setPage(0, emptyDataView(kit::Bundle::localizedString("No downloaded Filter tip")));
  }
  if (collageCollectionView_ && collageDataSource_->items()->empty()) {
    collageCollectionView_ = nullptr;
    scrollView_->setPage(1, emptyDataView(kit::Bundle::localizedString("No downloaded collage tip")));
  }
  updateBtnStatus();
}

kit::ViewPtr ZRShopManageViewController::emptyDataView(const std::string& text) {
  auto container = std::make_shared<EmptyDataView>();
  container->image = kit::ImageView::create(kit::imageNamed("m_nocontent"));
  container->addSubview(container->image);
  container->tip = kit::Label::create(text);
  container->tip->setFont(kit::Font::systemFont(17));
  container->tip->setTextColor(kTipColor);
  container->tip->setTextAlignment(kit::TextAlignment::Center);
  // Zero lines lets the tip wrap across as many lines as the 80 % width needs.
  container->tip->setNumberOfLines(0);
  container->addSubview(container->tip);
  return container;
}
