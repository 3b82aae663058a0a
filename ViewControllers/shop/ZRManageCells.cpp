/*
 * Each tile builds its views once in its constructor, places them by frame from the content view's
 * bounds in layoutSubviews, and changes only the item-dependent parts in config, so a reused tile
 * must get config again every time it is shown. Both tiles use the same hidden mark from makeMark
 * and the same corner placement from markFrame.
 */
#include "shop/ZRManageCells.h"

namespace {
constexpr double kMarkSize = 25;
constexpr double kTitleHeight = 18;

std::shared_ptr<kit::ImageView> makeMark() {
  auto mark = kit::ImageView::create(kit::imageNamed("deleteSelected"));
  mark->setContentMode(kit::ContentMode::ScaleAspectFill);
  // The mark stays hidden until config is passed selected = true.
  mark->setHidden(true);
  return mark;
}

// Centred on the top-right corner of `b`: half of it lies outside the tile.
kit::Rect markFrame(const kit::Rect& b) {
  // For a 100 × 100 tile at the origin this gives (87.5, -12.5, 25, 25).
  return {b.maxX() - kMarkSize / 2, b.minY() - kMarkSize / 2, kMarkSize, kMarkSize};
}
}  // namespace

ZRFilterManageCell::ZRFilterManageCell() {
  const auto& content = contentView();
  thumbImageView_ = kit::ImageView::create();
  thumbImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  content->addSubview(thumbImageView_);
  selectedImageView_ = makeMark();
  content->addSubview(selectedImageView_);
  filterTitleLabel_ = kit::Label::create();
  filterTitleLabel_->setTextAlignment(kit::TextAlignment::Center);
  filterTitleLabel_->setTextColor(kit::Color::white());
  filterTitleLabel_->setFont(kit::Font::systemFont(12));
  filterTitleLabel_->adjustsFontSizeToFitWidth = true;
  content->addSubview(filterTitleLabel_);
}

void ZRFilterManageCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  thumbImageView_->setFrame(b);
  selectedImageView_->setFrame(markFrame(b));
  // The title lies over the bottom 18 points of the thumbnail; for an 80-point-tall tile it starts
  // at y = 62.
  filterTitleLabel_->setFrame({b.minX(), b.maxY() - kTitleHeight, b.width(), kTitleHeight});
}

void ZRFilterManageCell::config(const ZRDeletableContent& item, bool selected) {
  setBackgroundColor(item.bgColor());
  filterTitleLabel_->setText(item.title());
  thumbImageView_->setImage(item.icon());
  // Config sets the mark on every call, so a reused tile never keeps the previous item's
  // selection.
  selectedImageView_->setHidden(!selected);
}

ZRCollageManageCell::ZRCollageManageCell() {
  const auto& content = contentView();
  thumbImageView_ = kit::ImageView::create();
  thumbImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  // Clipping keeps the aspect-filled thumbnail inside the tile.
  thumbImageView_->setClipsToBounds(true);
  content->addSubview(thumbImageView_);
  selectedImageView_ = makeMark();
  content->addSubview(selectedImageView_);
}

void ZRCollageManageCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  thumbImageView_->setFrame(b);
  selectedImageView_->setFrame(markFrame(b));
}

void ZRCollageManageCell::config(const ZRCollage& collage, bool selected) {
  thumbImageView_->setImage(collage.shopThumb());
  selectedImageView_->setHidden(!selected);
}
