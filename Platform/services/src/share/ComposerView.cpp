/*
 * Lays out a composer sheet by hand: a top bar with cancel, title and send, one row per header
 * field, a wrapping body and attachment tiles that flow into rows. Setters replace or add subviews
 * and mark the view for layout. layoutSubviews then places everything top-down, carrying a running
 * y from the bar to the last tile row.
 */
#include "ComposerView.h"

#include <kit/Bundle.h>

#include "ShareSupport.h"

namespace kit::share {

namespace {
// The grey used for field names and tile captions.
Color secondaryText() { return Color{0.56, 0.56, 0.58, 1}; }
}  // namespace

ComposerView::ComposerView(const std::string& title) {
  setBackgroundColor(Color{1, 1, 1, 1});
  bar_ = View::create();
  bar_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  title_ = Label::create(title);
  title_->setFont(Font::boldSystemFont(17));
  title_->setTextAlignment(TextAlignment::Center);
  cancel_ = sheetButton(Bundle::localizedString("Cancel"), "compose-cancel");
  send_ = sheetButton(Bundle::localizedString("Send"), "compose-send", true);
  barLine_ = hairline();
  addSubview(bar_);
  for (auto& v : std::initializer_list<ViewPtr>{title_, cancel_, send_, barLine_}) bar_->addSubview(v);
  body_ = Label::create();
  body_->setFont(Font::systemFont(15));
  body_->setNumberOfLines(0);
  addSubview(body_);
}

void ComposerView::setFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  // The old field views come off first, so repeated calls do not stack rows.
  for (auto& f : fields_) {
    f.name->removeFromSuperview();
    f.value->removeFromSuperview();
    f.line->removeFromSuperview();
  }
  fields_.clear();
  for (auto& [name, value] : fields) {
    Field f{Label::create(name), Label::create(value), hairline()};
    f.name->setFont(Font::systemFont(15));
    f.name->setTextColor(secondaryText());
    f.value->setFont(Font::systemFont(15));
    f.value->setLineBreakMode(LineBreakMode::TruncateTail);
    addSubview(f.name);
    addSubview(f.value);
    addSubview(f.line);
    fields_.push_back(f);
  }
  setNeedsLayout();
}

void ComposerView::setBody(const std::string& text) {
  body_->setText(text);
  setNeedsLayout();
}

void ComposerView::addAttachment(ImagePtr picture, const std::string& name) {
  Tile t{std::make_shared<ImageView>(), Label::create(name)};
  t.image->setImage(std::move(picture));
  t.image->setContentMode(ContentMode::ScaleAspectFit);
  t.image->setBackgroundColor(Color{0.94, 0.94, 0.95, 1});
  t.image->layer().setCornerRadius(4);
  t.image->setClipsToBounds(true);
  t.name->setFont(Font::systemFont(12));
  t.name->setTextColor(secondaryText());
  t.name->setTextAlignment(TextAlignment::Center);
  t.name->setLineBreakMode(LineBreakMode::TruncateMiddle);
  addSubview(t.image);
  addSubview(t.name);
  tiles_.push_back(t);
  setNeedsLayout();
}

void ComposerView::layoutSubviews() {
  Rect b = bounds();
  bar_->setFrame({0, 0, b.width(), kBarHeight});
  // Bar content starts 20 points down; the buttons are 80 wide at each edge, leaving the title 176
  // less than the width, e.g. 199 points at width 375.
  cancel_->setFrame({4, 20, 80, kBarHeight - 20});
  send_->setFrame({b.width() - 84, 20, 80, kBarHeight - 20});
  title_->setFrame({88, 20, b.width() - 176, kBarHeight - 20});
  barLine_->setFrame({0, kBarHeight - 0.5, b.width(), 0.5});
  double y = kBarHeight;
  for (auto& f : fields_) {
    f.name->setFrame({16, y, 72, kFieldHeight});
    f.value->setFrame({88, y, b.width() - 104, kFieldHeight});
    // A hairline along the bottom of each row, from the left margin to the right edge.
    f.line->setFrame({16, y + kFieldHeight - 0.5, b.width() - 16, 0.5});
    y += kFieldHeight;
  }
  y += 12;
  if (!body_->text().empty()) {
    // The body's height is measured for the content width, 32 less than the view.
    Size s = body_->sizeThatFits({b.width() - 32, 0});
    body_->setFrame({16, y, b.width() - 32, s.height});
    y += s.height + 12;
  } else {
    // An empty body gets zero height and no extra gap.
    body_->setFrame({16, y, b.width() - 32, 0});
  }
  double x = 16;
  for (auto& t : tiles_) {
    // Wraps when a tile would cross the right margin, but never before the first tile of a row; at
    // width 320 tiles sit at x 16 and 152, and the third (288 + 120 > 304) wraps.
    if (x + kThumbSide > b.width() - 16 && x > 16) {
      x = 16;
      // 28 extra points leave room for the caption below each thumbnail.
      y += kThumbSide + 28;
    }
    t.image->setFrame({x, y, kThumbSide, kThumbSide});
    // The caption is 16 points wider than the thumbnail and centered under it.
    t.name->setFrame({x - 8, y + kThumbSide + 4, kThumbSide + 16, 18});
    x += kThumbSide + 16;
  }
}

}  // namespace kit::share
