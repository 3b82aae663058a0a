// The view tree: geometry, appearance, hierarchy, hit testing, layout, touches and view
// animations. Views are held by shared_ptr; a superview owns its subviews.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kit/Observable.h>

#include "kit/ui/Geometry.h"
#include "kit/ui/Graphics.h"
#include "kit/ui/Layer.h"

namespace kit {

class View;
class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;
class ConstraintMaker;
using ViewPtr = std::shared_ptr<View>;
using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Point windowLocation;
  Point previousWindowLocation;
  double timestamp = 0;
  int tapCount = 1;
  std::weak_ptr<View> view;
  Window* window = nullptr;
  Point locationInView(const View* v) const;
  Point previousLocationInView(const View* v) const;
};

// Any object that may take part in event handling and carry attached objects.
class Responder : public Object, public std::enable_shared_from_this<Responder> {
 public:
  ~Responder() override = default;
  virtual Responder* nextResponder() const { return nullptr; }
  virtual void touchesBegan(const std::vector<Touch>& touches);
  virtual void touchesMoved(const std::vector<Touch>& touches);
  virtual void touchesEnded(const std::vector<Touch>& touches);
  virtual void touchesCancelled(const std::vector<Touch>& touches);

  // The class name used by automation ("Button", "ZRFilterCell").
  virtual std::string className() const;
};

// Layout priorities.
namespace priority {
constexpr double required = 1000;
constexpr double high = 750;
constexpr double medium = 500;
constexpr double low = 250;
}  // namespace priority

enum class LayoutAttribute { Left, Right, Top, Bottom, Width, Height, CenterX, CenterY, NotAnAttribute };

struct ViewAttribute {
  std::weak_ptr<View> view;
  LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;
};

struct AnimationOptions {
  double duration = 0.25;
  double delay = 0;
  TimingFunction curve = TimingFunction::easeInEaseOut();
  bool spring = false;
  double damping = 1, initialVelocity = 0;
  bool beginFromCurrentState = true;
  bool allowUserInteraction = false;
  bool repeat = false, autoreverse = false;
  enum class Transition { None, FlipFromLeft, FlipFromRight, CrossDissolve } transition = Transition::None;
};

class View : public Responder {
 public:
  static ViewPtr create(const Rect& frame = {}) {
    auto v = std::make_shared<View>();
    v->setFrame(frame);
    return v;
  }
  View();
  ~View() override;
  template <class T, class... A>
  static std::shared_ptr<T> make(A&&... args) {
    auto v = std::make_shared<T>(std::forward<A>(args)...);
    return v;
  }
  ViewPtr self() { return std::static_pointer_cast<View>(shared_from_this()); }

  // Geometry.
  Rect frame() const;
  virtual void setFrame(const Rect& r);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const Rect& r);
  Point center() const { return layer_->position(); }
  void setCenter(Point p);
  AffineTransform transform() const { return layer_->transform(); }
  void setTransform(const AffineTransform& t);
  Layer& layer() const { return *layer_; }
  const LayerPtr& layerPtr() const { return layer_; }

  // Appearance.
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double a);
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool h);
  std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(std::optional<Color> c);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
  }
  std::optional<Color> tintColor() const;
  void setTintColor(std::optional<Color> c) {
    tint_ = c;
    setNeedsDisplay();
  }
  // Mask view: its alpha decides what of this view shows.
  void setMaskView(ViewPtr v);
  ViewPtr maskView() const { return maskView_; }
  int tag = 0;

  // Hierarchy.
  View* superview() const { return superview_; }
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  void addSubview(const ViewPtr& v);
  void insertSubview(const ViewPtr& v, size_t index);
  void insertSubviewBelow(const ViewPtr& v, const View* sibling);
  void insertSubviewAbove(const ViewPtr& v, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* v);
  void sendSubviewToBack(const View* v);
  bool isDescendantOf(const View* v) const;
  Window* window() const;
  ViewPtr viewWithTag(int tag);
  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* v) {}
  virtual void willRemoveSubview(View* v) {}
  // The view controller whose view this is.
  ViewController* owningViewController() const { return controller_; }
  void setOwningViewController(ViewController* vc) { controller_ = vc; }

  // Coordinates.
  Point convertPointTo(Point p, const View* to) const;  // to == nullptr: window
  Point convertPointFrom(Point p, const View* from) const;
  Rect convertRectTo(const Rect& r, const View* to) const;
  Rect convertRectFrom(const Rect& r, const View* from) const;
  // This view's bounds space to window space.
  AffineTransform transformToWindow() const;

  // Events.
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
  bool isMultipleTouchEnabled = false;
  bool exclusiveTouch = false;
  virtual View* hitTest(Point p);
  virtual bool pointInside(Point p) const;
  Responder* nextResponder() const override;
  void addGestureRecognizer(const GestureRecognizerPtr& g);
  void removeGestureRecognizer(const GestureRecognizer* g);
  const std::vector<GestureRecognizerPtr>& gestureRecognizers() const { return gestures_; }

  // Drawing. Override draw() for custom drawing (drawRect:).
  virtual void draw(GraphicsContext& ctx, const Rect& rect) {}
  virtual bool hasCustomDrawing() const { return false; }
  void setNeedsDisplay();
  // Pictures of the view (its layer subtree): the whole bounds, or one rect at a scale.
  ImagePtr snapshot(double scale = kScreenScale);
  ImagePtr snapshotRect(const Rect& r, double scale);
  // A new view showing a picture of this view as it is now (frame = this view's bounds).
  ViewPtr snapshotView();
  // Colour (premultiplied components) at a point of this view, sampled from a 1x1 render.
  Color colorAtPoint(Point p);

  // Layout.
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  virtual Size sizeThatFits(Size s) const { return bounds().size; }
  void sizeToFit();
  // Intrinsic size; negative components mean "none".
  virtual Size intrinsicContentSize() const { return {-1, -1}; }
  void invalidateIntrinsicContentSize();
  bool translatesAutoresizingMaskIntoConstraints = true;
  enum Autoresizing : unsigned {
    FlexibleNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32
  };
  unsigned autoresizingMask = FlexibleNone;
  double contentHuggingPriority[2] = {priority::low, priority::low};  // horizontal, vertical
  double compressionResistancePriority[2] = {priority::high, priority::high};

  // Constraints in the builder style: make adds, remake replaces what this view made
  // before, update changes the constant of matching ones.
  std::vector<std::shared_ptr<LayoutConstraint>> makeConstraints(const std::function<void(ConstraintMaker&)>& fn);
  std::vector<std::shared_ptr<LayoutConstraint>> remakeConstraints(const std::function<void(ConstraintMaker&)>& fn);
  std::vector<std::shared_ptr<LayoutConstraint>> updateConstraints(const std::function<void(ConstraintMaker&)>& fn);
  void removeAllConstraints();
  const std::vector<std::shared_ptr<LayoutConstraint>>& installedConstraints() const { return constraints_; }
  ViewAttribute left() { return {self(), LayoutAttribute::Left}; }
  ViewAttribute right() { return {self(), LayoutAttribute::Right}; }
  ViewAttribute top() { return {self(), LayoutAttribute::Top}; }
  ViewAttribute bottom() { return {self(), LayoutAttribute::Bottom}; }
  ViewAttribute width() { return {self(), LayoutAttribute::Width}; }
  ViewAttribute height() { return {self(), LayoutAttribute::Height}; }
  ViewAttribute centerX() { return {self(), LayoutAttribute::CenterX}; }
  ViewAttribute centerY() { return {self(), LayoutAttribute::CenterY}; }

  // Accessibility and automation.
  std::string accessibilityLabel;
  std::string accessibilityIdentifier;
  // Text shown by the view itself (label text, button title), for automation.
  virtual std::string displayedText() const { return ""; }

  // View animations. Property changes made inside `changes` animate from what is shown to
  // the new values; completion gets true when they all ran to the end.
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool)> completion = nullptr);
  static void animate(const AnimationOptions& options, const std::function<void()>& changes,
                      std::function<void(bool)> completion = nullptr);
  static void performWithoutAnimation(const std::function<void()>& changes);
  // Flip (or cross-dissolve) the view's content: old look to the look after `changes`.
  static void transition(const ViewPtr& view, const AnimationOptions& options, const std::function<void()>& changes,
                         std::function<void(bool)> completion = nullptr);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool e);
  // Records a change of an animatable key for the current animation block.
  void animateKeyChange(const std::string& key, const AnimValue& from, const AnimValue& to);

  // The layout engine's bookkeeping (one record per view, owned by the view).
  struct LayoutVars;
  LayoutVars* layoutVars() const { return vars_.get(); }
  LayoutVars& ensureLayoutVars();

 protected:
  virtual void tintColorDidChange() {}

 private:
  void setSuperview(View* s);
  void notifyWindowChange();

  LayerPtr layer_;
  View* superview_ = nullptr;
  std::vector<ViewPtr> subviews_;
  ViewController* controller_ = nullptr;
  std::vector<GestureRecognizerPtr> gestures_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  ViewPtr maskView_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  std::optional<Color> tint_;
  bool userInteraction_ = true;
  bool needsLayout_ = true;
  std::unique_ptr<LayoutVars> vars_;

  friend class LayoutEngine;
  friend class LayoutConstraint;
  friend class Window;
  friend void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>&, const ViewPtr&);
};

// Layer subclass that draws its view's custom drawing.
class ViewLayer : public Layer {
 public:
  void drawContent(cairo_t* cr) override;
  bool needsDrawContent() const override;
};

// Finds views below root (depth-first, front-most last).
std::vector<View*> findViews(View* root, const std::function<bool(View*)>& match);

}  // namespace kit
