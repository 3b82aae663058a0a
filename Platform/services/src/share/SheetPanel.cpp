/*
 * Builds a bottom sheet as a view tree. The constructor makes the backdrop, the rounded panel with
 * its header, optional picture and note, and the separate cancel box. setChoices adds one hairline
 * and one button per choice, and layoutSubviews stacks everything up from the bottom edge.
 * panelHeight and layoutSubviews use the same heights, so a change to one must be made in the
 * other.
 */
#include "SheetPanel.h"

#include <kit/Bundle.h>

#include "ShareSupport.h"

namespace kit::share {

SheetPanel::SheetPanel(const std::string& header, ImagePtr picture, const std::string& note) {
  backdrop_ = Button::create();
  backdrop_->setBackgroundColor(look::dim());
  backdrop_->accessibilityLabel = "sheet-backdrop";
  addSubview(backdrop_);
  panel_ = View::create();
  panel_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  panel_->layer().setCornerRadius(kCorner);
  panel_->setClipsToBounds(true);
  addSubview(panel_);
  if (picture) {
    picture_ = std::make_shared<ImageView>();
    picture_->setImage(std::move(picture));
    picture_->setContentMode(ContentMode::ScaleAspectFill);
    picture_->setClipsToBounds(true);
    picture_->layer().setCornerRadius(6);
    panel_->addSubview(picture_);
  }
  header_ = Label::create(header);
  header_->setFont(Font::systemFont(13));
  header_->setTextColor(Color{0.45, 0.45, 0.47, 1});
  // With a picture the header sits beside it, left-aligned; without one it is centred across the
  // panel.
  header_->setTextAlignment(picture_ ? TextAlignment::Left : TextAlignment::Center);
  header_->setNumberOfLines(2);
  panel_->addSubview(header_);
  if (!note.empty()) {
    note_ = Label::create(note);
    note_->setFont(Font::systemFont(15));
    note_->setTextAlignment(TextAlignment::Center);
    note_->setNumberOfLines(0);
    panel_->addSubview(note_);
  }
  cancelBox_ = View::create();
  cancelBox_->setBackgroundColor(Color{1, 1, 1, 1});
  cancelBox_->layer().setCornerRadius(kCorner);
  cancelBox_->setClipsToBounds(true);
  addSubview(cancelBox_);
  cancel_ = sheetButton(Bundle::localizedString("Cancel"), "activity-cancel", true);
  cancelBox_->addSubview(cancel_);
}

void SheetPanel::setChoices(std::vector<Choice> choices, std::function<void()> onCancel) {
  choices_ = std::move(choices);
  onCancel_ = std::move(onCancel);
  // The tap closures live in the panel's own buttons, so they hold the panel weakly to keep from
  // keeping it alive. Each closure reads choices_[i] at tap time.
  std::weak_ptr<View> weak = self();
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    auto line = hairline();
    panel_->addSubview(line);
    lines_.push_back(line);
    auto row = sheetButton(choices_[i].title, choices_[i].identifier);
    row->touchUpInside([weak, i] {
      if (auto s = std::static_pointer_cast<SheetPanel>(weak.lock()))
        if (auto fn = s->choices_[i].action) fn();
    });
    panel_->addSubview(row);
    rows_.push_back(row);
  }
  // One closure serves both the cancel row and a tap on the backdrop.
  auto cancel = [weak] {
    if (auto s = std::static_pointer_cast<SheetPanel>(weak.lock()))
      if (auto fn = s->onCancel_) fn();
  };
  cancel_->touchUpInside(cancel);
  backdrop_->touchUpInside(cancel);
}

double SheetPanel::panelHeight() const {
  double head = picture_ ? kThumbSide + 24 : 44;
  // The note is measured at the same width layoutSubviews gives it: the bounds minus four margins,
  // which equals the panel width minus two.
  double noteHeight = note_ ? note_->sizeThatFits({bounds().width() - 4 * kMargin, 0}).height + 24 : 0;
  return head + noteHeight + rows_.size() * kRowHeight;
}

void SheetPanel::layoutSubviews() {
  Rect b = bounds();
  backdrop_->setFrame(b);
  double w = b.width() - 2 * kMargin;
  double h = panelHeight();
  // With bounds 667 high the cancel row starts at 602. A panel of two plain rows is 44 + 2 × 57 =
  // 158 high, so it starts at 602 − 8 − 158 = 436.
  double cancelTop = b.height() - kMargin - kRowHeight;
  double top = cancelTop - kMargin - h;
  panel_->setFrame({kMargin, top, w, h});
  cancelBox_->setFrame({kMargin, cancelTop, w, kRowHeight});
  cancel_->setFrame({0, 0, w, kRowHeight});
  double y;
  if (picture_) {
    picture_->setFrame({12, 12, kThumbSide, kThumbSide});
    header_->setFrame({12 + kThumbSide + 12, 12, w - kThumbSide - 36, kThumbSide});
    y = kThumbSide + 24;
  } else {
    header_->setFrame({12, 0, w - 24, 44});
    y = 44;
  }
  if (note_) {
    Size s = note_->sizeThatFits({w - 2 * kMargin, 0});
    note_->setFrame({kMargin, y + 12, w - 2 * kMargin, s.height});
    y += s.height + 24;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Each half-point line lies along its row's top edge, so the first line also divides the
    // header from the rows.
    lines_[i]->setFrame({0, y, w, 0.5});
    rows_[i]->setFrame({0, y, w, kRowHeight});
    y += kRowHeight;
  }
}

}  // namespace kit::share
