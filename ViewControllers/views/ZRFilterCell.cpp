/*
 * Configures and draws the cells of a filter strip. A filter cell builds its subviews once, shows
 * a filter passed to config, and keeps that filter only weakly. On config it samples a tint for
 * its selection overlay from the freshly laid-out thumbnail. The like mark and the corner mark
 * follow the filter's favourite state: updateSelectedImage is the static refresh, and
 * updateSelectedImageAnimated plays the like animation once. The separator cell only centres one
 * picture.
 */
#include "views/ZRFilterCell.h"

#include <algorithm>

#include "ZRFilterDataSource.h"

namespace {

// Image names of the empty and full like marks; the full mark is also the first and last frame of
// the animation.
const char* const kEmptyMark = "点赞－normal";
const char* const kFullMark = "点赞－09";

// Point of the thumbnail whose colour tints the overlay: 2 points above an 80-point cell's
// bottom, at the left edge.
constexpr kit::Point kTintSamplePoint{1, 78};

// True when `filter` is one of the catalogue's favourite copies (identity, not identifier).
bool isFavoriteCopy(const ZRFilterPtr& filter) {
  // With no favourites list, no filter counts as a favourite copy.
  const auto& favorites = ZRFilterDataSource::sharedInstance()->favoriteFilters();
  // std::find compares shared_ptr values, so only the same object matches; a separate filter with
  // the same identifier does not.
  return favorites && std::find(favorites->begin(), favorites->end(), filter) != favorites->end();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and view set-up

ZRFilterCell::ZRFilterCell() { setupUI(); }

void ZRFilterCell::setupUI() {
  const auto& content = contentView();

  thumbImageView_ = kit::ImageView::create();
  thumbImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  thumbImageView_->setClipsToBounds(true);
  content->addSubview(thumbImageView_);

  favoritedImageView_ = kit::ImageView::create(kit::imageNamed("收藏"));
  favoritedImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  content->addSubview(favoritedImageView_);

  selectedImageView_ = kit::ImageView::create();
  selectedImageView_->setContentMode(kit::ContentMode::Center);
  // The overlay stays hidden until the cell is selected.
  selectedImageView_->setHidden(!isSelected());
  content->addSubview(selectedImageView_);

  filterTitleLabel_ = kit::Label::create();
  filterTitleLabel_->setTextAlignment(kit::TextAlignment::Center);
  filterTitleLabel_->setFont(kit::Font::systemFont(12));
  filterTitleLabel_->setTextColor(kit::Color{1, 1, 1, 1});
  filterTitleLabel_->adjustsFontSizeToFitWidth = true;
  content->addSubview(filterTitleLabel_);

  // No subview takes touches, so taps reach the cell and the collection view's selection.
  for (const auto& v : content->subviews()) v->setUserInteractionEnabled(false);
  // No filter is set yet, so this shows the empty mark and hides the corner mark.
  updateSelectedImage();
}

void ZRFilterCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  thumbImageView_->setFrame(b);
  // The corner mark sits at the top-left at its image's point size; with no image it gets a zero
  // frame.
  if (auto mark = favoritedImageView_->image())
    favoritedImageView_->setFrame({0, 0, mark->pointWidth(), mark->pointHeight()});
  else
    favoritedImageView_->setFrame({});
  // The overlay ends where the title begins: in an 80-point cell the overlay is 62 points high and
  // the title covers 62 to 80. The max keeps cells shorter than the title from getting a negative
  // height.
  const double overlayHeight = std::max(0.0, b.height() - kTitleHeight);
  selectedImageView_->setFrame({0, 0, b.width(), overlayHeight});
  filterTitleLabel_->setFrame({0, b.height() - kTitleHeight, b.width(), kTitleHeight});
}

// ---------------------------------------------------------------------------------------
// Content and marks

void ZRFilterCell::config(const ZRFilterPtr& filter) {
  // A null filter leaves everything, including the previously held filter, unchanged.
  if (!filter) return;
  setBackgroundColor(filter->bgColor());
  filterTitleLabel_->setText(filter->title());
  thumbImageView_->setImage(filter->icon());
  // The tint is read from the thumbnail as drawn now, so the cell is laid out first.
  layoutIfNeeded();
  kit::Color tint = colorOfView(*thumbImageView_, kTintSamplePoint);
  // The sampled alpha is replaced, so the overlay is always at half opacity.
  tint.a = 0.5;
  selectedImageView_->setBackgroundColor(tint);
  filter_ = filter;
  // Whether the filter is a favourite copy is checked against the catalogue on every config.
  accessibilityIdentifier = (isFavoriteCopy(filter) ? "favorite:" : "filter:") + filter->identifier();
  accessibilityLabel = filter->title();
  updateSelectedImage();
}

void ZRFilterCell::setSelected(bool selected) {
  kit::CollectionViewCell::setSelected(selected);
  // Runs after the base call, so a deselected cell hides its overlay right away.
  selectedImageView_->setHidden(!selected);
  updateSelectedImage();
}

void ZRFilterCell::updateSelectedImage() {
  // Any running like animation is stopped and its frames cleared, so the static image below takes
  // over.
  selectedImageView_->stopAnimating();
  selectedImageView_->animationImages.clear();
  auto filter = filter_.lock();
  const bool favorited = filter && filter->favorited();
  selectedImageView_->setImage(kit::imageNamed(favorited ? kFullMark : kEmptyMark));
  favoritedImageView_->setHidden(!favorited);
}

void ZRFilterCell::updateSelectedImageAnimated(bool) {
  // The static image is the full mark, so the view still shows the full mark after the single play
  // ends.
  selectedImageView_->setImage(kit::imageNamed(kFullMark));
  std::vector<kit::ImagePtr> frames;
  for (const char* name :
       {"点赞－09", "点赞－02", "点赞－03", "点赞－04", "点赞－05", "点赞－06", "点赞－07", "点赞－08", "点赞－09"})
    frames.push_back(kit::imageNamed(name));
  selectedImageView_->animationImages = std::move(frames);
  selectedImageView_->animationDuration = kMarkAnimationDuration;
  selectedImageView_->animationRepeatCount = 1;
  selectedImageView_->startAnimating();
  favoritedImageView_->setHidden(false);
}

kit::Color ZRFilterCell::colorOfView(kit::View& view, kit::Point point) { return view.colorAtPoint(point); }

// ---------------------------------------------------------------------------------------
// Separator

ZRFilterSeperatorCell::ZRFilterSeperatorCell() { setupUI(); }

void ZRFilterSeperatorCell::setupUI() {
  imageView_ = kit::ImageView::create(kit::imageNamed("filterSeperator"));
  imageView_->setUserInteractionEnabled(false);
  contentView()->addSubview(imageView_);
}

void ZRFilterSeperatorCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  kit::Size s = imageView_->image() ? kit::Size{imageView_->image()->pointWidth(), imageView_->image()->pointHeight()}
                                    : kit::Size{};
  // The picture keeps its natural size, centred in the content view; with no image it collapses to
  // a point at the centre.
  imageView_->setFrame({b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height});
}
