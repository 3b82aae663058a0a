/*
 * Shows the collage catalogue as a horizontal strip of thumbnails with a shop button in front.
 * Each cell stacks a normal and a selected thumbnail and shows one according to its selection.
 * setup wires an array data source over the catalogue's collages and a delegate that writes taps
 * into the shared catalogue's selection and ignores taps on the already selected cell. The strip
 * reflects the catalogue's selection through _selectionUpdated, which maps selectedCollage to an
 * index path. A catalogue-change notification reloads the list and then reapplies that selection.
 */
#include "views/ZRCollageCollectionView.h"

#include <algorithm>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRRouterHelper.h"
#include "kit/Collections.h"
#include "kit/Router.h"
#include "views/ArrayDataSource.h"
#include "views/ZRCreator.h"

namespace {
using CollageListSource = ArrayDataSource<ZRCollage>;
using CollageListDelegate = ArrayDataDelegate<ZRCollage>;
}  // namespace

// ---------------------------------------------------------------------------------------
// Cell

ZRCollageCell::ZRCollageCell() { setupUI(); }

void ZRCollageCell::setupUI() {
  thumbImageView_ = kit::ImageView::create();
  thumbImageViewSelected_ = kit::ImageView::create();
  // Both thumbnails ignore touches, so taps reach the cell, and both are centred rather than
  // scaled.
  for (const auto& v : {thumbImageView_, thumbImageViewSelected_}) {
    v->setContentMode(kit::ContentMode::Center);
    v->setUserInteractionEnabled(false);
    contentView()->addSubview(v);
  }
  // Shows the normal thumbnail from the start, before any config.
  setSelected(false);
}

void ZRCollageCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  // Both thumbnails fill the content view on every layout, so they always overlap exactly.
  thumbImageView_->setFrame(contentView()->bounds());
  thumbImageViewSelected_->setFrame(contentView()->bounds());
}

void ZRCollageCell::config(const ZRCollagePtr& collage) {
  if (!collage) return;
  thumbImageView_->setImage(collage->iconForState(false));
  thumbImageViewSelected_->setImage(collage->iconForState(true));
  // A reused cell keeps its selection, so visibility is reapplied from isSelected after the images
  // are swapped.
  thumbImageView_->setHidden(isSelected());
  thumbImageViewSelected_->setHidden(!isSelected());
  accessibilityIdentifier = "collage:" + collage->identifier();
}

void ZRCollageCell::setSelected(bool selected) {
  // The base class records the state first; only one of the two thumbnails is visible afterwards.
  kit::CollectionViewCell::setSelected(selected);
  thumbImageView_->setHidden(selected);
  thumbImageViewSelected_->setHidden(!selected);
}

// ---------------------------------------------------------------------------------------
// Construction and view set-up

std::shared_ptr<ZRCollageCollectionView> ZRCollageCollectionView::init() {
  std::shared_ptr<ZRCollageCollectionView> strip(new ZRCollageCollectionView());
  strip->setup();
  return strip;
}

// Releases the notification token as the strip is destroyed.
ZRCollageCollectionView::~ZRCollageCollectionView() { reloadToken_.reset(); }

void ZRCollageCollectionView::setup() {
  auto catalogue = ZRCollageDataSource::sharedInstance();

  // 1-2. A tap on the selected template changes nothing; no event on selection.
  collageDataSource_ = std::make_shared<CollageListSource>(
      catalogue->allCollages(), "ZRCollageCell", [](kit::CollectionViewCell& cell, const ZRCollagePtr& collage) {
        // Cells of any other class are left as dequeued.
        if (auto* collageCell = dynamic_cast<ZRCollageCell*>(&cell)) collageCell->config(collage);
      });
  collageDelegate_ = std::make_shared<CollageListDelegate>(
      collageDataSource_,
      [](const ZRCollagePtr& collage, kit::CollectionViewCell*) {
        // The tap changes only the catalogue; the strip's highlight follows through the
        // catalogue's own change handling, not here.
        if (collage) ZRCollageDataSource::sharedInstance()->setSelectedCollage(collage);
      },
      [](const ZRCollagePtr&, kit::CollectionViewCell* cell) { return !(cell && cell->isSelected()); });

  // 3.
  setBackgroundColor(kit::Color{1, 1, 1, 0.6});

  // 4-5. The delegate's centring inset replaces the layout's 20 / 20.
  auto layout = kit::createWithBlock<kit::FlowLayout>([](kit::FlowLayout& l) {
    l.scrollDirection = kit::FlowLayout::ScrollDirection::Horizontal;
    l.minimumInteritemSpacing = kSpacing;
    l.minimumLineSpacing = kSpacing;
    l.itemSize = AppTheme::collageCellSize();
    l.sectionInset = {0, 20, 0, 20};
  });
  collectionView_ = ZRCreator::collectionViewWithCellClass<ZRCollageCell>(layout, "ZRCollageCell");
  collectionView_->dataSource = collageDataSource_;
  collectionView_->delegate = collageDelegate_;
  const double height = AppTheme::collageHeight();
  // Screen wide and AppTheme::collageHeight() high.
  collectionView_->setFrame({0, 0, kit::Application::shared().screenSize().width, height});
  collectionView_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  // The 65-point left inset is the shop button's room. Starting at offset -65 shows that inset, so
  // the button, at x -45 to -5 in content space, first appears 20 to 60 points from the view's
  // left edge.
  collectionView_->contentInset = {0, kShopInset, 0, 10};
  collectionView_->setClipsToBounds(true);
  collectionView_->setContentOffset({-kShopInset, 0});
  addSubview(collectionView_);

  // 6. The shop button scrolls with the thumbnails, in the left content inset.
  shopBtn_ = kit::Button::create();
  // Vertically centred: a 40-point button in an 80-point strip gets y = 20.
  shopBtn_->setFrame({-45, (height - 40) / 2, 40, 40});
  shopBtn_->setImage(kit::imageNamed("collageAdd－normal"), kit::StateNormal);
  shopBtn_->setImage(kit::imageNamed("collageAdd－pressed"), kit::StateHighlighted);
  shopBtn_->accessibilityIdentifier = "collage-shop";
  shopBtn_->touchUpInside([] {
    DataTracking::logEvent("collage_click_shop");
    // Every tap logs before opening the shop route built from 1.
    kit::Router::shared().open(ZRRouterHelper::shopRouteURLSelected(1));
  });
  collectionView_->addSubview(shopBtn_);

  // 7.
  std::weak_ptr<ZRCollageCollectionView> weakSelf =
      std::static_pointer_cast<ZRCollageCollectionView>(shared_from_this());
  // The weak capture means a strip that has been freed ignores later catalogue changes.
  reloadToken_ = kit::NotificationCenter::defaultCenter().addObserver(ZRCollageDataSourceChangedNotification,
                                                                      [weakSelf](const kit::Notification& note) {
                                                                        if (auto self = weakSelf.lock())
                                                                          self->onDataSourceReload(note);
                                                                      });
}

// ---------------------------------------------------------------------------------------
// Selection and catalogue changes

void ZRCollageCollectionView::_selectionUpdated() {
  // Does nothing before setup has made the delegate.
  if (!collageDelegate_) return;
  const auto& selected = ZRCollageDataSource::sharedInstance()->selectedCollage();
  const auto& items = *collageDataSource_->items();
  // The search compares pointers, so a collage equal in content but held by another object is not
  // found.
  auto it = std::find(items.begin(), items.end(), selected);
  if (!selected || it == items.end()) return;
  // Everything lives in section 0; the item is the template's index in the source array.
  const kit::IndexPath ip{0, static_cast<int>(it - items.begin())};
  collectionView_->selectItem(ip, false, kit::ScrollPosition::None);
  // The scroll is skipped only when the cell is laid out and wholly inside the visible bounds.
  // When the cell is off screen, cellForItem gives nothing and the strip scrolls to centre it.
  if (auto cell = collectionView_->cellForItem(ip))
    if (collectionView_->bounds().containsRect(cell->frame())) return;
  collectionView_->scrollToItem(ip, kit::ScrollPosition::CenteredHorizontally, true);
}

void ZRCollageCollectionView::onDataSourceReload(const kit::Notification&) {
  // Selection is reapplied after the reload, so the list's highlight matches the catalogue again.
  collectionView_->reloadData();
  _selectionUpdated();
}
