// The collage template strip of the camera screen's collage panel: the catalogue's available
// templates as thumbnails, the selection following the catalogue's `selectedCollage`, and a
// shop button before the first thumbnail that opens the collage page of the shop. The strip
// reloads when a collage pack is downloaded or deleted. Main thread only.
#pragma once

#include <memory>

#include "ZRCollage.h"
#include "kit/NotificationCenter.h"
#include "kit/UI.h"

template <class Item>
class ArrayDataSource;
template <class Item>
class ArrayDataDelegate;

// One template: its thumbnail, and the pressed thumbnail while selected.
class ZRCollageCell : public kit::CollectionViewCell {
 public:
  ZRCollageCell();
  // Both thumbnails of `collage`; carries "collage:ID".
  void config(const ZRCollagePtr& collage);
  void setSelected(bool selected) override;
  const std::shared_ptr<kit::ImageView>& thumbImageView() const { return thumbImageView_; }
  const std::shared_ptr<kit::ImageView>& thumbImageViewSelected() const { return thumbImageViewSelected_; }
  void layoutSubviews() override;
  std::string className() const override { return "ZRCollageCell"; }

 private:
  void setupUI();
  std::shared_ptr<kit::ImageView> thumbImageView_;
  std::shared_ptr<kit::ImageView> thumbImageViewSelected_;
};

class ZRCollageCollectionView : public kit::View {
 public:
  static constexpr double kShopInset = 65;
  static constexpr double kSpacing = 3;

  // The creator gives the strip its frame (screen width x AppTheme::collageHeight()).
  static std::shared_ptr<ZRCollageCollectionView> init();
  ~ZRCollageCollectionView() override;

  // Selects the catalogue's selected template (by identity) without animation and scrolls it
  // to the centre only when its cell is not wholly visible; a template not in the list
  // changes nothing.
  void _selectionUpdated();
  void onDataSourceReload(const kit::Notification& note);

  const std::shared_ptr<kit::CollectionView>& collectionView() const { return collectionView_; }
  const std::shared_ptr<ArrayDataSource<ZRCollage>>& collageDataSource() const { return collageDataSource_; }
  const std::shared_ptr<ArrayDataDelegate<ZRCollage>>& collageDelegate() const { return collageDelegate_; }
  const std::shared_ptr<kit::Button>& shopButton() const { return shopBtn_; }
  std::string className() const override { return "ZRCollageCollectionView"; }

 private:
  ZRCollageCollectionView() = default;
  void setup();

  std::shared_ptr<ArrayDataDelegate<ZRCollage>> collageDelegate_;
  std::shared_ptr<ArrayDataSource<ZRCollage>> collageDataSource_;
  std::shared_ptr<kit::CollectionView> collectionView_;
  std::shared_ptr<kit::Button> shopBtn_;
  std::shared_ptr<kit::NotificationObserver> reloadToken_;
};
