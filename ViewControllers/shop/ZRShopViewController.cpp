/*
 * Builds the shop screen: two table pages, one of filter packs and one of collage packs, inside a
 * two-page horizontal pager, a segmented switch kept in step with the pager, and one advertisement
 * row added to both lists once an ad and its picture arrive. viewDidLoad lays out the bar, switch
 * and pager, lets generateContent build both tables through makePage and start the ad load, and
 * only then places the first page. Each table's delegate is a TableDelegates object that forwards
 * selection to the list delegate and row heights and scrolling to the screen, both held weakly.
 * The item vectors are shared by the data sources and heightForRow, so an inserted ad changes both
 * views of a list together.
 */
#include "shop/ZRShopViewController.h"

#include <algorithm>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/services/Settings.h>

#include "Services/DataTracking.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRTopBarButton.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "shop/ZRShopManageViewController.h"

namespace {
// A filter row is a third of the screen's width tall. On a 360-point screen that is 360 × 240/720
// = 120 points; collage rows use half, so 180 points.
constexpr double kFilterRowShare = 240.0 / 720.0;
constexpr double kCollageRowShare = 360.0 / 720.0;
// The advertisement goes in after the first three packs. A list with fewer items gets it at its
// end, through the min in insertShopAdItem.
constexpr std::size_t kAdRow = 3;

// Row heights use the screen's width rather than a table's, because generateContent computes them
// before any layout has run.
double screenWidth() { return kit::Application::shared().screenSize().width; }
}  // namespace

// ---------------------------------------------------------------------------------------
// ZRShopAdItem

std::shared_ptr<ZRShopAdItem> ZRShopAdItem::initWithCampaign(kit::NativeAdPtr campaign, kit::ImagePtr image) {
  auto item = std::make_shared<ZRShopAdItem>();
  item->campaign = std::move(campaign);
  item->adimage = std::move(image);
  return item;
}

kit::ImagePtr ZRShopAdItem::tagImage() const { return kit::imageNamed("native-ad"); }

void ZRShopAdItem::bindToCell(const std::shared_ptr<kit::View>& cell) {
  auto row = std::dynamic_pointer_cast<kit::CollectionViewCell>(cell);
  if (!row) return;
  row->contentView()->accessibilityIdentifier = "shop-ad";  // what a tap on the advertisement touches
  // adManager is set by insertShopAdItem only after the picture passes its size check, so only an
  // item that made it into the lists registers its view.
  if (adManager) adManager->registerViewForInteraction(row->contentView(), campaign);
}

void ZRShopAdItem::unbindToCell(const std::shared_ptr<kit::View>& cell) {
  auto row = std::dynamic_pointer_cast<kit::CollectionViewCell>(cell);
  if (!row) return;
  // The cell's config unbinds the old item before showing a new one, so a reused row that next
  // shows a pack carries neither the identifier nor the registration.
  row->contentView()->accessibilityIdentifier.clear();
  if (adManager) adManager->unregisterView(row->contentView());
}

double ZRShopAdItem::cellHeight(double width) const {
  // For example, a 600×300 picture on a 375-wide screen gives 375 × 300 / 600 = 187.5. The guard
  // returns 0 so that insertShopAdItem can reject the picture.
  if (!adimage || adimage->pointWidth() <= 0 || adimage->pointHeight() <= 0) return 0;
  return width * adimage->pointHeight() / adimage->pointWidth();
}

// ---------------------------------------------------------------------------------------
// The tables' delegate: the list delegate first (highlight, selection), then the screen (row
// heights, paging reports). Both held weakly, as a table holds its delegate.

class ZRShopViewController::TableDelegates : public kit::TableViewDelegate {
 public:
  // Both links are weak, so a table that outlives the screen or its list delegate gets no answer
  // rather than keeping either alive.
  std::weak_ptr<ArrayDataDelegate<ZRShopItem>> list;
  std::weak_ptr<ZRShopViewController> screen;

  std::optional<double> heightForRow(kit::TableView& tv, const kit::IndexPath& ip) override {
    if (auto s = screen.lock()) return s->heightForRow(tv, ip);
    return std::nullopt;
  }
  std::optional<bool> shouldHighlightRow(kit::TableView& tv, const kit::IndexPath& ip) override {
    if (auto l = list.lock()) return l->shouldHighlightRow(tv, ip);
    return std::nullopt;
  }
  void didSelectRow(kit::TableView& tv, const kit::IndexPath& ip) override {
    if (auto l = list.lock()) l->didSelectRow(tv, ip);
  }
  void scrollViewDidEndDecelerating(kit::ScrollView& sv) override {
    if (auto s = screen.lock()) s->scrollViewDidEndDecelerating(sv);
  }
};

// ---------------------------------------------------------------------------------------
// Route

std::string ZRShopViewController::nativeAdUnit() {
  // The placement is read from the service settings, with a built-in default when the setting is
  // absent.
  return kit::ServiceSettings::shared().string("nativeAdUnitShop", "2720");
}

long ZRShopViewController::pageForCategory(const std::string* category) {
  // Only the two pages exist: anything but "1" (missing, negative, too large, not a number)
  // is the first page.
  return category && *category == "1" ? 1 : 0;
}

void ZRShopViewController::shopRouteHandler(kit::NavigationController* root,
                                            const std::map<std::string, std::string>& params) {
  auto it = params.find("category");
  // A missing key passes nullptr, which pageForCategory turns into page 0.
  const long page = pageForCategory(it == params.end() ? nullptr : &it->second);
  if (!root) {
    KLOG_WARN("shop: no root navigation to push onto");
    return;
  }
  // Only the top of the stack is checked; a shop lower in the stack does not prevent a new one
  // being pushed.
  if (auto shown = std::dynamic_pointer_cast<ZRShopViewController>(root->topViewController())) {
    shown->showShopType(page);
    return;
  }
  auto shop = std::make_shared<ZRShopViewController>();
  // The page is set before the push, so the setSelected call in viewDidLoad opens the routed page.
  shop->setShopType(page);
  root->pushViewController(shop, true);
}

// ---------------------------------------------------------------------------------------
// Construction and view set-up

void ZRShopViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  auto root = view();
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  // Every action below captures this accessor rather than the screen, so the button, the switch
  // and the observers hold no strong reference to it. Each call locks again and does nothing once
  // the screen is gone.
  auto self = [weak] { return std::dynamic_pointer_cast<ZRShopViewController>(weak.lock()); };

  // Bar: back on the left, manage on the right.
  std::shared_ptr<kit::NavigationBar> bar;
  auto item = ZRAddTopBar(root, kit::Bundle::localizedString("Store"), &bar);
  ZRSetBackButton(*item, *this);
  auto manage = ZRTopBarButton::createButtonWithBlock([](ZRTopBarButton& b) {
    b.setImage(kit::imageNamed("管理－normal"), kit::StateNormal);
    b.setImage(kit::imageNamed("管理－pressed"), kit::StateHighlighted);
  });
  manage->accessibilityIdentifier = "manage";
  manage->touchUpInside([self] {
    if (auto s = self()) s->openManage();
  });
  ZR_setRightBarButtonItem(*item, kit::BarButtonItem::withCustomView(manage));

  segment_ = ZRShopSegmentedControl::addFilterCollageSwitch(root, bar, [self] {
    if (auto s = self()) s->segmentChanged();
  });

  scrollView_ = std::make_shared<ZRShopPager>();
  // The pager reports to the screen when it stops decelerating, and the screen then moves the
  // switch to the page where paging stopped.
  scrollView_->scrollDelegate = std::dynamic_pointer_cast<ZRShopViewController>(shared_from_this());
  root->addSubview(scrollView_);
  scrollView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(segment_->bottom());
    make.left().right().bottom().equalTo(root);
  });

  // This has to run after the pager exists, because it puts both tables into the pager's pages.
  generateContent();

  // The first page is placed by the screen's width at once, so the segment and the page agree
  // from the first frame.
  setSelected(shopType_, false);

  auto& center = kit::NotificationCenter::defaultCenter();
  // The observer tokens stay in observers_ for the screen's lifetime; the handlers reach the
  // screen only through the weak accessor.
  observers_.push_back(center.addObserver(ZRFilterContentChangeNotification, [self](const kit::Notification&) {
    if (auto s = self()) s->filterContentChanged();
  }));
  observers_.push_back(center.addObserver(ZRCollageDataSourceChangedNotification, [self](const kit::Notification&) {
    if (auto s = self()) s->collageContentChanged();
  }));
}

std::shared_ptr<kit::TableView> ZRShopViewController::makePage(const Items& items, double rowHeight,
                                                               std::shared_ptr<ArrayDataSource<ZRShopItem>>& source,
                                                               std::shared_ptr<ArrayDataDelegate<ZRShopItem>>& delegate,
                                                               std::shared_ptr<TableDelegates>& delegates) {
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  // Rows are named by their place among the packs of the page; the advertisement is not counted.
  std::weak_ptr<std::vector<std::shared_ptr<ZRShopItem>>> weakItems = items;
  source = std::make_shared<ArrayDataSource<ZRShopItem>>(
      items, "ZRShopCell", [weakItems](kit::CollectionViewCell& cell, const std::shared_ptr<ZRShopItem>& item) {
        auto* row = dynamic_cast<ZRShopCell*>(&cell);
        if (!row) return;
        row->config(item);
        row->accessibilityIdentifier.clear();
        // The list is held weakly, so the cell-filling closure does not keep the item vector
        // alive. Rows not found in the list keep the identifier cleared above.
        auto list = weakItems.lock();
        if (!list || !item || std::dynamic_pointer_cast<ZRShopAdItem>(item)) return;
        // Only packs are counted. In [A, B, C, ad, D], D is named "pack:3" because the ad is
        // skipped.
        long packs = 0;
        for (const auto& entry : *list) {
          if (entry == item) {
            row->accessibilityIdentifier = "pack:" + std::to_string(packs);
            break;
          }
          if (!std::dynamic_pointer_cast<ZRShopAdItem>(entry)) ++packs;
        }
      });
  delegate = std::make_shared<ArrayDataDelegate<ZRShopItem>>(
      source, [weak](const std::shared_ptr<ZRShopItem>& item, kit::CollectionViewCell*) {
        auto screen = std::dynamic_pointer_cast<kit::ViewController>(weak.lock());
        // A tap hands the item this screen to act on; the ad item's handler is empty, since the ad
        // manager takes taps on the registered view.
        if (item && screen) item->onClickedAtViewController(screen);
      });
  delegate->autoUnselectedCell = true;

  auto table = std::make_shared<kit::TableView>();
  // This is the table's own row height; TableDelegates still asks heightForRow for each row.
  table->rowHeight = rowHeight;
  table->registerCellClassForRows<ZRShopCell>("ZRShopCell");
  table->setTableFooterView(kit::View::create({0, 0, 1, 1}));
  table->tableDataSource = source;
  delegates = std::make_shared<TableDelegates>();
  delegates->list = delegate;
  delegates->screen = std::dynamic_pointer_cast<ZRShopViewController>(shared_from_this());
  table->tableDelegate = delegates;
  return table;
}

void ZRShopViewController::generateContent() {
  // Both heights are fixed when the content is built and are not recomputed anywhere in this code.
  filterRowHeight_ = screenWidth() * kFilterRowShare;
  collageRowHeight_ = screenWidth() * kCollageRowShare;

  filterItemsArray_ = std::make_shared<std::vector<std::shared_ptr<ZRShopItem>>>();
  // The catalogue's groups are copied into a new vector for each screen, so inserting the ad
  // changes this screen's lists and not the catalogue.
  for (const auto& group : ZRFilterDataSource::sharedInstance()->shopFilterGroups())
    filterItemsArray_->push_back(group);
  filterTableView_ =
      makePage(filterItemsArray_, filterRowHeight_, filterDataSource_, filterDelegate_, filterTableDelegates_);
  // Page 0 holds the filters and page 1 the collages, matching the switch's segment indices.
  scrollView_->setPage(0, filterTableView_);

  collageItemsArray_ = std::make_shared<std::vector<std::shared_ptr<ZRShopItem>>>();
  for (const auto& group : ZRCollageDataSource::sharedInstance()->shopCollageGroups())
    collageItemsArray_->push_back(group);
  collageTableView_ =
      makePage(collageItemsArray_, collageRowHeight_, collageDataSource_, collageDelegate_, collageTableDelegates_);
  scrollView_->setPage(1, collageTableView_);

  // The ad load starts only after both tables exist, because insertShopAdItem inserts into each of
  // them.
  loadNativeAd();
}

// ---------------------------------------------------------------------------------------
// Actions

void ZRShopViewController::openManage() {
  DataTracking::logEvent("shop_click_manage");
  auto manage = std::make_shared<ZRShopManageViewController>();
  // The page is read from the switch, not from shopType_. setSelected moves the switch and the
  // pager without updating shopType_.
  manage->setShopType(segment_->selectedSegmentIndex() == 1 ? 1 : 0);
  if (navigationController()) navigationController()->pushViewController(manage, true);
}

void ZRShopViewController::setSelected(long index, bool animated) {
  KLOG_INFO("setSelected:%ld", index);
  // Any index other than 1 becomes page 0, for example -1 from a switch with nothing selected.
  const int page = index == 1 ? 1 : 0;
  segment_->setSelectedSegmentIndex(page);
  scrollView_->showPage(page, animated);
}

void ZRShopViewController::showShopType(long type) {
  setShopType(type);
  // Before viewDidLoad the switch is null, so only shopType_ changes, and viewDidLoad applies it
  // later.
  if (segment_) setSelected(shopType_, true);
}

void ZRShopViewController::segmentChanged() { setSelected(segment_->selectedSegmentIndex(), true); }

void ZRShopViewController::scrollViewDidEndDecelerating(kit::ScrollView& sv) {
  // The tables report here too, through TableDelegates; their vertical scrolling is ignored.
  if (&sv != scrollView_.get()) return;
  // The offset is rounded to the nearer page. With a width of 375, an offset of 200 is past 187.5
  // and gives page 1. No animation is used, because the pager is already resting there.
  setSelected(sv.contentOffset().x > sv.bounds().width() / 2 ? 1 : 0, false);
}

double ZRShopViewController::heightForRow(kit::TableView& table, const kit::IndexPath& ip) const {
  const bool filters = &table == filterTableView_.get();
  const Items& items = filters ? filterItemsArray_ : collageItemsArray_;
  const double packHeight = filters ? filterRowHeight_ : collageRowHeight_;
  // A row outside the list falls back to the pack height rather than indexing past the end.
  if (ip.row() < 0 || static_cast<std::size_t>(ip.row()) >= items->size()) return packHeight;
  if (auto ad = std::dynamic_pointer_cast<ZRShopAdItem>((*items)[static_cast<std::size_t>(ip.row())]))
    return ad->cellHeight(screenWidth());
  return packHeight;
}

// ---------------------------------------------------------------------------------------
// Observation: rows read their pack's state live; only the visible ones need telling.

void ZRShopViewController::filterContentChanged() {
  // Rows that are off screen pick up the new state when config runs on reuse, because config calls
  // updateStatus.
  for (const auto& cell : filterTableView_->visibleCells())
    if (auto row = std::dynamic_pointer_cast<ZRShopCell>(cell)) row->updateStatus();
}

void ZRShopViewController::collageContentChanged() {
  for (const auto& cell : collageTableView_->visibleCells())
    if (auto row = std::dynamic_pointer_cast<ZRShopCell>(cell)) row->updateStatus();
}

// ---------------------------------------------------------------------------------------
// Advertisement row

void ZRShopViewController::loadNativeAd() {
  auto self = std::dynamic_pointer_cast<ZRShopViewController>(shared_from_this());
  // The manager is kept in a member so it outlives the load and can be handed to the ad item for
  // view registration. The screen serves both as the presenting controller and as the delegate.
  nativeAdManager1_ = kit::NativeAdManager::create(nativeAdUnit(), "", {kit::AdTemplate{2, 1}}, false, 0,
                                                   std::static_pointer_cast<kit::ViewController>(self));
  nativeAdManager1_->delegate = std::static_pointer_cast<kit::NativeAdManagerDelegate>(self);
  nativeAdManager1_->loadAds();
}

void ZRShopViewController::nativeAdsLoaded(const std::vector<kit::NativeAdPtr>& ads) {
  if (ads.empty()) {
    log("no ads");
    return;
  }
  // Only the first ad delivered becomes a row.
  showAdView(ads.front());
  kit::AdClient::shared().preloadNativeAds(nativeAdUnit(), "", {kit::AdTemplate{2, 1}}, false, 0);
}

void ZRShopViewController::showAdView(const kit::NativeAdPtr& ad) {
  if (!ad) return;
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  ad->loadImageAsync([weak, ad](kit::ImagePtr image) {
    if (!image) return;
    // The insertion is posted to the main thread, where the tables may be changed. The weak lock
    // means a screen closed during the load gets no row.
    kit::onMain([weak, ad, image] {
      if (auto s = std::dynamic_pointer_cast<ZRShopViewController>(weak.lock())) s->insertShopAdItem(ad, image);
    });
  });
}

void ZRShopViewController::insertShopAdItem(const kit::NativeAdPtr& ad, const kit::ImagePtr& image) {
  auto item = ZRShopAdItem::initWithCampaign(ad, image);
  // A picture without width or height would give a row of no height (or a division by zero).
  if (item->cellHeight(screenWidth()) <= 0) {
    log("ad picture has no size");
    return;
  }
  // The same item object, with this one manager, goes into both lists.
  item->adManager = nativeAdManager1_;
  for (auto [items, table] :
       {std::pair{filterItemsArray_, filterTableView_}, std::pair{collageItemsArray_, collageTableView_}}) {
    // For example, with 2 collage packs min(2, 3) = 2 puts the ad last; with 10 filter packs it
    // lands at index 3.
    const std::size_t row = std::min(items->size(), kAdRow);
    // The vector is changed before insertRows, so the data source already reports the new count
    // when the table asks.
    items->insert(items->begin() + static_cast<long>(row), item);
    table->insertRows({kit::IndexPath::forRow(static_cast<int>(row))}, kit::RowAnimation::Fade);
  }
}

void ZRShopViewController::log(const std::string& message) const { KLOG_INFO("%s", message.c_str()); }

void ZRShopViewController::nativeAdsFailedToLoad(const kit::AdError& error) {
  log("Failed to load ads, error:" + error.domain);
}
void ZRShopViewController::nativeAdDidClick(const kit::NativeAd&) { log("Ad is clicked"); }
void ZRShopViewController::nativeAdClickUrlWillStartToJump(const std::string& url) { log("click url:" + url); }
void ZRShopViewController::nativeAdClickUrlDidJumpToUrl(const std::string& url) { log("jump to url:" + url); }
void ZRShopViewController::nativeAdClickUrlDidEndJump(const std::string& url, const kit::AdError* error) {
  // A null error prints as "none".
  log("final url:" + url + " error:" + (error ? error->domain : std::string("none")));
}
