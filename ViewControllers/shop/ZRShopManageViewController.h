// The manage screen: the downloaded filters and the downloaded collages, each page a grid of
// tiles that are selected by tapping; "Select All" and "Delete" act on the page shown.
// Deleting clears the content's downloaded flags in the catalogue, which takes it out of the
// strips and makes its pack downloadable again. A page left with nothing shows a picture and
// a tip instead of its grid, for the rest of the screen's life. Main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Services/ZRViewController.h"
#include "ZRCollage.h"
#include "ZRFilter.h"
#include "shop/ZRShopViews.h"
#include "views/ArrayDataSource.h"

class ZRShopManageViewController : public ZRViewController, public kit::ScrollViewDelegate {
 public:
  long shopType() const { return shopType_; }
  void setShopType(long type) { shopType_ = type == 1 ? 1 : 0; }

  void viewDidLoad() override;
  void setSelected(long index, bool animated);
  void segmentChanged();
  void scrollViewDidEndDecelerating(kit::ScrollView& sv) override;

  void clearSelection();
  void updateBtnStatus();
  void setSelBtnSelected(bool selected);
  void onSelectedAll();
  void onDelete();
  // Replaces an emptied page's grid by the empty page.
  void refreshDataStatus();
  static kit::ViewPtr emptyDataView(const std::string& text);

  const std::shared_ptr<ZRShopSegmentedControl>& segment() const { return segment_; }
  const std::shared_ptr<ZRShopPager>& scrollView() const { return scrollView_; }
  const std::shared_ptr<kit::Button>& selAllBtn() const { return selAllBtn_; }
  const std::shared_ptr<kit::Button>& delBtn() const { return delBtn_; }
  // nullptr once the page shows its empty view.
  const std::shared_ptr<kit::CollectionView>& filterCollectionView() const { return filterCollectionView_; }
  const std::shared_ptr<kit::CollectionView>& collageCollectionView() const { return collageCollectionView_; }
  const std::shared_ptr<ArrayDataSource<ZRFilter>>& filterDataSource() const { return filterDataSource_; }
  const std::shared_ptr<ArrayDataSource<ZRCollage>>& collageDataSource() const { return collageDataSource_; }
  const std::set<ZRFilterPtr>& filterSelectionSet() const { return filterSelectionSet_; }
  const std::set<ZRCollagePtr>& collageSelectionSet() const { return collageSelectionSet_; }

 private:
  void generateContent();
  // Items of the page the segment shows (0 filters, 1 collages); -1 for any other index.
  long shownCount() const;
  std::size_t shownSelectedCount() const;
  kit::ViewPtr makeBottomBar();

  long shopType_ = 0;
  long shownPage_ = -1;
  std::shared_ptr<ZRShopSegmentedControl> segment_;
  std::shared_ptr<ZRShopPager> scrollView_;
  std::shared_ptr<kit::Button> selAllBtn_, delBtn_;
  std::shared_ptr<kit::CollectionView> filterCollectionView_, collageCollectionView_;
  std::shared_ptr<ArrayDataSource<ZRFilter>> filterDataSource_;
  std::shared_ptr<ArrayDataSource<ZRCollage>> collageDataSource_;
  std::shared_ptr<ArrayDataDelegate<ZRFilter>> filterDelegate_;
  std::shared_ptr<ArrayDataDelegate<ZRCollage>> collageDelegate_;
  std::set<ZRFilterPtr> filterSelectionSet_;
  std::set<ZRCollagePtr> collageSelectionSet_;
};
