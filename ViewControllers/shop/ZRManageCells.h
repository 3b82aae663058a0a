// The manage screen's tiles: a downloaded filter (its icon on its colour, with its title) and
// a downloaded collage (its shop thumbnail), each with the "deleteSelected" mark centred on
// the top-right corner while the tile is selected. Main thread.
#pragma once

#include <memory>

#include <kit/UI.h>

#include "ZRCollage.h"
#include "ZRShopItem.h"

class ZRFilterManageCell : public kit::CollectionViewCell {
 public:
  ZRFilterManageCell();
  void config(const ZRDeletableContent& item, bool selected);
  void layoutSubviews() override;

  const std::shared_ptr<kit::ImageView>& thumbImageView() const { return thumbImageView_; }
  const std::shared_ptr<kit::ImageView>& selectedImageView() const { return selectedImageView_; }
  const std::shared_ptr<kit::Label>& filterTitleLabel() const { return filterTitleLabel_; }

 private:
  std::shared_ptr<kit::ImageView> thumbImageView_;
  std::shared_ptr<kit::ImageView> selectedImageView_;
  std::shared_ptr<kit::Label> filterTitleLabel_;
};

class ZRCollageManageCell : public kit::CollectionViewCell {
 public:
  ZRCollageManageCell();
  void config(const ZRCollage& collage, bool selected);
  void layoutSubviews() override;

  const std::shared_ptr<kit::ImageView>& thumbImageView() const { return thumbImageView_; }
  const std::shared_ptr<kit::ImageView>& selectedImageView() const { return selectedImageView_; }

 private:
  std::shared_ptr<kit::ImageView> thumbImageView_;
  std::shared_ptr<kit::ImageView> selectedImageView_;
};
