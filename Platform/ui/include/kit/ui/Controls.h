// Controls and simple views: control events with closures, buttons, labels, image views,
// sliders, switches, progress views, segmented controls, bar items, tool and navigation
// bars, blur, activity indicator and one-button alerts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kit/Dispatch.h>

#include "kit/ui/View.h"

namespace kit {

// Each event is its own bit, so masks combine with |. AllTouchEvents (0xFFF) covers bits 0 to 11,
// which takes in TouchDown to TouchCancel but neither ValueChanged (bit 12) nor the editing events
// (bits 16 to 19). AllEvents sets every bit.
enum ControlEvent : unsigned {
  TouchDown = 1u << 0,
  TouchDownRepeat = 1u << 1,
  TouchDragInside = 1u << 2,
  TouchDragOutside = 1u << 3,
  TouchDragEnter = 1u << 4,
  TouchDragExit = 1u << 5,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
  AllTouchEvents = 0xFFFu,
  AllEvents = 0xFFFFFFFFu,
};

// Normal is the absence of the other bits, and those bits combine: highlighted and selected
// together is 5.
enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Control : public View {
 public:
  using Action = std::function<void(Control&)>;
  // Target-action: every action added for an event runs, in the order added.
  void addAction(unsigned events, Action action);
  void removeAllActions();
  // Takes a mask of ControlEvent bits, so one call can name several events.
  void sendActions(unsigned events);

  // One closure per event, stored on the control under the method's name; a later closure
  // for the same event replaces the earlier one.
  void touchDown(std::function<void()> fn) { setEventClosure("touchDown:", ControlEvent::TouchDown, std::move(fn)); }
  // Each of these setters passes a key, its single event bit and the closure to setEventClosure.
  // Only the key string and the bit differ between them.
  void touchDownRepeat(std::function<void()> fn) {
    setEventClosure("touchDownRepeat:", ControlEvent::TouchDownRepeat, std::move(fn));
  }
  void touchDragInside(std::function<void()> fn) {
    setEventClosure("touchDragInside:", ControlEvent::TouchDragInside, std::move(fn));
  }
  void touchDragOutside(std::function<void()> fn) {
    setEventClosure("touchDragOutside:", ControlEvent::TouchDragOutside, std::move(fn));
  }
  void touchDragEnter(std::function<void()> fn) {
    setEventClosure("touchDragEnter:", ControlEvent::TouchDragEnter, std::move(fn));
  }
  void touchDragExit(std::function<void()> fn) {
    setEventClosure("touchDragExit:", ControlEvent::TouchDragExit, std::move(fn));
  }
  void touchUpInside(std::function<void()> fn) {
    setEventClosure("touchUpInside:", ControlEvent::TouchUpInside, std::move(fn));
  }
  void touchUpOutside(std::function<void()> fn) {
    setEventClosure("touchUpOutside:", ControlEvent::TouchUpOutside, std::move(fn));
  }
  void touchCancel(std::function<void()> fn) {
    setEventClosure("touchCancel:", ControlEvent::TouchCancel, std::move(fn));
  }
  void valueChanged(std::function<void()> fn) {
    setEventClosure("valueChanged:", ControlEvent::ValueChanged, std::move(fn));
  }
  void editingDidBegin(std::function<void()> fn) {
    setEventClosure("editingDidBegin:", ControlEvent::EditingDidBegin, std::move(fn));
  }
  void editingChanged(std::function<void()> fn) {
    setEventClosure("editingChanged:", ControlEvent::EditingChanged, std::move(fn));
  }
  void editingDidEnd(std::function<void()> fn) {
    setEventClosure("editingDidEnd:", ControlEvent::EditingDidEnd, std::move(fn));
  }
  void editingDidEndOnExit(std::function<void()> fn) {
    setEventClosure("editingDidEndOnExit:", ControlEvent::EditingDidEndOnExit, std::move(fn));
  }

  bool isEnabled() const { return enabled_; }
  // Virtual so that Button can override it, as it also does for selected and highlighted.
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  bool isTracking() const { return tracking_; }
  // This is the value that Button's current image, background and title getters pass to their
  // per-state lookups.
  unsigned state() const;

  // Whether a touch on this control keeps a recogniser of an ancestor from recognising.
  virtual bool preventsGesture(const GestureRecognizer& g) const;

  // Tracking (override for sliders etc.).
  virtual bool beginTracking(const Touch& t) { return true; }
  // By default tracking accepts every touch and does nothing when it ends or is cancelled. Slider
  // overrides begin, continue and end, while Switch and SegmentedControl override only the end.
  virtual bool continueTracking(const Touch& t) { return true; }
  virtual void endTracking(const Touch& t) {}
  virtual void cancelTracking() {}

  void touchesBegan(const std::vector<Touch>& touches) override;
  void touchesMoved(const std::vector<Touch>& touches) override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void touchesCancelled(const std::vector<Touch>& touches) override;

 protected:
  // Records the key in closureEvents_. Each key belongs to one closure setter, so a second closure
  // for the same event replaces the first instead of adding to it.
  void setEventClosure(const std::string& key, unsigned event, std::function<void()> fn);
  bool insideForTracking(const Touch& t) const;
  // Every flag except inside_ has a public getter. The setters for enabled, selected and
  // highlighted are virtual.
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, inside_ = false;
  // Event masks paired with their actions, kept in the order they were added.
  std::vector<std::pair<unsigned, Action>> actions_;
  // The method-name keys under which single closures are stored.
  std::set<std::string> closureEvents_;
};

class Label : public View {
 public:
  // The text goes through setText rather than straight into text_.
  static std::shared_ptr<Label> create(const std::string& text = "") {
    auto l = std::make_shared<Label>();
    l->setText(text);
    return l;
  }
  Label();
  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  FontPtr font() const { return style_.font; }
  void setFont(FontPtr f);
  Color textColor() const { return style_.color; }
  // This and the other inline style setters only store into style_ and mark the label for redraw.
  // Font, text and line count have out-of-line setters.
  void setTextColor(const Color& c) {
    style_.color = c;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(TextAlignment a) {
    style_.alignment = a;
    setNeedsDisplay();
  }
  int numberOfLines() const { return style_.numberOfLines; }
  void setNumberOfLines(int n);
  void setLineBreakMode(LineBreakMode m) {
    style_.lineBreak = m;
    setNeedsDisplay();
  }
  void setShadowColor(std::optional<Color> c) {
    style_.shadowColor = c;
    setNeedsDisplay();
  }
  void setShadowOffset(Size s) {
    style_.shadowOffset = s;
    setNeedsDisplay();
  }
  // These are plain fields: assigning one calls nothing, so the assignment itself requests no
  // redraw.
  bool adjustsFontSizeToFitWidth = false;
  double minimumScaleFactor = 0;
  double preferredMaxLayoutWidth = 0;
  std::optional<Color> highlightedTextColor;
  bool highlighted = false;
  bool enabled = true;
  // The font size actually drawn (after shrinking to fit).
  double fittedFontSize() const;

  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override;
  // SheetPanel asks with a fixed width and a height of 0 to learn the wrapped height of a note.
  Size sizeThatFits(Size s) const override;
  // Reports the full stored text, whatever part of it fits on screen.
  std::string displayedText() const override { return text_; }

 private:
  std::string text_;
  TextStyle style_;
};

class ImageView : public View {
 public:
  // With a picture, the frame becomes the picture's size in points at the origin. With none, the
  // frame stays as the constructor made it.
  static std::shared_ptr<ImageView> create(ImagePtr image = nullptr) {
    auto v = std::make_shared<ImageView>();
    v->setImage(std::move(image));
    if (v->image()) v->setFrame({0, 0, v->image()->pointWidth(), v->image()->pointHeight()});
    return v;
  }
  ImageView();
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr img);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr img) {
    highlightedImage_ = std::move(img);
    setNeedsDisplay();
  }
  bool highlighted = false;
  // Frame animation.
  std::vector<ImagePtr> animationImages;
  double animationDuration = 0;  // 0: 1/30 s per picture
  int animationRepeatCount = 0;  // 0: for ever
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  // The picture shown now.
  ImagePtr currentImage() const;

  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size) const override;

 private:
  ImagePtr image_, highlightedImage_;
  double animStart_ = -1;
  std::shared_ptr<Cancellable> animTimer_;
};

// Text with one set of attributes (what attributed titles need here).
struct AttributedString {
  std::string text;
  FontPtr font;
  std::optional<Color> color;
  bool underline = false;
  // All four fields take part. Two unset colours compare equal, and an unset colour differs from
  // any set one.
  bool operator==(const AttributedString& o) const {
    return text == o.text && font == o.font && color == o.color && underline == o.underline;
  }
};

class Button : public Control {
 public:
  enum class Type { Custom, System };
  // setup() runs after make_shared, once the button is held by a shared_ptr. The constructor alone
  // only stores the type, so a Button built directly has not been set up.
  static std::shared_ptr<Button> create(Type type = Type::Custom) {
    auto b = std::make_shared<Button>(type);
    b->setup();
    return b;
  }
  explicit Button(Type type = Type::Custom) : type_(type) {}
  void setImage(ImagePtr img, unsigned state = StateNormal);
  void setBackgroundImage(ImagePtr img, unsigned state = StateNormal);
  // The per-state setters default to StateNormal and store under the state's value; sheetButton,
  // for instance, stores its grey under StateHighlighted.
  void setTitle(const std::string& t, unsigned state = StateNormal);
  void setTitleColor(const Color& c, unsigned state = StateNormal);
  // An attributed title shows instead of the plain one of its state; nullopt removes it.
  void setAttributedTitle(std::optional<AttributedString> t, unsigned state = StateNormal);
  std::optional<AttributedString> attributedTitleForState(unsigned state) const;
  ImagePtr imageForState(unsigned state) const;
  ImagePtr backgroundImageForState(unsigned state) const;
  std::string titleForState(unsigned state) const;
  Color titleColorForState(unsigned state) const;
  // These getters look up the control's combined state() in the per-state maps.
  ImagePtr currentImage() const { return imageForState(state()); }
  ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }
  std::string currentTitle() const { return titleForState(state()); }
  // Returns the member by reference; sheetButton sets the title font through it.
  const std::shared_ptr<Label>& titleLabel();
  const std::shared_ptr<ImageView>& imageView();
  EdgeInsets contentEdgeInsets, imageEdgeInsets, titleEdgeInsets;
  bool adjustsImageWhenHighlighted = true;
  bool adjustsImageWhenDisabled = true;
  Type buttonType() const { return type_; }

  void setEnabled(bool e) override;
  void setSelected(bool s) override;
  void setHighlighted(bool h) override;
  void layoutSubviews() override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override;
  // The answer is the intrinsic size, whatever space is offered.
  Size sizeThatFits(Size) const override { return intrinsicContentSize(); }
  std::string displayedText() const override;

 protected:
  void setup();
  void refresh();

 private:
  template <class T>
  static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
  Type type_;
  // Maps keyed by state value, one for each kind of content.
  std::map<unsigned, ImagePtr> images_, backgrounds_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, AttributedString> attributedTitles_;
  std::map<unsigned, Color> titleColors_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
};

class Slider : public Control {
 public:
  struct Appearance {
    std::optional<Color> tintColor, minimumTrackTintColor, maximumTrackTintColor, thumbTintColor;
  };
  // Returned by reference, so callers change it in place.
  static Appearance& appearance();
  Slider();
  double value() const { return value_; }
  void setValue(double v, bool animated = false);
  // With the default range of 0 to 1, the starting value_ of 0.5 lies midway.
  double minimumValue = 0, maximumValue = 1;
  bool continuous = true;
  std::optional<Color> minimumTrackTintColor, maximumTrackTintColor, thumbTintColor;
  void setThumbImage(ImagePtr img, unsigned state = StateNormal);
  void setMinimumTrackImage(ImagePtr img) {
    minTrackImage_ = std::move(img);
    setNeedsDisplay();
  }
  void setMaximumTrackImage(ImagePtr img) {
    maxTrackImage_ = std::move(img);
    setNeedsDisplay();
  }
  Rect thumbRect() const;

  bool beginTracking(const Touch& t) override;
  bool continueTracking(const Touch& t) override;
  void endTracking(const Touch& t) override;
  bool preventsGesture(const GestureRecognizer& g) const override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override { return {-1, 31}; }

 private:
  double valueAt(Point p) const;
  double value_ = 0.5;
  double grab_ = 0;
  std::map<unsigned, ImagePtr> thumbs_;
  ImagePtr minTrackImage_, maxTrackImage_;
};

class Switch : public Control {
 public:
  struct Appearance {
    std::optional<Color> onTintColor, tintColor, thumbTintColor;
  };
  static Appearance& appearance();
  Switch();
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<Color> onTintColor, thumbTintColor;
  // The switch reacts only at the end of a touch; it keeps Control's default begin and continue.
  void endTracking(const Touch& t) override;
  bool preventsGesture(const GestureRecognizer& g) const override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  // A fixed 51 by 31, where the slider and progress view give -1 as their width next to a set
  // height.
  Size intrinsicContentSize() const override { return {51, 31}; }
  void setFrame(const Rect& r) override;

 private:
  bool on_ = false;
  double knob_ = 0;  // 0 off .. 1 on as shown
  double animFrom_ = 0, animStart_ = -1;
};

class ProgressView : public View {
 public:
  ProgressView();
  double progress() const { return progress_; }
  void setProgress(double p, bool animated = false);
  std::optional<Color> progressTintColor, trackTintColor;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override { return {-1, 2}; }

 private:
  double progress_ = 0, from_ = 0, start_ = -1;
};

class SegmentedControl : public Control {
 public:
  // NoSegment is also the starting selection, so a new control has no segment selected.
  static constexpr int NoSegment = -1;
  explicit SegmentedControl(std::vector<std::string> titles = {});
  // Counted from the titles.
  int numberOfSegments() const { return static_cast<int>(titles_.size()); }
  void insertSegment(const std::string& title, int index);
  void setTitle(const std::string& title, int index);
  std::string titleForSegment(int index) const;
  void setImage(ImagePtr img, int index);
  int selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(int i);
  bool momentary = false;
  // Text attributes per state (normal, selected).
  void setTitleFont(FontPtr f) {
    font_ = std::move(f);
    setNeedsDisplay();
  }
  // Only the StateSelected bit chooses selColor_. Any other state, highlighted included, sets the
  // normal colour.
  void setTitleColor(const Color& c, unsigned state) {
    (state & StateSelected ? selColor_ : color_) = c;
    setNeedsDisplay();
  }
  Rect segmentRect(int index) const;

  void endTracking(const Touch& t) override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override;
  std::string displayedText() const override;

 private:
  std::vector<std::string> titles_;
  std::vector<ImagePtr> images_;
  int selected_ = NoSegment;
  FontPtr font_;
  std::optional<Color> color_, selColor_;
};

class BarButtonItem {
 public:
  // Custom items show their own view, while Title and Image items get a button made for them by
  // view().
  enum class Kind { Custom, Title, Image, FixedSpace, FlexibleSpace };
  static std::shared_ptr<BarButtonItem> withCustomView(ViewPtr v);
  static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, std::function<void()> action = nullptr);
  static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, std::function<void()> action = nullptr);
  static std::shared_ptr<BarButtonItem> fixedSpace(double width);
  static std::shared_ptr<BarButtonItem> flexibleSpace();

  Kind kind = Kind::Custom;
  double width = 0;
  std::string title;
  ImagePtr image;
  std::function<void()> action;
  std::optional<Color> tintColor;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  // The view shown on a bar (the custom view, or a button made for title/image items).
  ViewPtr view();
  ViewPtr customView() const { return custom_; }

 private:
  bool enabled_ = true;
  ViewPtr custom_;
  ViewPtr made_;
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class Toolbar : public View {
 public:
  Toolbar();
  void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
  const std::vector<BarButtonItemPtr>& items() const { return items_; }
  std::optional<Color> barTintColor;
  bool translucent = true;
  void setBackgroundImage(ImagePtr img) {
    background_ = std::move(img);
    setNeedsDisplay();
  }
  void layoutSubviews() override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override { return {-1, 44}; }

 private:
  std::vector<BarButtonItemPtr> items_;
  ImagePtr background_;
};

class NavigationItem {
 public:
  // Only the bar-item setters call onChange. Assigning title, titleView or hidesBackButton
  // directly notifies no one.
  explicit NavigationItem(std::string title = "") : title(std::move(title)) {}
  std::string title;
  ViewPtr titleView;
  bool hidesBackButton = false;
  void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items) {
    left_ = std::move(items);
    changed();
  }
  void setRightBarButtonItems(std::vector<BarButtonItemPtr> items) {
    right_ = std::move(items);
    changed();
  }
  void setLeftBarButtonItem(BarButtonItemPtr item) {
    // A null item clears that side instead of storing a null entry.
    setLeftBarButtonItems(item ? std::vector{item} : std::vector<BarButtonItemPtr>{});
  }
  void setRightBarButtonItem(BarButtonItemPtr item) {
    setRightBarButtonItems(item ? std::vector{item} : std::vector<BarButtonItemPtr>{});
  }
  const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
  const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
  // The front of the list, or nullptr when that side is empty.
  BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  std::function<void()> onChange;

 private:
  void changed() {
    if (onChange) onChange();
  }
  std::vector<BarButtonItemPtr> left_, right_;
};

class NavigationBar : public View {
 public:
  struct Appearance {
    ImagePtr backgroundImage;
    // The has flags are kept apart from the images, so an image set explicitly to nullptr is not
    // the same as one left unset.
    bool hasBackgroundImage = false;
    ImagePtr shadowImage;
    bool hasShadowImage = false;
    std::optional<bool> translucent;
    std::optional<Color> backgroundColor, barTintColor;
    FontPtr titleFont;
    std::optional<Color> titleColor, titleShadowColor;
    Size titleShadowOffset{0, 0};
  };
  static Appearance& appearance();
  NavigationBar();
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
  void popNavigationItem(bool animated = false);
  // The item pushed last.
  std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  bool translucent = true;
  std::optional<Color> barTintColor;
  // Marks the background as set even for nullptr, in the same way as the has flags of Appearance.
  void setBackgroundImage(ImagePtr img) {
    background_ = std::move(img);
    hasBackground_ = true;
    setNeedsDisplay();
  }
  void setShadowImage(ImagePtr img) {
    shadow_ = std::move(img);
    hasShadow_ = true;
    setNeedsDisplay();
  }
  static constexpr double kMargin = 16;
  void layoutSubviews() override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override { return {-1, 44}; }

 private:
  void rebuild();
  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::shared_ptr<Label> titleLabel_;
  std::vector<ViewPtr> shown_;
  ImagePtr background_, shadow_;
  bool hasBackground_ = false, hasShadow_ = false;
};

// A blur of what lies below, tinted by the style.
class VisualEffectView : public View {
 public:
  enum class BlurStyle { ExtraLight, Light, Dark };
  explicit VisualEffectView(BlurStyle style = BlurStyle::Light);
  BlurStyle style() const { return style_; }
  const ViewPtr& contentView();
  double radius = 12;
  void layoutSubviews() override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }

 private:
  BlurStyle style_;
  ViewPtr content_;
};

class ActivityIndicatorView : public View {
 public:
  enum class Style { WhiteLarge, White, Gray };
  explicit ActivityIndicatorView(Style style = Style::White);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped = true;
  std::optional<Color> color;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  Size intrinsicContentSize() const override;

 private:
  Style style_;
  bool animating_ = false;
  double start_ = 0;
  std::shared_ptr<Cancellable> timer_;
};

// A row of item views that scrolls by itself (and by dragging), optionally wrapping around.
class CarouselView;
class CarouselDataSource {
 public:
  virtual ~CarouselDataSource() = default;
  virtual int numberOfItems(CarouselView& c) = 0;
  // The view of an item; `reusing` is a view that left the screen, or nullptr.
  virtual ViewPtr viewForItem(CarouselView& c, int index, ViewPtr reusing) = 0;
};
class CarouselDelegate {
 public:
  enum class Option { Wrap, Spacing, VisibleItems };
  virtual ~CarouselDelegate() = default;
  virtual std::optional<double> itemWidth(CarouselView& c) { return std::nullopt; }
  // By default every option keeps the value the carousel proposes, and itemWidth's nullopt leaves
  // the width to the carousel.
  virtual double valueForOption(CarouselView& c, Option option, double defaultValue) { return defaultValue; }
  virtual void didSelectItem(CarouselView& c, int index) {}
};

class CarouselView : public View {
 public:
  CarouselView();
  ~CarouselView() override;
  // Held weakly: the carousel keeps neither its data source nor its delegate alive.
  std::weak_ptr<CarouselDataSource> dataSource;
  std::weak_ptr<CarouselDelegate> delegate;
  // Items per second; negative scrolls the other way. 0 stops.
  void setAutoscroll(double itemsPerSecond);
  double autoscroll() const { return autoscroll_; }
  double scrollOffset() const { return offset_; }  // in items; item 0 centred at 0
  void setScrollOffset(double items);
  // Answers the cached count_ rather than asking the data source.
  int numberOfItems() const { return count_; }
  int currentItemIndex() const;
  bool wraps() const;
  void reloadData();
  // The views on screen by item index.
  std::map<int, ViewPtr> visibleItemViews() const { return shown_; }
  void layoutSubviews() override;
  void touchesBegan(const std::vector<Touch>& t) override;
  void touchesMoved(const std::vector<Touch>& t) override;
  void touchesEnded(const std::vector<Touch>& t) override;
  void touchesCancelled(const std::vector<Touch>& t) override;

 private:
  double itemWidth() const;
  double clampOffset(double o) const;
  void tick();
  int count_ = 0;
  double offset_ = 0;
  double autoscroll_ = 0;
  double lastTick_ = -1;
  bool dragging_ = false, moved_ = false;
  Point dragStart_;
  double offsetAtDrag_ = 0;
  std::map<int, ViewPtr> shown_;
  std::vector<ViewPtr> spare_;
  std::shared_ptr<Timer> timer_;
  bool loaded_ = false;
};

// An alert with a title, a message and one button, shown above everything in the key window.
class AlertView : public View {
 public:
  // Returns the alert it shows, so the caller can dismiss it or reach its button. onDismiss may be
  // left out.
  static std::shared_ptr<AlertView> show(const std::string& title, const std::string& message,
                                         const std::string& buttonTitle, std::function<void()> onDismiss = nullptr);
  AlertView(std::string title, std::string message, const std::string& button);
  void dismiss();
  // Visible here means attached to a superview; hidden or transparent states are not checked.
  bool isVisible() const { return superview() != nullptr; }
  const std::shared_ptr<Button>& button() const { return button_; }
  void layoutSubviews() override;

 private:
  std::string title_, message_;
  ViewPtr box_;
  std::shared_ptr<Label> titleLabel_, messageLabel_;
  std::shared_ptr<Button> button_;
  std::function<void()> onDismiss_;
};

}  // namespace kit
