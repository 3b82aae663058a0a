// The filter strip of the camera and photo screens' filter panel and of the album edit screen:
// the catalogue's favourites, a separator and the available filters, bound to one screen's
// edit settings. A tap selects a filter (the settings' filter); a tap on the selected one makes
// it a favourite or no longer one. A shop button before the first thumbnail opens the filter
// page of the shop; blur and vignette toggles sit at the left edge; edge indicators flash when
// there is more, or new, content at an end. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ZREditParam.h"
#include "kit/NotificationCenter.h"
#include "kit/UI.h"

template <class Item>
class ArrayDataSource;
template <class Item>
class ArrayDataDelegate;
class ZRFilterStripDelegates;

// Adopted by the album edit screen; the strip never sends it.
class ZRFilterDetailDelegate {
 public:
  virtual ~ZRFilterDetailDelegate() = default;
  virtual void filterDetailTapped() = 0;
};

// An edge indicator: 20 points wide, it answers touches over 44 points (12 more each side).
class ZRFilterScrollableIndicatorView : public kit::View {
 public:
  static constexpr double kMinimumTouchWidth = 44;
  bool pointInside(kit::Point p) const override;
  std::string className() const override { return "ZRFilterScrollableIndicatorView"; }
};

// The filter button of the camera's bottom bar: selected while the filter panel is open.
class ZRFilterBtn : public kit::Button {
 public:
  static std::shared_ptr<ZRFilterBtn> create(const kit::Rect& frame = {});
  std::string className() const override { return "ZRFilterBtn"; }

 private:
  void commonSetup();
};

class ZRFilterContainerView : public kit::View, public kit::CollectionViewDelegate {
 public:
  // Strip geometry: toggles in the 50 points on the left, the list beside them.
  static constexpr double kListLeft = 50;
  static constexpr double kShopInset = 65;
  static constexpr double kIndicatorWidth = 20;
  static constexpr double kIndicatorShowTime = 1.5;
  static constexpr double kIndicatorFadeTime = 0.5;

  // A strip bound to `param` (held weakly: the screen owns its settings). The creator gives
  // it its frame (screen width x AppTheme::filterHeight()) and sets the event prefix.
  static std::shared_ptr<ZRFilterContainerView> initWithParam(const ZREditParamPtr& param);
  ~ZRFilterContainerView() override;

  // "camera" or "preview": the start of the strip's select, blur and vignette event names.
  void setEventNamePrefix(const std::string& prefix) { eventNamePrefix_ = prefix; }
  const std::string& eventNamePrefix() const { return eventNamePrefix_; }
  std::weak_ptr<ZRFilterDetailDelegate> delegate;

  // Selects the settings' filter (by identity) without animation, and scrolls it to the
  // centre only when its cell is not wholly visible. A filter not in the list changes nothing.
  void _filterSelectionUpdated();

  const std::shared_ptr<kit::CollectionView>& filterCollectionView() const { return filterCollectionView_; }
  const std::shared_ptr<kit::Button>& storeBtn() const { return storeBtn_; }
  const std::shared_ptr<kit::Button>& blurButton() const { return blurBtn_; }
  const std::shared_ptr<kit::Button>& vignetteButton() const { return vignetteBtn_; }
  const std::shared_ptr<ZRFilterScrollableIndicatorView>& leftIndicator() const { return leftIndicator_; }
  const std::shared_ptr<ZRFilterScrollableIndicatorView>& rightIndicator() const { return rightIndicator_; }
  const std::shared_ptr<ArrayDataSource<ZRFilterListItem>>& filterDataSource() const { return filterDataSource_; }
  const std::shared_ptr<ArrayDataDelegate<ZRFilterListItem>>& filterDelegate() const { return filterDelegate_; }

  // Catalogue notifications: rows inserted or deleted, or the whole list rebuilt.
  void onDataSourceChanged(const kit::Notification& note);
  void onDataSourceReload(const kit::Notification& note);

  // Flashes one edge indicator ("#f98baa" when `level`, else "#fed269", at 0.8) for 1.5 s;
  // a second flash of the same indicator restarts the 1.5 s.
  void showIndicator(bool left, bool level);
  // Fades the indicator out in 0.5 s and hides it when the fade ran to its end.
  void hideIndicator(const std::shared_ptr<ZRFilterScrollableIndicatorView>& indicator);
  void _tapIndicator(kit::GestureRecognizer& tap);

  // Collection-view delegate answers of the strip itself (through the multiplexer).
  std::optional<kit::Size> sizeForItem(kit::CollectionView& cv, kit::FlowLayout& layout,
                                       const kit::IndexPath& ip) override;
  // Velocity in points per millisecond; above 1 flashes the right indicator, below -1 the left.
  void scrollViewWillEndDragging(kit::ScrollView& sv, kit::Point velocity, kit::Point& target) override;

  void layoutSubviews() override;
  std::string className() const override { return "ZRFilterContainerView"; }

 private:
  ZRFilterContainerView() = default;
  void setup();
  void setupToggles();
  void setupIndicators();
  std::shared_ptr<ZRFilterScrollableIndicatorView> makeIndicator(const char* imageName);

  std::shared_ptr<ZRFilterScrollableIndicatorView> leftIndicator_;
  std::shared_ptr<ZRFilterScrollableIndicatorView> rightIndicator_;
  std::shared_ptr<ArrayDataDelegate<ZRFilterListItem>> filterDelegate_;
  std::shared_ptr<ArrayDataSource<ZRFilterListItem>> filterDataSource_;
  std::shared_ptr<kit::CollectionView> filterCollectionView_;
  std::weak_ptr<ZREditParam> param_;
  std::string eventNamePrefix_;
  std::shared_ptr<kit::Button> storeBtn_;
  std::shared_ptr<ZRFilterStripDelegates> collectionDelegates_;
  std::shared_ptr<kit::Button> blurBtn_, vignetteBtn_;
  std::shared_ptr<kit::Cancellable> pendingHide_[2];
  std::shared_ptr<kit::NotificationObserver> changedToken_, reloadToken_;
};
