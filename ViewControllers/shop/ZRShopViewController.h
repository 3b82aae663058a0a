// The shop: the filter packs and the collage packs on two pages side by side, one switch
// under the bar to change page, the manage button, and one advertisement row mixed into both
// lists when the advertising client delivers one. Reached through "zararuzuro://shop"
// (?category=1 opens the collage page). Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kit/NotificationCenter.h>
#include <kit/services/Ads.h>

#include "Services/ZRViewController.h"
#include "ZRShopItem.h"
#include "shop/ZRShopViews.h"
#include "views/ArrayDataSource.h"

// The advertisement row: the ad's picture with the "native-ad" tag, no texts, no action.
class ZRShopAdItem : public ZRShopItem {
 public:
  static std::shared_ptr<ZRShopAdItem> initWithCampaign(kit::NativeAdPtr campaign, kit::ImagePtr image);

  kit::NativeAdPtr campaign;
  kit::ImagePtr adimage;
  std::shared_ptr<kit::NativeAdManager> adManager;

  kit::ImagePtr image() const override { return adimage; }
  std::string title() const override { return ""; }
  std::string subTitle() const override { return ""; }
  std::string actionTitle() const override { return ""; }
  bool hasTagImage() const override { return true; }
  kit::ImagePtr tagImage() const override;
  // The advertising client handles the tap on the registered view.
  void onClickedAtViewController(const std::shared_ptr<kit::ViewController>&) override {}
  bool respondsToBindToCell() const override { return true; }
  void bindToCell(const std::shared_ptr<kit::View>& cell) override;
  void unbindToCell(const std::shared_ptr<kit::View>& cell) override;
  // screenWidth x picture height / picture width; 0 for a picture without width or height.
  double cellHeight(double screenWidth) const;
};

class ZRShopViewController : public ZRViewController,
                             public kit::ScrollViewDelegate,
                             public kit::NativeAdManagerDelegate {
 public:
  using Items = std::shared_ptr<std::vector<std::shared_ptr<ZRShopItem>>>;
  // The advertising placement of the shop (setting "nativeAdUnitShop").
  static std::string nativeAdUnit();

  // The route "zararuzuro://shop" (the shell registers it): the page of "category" (0 when
  // missing or not 0 or 1). A shop on top of the root navigation stack turns to that page;
  // otherwise a new shop on that page is pushed, animated.
  static void shopRouteHandler(kit::NavigationController* root, const std::map<std::string, std::string>& params);
  // The page index of a "category" value: 1 only for "1", else 0.
  static long pageForCategory(const std::string* category);

  long shopType() const { return shopType_; }
  void setShopType(long type) { shopType_ = type == 1 ? 1 : 0; }
  // setShopType, and on a loaded screen the page turns to it, animated.
  void showShopType(long type);

  void viewDidLoad() override;
  void setSelected(long index, bool animated);
  void segmentChanged();
  void filterContentChanged();
  void collageContentChanged();
  double heightForRow(kit::TableView& table, const kit::IndexPath& ip) const;

  // Paging view and tables report here; only the paging view counts.
  void scrollViewDidEndDecelerating(kit::ScrollView& sv) override;

  // Advertisement road.
  void loadNativeAd();
  void showAdView(const kit::NativeAdPtr& ad);
  void insertShopAdItem(const kit::NativeAdPtr& ad, const kit::ImagePtr& image);
  void log(const std::string& message) const;
  void nativeAdsLoaded(const std::vector<kit::NativeAdPtr>& ads) override;
  void nativeAdsFailedToLoad(const kit::AdError& error) override;
  void nativeAdDidClick(const kit::NativeAd& ad) override;
  void nativeAdClickUrlWillStartToJump(const std::string& url) override;
  void nativeAdClickUrlDidJumpToUrl(const std::string& url) override;
  void nativeAdClickUrlDidEndJump(const std::string& url, const kit::AdError* error) override;

  const std::shared_ptr<ZRShopSegmentedControl>& segment() const { return segment_; }
  const std::shared_ptr<ZRShopPager>& scrollView() const { return scrollView_; }
  const std::shared_ptr<kit::TableView>& filterTableView() const { return filterTableView_; }
  const std::shared_ptr<kit::TableView>& collageTableView() const { return collageTableView_; }
  const Items& filterItemsArray() const { return filterItemsArray_; }
  const Items& collageItemsArray() const { return collageItemsArray_; }
  const std::shared_ptr<kit::NativeAdManager>& nativeAdManager1() const { return nativeAdManager1_; }

 private:
  class TableDelegates;
  void generateContent();
  std::shared_ptr<kit::TableView> makePage(const Items& items, double rowHeight,
                                           std::shared_ptr<ArrayDataSource<ZRShopItem>>& source,
                                           std::shared_ptr<ArrayDataDelegate<ZRShopItem>>& delegate,
                                           std::shared_ptr<TableDelegates>& delegates);
  void openManage();

  long shopType_ = 0;
  std::shared_ptr<ZRShopSegmentedControl> segment_;
  std::shared_ptr<ZRShopPager> scrollView_;
  std::shared_ptr<kit::TableView> filterTableView_, collageTableView_;
  Items filterItemsArray_, collageItemsArray_;
  std::shared_ptr<ArrayDataSource<ZRShopItem>> filterDataSource_, collageDataSource_;
  std::shared_ptr<ArrayDataDelegate<ZRShopItem>> filterDelegate_, collageDelegate_;
  std::shared_ptr<TableDelegates> filterTableDelegates_, collageTableDelegates_;
  std::shared_ptr<kit::NativeAdManager> nativeAdManager1_;
  std::vector<std::shared_ptr<kit::NotificationObserver>> observers_;
  double filterRowHeight_ = 0, collageRowHeight_ = 0;
};
