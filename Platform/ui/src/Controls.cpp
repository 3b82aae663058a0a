/*
 * Implements the stock controls and bars: a Control base that follows one touch, keeps highlight
 * and inside/outside state and dispatches event-masked actions, plus labels, image views, buttons,
 * sliders, switches, progress and activity indicators, segmented controls, toolbars, navigation
 * bars, a blurring effect view, a carousel and a modal alert. Subclasses hook into Control through
 * the begin/continue/end/cancel tracking calls and state(), and mostly redraw by calling
 * setNeedsDisplay after a change. Views that animate by themselves keep the screen redrawing with
 * a 1/30 s timer that stops when the owner is gone or the animation has ended. Button keeps
 * per-state images, titles and colours, falls back through a fixed state order, and rebuilds its
 * subviews in refresh after every change.
 */
#include "kit/ui/Controls.h"

#include <cairo.h>

#include <cmath>

#include <kit/Dispatch.h>
#include <kit/Log.h>

#include "kit/ui/Gesture.h"
#include "kit/ui/Screen.h"

namespace kit {

namespace {
// Used wherever tintColor() has no value.
const Color kDefaultTint{0.0, 122 / 255.0, 1.0, 1.0};
Color grey(double w, double a = 1) { return Color{w, w, w, a}; }
// Keeps redrawing while something animates by itself.
std::shared_ptr<Cancellable> frameTimer(std::weak_ptr<Responder> owner, const std::function<bool()>& stillRunning) {
  // Repeats every 1/30 s and only marks the screen dirty, since each view's draw reads the clock
  // itself; it stops on the first tick after the owner expires or stillRunning turns false, and
  // the owner check runs first so a stillRunning that captures this is not called on a destroyed
  // view.
  return Timer::scheduled(1.0 / 30, true, [owner, stillRunning](Timer& t) {
    if (owner.expired() || !stillRunning()) {
      t.invalidate();
      return;
    }
    markScreenDirty();
  });
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Control

void Control::addAction(unsigned events, Action action) { actions_.emplace_back(events, std::move(action)); }
void Control::removeAllActions() { actions_.clear(); }

// Loops over a copy so actions that add or remove actions do not disturb the loop, and keeps self
// alive in case an action releases the control; an action runs when its mask shares any bit with
// events.
void Control::sendActions(unsigned events) {
  auto keep = self();
  for (auto& [mask, fn] : std::vector<std::pair<unsigned, Action>>(actions_))
    if ((mask & events) && fn) fn(*this);
}

// Stores the closure as an attachment under key and adds a dispatching action only the first time
// the key is seen; later calls just replace the stored closure, their event argument is not used,
// and a null fn clears it so the action does nothing.
void Control::setEventClosure(const std::string& key, unsigned event, std::function<void()> fn) {
  setAttached(key, fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr);
  if (closureEvents_.insert(key).second) {
    // Registered once per event; runs whatever closure is stored at the time.
    addAction(event, [key](Control& c) {
      if (auto f = c.attached<std::function<void()>>(key))
        if (*f) (*f)();
    });
  }
}

void Control::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}
void Control::setSelected(bool s) {
  selected_ = s;
  setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

// Bits combine; e.g. a selected control being pressed reports StateHighlighted plus StateSelected,
// a case Button::lookup falls back on.
unsigned Control::state() const {
  unsigned s = StateNormal;
  if (highlighted_) s |= StateHighlighted;
  if (!enabled_) s |= StateDisabled;
  if (selected_) s |= StateSelected;
  return s;
}

// Returns true only for recognizers of kind "tap"; Slider and Switch widen the list.
bool Control::preventsGesture(const GestureRecognizer& g) const {
  std::string k = g.kind();
  return k == "tap";
}

// A touch still counts as inside up to 70 points beyond the bounds.
bool Control::insideForTracking(const Touch& t) const {
  return bounds().insetBy(-70, -70).contains(t.locationInView(this));
}

// Only the first touch is used, and a disabled control ignores it; beginTracking's result decides
// whether continueTracking is called on later moves.
void Control::touchesBegan(const std::vector<Touch>& ts) {
  if (ts.empty() || !enabled_) return;
  auto keep = self();
  tracking_ = beginTracking(ts[0]);
  inside_ = true;
  setHighlighted(true);
  sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& ts) {
  if (ts.empty() || !enabled_) return;
  auto keep = self();
  bool inside = insideForTracking(ts[0]);
  if (tracking_) tracking_ = continueTracking(ts[0]);
  // DragEnter/DragExit and the highlight change fire only when the inside state flips, while
  // DragInside/DragOutside fire on every move.
  if (inside != inside_) {
    setHighlighted(inside);
    sendActions(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
  }
  inside_ = inside;
  sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const std::vector<Touch>& ts) {
  if (ts.empty() || !enabled_) return;
  auto keep = self();
  bool inside = insideForTracking(ts[0]);
  // endTracking runs before the highlight is cleared and the touch-up event is sent, so a
  // ValueChanged sent from a subclass's endTracking comes before TouchUpInside.
  if (tracking_) endTracking(ts[0]);
  tracking_ = false;
  setHighlighted(false);
  sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

// Not gated on enabled, so a cancelled touch always clears tracking and highlight and sends
// TouchCancel.
void Control::touchesCancelled(const std::vector<Touch>&) {
  auto keep = self();
  if (tracking_) cancelTracking();
  tracking_ = false;
  setHighlighted(false);
  sendActions(ControlEvent::TouchCancel);
}

// ---------------------------------------------------------------------------------------
// Label

Label::Label() {
  style_.font = Font::systemFont(17);
  style_.lineBreak = LineBreakMode::TruncateTail;
  setUserInteractionEnabled(false);
  // Hugging one step above the low priority on both axes.
  contentHuggingPriority[0] = contentHuggingPriority[1] = priority::low + 1;
}

void Label::setText(const std::string& t) {
  // Unchanged text skips the size invalidation and the redraw.
  if (t == text_) return;
  text_ = t;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}
void Label::setFont(FontPtr f) {
  // A null font falls back to the 17-point system font, keeping style_.font non-null for the
  // measuring code.
  style_.font = f ? f : Font::systemFont(17);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  style_.numberOfLines = n;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

// Shrinks in 0.5-point steps until the text's width fits the bounds or the floor of size times
// minimumScaleFactor is reached; e.g. 17 pt with factor 0.5 tries 17, 16.5, and so on, stopping at
// 8.5 at the latest. Returns the font's own size when shrinking is off, the factor is not positive
// or the width is zero.
double Label::fittedFontSize() const {
  double size = style_.font->pointSize();
  if (!adjustsFontSizeToFitWidth || minimumScaleFactor <= 0 || bounds().width() <= 0) return size;
  TextStyle st = style_;
  // Clip instead of truncation, so the measured width is that of the full text.
  st.numberOfLines = 0;
  st.lineBreak = LineBreakMode::Clip;
  double minSize = size * minimumScaleFactor;
  double s = size;
  while (s > minSize) {
    st.font = style_.font->withSize(s);
    if (measureText(text_, st).width <= bounds().width()) break;
    s = std::max(minSize, s - 0.5);
  }
  return s;
}

void Label::draw(GraphicsContext& ctx, const Rect& rect) {
  if (text_.empty()) return;
  TextStyle st = style_;
  st.font = style_.font->withSize(fittedFontSize());
  if (highlighted && highlightedTextColor) st.color = *highlightedTextColor;
  // Disabled text keeps its colour at half its alpha.
  if (!enabled) st.color = st.color.withAlpha(st.color.a * 0.5);
  ctx.drawText(text_, bounds(), st);
}

Size Label::intrinsicContentSize() const {
  // Empty text has zero size.
  if (text_.empty()) return {0, 0};
  // Multi-line labels wrap at their preferred width, else at the width they were given.
  double maxW =
      style_.numberOfLines == 1 ? 0 : (preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : bounds().width());
  // A maxW of 0, used for single-line labels, measures without a wrapping width, and those labels
  // measure with Clip so the full width is reported.
  TextStyle st = style_;
  if (style_.numberOfLines == 1) st.lineBreak = LineBreakMode::Clip;
  return measureText(text_, st, maxW);
}

// Single-line labels ignore the offered size; others wrap at its width when that is positive.
Size Label::sizeThatFits(Size s) const {
  TextStyle st = style_;
  if (style_.numberOfLines == 1) {
    st.lineBreak = LineBreakMode::Clip;
    return measureText(text_, st);
  }
  return measureText(text_, st, s.width > 0 ? s.width : 0);
}

// ---------------------------------------------------------------------------------------
// ImageView

ImageView::ImageView() { setUserInteractionEnabled(false); }

void ImageView::setImage(ImagePtr img) {
  // The same image pointer changes nothing.
  if (img == image_) return;
  image_ = std::move(img);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

// Records the start time and starts a redraw timer that runs while isAnimating holds; without
// animation images nothing happens, and calling it again restarts from the first image.
void ImageView::startAnimating() {
  if (animationImages.empty()) return;
  animStart_ = Clock::now();
  std::weak_ptr<Responder> weak = weak_from_this();
  animTimer_ = frameTimer(weak, [this] { return isAnimating(); });
}

void ImageView::stopAnimating() {
  animStart_ = -1;
  if (animTimer_) animTimer_->cancel();
  setNeedsDisplay();
}

// A repeat count of 0 or less animates forever; otherwise it runs for duration times count, the
// duration defaulting to 30 images a second; e.g. 6 images, no duration and 2 repeats run 0.4 s.
bool ImageView::isAnimating() const {
  if (animStart_ < 0 || animationImages.empty()) return false;
  if (animationRepeatCount <= 0) return true;
  double d = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
  return Clock::now() - animStart_ < d * animationRepeatCount;
}

// Picks the image by the fraction of the current cycle; e.g. 6 images over 0.2 s, 0.25 s in: fmod
// gives 0.05, t is 0.25, index 1. After a finite animation ends the still image shows until
// stopAnimating resets the start; the min keeps the index below the image count.
ImagePtr ImageView::currentImage() const {
  if (animStart_ >= 0 && !animationImages.empty()) {
    if (!isAnimating()) return image_;
    double d = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    double t = std::fmod(Clock::now() - animStart_, d) / d;
    size_t i = std::min(animationImages.size() - 1, static_cast<size_t>(t * animationImages.size()));
    return animationImages[i];
  }
  // The highlighted image applies only when no animation has been started.
  if (highlighted && highlightedImage_) return highlightedImage_;
  return image_;
}

void ImageView::draw(GraphicsContext& ctx, const Rect&) {
  ImagePtr img = currentImage();
  if (!img) return;
  // contentRect places the image, by its size in points, within the bounds according to the
  // content mode.
  Rect r = contentRect(contentMode(), {img->pointWidth(), img->pointHeight()}, bounds());
  ctx.drawImage(*img, r);
}

Size ImageView::intrinsicContentSize() const {
  // Reports (-1, -1) without an image, unlike the zero size an empty label reports.
  if (!image_) return {-1, -1};
  return {image_->pointWidth(), image_->pointHeight()};
}
Size ImageView::sizeThatFits(Size) const {
  // Without an image the current size is kept.
  if (!image_) return bounds().size;
  return {image_->pointWidth(), image_->pointHeight()};
}

// ---------------------------------------------------------------------------------------
// Button

void Button::setup() {
  // Makes both lazily created subviews exist, so refresh updates a label and an image view.
  titleLabel();
  imageView();
}

// Created on first access with a 15-point font for System buttons and 18 points otherwise, and
// filled by refresh straight away.
const std::shared_ptr<Label>& Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = Label::create();
    titleLabel_->setFont(Font::systemFont(type_ == Type::System ? 15 : 18));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    refresh();
  }
  return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    refresh();
  }
  return imageView_;
}

// Fallback order: the exact state, then Selected when both selected and highlighted, then Disabled
// when disabled, then Normal; e.g. a disabled, selected button with only Normal and Disabled
// titles shows the Disabled one. Returns a pointer into the map, or null when nothing matches.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  auto find = [&](unsigned s) -> const T* {
    auto it = m.find(s);
    return it == m.end() ? nullptr : &it->second;
  };
  if (auto* v = find(state)) return v;
  if ((state & StateSelected) && (state & StateHighlighted))
    if (auto* v = find(StateSelected)) return v;
  if (state & StateDisabled)
    if (auto* v = find(StateDisabled)) return v;
  return find(StateNormal);
}

// A null image erases the state's entry, so the fallback applies again.
void Button::setImage(ImagePtr img, unsigned state) {
  if (img)
    images_[state] = img;
  else
    images_.erase(state);
  refresh();
}
void Button::setBackgroundImage(ImagePtr img, unsigned state) {
  if (img)
    backgrounds_[state] = img;
  else
    backgrounds_.erase(state);
  refresh();
}
// An empty title is stored rather than erased, so it hides the fallback title for that state.
void Button::setTitle(const std::string& t, unsigned state) {
  titles_[state] = t;
  refresh();
}
void Button::setTitleColor(const Color& c, unsigned state) {
  titleColors_[state] = c;
  refresh();
}

void Button::setAttributedTitle(std::optional<AttributedString> t, unsigned state) {
  if (t)
    attributedTitles_[state] = *t;
  else
    attributedTitles_.erase(state);
  refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned s) const {
  auto* v = lookup(attributedTitles_, s);
  return v ? std::optional<AttributedString>(*v) : std::nullopt;
}

std::string Button::displayedText() const {
  // An attributed title found for the current state wins over the plain one.
  if (auto a = attributedTitleForState(state())) return a->text;
  return currentTitle();
}

ImagePtr Button::imageForState(unsigned s) const {
  auto* v = lookup(images_, s);
  return v ? *v : nullptr;
}
ImagePtr Button::backgroundImageForState(unsigned s) const {
  auto* v = lookup(backgrounds_, s);
  return v ? *v : nullptr;
}
std::string Button::titleForState(unsigned s) const {
  auto* v = lookup(titles_, s);
  return v ? *v : "";
}
// Without an explicit colour, System buttons use the tint, with grey 0.6 when disabled (checked
// first) and the tint at alpha 0.3 when highlighted; other types use white.
Color Button::titleColorForState(unsigned s) const {
  auto* v = lookup(titleColors_, s);
  if (v) return *v;
  if (type_ == Type::System) {
    Color c = tintColor().value_or(kDefaultTint);
    if (s & StateDisabled) return grey(0.6);
    if (s & StateHighlighted) return c.withAlpha(0.3);
    return c;
  }
  return Color{1, 1, 1, 1};
}

// Each state setter refreshes the subviews so the per-state title, colour and image follow the new
// state.
void Button::setEnabled(bool e) {
  Control::setEnabled(e);
  refresh();
}
void Button::setSelected(bool s) {
  Control::setSelected(s);
  refresh();
}
void Button::setHighlighted(bool h) {
  Control::setHighlighted(h);
  refresh();
}

// Text, colour and font come from the attributed title when the state has one; the label is hidden
// when its text is empty and the image view when there is no image.
void Button::refresh() {
  unsigned s = state();
  if (titleLabel_) {
    auto attributed = attributedTitleForState(s);
    titleLabel_->setText(attributed ? attributed->text : titleForState(s));
    titleLabel_->setTextColor(attributed && attributed->color ? *attributed->color : titleColorForState(s));
    if (attributed && attributed->font) titleLabel_->setFont(attributed->font);
    titleLabel_->setHidden(titleLabel_->text().empty());
  }
  if (imageView_) {
    ImagePtr img = imageForState(s);
    imageView_->setImage(img);
    imageView_->setHidden(!img);
    // Dimmed to 0.6 alpha only when the image is a fallback: highlighted with
    // adjustsImageWhenHighlighted and no image for the exact or highlighted state, or disabled
    // with adjustsImageWhenDisabled and no disabled image.
    bool dim =
        img &&
        ((highlighted_ && adjustsImageWhenHighlighted && !images_.count(s) && !images_.count(StateHighlighted)) ||
         (!enabled_ && adjustsImageWhenDisabled && !images_.count(StateDisabled)));
    imageView_->setAlpha(dim ? 0.6 : 1.0);
  }
  // Title or image size may have changed, so size, layout and drawing are all invalidated.
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  setNeedsDisplay();
}

// Image and title sit side by side, centred as a pair in the content rect, with the title narrowed
// to the width left after the image; e.g. content 100 wide, image 24, title 90: the title becomes
// 76 and the pair starts at the content's left edge.
void Button::layoutSubviews() {
  Rect content = bounds().inset(contentEdgeInsets);
  Size is{0, 0}, ts{0, 0};
  ImagePtr img = imageView_ ? imageView_->image() : nullptr;
  if (img) is = {img->pointWidth(), img->pointHeight()};
  bool hasTitle = titleLabel_ && !titleLabel_->text().empty();
  if (hasTitle) ts = titleLabel_->intrinsicContentSize();
  double avail = content.width() - is.width;
  ts.width = std::min(ts.width, std::max(0.0, avail));
  double total = is.width + ts.width;
  double x = content.midX() - total / 2;
  if (imageView_) {
    Rect ir{x, content.midY() - is.height / 2, is.width, is.height};
    if (!hasTitle) ir = content;  // an image alone is centred in the whole content area
    imageView_->setFrame(ir.inset(imageEdgeInsets));
  }
  if (titleLabel_) {
    Rect tr{x + is.width, content.midY() - ts.height / 2, ts.width, ts.height};
    titleLabel_->setFrame(tr.inset(titleEdgeInsets));
  }
}

// Only the background image is drawn here; title and image are subviews.
void Button::draw(GraphicsContext& ctx, const Rect&) {
  if (ImagePtr bg = currentBackgroundImage()) ctx.drawImage(*bg, bounds());
}

// Image width plus title width, the taller of the two, at least the background image's size, plus
// the content insets; System buttons are at least 30 points tall.
Size Button::intrinsicContentSize() const {
  Size s{0, 0};
  ImagePtr img = imageForState(state());
  if (img) s = {img->pointWidth(), img->pointHeight()};
  std::string t = displayedText();
  if (!t.empty() && titleLabel_) {
    Size ts = titleLabel_->intrinsicContentSize();
    s.width += ts.width;
    s.height = std::max(s.height, ts.height);
  }
  if (ImagePtr bg = backgroundImageForState(state())) {
    s.width = std::max(s.width, bg->pointWidth());
    s.height = std::max(s.height, bg->pointHeight());
  }
  s.width += contentEdgeInsets.left + contentEdgeInsets.right;
  s.height += contentEdgeInsets.top + contentEdgeInsets.bottom;
  if (type_ == Type::System) s.height = std::max(s.height, 30.0);
  return s;
}

// ---------------------------------------------------------------------------------------
// Slider

Slider::Appearance& Slider::appearance() {
  // One shared appearance, read by each slider's constructor, so later changes affect only sliders
  // made afterwards.
  static Appearance a;
  return a;
}

Slider::Slider() {
  auto& a = appearance();
  if (a.tintColor) setTintColor(a.tintColor);
  minimumTrackTintColor = a.minimumTrackTintColor;
  maximumTrackTintColor = a.maximumTrackTintColor;
  thumbTintColor = a.thumbTintColor;
}

// Clamped to minimumValue..maximumValue; when maximumValue is below minimumValue the value
// collapses to minimumValue.
void Slider::setValue(double v, bool) {
  value_ = std::clamp(v, minimumValue, std::max(minimumValue, maximumValue));
  setNeedsDisplay();
}

void Slider::setThumbImage(ImagePtr img, unsigned state) {
  if (img)
    thumbs_[state] = img;
  else
    thumbs_.erase(state);
  setNeedsDisplay();
}

// The thumb is 28x28 unless a thumb image is set for Normal, or for Highlighted while highlighted;
// its left edge travels over width minus thumb width. E.g. bounds 228 wide, range 0..1, value 0.5:
// x = 0.5 * 200 = 100; a zero range keeps it at the left.
Rect Slider::thumbRect() const {
  double tw = 28, th = 28;
  auto it = thumbs_.find(highlighted_ && thumbs_.count(StateHighlighted) ? StateHighlighted : StateNormal);
  if (it != thumbs_.end()) {
    tw = it->second->pointWidth();
    th = it->second->pointHeight();
  }
  Rect b = bounds();
  double range = maximumValue - minimumValue;
  double f = range > 0 ? (value_ - minimumValue) / range : 0;
  double x = b.minX() + f * (b.width() - tw);
  return {x, b.midY() - th / 2, tw, th};
}

// Inverse of thumbRect: the point, less the grab offset and half a thumb, over the usable width,
// clamped to 0..1; e.g. the same 228-wide slider at x = 114 with no grab gives (114 - 14) / 200 =
// 0.5.
double Slider::valueAt(Point p) const {
  Rect tr = thumbRect();
  Rect b = bounds();
  double usable = b.width() - tr.width();
  double f = usable > 0 ? (p.x - grab_ - b.minX() - tr.width() / 2) / usable : 0;
  f = std::clamp(f, 0.0, 1.0);
  return minimumValue + f * (maximumValue - minimumValue);
}

// Touches within 10 points of the thumb grab it and remember their offset from its centre so the
// thumb does not jump; touches elsewhere set the value at once. Either way tracking starts.
bool Slider::beginTracking(const Touch& t) {
  Point p = t.locationInView(this);
  Rect tr = thumbRect().insetBy(-10, -10);
  if (!tr.contains(p)) {
    // A touch on the track moves the thumb there.
    grab_ = 0;
    double v = valueAt(p);
    if (v != value_) {
      setValue(v);
      // Continuous sliders report each change while dragging; others send one ValueChanged when
      // tracking ends, whether or not the value changed.
      if (continuous) sendActions(ControlEvent::ValueChanged);
    }
    return true;
  }
  grab_ = p.x - thumbRect().midX();
  return true;
}

bool Slider::continueTracking(const Touch& t) {
  double v = valueAt(t.locationInView(this));
  if (v != value_) {
    setValue(v);
    if (continuous) sendActions(ControlEvent::ValueChanged);
  }
  return true;
}

void Slider::endTracking(const Touch& t) {
  if (!continuous) sendActions(ControlEvent::ValueChanged);
}

// Blocks swipe and pan recognizers as well as taps.
bool Slider::preventsGesture(const GestureRecognizer& g) const {
  std::string k = g.kind();
  return k == "tap" || k == "swipe" || k == "pan";
}

// The track is split at the thumb's centre, minimum colour or image to the left and maximum to the
// right; without a thumb image a white circle with a soft shadow and a thin outline is drawn.
void Slider::draw(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  Rect thumb = thumbRect();
  Color minC = minimumTrackTintColor.value_or(tintColor().value_or(kDefaultTint));
  Color maxC = maximumTrackTintColor.value_or(grey(0.72));
  // Default tracks are 2 points tall, centred vertically with rounded ends, and stop 2 points
  // short of the outer edges.
  double y = b.midY() - 1;
  if (minTrackImage_)
    ctx.drawImage(*minTrackImage_, {b.minX(), b.midY() - minTrackImage_->pointHeight() / 2, thumb.midX() - b.minX(),
                                    minTrackImage_->pointHeight()});
  else {
    ctx.setFillColor(minC);
    ctx.fillPath(Path::roundedRect({b.minX() + 2, y, thumb.midX() - b.minX() - 2, 2}, 1));
  }
  if (maxTrackImage_)
    ctx.drawImage(*maxTrackImage_, {thumb.midX(), b.midY() - maxTrackImage_->pointHeight() / 2, b.maxX() - thumb.midX(),
                                    maxTrackImage_->pointHeight()});
  else {
    ctx.setFillColor(maxC);
    ctx.fillPath(Path::roundedRect({thumb.midX(), y, b.maxX() - thumb.midX() - 2, 2}, 1));
  }
  auto it = thumbs_.find(highlighted_ && thumbs_.count(StateHighlighted) ? StateHighlighted : StateNormal);
  if (it != thumbs_.end()) {
    ctx.drawImage(*it->second, thumb);
  } else {
    ctx.setFillColor(Color{0, 0, 0, 0.15});
    ctx.fillEllipse(thumb.offsetBy(0, 1));
    ctx.setFillColor(thumbTintColor.value_or(Color{1, 1, 1, 1}));
    ctx.fillEllipse(thumb.insetBy(0.5, 0.5));
    ctx.setStrokeColor(Color{0, 0, 0, 0.12});
    ctx.setLineWidth(0.5);
    ctx.strokePath(Path::oval(thumb.insetBy(0.5, 0.5)));
  }
}

// ---------------------------------------------------------------------------------------
// Switch

Switch::Appearance& Switch::appearance() {
  static Appearance a;
  return a;
}

Switch::Switch() {
  auto& a = appearance();
  onTintColor = a.onTintColor;
  thumbTintColor = a.thumbTintColor;
  if (a.tintColor) setTintColor(a.tintColor);
  // The size is fixed at 51x31; setFrame below keeps it and takes only the new origin.
  View::setFrame({0, 0, 51, 31});
}

void Switch::setFrame(const Rect& r) { View::setFrame({r.origin, {51, 31}}); }

// Setting the current value does nothing. An animated change records the knob's previous resting
// position and the start time and runs a redraw timer for 0.25 s, during which draw eases towards
// the new position.
void Switch::setOn(bool on, bool animated) {
  if (on == on_) return;
  on_ = on;
  if (animated && View::areAnimationsEnabled()) {
    animFrom_ = knob_;
    animStart_ = Clock::now();
    std::weak_ptr<Responder> weak = weak_from_this();
    frameTimer(weak, [this] { return animStart_ >= 0 && Clock::now() - animStart_ < 0.25; });
  } else {
    animStart_ = -1;
  }
  knob_ = on ? 1 : 0;
  setNeedsDisplay();
}

// A release inside the widened tracking area toggles with animation and then reports ValueChanged;
// a release outside leaves the value.
void Switch::endTracking(const Touch& t) {
  if (insideForTracking(t)) {
    setOn(!on_, true);
    sendActions(ControlEvent::ValueChanged);
  }
}

bool Switch::preventsGesture(const GestureRecognizer& g) const {
  std::string k = g.kind();
  return k == "tap" || k == "pan" || k == "swipe";
}

// Draws in a fixed 51x31 box; the knob's x (2 to 22 points) and the track colour are both blended
// by the eased position k, e.g. k = 0.5 puts the knob at x = 12 and the track halfway between
// light grey and the on colour. The animation ends on the first draw at or past 0.25 s.
void Switch::draw(GraphicsContext& ctx, const Rect&) {
  Rect b{0, 0, 51, 31};
  double k = knob_;
  if (animStart_ >= 0) {
    double t = std::clamp((Clock::now() - animStart_) / 0.25, 0.0, 1.0);
    k = animFrom_ + (knob_ - animFrom_) * TimingFunction::easeInEaseOut().evaluate(t);
    if (t >= 1) animStart_ = -1;
  }
  Color onC = onTintColor.value_or(Color{0.3, 0.85, 0.39, 1});
  Color offC = grey(0.9);
  Color track{offC.r + (onC.r - offC.r) * k, offC.g + (onC.g - offC.g) * k, offC.b + (onC.b - offC.b) * k, 1};
  ctx.setFillColor(track);
  ctx.fillPath(Path::roundedRect(b, 15.5));
  Rect knob{2 + k * 20, 2, 27, 27};
  ctx.setFillColor(Color{0, 0, 0, 0.15});
  ctx.fillEllipse(knob.offsetBy(0, 1));
  ctx.setFillColor(thumbTintColor.value_or(Color{1, 1, 1, 1}));
  ctx.fillEllipse(knob);
}

// ---------------------------------------------------------------------------------------
// ProgressView

ProgressView::ProgressView() { setUserInteractionEnabled(false); }

// Clamped to 0..1; an animated change moves from the old value over 0.25 s, driven by a redraw
// timer.
void ProgressView::setProgress(double p, bool animated) {
  p = std::clamp(p, 0.0, 1.0);
  if (animated && View::areAnimationsEnabled()) {
    from_ = progress_;
    start_ = Clock::now();
    std::weak_ptr<Responder> weak = weak_from_this();
    frameTimer(weak, [this] { return start_ >= 0 && Clock::now() - start_ < 0.25; });
  } else {
    start_ = -1;
  }
  progress_ = p;
  setNeedsDisplay();
}

void ProgressView::draw(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  double p = progress_;
  // Linear, unlike the switch's easing; clearing start_ ends the animation on the first draw at or
  // past its end.
  if (start_ >= 0) {
    double t = std::clamp((Clock::now() - start_) / 0.25, 0.0, 1.0);
    p = from_ + (progress_ - from_) * t;
    if (t >= 1) start_ = -1;
  }
  ctx.setFillColor(trackTintColor.value_or(grey(0.72)));
  ctx.fillRect(b);
  ctx.setFillColor(progressTintColor.value_or(tintColor().value_or(kDefaultTint)));
  ctx.fillRect({b.minX(), b.minY(), b.width() * p, b.height()});
}

// ---------------------------------------------------------------------------------------
// SegmentedControl

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : titles_(std::move(titles)) {
  // images_ stays parallel to titles_, one entry per segment.
  images_.resize(titles_.size());
  font_ = Font::systemFont(13);
}

// The index is clamped to 0..count, so out-of-range inserts go at either end; a selection at or
// after the insert point moves right to stay on the same segment.
void SegmentedControl::insertSegment(const std::string& title, int index) {
  index = std::clamp(index, 0, numberOfSegments());
  titles_.insert(titles_.begin() + index, title);
  images_.insert(images_.begin() + index, nullptr);
  if (selected_ >= index) selected_++;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, int index) {
  if (index < 0 || index >= numberOfSegments()) return;
  titles_[index] = title;
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? titles_[index] : "";
}

void SegmentedControl::setImage(ImagePtr img, int index) {
  if (index < 0 || index >= numberOfSegments()) return;
  images_[index] = std::move(img);
  setNeedsDisplay();
}

// Out-of-range indices clear the selection; no ValueChanged is sent.
void SegmentedControl::setSelectedSegmentIndex(int i) {
  selected_ = (i >= 0 && i < numberOfSegments()) ? i : NoSegment;
  setNeedsDisplay();
}

// Equal-width segments; with no segments the divisor is 1.
Rect SegmentedControl::segmentRect(int i) const {
  Rect b = bounds();
  int n = std::max(1, numberOfSegments());
  double w = b.width() / n;
  return {b.minX() + i * w, b.minY(), w, b.height()};
}

// Only a release inside the bounds counts. Picking a different segment sends ValueChanged; a
// momentary control sends it on every tap and leaves no segment selected.
void SegmentedControl::endTracking(const Touch& t) {
  Point p = t.locationInView(this);
  if (!bounds().contains(p)) return;
  for (int i = 0; i < numberOfSegments(); ++i) {
    if (segmentRect(i).contains(p)) {
      if (i != selected_ || momentary) {
        selected_ = momentary ? NoSegment : i;
        setNeedsDisplay();
        sendActions(ControlEvent::ValueChanged);
      }
      return;
    }
  }
}

// The selected segment is filled with the tint, clipped to the rounded outline so its outer
// corners stay round, and 1-point dividers sit on each inner boundary; a segment's image, when
// set, replaces its title.
void SegmentedControl::draw(GraphicsContext& ctx, const Rect&) {
  Color tint = tintColor().value_or(kDefaultTint);
  Rect b = bounds().insetBy(0.5, 0.5);
  ctx.setStrokeColor(tint);
  ctx.setLineWidth(1);
  ctx.strokePath(Path::roundedRect(b, 4));
  for (int i = 0; i < numberOfSegments(); ++i) {
    Rect r = segmentRect(i);
    if (i == selected_) {
      ctx.saveGState();
      ctx.clipToPath(Path::roundedRect(b, 4));
      ctx.setFillColor(tint);
      ctx.fillRect(r);
      ctx.restoreGState();
    }
    if (i > 0) {
      ctx.setFillColor(tint);
      ctx.fillRect({r.minX() - 0.5, r.minY(), 1, r.height()});
    }
    TextStyle st;
    st.font = font_;
    st.alignment = TextAlignment::Center;
    st.color = i == selected_ ? selColor_.value_or(Color{1, 1, 1, 1}) : color_.value_or(tint);
    if (images_[i]) {
      auto& im = images_[i];
      ctx.drawImage(*im, contentRect(ContentMode::Center, {im->pointWidth(), im->pointHeight()}, r));
    } else {
      ctx.drawText(titles_[i], r, st);
    }
  }
}

// Each segment takes the widest title's width plus 20 points and the height is fixed at 29; e.g.
// titles 40 and 60 points wide give 2 * 80 = 160.
Size SegmentedControl::intrinsicContentSize() const {
  double w = 0;
  TextStyle st;
  st.font = font_;
  for (auto& t : titles_) w = std::max(w, measureText(t, st).width + 20);
  return {w * titles_.size(), 29};
}

// Titles joined with "|", e.g. "One|Two", so a lookup by shown text must use the joined form.
std::string SegmentedControl::displayedText() const {
  std::string s;
  for (auto& t : titles_) s += (s.empty() ? "" : "|") + t;
  return s;
}

// ---------------------------------------------------------------------------------------
// Bar items and bars

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(ViewPtr v) {
  auto i = std::make_shared<BarButtonItem>();
  i->kind = Kind::Custom;
  i->custom_ = std::move(v);
  return i;
}
std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, std::function<void()> action) {
  auto i = std::make_shared<BarButtonItem>();
  i->kind = Kind::Title;
  i->title = title;
  i->action = std::move(action);
  return i;
}
std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, std::function<void()> action) {
  auto i = std::make_shared<BarButtonItem>();
  i->kind = Kind::Image;
  i->image = std::move(image);
  i->action = std::move(action);
  return i;
}
// Space items have no view; the bars read their kind and width directly.
std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto i = std::make_shared<BarButtonItem>();
  i->kind = Kind::FixedSpace;
  i->width = width;
  return i;
}
std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
  auto i = std::make_shared<BarButtonItem>();
  i->kind = Kind::FlexibleSpace;
  return i;
}

// Calling view() here builds the button if it was not made yet, and forwards the state to it.
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  if (auto c = std::dynamic_pointer_cast<Control>(view())) c->setEnabled(e);
}

ViewPtr BarButtonItem::view() {
  if (kind == Kind::Custom) return custom_;
  if (kind == Kind::FixedSpace || kind == Kind::FlexibleSpace) return nullptr;
  if (!made_) {
    auto b = Button::create(Button::Type::System);
    if (kind == Kind::Title)
      b->setTitle(title);
    else
      b->setImage(image);
    if (tintColor) b->setTintColor(tintColor);
    std::weak_ptr<BarButtonItem> self;
    // The button's closure reads the item's action field at tap time, so replacing action later
    // changes what a tap does.
    auto act = &action;
    b->touchUpInside([act] {
      if (*act) (*act)();
    });
    b->setEnabled(enabled_);
    b->sizeToFit();
    Rect f = b->frame();
    b->setFrame({0, 0, std::max(f.width() + 10, 30.0), 44});
    made_ = b;
  }
  return made_;
}

Toolbar::Toolbar() {}

// Views of the old items leave the bar before the new items' views are added.
void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool) {
  for (auto& i : items_)
    if (auto v = i->view()) v->removeFromSuperview();
  items_ = std::move(items);
  for (auto& i : items_)
    if (auto v = i->view()) addSubview(v);
  setNeedsLayout();
}

// Fixed spaces and item views keep their widths, flexible spaces share what is left inside
// 16-point margins, and views are centred vertically; e.g. width 320, 2 flexible spaces and 88
// points of fixed content give (320 - 32 - 88) / 2 = 100 each.
void Toolbar::layoutSubviews() {
  Rect b = bounds();
  double fixed = 0;
  int flex = 0;
  for (auto& i : items_) {
    if (i->kind == BarButtonItem::Kind::FlexibleSpace)
      flex++;
    else if (i->kind == BarButtonItem::Kind::FixedSpace)
      fixed += i->width;
    else if (auto v = i->view())
      fixed += v->frame().width();
  }
  const double margin = 16;
  double flexW = flex ? std::max(0.0, (b.width() - 2 * margin - fixed) / flex) : 0;
  double x = margin;
  for (auto& i : items_) {
    if (i->kind == BarButtonItem::Kind::FlexibleSpace)
      x += flexW;
    else if (i->kind == BarButtonItem::Kind::FixedSpace)
      x += i->width;
    else if (auto v = i->view()) {
      Rect f = v->frame();
      v->setFrame({x, b.midY() - f.height() / 2, f.width(), f.height()});
      x += f.width();
    }
  }
}

// A background image replaces everything; otherwise the default fill and a top hairline are drawn
// only when no background colour is set.
void Toolbar::draw(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  if (background_) {
    ctx.drawImage(*background_, b);
    return;
  }
  if (!backgroundColor()) {
    ctx.setFillColor(barTintColor.value_or(Color{0.97, 0.97, 0.97, translucent ? 0.92 : 1.0}));
    ctx.fillRect(b);
    ctx.setFillColor(Color{0, 0, 0, 0.3});
    ctx.fillRect({b.minX(), b.minY(), b.width(), 0.5});
  }
}

NavigationBar::Appearance& NavigationBar::appearance() {
  static Appearance a;
  return a;
}

// Copies the shared appearance at construction; the default frame is 320x44.
NavigationBar::NavigationBar() {
  auto& a = appearance();
  if (a.hasBackgroundImage) setBackgroundImage(a.backgroundImage);
  if (a.hasShadowImage) setShadowImage(a.shadowImage);
  if (a.translucent) translucent = *a.translucent;
  if (a.backgroundColor) setBackgroundColor(a.backgroundColor);
  barTintColor = a.barTintColor;
  titleLabel_ = Label::create();
  titleLabel_->setFont(a.titleFont ? a.titleFont : Font::boldSystemFont(17));
  titleLabel_->setTextColor(a.titleColor.value_or(Color{0, 0, 0, 1}));
  if (a.titleShadowColor) {
    titleLabel_->setShadowColor(a.titleShadowColor);
    titleLabel_->setShadowOffset(a.titleShadowOffset);
  }
  titleLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(titleLabel_);
  View::setFrame({0, 0, 320, 44});
}

// Each pushed item gets an onChange that rebuilds this bar through a weak reference; popping
// clears it.
void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
  if (!item) return;
  items_.push_back(item);
  std::weak_ptr<Responder> weak = weak_from_this();
  item->onChange = [weak] {
    if (auto s = std::static_pointer_cast<NavigationBar>(weak.lock())) s->rebuild();
  };
  rebuild();
}

void NavigationBar::popNavigationItem(bool) {
  if (items_.empty()) return;
  items_.back()->onChange = nullptr;
  items_.pop_back();
  rebuild();
}

// Removes every view shown for the previous top item, then adds the new top item's left and right
// item views and its title view; the plain title label shows text only when there is no title
// view.
void NavigationBar::rebuild() {
  for (auto& v : shown_) v->removeFromSuperview();
  shown_.clear();
  auto top = topItem();
  titleLabel_->setText(top && !top->titleView ? top->title : "");
  if (top) {
    for (auto* list : {&top->leftBarButtonItems(), &top->rightBarButtonItems()})
      for (auto& i : *list)
        if (auto v = i->view()) {
          addSubview(v);
          shown_.push_back(v);
        }
    if (top->titleView) {
      addSubview(top->titleView);
      shown_.push_back(top->titleView);
    }
  }
  setNeedsLayout();
}

// Left items pack rightwards from the margin and right items leftwards from the far margin, 8
// points apart; the title then gets the same inset on both sides, taken from the wider side. E.g.
// width 320, left items ending at 60 and right items starting at 290 give an inset of max(60, 30)
// = 60 and a 200-point title.
void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  auto top = topItem();
  double left = kMargin, right = b.width() - kMargin;
  if (top) {
    for (auto& i : top->leftBarButtonItems()) {
      if (i->kind == BarButtonItem::Kind::FixedSpace)
        left += i->width;
      else if (auto v = i->view()) {
        Rect f = v->frame();
        v->setFrame({left, b.midY() - f.height() / 2, f.width(), f.height()});
        left += f.width() + 8;
      }
    }
    for (auto& i : top->rightBarButtonItems()) {
      if (i->kind == BarButtonItem::Kind::FixedSpace)
        right -= i->width;
      else if (auto v = i->view()) {
        Rect f = v->frame();
        v->setFrame({right - f.width(), b.midY() - f.height() / 2, f.width(), f.height()});
        right -= f.width() + 8;
      }
    }
    if (top->titleView) {
      Rect f = top->titleView->frame();
      // The title view keeps its own size and is only centred in the bar.
      top->titleView->setCenter({b.midX(), b.midY()});
      (void)f;
    }
  }
  double inset = std::max(left, b.width() - right);
  titleLabel_->setFrame({inset, 0, std::max(0.0, b.width() - 2 * inset), b.height()});
}

// Once a background image has been set it replaces the default fill, and a null or zero-width
// image then draws nothing; likewise a 0.5-point bottom hairline is drawn until a shadow image is
// set, after which the shadow image hangs below the bar.
void NavigationBar::draw(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  if (hasBackground_) {
    if (background_ && background_->width() > 0) ctx.drawImage(*background_, b);
  } else if (!backgroundColor()) {
    ctx.setFillColor(barTintColor.value_or(Color{0.97, 0.97, 0.97, translucent ? 0.92 : 1.0}));
    ctx.fillRect(b);
  }
  if (!hasShadow_) {
    ctx.setFillColor(Color{0, 0, 0, 0.3});
    ctx.fillRect({b.minX(), b.maxY() - 0.5, b.width(), 0.5});
  } else if (shadow_ && shadow_->width() > 0) {
    ctx.drawImage(*shadow_, {b.minX(), b.maxY(), b.width(), shadow_->pointHeight()});
  }
}

// ---------------------------------------------------------------------------------------
// VisualEffectView

VisualEffectView::VisualEffectView(BlurStyle style) : style_(style) {}

// Created on first access at the current bounds; layoutSubviews keeps it matching them.
const ViewPtr& VisualEffectView::contentView() {
  if (!content_) {
    content_ = View::create(bounds());
    addSubview(content_);
  }
  return content_;
}

void VisualEffectView::layoutSubviews() {
  if (content_) content_->setFrame(bounds());
}

namespace {
// Three box passes approximate a gaussian; premultiplied ARGB in place.
void boxBlur(unsigned char* data, int w, int h, int stride, int r) {
  // Each pass blurs rows and then columns with a running sum over 2r+1 pixels per byte channel,
  // repeating edge pixels; tmp holds one finished row or column so reads still see unblurred
  // values. Nothing happens for r below 1 or a size below 2.
  if (r < 1 || w < 2 || h < 2) return;
  std::vector<std::uint32_t> tmp(std::max(w, h));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int c = 0; c < 4; ++c) {
        int shift = c * 8;
        long sum = 0;
        for (int i = -r; i <= r; ++i) sum += (row[std::clamp(i, 0, w - 1)] >> shift) & 0xff;
        for (int x = 0; x < w; ++x) {
          // Channel 0 starts a fresh word, and each later channel ORs its byte into it.
          tmp[x] = (c == 0 ? 0 : tmp[x]) | (std::uint32_t(sum / (2 * r + 1)) << shift);
          // Slides the window by adding the pixel entering at x+r+1 and dropping the one leaving
          // at x-r, both clamped to the row.
          sum += static_cast<long>((row[std::min(x + r + 1, w - 1)] >> shift) & 0xff) -
                 static_cast<long>((row[std::max(x - r, 0)] >> shift) & 0xff);
        }
      }
      std::copy(tmp.begin(), tmp.begin() + w, row);
    }
    for (int x = 0; x < w; ++x) {
      auto px = [&](int y) -> std::uint32_t& { return reinterpret_cast<std::uint32_t*>(data + y * stride)[x]; };
      for (int c = 0; c < 4; ++c) {
        int shift = c * 8;
        long sum = 0;
        for (int i = -r; i <= r; ++i) sum += (px(std::clamp(i, 0, h - 1)) >> shift) & 0xff;
        for (int y = 0; y < h; ++y) {
          tmp[y] = (c == 0 ? 0 : tmp[y]) | (std::uint32_t(sum / (2 * r + 1)) << shift);
          sum += static_cast<long>((px(std::min(y + r + 1, h - 1)) >> shift) & 0xff) -
                 static_cast<long>((px(std::max(y - r, 0)) >> shift) & 0xff);
        }
      }
      for (int y = 0; y < h; ++y) px(y) = tmp[y];
    }
  }
}
}  // namespace

// Blurs only when the drawing target is an image surface: the bounds are mapped to device pixels,
// shifted by the surface's device offset and clamped to the surface; the style's tint is laid over
// in every case.
void VisualEffectView::draw(GraphicsContext& ctx, const Rect&) {
  cairo_t* cr = ctx.cairo();
  Rect b = bounds();
  // What lies below is already on the target: blur that region in place.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
    double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
    int ix0 = std::clamp(static_cast<int>(std::floor(std::min(x0, x1) + ox)), 0, sw);
    int iy0 = std::clamp(static_cast<int>(std::floor(std::min(y0, y1) + oy)), 0, sh);
    int ix1 = std::clamp(static_cast<int>(std::ceil(std::max(x0, x1) + ox)), 0, sw);
    int iy1 = std::clamp(static_cast<int>(std::ceil(std::max(y0, y1) + oy)), 0, sh);
    if (ix1 > ix0 && iy1 > iy0) {
      // Flushing before touching the bytes and marking dirty afterwards is what Cairo requires for
      // direct access to an image surface's data.
      cairo_surface_flush(target);
      int stride = cairo_image_surface_get_stride(target);
      unsigned char* data = cairo_image_surface_get_data(target) + iy0 * stride + ix0 * 4;
      // devScale is device pixels per point along x, so radius is taken in points and split over
      // the three passes; e.g. radius 12 at scale 2 gives 12 * 2 / 3 = 8 pixels per pass.
      double devScale = std::hypot(x1 - x0, 0) / std::max(1.0, b.width());
      boxBlur(data, ix1 - ix0, iy1 - iy0, stride, std::max(1, static_cast<int>(radius * devScale / 3)));
      cairo_surface_mark_dirty(target);
    }
  }
  // Dark and ExtraLight have their own tints; any other style gets a light white wash.
  Color tint = style_ == BlurStyle::Dark         ? Color{0.1, 0.1, 0.1, 0.5}
               : style_ == BlurStyle::ExtraLight ? Color{0.97, 0.97, 0.97, 0.8}
                                                 : Color{1, 1, 1, 0.3};
  ctx.setFillColor(tint);
  ctx.fillRect(b);
}

// ---------------------------------------------------------------------------------------
// ActivityIndicatorView

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
  // Starts hidden at its intrinsic size, 37 points for WhiteLarge and 20 otherwise, and takes no
  // touches.
  Size s = intrinsicContentSize();
  View::setFrame({0, 0, s.width, s.height});
  setHidden(true);
  setUserInteractionEnabled(false);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
  return style_ == Style::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

// A second start is ignored, so the spin phase keeps counting from the first one.
void ActivityIndicatorView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  start_ = Clock::now();
  setHidden(false);
  std::weak_ptr<Responder> weak = weak_from_this();
  timer_ = frameTimer(weak, [this] { return animating_; });
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (timer_) timer_->cancel();
  if (hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::draw(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  Color c = color.value_or(style_ == Style::Gray ? grey(0.4) : Color{1, 1, 1, 1});
  // The bright spoke advances 12 steps a second; e.g. 1.3 s after start, step = 15 % 12 = 3.
  int step = animating_ ? static_cast<int>((Clock::now() - start_) * 12) % 12 : 0;
  double r = std::min(b.width(), b.height()) / 2;
  ctx.setLineWidth(r * 0.2);
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6 - M_PI / 2;
    // Spokes start at twelve o'clock, 30 degrees apart; the current one is fully opaque and the
    // others fade from about 0.66 one step behind it to about 0.29 eleven steps behind.
    double alpha = 0.25 + 0.75 * ((i - step + 12) % 12 == 0 ? 1.0 : ((12 - ((step - i + 12) % 12)) / 12.0) * 0.6);
    Path p;
    p.moveTo({b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45});
    p.lineTo({b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9});
    ctx.setStrokeColor(c.withAlpha(c.a * alpha));
    ctx.strokePath(p);
  }
}

// ---------------------------------------------------------------------------------------
// CarouselView

CarouselView::CarouselView() { setClipsToBounds(true); }

// Stops the autoscroll timer with the view.
CarouselView::~CarouselView() {
  if (timer_) timer_->invalidate();
}

// Speed is in items per second; a nonzero speed starts one 1/60 s timer and zero stops it, and
// lastTick_ is reset so the first tick does not jump by time that passed earlier.
void CarouselView::setAutoscroll(double v) {
  autoscroll_ = v;
  lastTick_ = Clock::now();
  if (v != 0 && !timer_) {
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = Timer::scheduled(1.0 / 60, true, [weak](Timer& t) {
      auto s = std::static_pointer_cast<CarouselView>(weak.lock());
      if (!s) {
        t.invalidate();
        return;
      }
      s->tick();
    });
  } else if (v == 0 && timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

// dt is measured from the last tick, which the touch handlers also reset, so time spent dragging
// does not turn into a jump afterwards.
void CarouselView::tick() {
  double now = Clock::now();
  double dt = lastTick_ < 0 ? 0 : now - lastTick_;
  lastTick_ = now;
  if (dragging_ || count_ == 0) return;
  // Positive speed moves the items to the left (the offset grows).
  setScrollOffset(offset_ + autoscroll_ * dt);
}

// Wrapping is on only when a delegate returns a nonzero Wrap option.
bool CarouselView::wraps() const {
  auto d = delegate.lock();
  auto* self = const_cast<CarouselView*>(this);
  return d && d->valueForOption(*self, CarouselDelegate::Option::Wrap, 0.0) != 0.0;
}

// The delegate's width first, then the width of any shown item, then the carousel's height; never
// below 1.
double CarouselView::itemWidth() const {
  auto d = delegate.lock();
  if (d)
    if (auto w = d->itemWidth(*const_cast<CarouselView*>(this))) return std::max(1.0, *w);
  if (!shown_.empty()) return std::max(1.0, shown_.begin()->second->frame().width());
  return std::max(1.0, bounds().height());
}

// Offsets are in items: a wrapping carousel takes them modulo the count into [0, count), others
// clamp to 0..count-1; e.g. 5 items and -0.5 give 4.5 when wrapping and 0 otherwise. No items
// gives 0.
double CarouselView::clampOffset(double o) const {
  if (count_ <= 0) return 0;
  if (wraps()) {
    o = std::fmod(o, count_);
    if (o < 0) o += count_;
    return o;
  }
  return std::clamp(o, 0.0, double(count_ - 1));
}

void CarouselView::setScrollOffset(double items) {
  offset_ = clampOffset(items);
  setNeedsLayout();
  markScreenDirty();
}

// Rounds to the nearest item and wraps; e.g. offset 4.6 with 5 items gives 5 % 5 = 0. Returns -1
// when empty.
int CarouselView::currentItemIndex() const {
  if (count_ <= 0) return -1;
  int i = static_cast<int>(std::lround(offset_)) % count_;
  return i < 0 ? i + count_ : i;
}

// Drops every item view including the spares, rereads the count (negative counts become 0) and
// clamps the offset again.
void CarouselView::reloadData() {
  for (auto& [i, v] : shown_) v->removeFromSuperview();
  shown_.clear();
  spare_.clear();
  auto ds = dataSource.lock();
  count_ = ds ? std::max(0, ds->numberOfItems(*this)) : 0;
  offset_ = clampOffset(offset_);
  loaded_ = true;
  setNeedsLayout();
}

// Walks the unwrapped slots from one beyond each edge; views already shown keep their index,
// missing ones come from the data source with a spare to reuse, and views no longer on screen
// become spares. E.g. width 300, item width 100, offset 2: k runs from -1 to 5.
void CarouselView::layoutSubviews() {
  if (!loaded_) reloadData();
  auto ds = dataSource.lock();
  if (!ds || count_ == 0) return;
  double w = itemWidth();
  Rect b = bounds();
  bool wrap = wraps();
  // Item k (unwrapped) is centred at midX + (k - offset) * w.
  int first = static_cast<int>(std::floor(offset_ - (b.width() / 2) / w)) - 1;
  int last = static_cast<int>(std::ceil(offset_ + (b.width() / 2) / w)) + 1;
  std::map<int, ViewPtr> next;
  for (int k = first; k <= last; ++k) {
    if (!wrap && (k < 0 || k >= count_)) continue;
    // Maps any k, negatives included, into 0..count-1; e.g. k = -1 with 5 items gives 4.
    int index = ((k % count_) + count_) % count_;
    double cx = b.midX() + (k - offset_) * w;
    Rect slot{cx - w / 2, b.minY(), w, b.height()};
    if (!slot.intersects(b)) continue;
    if (next.count(index)) continue;  // fewer items than slots: each shows once
    ViewPtr v;
    auto it = shown_.find(index);
    if (it != shown_.end()) {
      v = it->second;
      shown_.erase(it);
    } else {
      ViewPtr reuse;
      if (!spare_.empty()) {
        reuse = spare_.back();
        spare_.pop_back();
      }
      v = ds->viewForItem(*this, index, reuse);
      // A null view leaves that slot empty.
      if (!v) continue;
      if (v->superview() != this) addSubview(v);
    }
    Rect f = v->frame();
    // Items keep the size the data source gave them and are only centred on their slot.
    v->setCenter({cx, b.midY()});
    (void)f;
    next[index] = v;
  }
  for (auto& [i, v] : shown_) {
    v->removeFromSuperview();
    spare_.push_back(v);
  }
  shown_ = std::move(next);
}

// A touch pauses autoscroll for as long as it lasts; only the first touch is followed.
void CarouselView::touchesBegan(const std::vector<Touch>& t) {
  if (t.empty()) return;
  dragging_ = true;
  moved_ = false;
  dragStart_ = t[0].locationInView(this);
  offsetAtDrag_ = offset_;
}

void CarouselView::touchesMoved(const std::vector<Touch>& t) {
  if (t.empty() || !dragging_) return;
  Point p = t[0].locationInView(this);
  // More than 5 points of horizontal movement makes the touch a drag, which no longer selects.
  if (std::fabs(p.x - dragStart_.x) > 5) moved_ = true;
  // One item width of drag is one item of offset; dragging right lowers the offset.
  setScrollOffset(offsetAtDrag_ - (p.x - dragStart_.x) / itemWidth());
}

void CarouselView::touchesEnded(const std::vector<Touch>& t) {
  if (!dragging_) return;
  dragging_ = false;
  lastTick_ = Clock::now();
  // Only a touch that never moved selects; the item whose frame holds the point is reported, with
  // self kept alive for the call.
  if (moved_ || t.empty()) return;
  Point p = t[0].locationInView(this);
  for (auto& [index, v] : shown_) {
    if (v->frame().contains(p)) {
      auto keep = self();
      if (auto d = delegate.lock()) d->didSelectItem(*this, index);
      return;
    }
  }
}

void CarouselView::touchesCancelled(const std::vector<Touch>&) {
  dragging_ = false;
  lastTick_ = Clock::now();
}

// ---------------------------------------------------------------------------------------
// AlertView

AlertView::AlertView(std::string title, std::string message, const std::string& button)
    : title_(std::move(title)), message_(std::move(message)) {
  // Dim backdrop over the whole view; the box holding title, message and button is added to it by
  // show.
  setBackgroundColor(Color{0, 0, 0, 0.4});
  box_ = View::create();
  box_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  box_->layer().setCornerRadius(13);
  box_->setClipsToBounds(true);
  titleLabel_ = Label::create(title_);
  titleLabel_->setFont(Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  messageLabel_ = Label::create(message_);
  messageLabel_->setFont(Font::systemFont(13));
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  button_ = Button::create(Button::Type::System);
  button_->setTitle(button);
  button_->titleLabel()->setFont(Font::boldSystemFont(17));
  box_->addSubview(titleLabel_);
  box_->addSubview(messageLabel_);
  box_->addSubview(button_);
}

std::shared_ptr<AlertView> AlertView::show(const std::string& title, const std::string& message,
                                           const std::string& buttonTitle, std::function<void()> onDismiss) {
  // The button dismisses through a weak reference, so the alert does not hold itself alive through
  // its own button; without a key window the alert is logged and returned unshown.
  auto a = std::make_shared<AlertView>(title, message, buttonTitle);
  a->addSubview(a->box_);
  a->onDismiss_ = std::move(onDismiss);
  std::weak_ptr<AlertView> weak = a;
  a->button_->touchUpInside([weak] {
    if (auto s = weak.lock()) s->dismiss();
  });
  auto w = Application::shared().keyWindow();
  if (!w) {
    KLOG_WARN("alert: no window to show \"%s\"", title.c_str());
    return a;
  }
  // The alert covers the whole window, with the box centred by layoutSubviews.
  a->setFrame(w->bounds());
  w->addSubview(a);
  return a;
}

// onDismiss_ is moved out and cleared before it runs, so it runs at most once even if the callback
// dismisses again; self is kept alive because removal may drop the last owner.
void AlertView::dismiss() {
  auto keep = self();
  removeFromSuperview();
  if (onDismiss_) {
    auto fn = std::move(onDismiss_);
    onDismiss_ = nullptr;
    fn();
  }
}

// The box is 270 points wide, and title and message wrap at 238; its height is 20 above, the
// title, 4 between, the message, 20 below and a 44-point button row, e.g. a 22-point title and a
// 32-point message give 142.
void AlertView::layoutSubviews() {
  Rect b = bounds();
  double w = 270;
  double tw = w - 32;
  Size ts = titleLabel_->sizeThatFits({tw, 0});
  Size ms = messageLabel_->sizeThatFits({tw, 0});
  double h = 20 + ts.height + 4 + ms.height + 20 + 44;
  box_->setFrame({b.midX() - w / 2, b.midY() - h / 2, w, h});
  titleLabel_->setFrame({16, 20, tw, ts.height});
  messageLabel_->setFrame({16, 24 + ts.height, tw, ms.height});
  button_->setFrame({0, h - 44, w, 44});
}

}  // namespace kit
