// The cells of the filter strip: one filter (thumbnail on its colour, title, favourite corner
// mark, and while selected a tinted overlay with the like mark), and the narrow separator
// between the favourites and the other filters. Main thread only.
#pragma once

#include <memory>

#include "ZRFilter.h"
#include "kit/UI.h"

class ZRFilterCell : public kit::CollectionViewCell {
 public:
  // Height of the title along the bottom; the overlay ends where it begins.
  static constexpr double kTitleHeight = 18;
  // Frames of the like-mark animation, played once over this many seconds.
  static constexpr double kMarkAnimationDuration = 1.0;

  ZRFilterCell();

  // Shows `filter`: background colour, title, thumbnail, the overlay's tint (sampled from the
  // thumbnail at (1, 78) at half opacity), then the marks. The cell keeps the filter weakly
  // (the list owns it) and carries "filter:ID", or "favorite:ID" for a favourite copy.
  void config(const ZRFilterPtr& filter);
  void setSelected(bool selected) override;
  // Stops a running mark animation; full or empty like mark and corner mark by the filter's
  // favourite state, asked of the catalogue now. A filter that is gone counts as no favourite.
  void updateSelectedImage();
  // The nine-frame like animation ending on the full mark, and the corner mark shown. The
  // argument changes nothing.
  void updateSelectedImageAnimated(bool animated);

  // The colour drawn at `point` of `view` (a 1x1 render; components stay premultiplied).
  static kit::Color colorOfView(kit::View& view, kit::Point point);

  ZRFilterPtr filter() const { return filter_.lock(); }
  const std::shared_ptr<kit::ImageView>& thumbImageView() const { return thumbImageView_; }
  const std::shared_ptr<kit::ImageView>& favoritedImageView() const { return favoritedImageView_; }
  const std::shared_ptr<kit::ImageView>& SelectedImageView() const { return selectedImageView_; }
  const std::shared_ptr<kit::Label>& filterTitleLabel() const { return filterTitleLabel_; }

  void layoutSubviews() override;
  std::string className() const override { return "ZRFilterCell"; }

 private:
  void setupUI();

  std::shared_ptr<kit::ImageView> thumbImageView_;
  std::shared_ptr<kit::ImageView> favoritedImageView_;
  std::shared_ptr<kit::ImageView> selectedImageView_;
  std::shared_ptr<kit::Label> filterTitleLabel_;
  std::weak_ptr<ZRFilter> filter_;
};

// The separator cell: the "filterSeperator" picture centred, the same for any item.
class ZRFilterSeperatorCell : public kit::CollectionViewCell {
 public:
  ZRFilterSeperatorCell();
  void config(const std::shared_ptr<ZRFilterListItem>&) {}
  void layoutSubviews() override;
  std::string className() const override { return "ZRFilterSeperatorCell"; }

 private:
  void setupUI();
  std::shared_ptr<kit::ImageView> imageView_;
};
