/*
 * Provides the shop's views. ZRShopCell is a table row showing an item's picture, title, subtitle,
 * tag and action label. ZRShopSegmentedControl is the two-item switch with its own drawing.
 * ZRShopPager is a paging scroll view holding two pages side by side. A cell takes its item
 * through config, which unbinds the previous item, fills the views, refreshes the action label and
 * binds the new item; layoutSubviews then places everything from the row's bounds. The pager keeps
 * its pages in two slots and keeps the shown page in view when its width changes.
 */
#include "shop/ZRShopViews.h"

#include <kit/Bundle.h>
#include <kit/Color.h>

#include "Services/AppTheme.h"

namespace {
const kit::Color kActionLabelColor = kit::colorFromHexString("#584646");
const kit::Color kSegmentNormalColor = kit::colorFromHexString("#5c5c5c");
const kit::Color kSegmentSelectedColor = kit::colorFromHexString("#f4608a");
constexpr double kActionLabelWidth = 50, kActionLabelHeight = 20, kActionLabelInset = 10;
constexpr double kTitleWidthShare = 340.0 / 720.0;
constexpr double kTitleCentreShare = 0.3;  // 0.6 x the content's vertical centre
constexpr double kTagSize = 25;
constexpr double kTextRightInset = kActionLabelInset;  // text never touches the row's edge
constexpr double kTextMinimumScale = 0.5;
}  // namespace

// ---------------------------------------------------------------------------------------
// ZRShopCell

ZRShopCell::ZRShopCell() : kit::TableViewCell(kit::TableViewCell::Style::Default) {
  // With no selection style, tapping a row shows no highlight.
  selectionStyle = SelectionStyle::None;
  setupUI();
}

void ZRShopCell::setupUI() {
  const auto& content = contentView();
  content->setClipsToBounds(true);  // a picture taller than the row stays inside it
  bgImageView_ = kit::ImageView::create();
  // The picture fills its frame and is cropped to it; pictureFrame decides what that frame is.
  bgImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  bgImageView_->setClipsToBounds(true);
  content->addSubview(bgImageView_);

  getBtn_ = kit::Label::create();
  getBtn_->setBackgroundColor(kActionLabelColor);
  getBtn_->setFont(kit::Font::systemFont(13));
  getBtn_->setTextAlignment(kit::TextAlignment::Center);
  getBtn_->setTextColor(kit::Color::white());
  getBtn_->adjustsFontSizeToFitWidth = true;
  getBtn_->minimumScaleFactor = 0.5;
  content->addSubview(getBtn_);

  itemTitleLabel_ = kit::Label::create();
  itemTitleLabel_->setTextAlignment(kit::TextAlignment::Left);
  itemTitleLabel_->setTextColor(kit::Color::white());
  itemTitleLabel_->setFont(kit::Font::systemFont(17));
  itemTitleLabel_->adjustsFontSizeToFitWidth = true;
  itemTitleLabel_->minimumScaleFactor = kTextMinimumScale;
  content->addSubview(itemTitleLabel_);

  itemSubTitleLabel_ = kit::Label::create();
  itemSubTitleLabel_->setTextAlignment(kit::TextAlignment::Left);
  itemSubTitleLabel_->setTextColor(kit::Color::white());
  itemSubTitleLabel_->setFont(kit::Font::systemFont(13));
  itemSubTitleLabel_->adjustsFontSizeToFitWidth = true;
  itemSubTitleLabel_->minimumScaleFactor = kTextMinimumScale;
  content->addSubview(itemSubTitleLabel_);

  tagImageView_ = kit::ImageView::create();
  tagImageView_->setFrame({0, 0, kTagSize, kTagSize});
  content->addSubview(tagImageView_);
}

void ZRShopCell::layoutSubviews() {
  kit::TableViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  bgImageView_->setFrame(pictureFrame(b));
  // The action label sits 10 points in from the bottom-right corner. On a 375×125 row it spans x
  // 315 to 365 and y 95 to 115.
  getBtn_->setFrame({b.width() - kActionLabelInset - kActionLabelWidth,
                     b.height() - kActionLabelInset - kActionLabelHeight, kActionLabelWidth, kActionLabelHeight});
  // The text uses the right-hand 340/720 of the row. At a width of 375, textLeft is 375 × 380/720
  // ≈ 197.9 and textWidth is 375 − 10 − 197.9 ≈ 167.1.
  const double textLeft = b.width() * (1 - kTitleWidthShare);
  const double textWidth = b.width() - kTextRightInset - textLeft;
  const double titleHeight = itemTitleLabel_->intrinsicContentSize().height;
  // The title is centred at 30% of the row's height. In a 125-point row a 20-point title starts at
  // 37.5 − 10 = 27.5, and the subtitle follows directly below it.
  const double titleTop = b.height() * kTitleCentreShare - titleHeight / 2;
  itemTitleLabel_->setFrame({textLeft, titleTop, textWidth, titleHeight});
  const double subHeight = itemSubTitleLabel_->intrinsicContentSize().height;
  itemSubTitleLabel_->setFrame({textLeft, titleTop + titleHeight, textWidth, subHeight});
}

kit::Rect ZRShopCell::pictureFrame(const kit::Rect& row) const {
  const kit::ImagePtr picture = bgImageView_->image();
  // Without a picture that has a usable size, the image view simply fills the row.
  if (!picture || picture->pointWidth() <= 0 || picture->pointHeight() <= 0) return row;
  // A pack picture carries its name in a band along its bottom edge: a picture taller than
  // the row at the row's width keeps its bottom in the row and gives up its top.
  const double height = row.width() * picture->pointHeight() / picture->pointWidth();
  // For example, a 600×400 picture in a 375×125 row is 250 tall, so its frame starts at y = 125 −
  // 250 = −125, and clipping cuts off its top half.
  if (height <= row.height()) return row;  // aspect fill, as wide or wider than the row
  return {row.minX(), row.maxY() - height, row.width(), height};
}

void ZRShopCell::config(const std::shared_ptr<ZRShopItem>& item) {
  auto self = std::static_pointer_cast<kit::View>(shared_from_this());
  // The previous item is unbound while the weak pointer still names it. If that item has already
  // been freed, the lock fails and no unbind runs.
  if (auto shown = item_.lock(); shown && shown->respondsToBindToCell()) shown->unbindToCell(self);
  // The cell holds its item weakly, so once the item is freed updateStatus shows no action label.
  item_ = item;
  itemTitleLabel_->setText(item ? item->title() : "");
  itemSubTitleLabel_->setText(item ? item->subTitle() : "");
  bgImageView_->setImage(item ? item->image() : nullptr);
  tagImageView_->setImage(item && item->hasTagImage() ? item->tagImage() : nullptr);
  updateStatus();
  if (item && item->respondsToBindToCell()) item->bindToCell(self);
  // Layout has to run again, because pictureFrame depends on the new picture's size and the label
  // frames depend on the new text.
  setNeedsLayout();
}

void ZRShopCell::updateStatus() {
  auto item = item_.lock();
  const std::string action = item ? item->actionTitle() : "";
  getBtn_->setText(action);
  // An empty action hides the label, so ad rows, whose action title is empty, show none.
  getBtn_->setHidden(action.empty());
}

// ---------------------------------------------------------------------------------------
// ZRShopSegmentedControl

std::shared_ptr<ZRShopSegmentedControl> ZRShopSegmentedControl::addFilterCollageSwitch(const kit::ViewPtr& root,
                                                                                       const kit::ViewPtr& bar,
                                                                                       std::function<void()> changed) {
  // The switch sits 1 point below the bar and is 40 points tall.
  constexpr double kGap = 1, kHeight = 40;
  // Titles and identifiers are paired by index: segment 0 holds the filters and segment 1 the
  // collages.
  auto control = initWithItems({kit::Bundle::localizedString("Filter"), kit::Bundle::localizedString("Collage")},
                               {"segment:filters", "segment:collages"});
  root->addSubview(control);
  control->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(bar->bottom()).offset(kGap);
    make.left().right().equalTo(root);
    make.height().equalTo(kHeight);
  });
  control->valueChanged(std::move(changed));
  return control;
}

std::shared_ptr<ZRShopSegmentedControl> ZRShopSegmentedControl::initWithItems(
    std::vector<std::string> titles, const std::vector<std::string>& identifiers) {
  auto control = std::make_shared<ZRShopSegmentedControl>(std::move(titles));
  for (const auto& identifier : identifiers) {
    auto marker = kit::View::create();
    // Each marker ignores touches, so taps reach the control; it exists only to carry its
    // segment's accessibility identifier.
    marker->setUserInteractionEnabled(false);
    marker->accessibilityIdentifier = identifier;
    control->addSubview(marker);
    control->markers_.push_back(marker);
  }
  control->_zr_customizedControl();
  return control;
}

void ZRShopSegmentedControl::_zr_customizedControl() {
  setTintColor(AppTheme::appColor());
  setTitleFont(kit::Font::systemFont(14));
  setTitleColor(kSegmentNormalColor, kit::StateNormal);
  setTitleColor(kSegmentSelectedColor, kit::StateSelected);
  // The insets keep the image's edges from stretching when it is sized to a segment.
  selectedBackground_ = kit::resizableImage(kit::imageNamed("shop_segment_bg"), kit::EdgeInsets{1, 1, 3, 1});
  setBackgroundColor(kit::Color::white());
}

void ZRShopSegmentedControl::layoutSubviews() {
  kit::SegmentedControl::layoutSubviews();
  // Marker i is placed over segment i, so each identifier follows its segment when the layout
  // changes.
  for (std::size_t i = 0; i < markers_.size(); ++i) markers_[i]->setFrame(segmentRect(static_cast<int>(i)));
}

// Empty divider and normal background: only the selected item's picture and the titles.
void ZRShopSegmentedControl::draw(kit::GraphicsContext& ctx, const kit::Rect&) {
  for (int i = 0; i < numberOfSegments(); ++i) {
    const kit::Rect r = segmentRect(i);
    const bool selected = i == selectedSegmentIndex();
    // Only the selected segment gets the background picture; its title also switches to the
    // selected colour.
    if (selected && selectedBackground_) ctx.drawImage(*selectedBackground_, r);
    kit::TextStyle style;
    style.font = kit::Font::systemFont(14);
    style.alignment = kit::TextAlignment::Center;
    style.color = selected ? kSegmentSelectedColor : kSegmentNormalColor;
    const double h = kit::measureText(titleForSegment(i), style).height;
    // The title is centred vertically by its measured height within the segment's rectangle.
    ctx.drawText(titleForSegment(i), {r.minX(), r.midY() - h / 2, r.width(), h}, style);
  }
}

// ---------------------------------------------------------------------------------------
// ZRShopPager

ZRShopPager::ZRShopPager() {
  pagingEnabled = true;
  showsHorizontalScrollIndicator = false;
  setBackgroundColor(kit::Color::clear());
  content_ = kit::View::create();
  addSubview(content_);
}

void ZRShopPager::setPage(int index, const kit::ViewPtr& page) {
  // Only slots 0 and 1 exist; any other index is ignored.
  if (index != 0 && index != 1) return;
  // Replacing a page removes the old view from the content view.
  if (pages_[index]) pages_[index]->removeFromSuperview();
  pages_[index] = page;
  if (page) content_->addSubview(page);
  setNeedsLayout();
}

double ZRShopPager::pageWidth() const {
  const double w = bounds().width();
  // Before the first layout the width is 0, so showPage falls back to the screen's width. This is
  // the case for the first setSelected call in viewDidLoad.
  return w > 0 ? w : kit::Application::shared().screenSize().width;
}

void ZRShopPager::showPage(int index, bool animated) {
  // The shown page is remembered so that layoutSubviews can put it back after a width change.
  shown_ = index == 1 ? 1 : 0;
  setContentOffset({shown_ * pageWidth(), 0}, animated);
}

void ZRShopPager::layoutSubviews() {
  kit::ScrollView::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  // A zero width would make every frame zero, so layout waits until the pager has been sized.
  if (w <= 0) return;
  // The content is two widths wide; a 375-point pager gets 750 points, with page 1 starting at x
  // 375.
  content_->setFrame({0, 0, 2 * w, h});
  setContentSize({2 * w, h});
  for (int i = 0; i < 2; ++i)
    if (pages_[i]) pages_[i]->setFrame({i * w, 0, w, h});
  // The page shown stays put when the width changes (the first layout included).
  if (w != laidOutWidth_) {
    laidOutWidth_ = w;
    setContentOffset({shown_ * w, 0}, false);
  }
}
