// The shop's row (one pack or the advertisement: picture, title, subtitle, tag picture and
// action label; the texts shrink to stay whole inside the row) and the two-item switch that the shop and the manage screen put under their
// bars. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kit/UI.h>

#include "ZRShopItem.h"

class ZRShopCell : public kit::TableViewCell {
 public:
  ZRShopCell();

  // Unbinds the entry shown so far (when it binds), shows `item`, binds it (when it binds).
  void config(const std::shared_ptr<ZRShopItem>& item);
  // The action label shows the entry's actionTitle; hidden when that is empty.
  void updateStatus();
  // A touched row never shows a highlight.
  void setHighlighted(bool) override {}
  void setSelected(bool) override {}
  void layoutSubviews() override;

  std::shared_ptr<ZRShopItem> item() const { return item_.lock(); }
  const std::shared_ptr<kit::ImageView>& bgImageView() const { return bgImageView_; }
  const std::shared_ptr<kit::Label>& getBtn() const { return getBtn_; }
  const std::shared_ptr<kit::Label>& itemTitleLabel() const { return itemTitleLabel_; }
  const std::shared_ptr<kit::Label>& itemSubTitleLabel() const { return itemSubTitleLabel_; }
  const std::shared_ptr<kit::ImageView>& tagImageView() const { return tagImageView_; }

 private:
  void setupUI();
  // Where the entry's picture goes in the row: the row, or at the row's width with its bottom
  // edge on the row's bottom when it is taller than the row at that width.
  kit::Rect pictureFrame(const kit::Rect& row) const;

  std::shared_ptr<kit::ImageView> bgImageView_;
  std::shared_ptr<kit::Label> getBtn_;
  std::shared_ptr<kit::Label> itemTitleLabel_;
  std::shared_ptr<kit::Label> itemSubTitleLabel_;
  std::shared_ptr<kit::ImageView> tagImageView_;
  std::weak_ptr<ZRShopItem> item_;
};

// Selected item: "#f4608a" over the stretched "shop_segment_bg"; the other "#5c5c5c" on white;
// no divider. Each item carries an invisible marker view with its identifier, so automation
// can name the item ("segment:filters").
class ZRShopSegmentedControl : public kit::SegmentedControl {
 public:
  static std::shared_ptr<ZRShopSegmentedControl> initWithItems(std::vector<std::string> titles,
                                                               const std::vector<std::string>& identifiers = {});
  // The Filters/Collages switch of the shop and the manage screen: across `root`, under `bar`,
  // `changed` on every new selection.
  static std::shared_ptr<ZRShopSegmentedControl> addFilterCollageSwitch(const kit::ViewPtr& root,
                                                                        const kit::ViewPtr& bar,
                                                                        std::function<void()> changed);
  explicit ZRShopSegmentedControl(std::vector<std::string> titles) : kit::SegmentedControl(std::move(titles)) {}
  void _zr_customizedControl();

  void draw(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
  void layoutSubviews() override;

 private:
  kit::ImagePtr selectedBackground_;
  std::vector<kit::ViewPtr> markers_;
};

// Two pages side by side in a horizontal paging scroll view. The pages are framed here, half
// of the content each, and the page shown stays in place when the size changes.
class ZRShopPager : public kit::ScrollView {
 public:
  ZRShopPager();
  // Replaces the view of page 0 or 1 (nullptr: none).
  void setPage(int index, const kit::ViewPtr& page);
  kit::ViewPtr page(int index) const { return index == 0 || index == 1 ? pages_[index] : nullptr; }
  const kit::ViewPtr& contentView() const { return content_; }
  // Scrolls to the page; the width is the bounds', else (not laid out yet) the screen's.
  void showPage(int index, bool animated);
  double pageWidth() const;
  void layoutSubviews() override;

 private:
  kit::ViewPtr content_;
  kit::ViewPtr pages_[2];
  int shown_ = 0;
  double laidOutWidth_ = 0;
};
