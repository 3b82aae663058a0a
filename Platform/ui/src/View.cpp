/*
 * Implements the view tree. Each View owns a layer that mirrors its subview order, places it
 * through frame, bounds, center and transform, and passes touches up the responder chain. Inside
 * an animate block, property setters read the layer's presentation value before changing it and
 * turn the change into a layer animation whose completion counts down a shared group. The block's
 * completion fires once, after the block has returned and every animation it started has ended.
 * Size changes run autoresizing and request layout, and geometry or hierarchy changes invalidate
 * the layout engine's structure. Coordinate conversion, hit testing and snapshots all use the same
 * per-view mapping from bounds to superview space.
 */
#include "kit/ui/View.h"

#include <cairo.h>
#include <cxxabi.h>

#include <cmath>
#include <typeinfo>

#include <kit/Dispatch.h>

#include "LayoutVars.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/Layout.h"
#include "kit/ui/Screen.h"

namespace kit {

// ---------------------------------------------------------------------------------------
// Touch and responder

Point Touch::locationInView(const View* v) const {
  // A null view means window coordinates, which are returned unchanged.
  return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}
Point Touch::previousLocationInView(const View* v) const {
  return v ? v->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

void Responder::touchesBegan(const std::vector<Touch>& t) {
  // Unhandled touches travel up nextResponder until it returns null; subclasses override these
  // methods to consume touches.
  if (auto* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesCancelled(t);
}

std::string Responder::className() const {
  // Uses the dynamic type's demangled name, falling back to the mangled name when demangling
  // fails, and keeps only the part after the last "::", so kit::Button yields Button.
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && dem ? dem : mangled;
  std::free(dem);
  auto pos = name.rfind("::");
  if (pos != std::string::npos) name = name.substr(pos + 2);
  return name;
}

// ---------------------------------------------------------------------------------------
// Animation blocks

namespace {
// Created once per animate call. pending counts animations still running, closed is set when the
// block returns, and fired makes the completion run at most once. allFinished turns false if any
// animation reports that it did not finish.
struct AnimationGroup {
  int pending = 0;
  bool allFinished = true;
  bool closed = false;
  bool fired = false;
  std::function<void(bool)> completion;
  void maybeFire(const std::shared_ptr<AnimationGroup>& self) {
    if (!closed || pending > 0 || fired) return;
    fired = true;
    if (completion) {
      auto c = completion;
      bool f = allFinished;
      // The completion is copied out and posted through onMain rather than called here, so it
      // never runs inside an animation callback or inside animate itself.
      onMain([c, f] { c(f); });
    }
  }
};
struct AnimationContext {
  AnimationOptions options;
  std::shared_ptr<AnimationGroup> group;
};
// A stack of open animate blocks: nested blocks push their own options, and the innermost block
// applies.
std::vector<AnimationContext> gContexts;
bool gAnimationsEnabled = true;
}  // namespace

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
  AnimationOptions o;
  o.duration = duration;
  animate(o, changes, std::move(completion));
}

void View::animate(const AnimationOptions& options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  // changes runs with this block's context on top of the stack, and any animating setter it calls
  // reaches animateKeyChange. If nothing was animated, pending is 0 at close and the completion is
  // posted at once with true.
  auto group = std::make_shared<AnimationGroup>();
  group->completion = std::move(completion);
  gContexts.push_back({options, group});
  if (changes) changes();
  gContexts.pop_back();
  group->closed = true;
  group->maybeFire(group);
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  bool was = gAnimationsEnabled;
  gAnimationsEnabled = false;
  if (changes) changes();
  gAnimationsEnabled = was;
}

bool View::areAnimationsEnabled() { return gAnimationsEnabled; }
void View::setAnimationsEnabled(bool e) { gAnimationsEnabled = e; }

void View::animateKeyChange(const std::string& key, const AnimValue& from, const AnimValue& to) {
  // Outside an animate block, with animations disabled, or with zero duration and no delay, the
  // value simply jumps to its new setting.
  if (gContexts.empty() || !gAnimationsEnabled) return;
  const AnimationContext& ctx = gContexts.back();
  if (ctx.options.duration <= 0 && ctx.options.delay <= 0) return;
  const AnimationOptions& o = ctx.options;
  auto a = o.spring ? Animation::spring(key, o.damping, o.initialVelocity) : Animation::basic(key);
  a->fromValue = from;
  a->toValue = to;
  a->duration = o.duration;
  a->timing = o.curve;
  // With a delay, Backwards fill shows fromValue until the animation starts, so the new value does
  // not flash first.
  if (o.delay > 0) {
    a->beginTime = Clock::now() + o.delay;
    a->fillMode = Animation::FillMode::Backwards;
  }
  if (o.repeat) a->repeatCount = INFINITY;
  a->autoreverses = o.autoreverse;
  auto group = ctx.group;
  // Each animation keeps the group alive through its completion and decrements pending when it
  // ends.
  group->pending++;
  a->completion = [group](bool finished) {
    group->pending--;
    if (!finished) group->allFinished = false;
    group->maybeFire(group);
  };
  layer_->addAnimation(a, key);
}

void View::transition(const ViewPtr& view, const AnimationOptions& options, const std::function<void()>& changes,
                      std::function<void(bool)> completion) {
  if (!view) return;
  // The snapshot is taken before changes run, and the animation draws it over the changed content.
  // When no animation is made, completion is posted with true. This animation is not counted in
  // any animation group.
  ImagePtr before = view->snapshot();
  if (changes) changes();
  if (!gAnimationsEnabled || options.duration <= 0 || !before) {
    if (completion) onMain([completion = std::move(completion)] { completion(true); });
    return;
  }
  auto a =
      Animation::basic(options.transition == AnimationOptions::Transition::CrossDissolve ? "crossDissolve" : "flip");
  a->kind = Animation::Kind::Transition;
  a->transitionSnapshot = before;
  a->flipFromLeft = options.transition != AnimationOptions::Transition::FlipFromRight;
  a->duration = options.duration;
  a->timing = options.curve;
  if (completion) a->completion = completion;
  view->layer_->addAnimation(a, "transition");
}

// ---------------------------------------------------------------------------------------
// View

View::View() : layer_(std::make_shared<ViewLayer>()) { layer_->setDelegateView(this); }

View::~View() {
  // Subviews may outlive this view through other references, so their back-pointers are cleared
  // here.
  for (auto& g : gestures_) g->attachTo(nullptr);
  for (auto& s : subviews_) s->superview_ = nullptr;
  layer_->setDelegateView(nullptr);
  layer_->removeFromSuperlayer();
}

void ViewLayer::drawContent(cairo_t* cr) {
  View* v = delegateView();
  // Views with custom drawing draw into the layer's cairo context in bounds coordinates; other
  // views fall back to the layer's own content.
  if (v && v->hasCustomDrawing()) {
    GraphicsContext ctx(cr);
    v->draw(ctx, bounds());
    return;
  }
  Layer::drawContent(cr);
}
bool ViewLayer::needsDrawContent() const {
  View* v = delegateView();
  return (v && v->hasCustomDrawing()) || Layer::needsDrawContent();
}

Rect View::frame() const { return layer_->frame(); }

// Frame-placed subviews follow a size change of their superview by their autoresizing masks;
// the change is shared among the flexible parts in proportion to their lengths.
static void autoresize(View& parent, Size oldSize, Size newSize) {
  // With an empty old size there is nothing to distribute.
  if (oldSize.width <= 0 && oldSize.height <= 0) return;
  // Iterates over a copy, so hierarchy changes made by the subviews' setFrame calls cannot
  // invalidate the loop.
  for (auto& sp : std::vector<ViewPtr>(parent.subviews())) {
    View& v = *sp;
    unsigned m = v.autoresizingMask;
    // Views without a mask, and views placed by constraints, are left alone.
    if (!m || !v.translatesAutoresizingMaskIntoConstraints) continue;
    Rect f = v.frame();
    // Splits delta among the flexible parts by length. Width grows 90 with left margin 50, width
    // 150 and right margin 100 all flexible: the sum is 300, x moves 15, width grows 45, and the
    // remaining 30 falls to the trailing margin implicitly. If every flexible part has zero
    // length, delta is split equally among them.
    auto share = [](double delta, double lead, double len, double trail, bool fl, bool fw, bool ft, double& pos,
                    double& size) {
      double parts[3] = {fl ? lead : 0, fw ? len : 0, ft ? trail : 0};
      int flex = fl + fw + ft;
      if (!flex || delta == 0) return;
      double sum = parts[0] + parts[1] + parts[2];
      double dl = sum > 0 ? delta * parts[0] / sum : (fl ? delta / flex : 0);
      double dw = sum > 0 ? delta * parts[1] / sum : (fw ? delta / flex : 0);
      pos += dl;
      size += dw;
    };
    double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    share(newSize.width - oldSize.width, f.x(), f.width(), oldSize.width - f.maxX(), m & View::FlexibleLeftMargin,
          m & View::FlexibleWidth, m & View::FlexibleRightMargin, x, w);
    share(newSize.height - oldSize.height, f.y(), f.height(), oldSize.height - f.maxY(), m & View::FlexibleTopMargin,
          m & View::FlexibleHeight, m & View::FlexibleBottomMargin, y, h);
    // A size that shrinks below zero is clamped to zero.
    v.setFrame({x, y, std::max(0.0, w), std::max(0.0, h)});
  }
}

void View::setFrame(const Rect& r) {
  Rect old = frame();
  Size oldSize = bounds().size;
  if (!gContexts.empty() && gAnimationsEnabled && !(old == r)) {
    // Presentation values are read before the layer changes, so the animation starts from what is
    // on screen, even mid-animation.
    auto fromPos = layer_->presentationValue("position");
    auto fromBounds = layer_->presentationValue("bounds");
    layer_->setFrame(r);
    if (fromPos) animateKeyChange("position", *fromPos, layer_->position());
    // Bounds animate only when the size changed; a pure move animates position alone.
    if (fromBounds && !(std::get<Rect>(*fromBounds).size == layer_->bounds().size))
      animateKeyChange("bounds", *fromBounds, layer_->bounds());
  } else {
    layer_->setFrame(r);
  }
  // A size change lays this view out again and autoresizes its frame-placed subviews from the old
  // size.
  if (!(oldSize == bounds().size)) {
    setNeedsLayout();
    autoresize(*this, oldSize, bounds().size);
  }
  if (!(old == r)) LayoutEngine::invalidateStructure();
}

void View::setBounds(const Rect& r) {
  Rect old = bounds();
  if (old == r) return;
  auto from = layer_->presentationValue("bounds");
  layer_->setBounds(r);
  if (from) animateKeyChange("bounds", *from, r);
  // Only a size change affects subviews; an origin-only change shifts the content's mapping
  // without a relayout.
  if (!(old.size == r.size)) {
    setNeedsLayout();
    autoresize(*this, old.size, r.size);
    LayoutEngine::invalidateStructure();
  }
}

void View::setCenter(Point p) {
  if (center() == p) return;
  auto from = layer_->presentationValue("position");
  layer_->setPosition(p);
  if (from) animateKeyChange("position", *from, p);
  LayoutEngine::invalidateStructure();
}

void View::setTransform(const AffineTransform& t) {
  auto from = layer_->presentationValue("transform");
  layer_->setTransform(t);
  if (from) animateKeyChange("transform", *from, t);
}

void View::setAlpha(double a) {
  auto from = layer_->presentationValue("opacity");
  layer_->setOpacity(a);
  if (from) animateKeyChange("opacity", *from, a);
}

void View::setHidden(bool h) { layer_->setHidden(h); }

void View::setBackgroundColor(std::optional<Color> c) {
  auto from = layer_->presentationValue("backgroundColor");
  layer_->setBackgroundColor(c);
  // Clearing the color is not animated, because there is no target color.
  if (from && c) animateKeyChange("backgroundColor", *from, *c);
}

std::optional<Color> View::tintColor() const {
  // Returns the tint of the nearest view up the chain that has one, and the default only when none
  // does.
  for (const View* v = this; v; v = v->superview_)
    if (v->tint_) return v->tint_;
  return Color{0.0, 122 / 255.0, 1.0, 1.0};
}

void View::setMaskView(ViewPtr v) {
  maskView_ = std::move(v);
  layer_->setMask(maskView_ ? maskView_->layerPtr() : nullptr);
}

void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }

// Hierarchy ------------------------------------------------------------------------------

void View::addSubview(const ViewPtr& v) { insertSubview(v, subviews_.size()); }

void View::insertSubview(const ViewPtr& v, size_t index) {
  // Refuses null, the view itself and any of its ancestors, since any of these would create a
  // cycle.
  if (!v || v.get() == this || isDescendantOf(v.get())) return;
  ViewPtr keep = v;  // NOLINT(performance-unnecessary-copy-initialization): v may die as it leaves its old superview
  Window* oldWindow = v->window();
  // When reordering within the same parent, erasing the old slot shifts later indices down by one:
  // moving b from 1 to 3 in [a,b,c,d] inserts at 2 and gives [a,c,b,d]. No will-move hook is sent
  // in this case.
  if (v->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), v);
    size_t cur = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > cur) index--;
  } else {
    v->willMoveToSuperview(this);
    if (v->superview_) v->removeFromSuperview();
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), v);
  v->superview_ = this;
  // Layer order follows subview order; plain sublayers stay where they are.
  size_t layerIndex = layer_->sublayers().size();
  // The layer goes just below the next subview's layer; the last subview's layer goes above all
  // sublayers.
  if (index + 1 < subviews_.size()) {
    const auto& subs = layer_->sublayers();
    for (size_t i = 0; i < subs.size(); ++i)
      if (subs[i] == subviews_[index + 1]->layer_ || (subs[i].get() != v->layer_.get() && false)) {
        layerIndex = i;
        break;
      }
  }
  v->layer_->removeFromSuperlayer();
  layer_->insertSublayer(v->layer_, std::min(layerIndex, layer_->sublayers().size()));
  didAddSubview(v.get());
  v->didMoveToSuperview();
  // Window notifications go down the whole moved subtree, and only when the window actually
  // changed.
  if (oldWindow != v->window()) v->notifyWindowChange();
  setNeedsLayout();
  LayoutEngine::invalidateStructure();
}

void View::insertSubviewBelow(const ViewPtr& v, const View* sibling) {
  // If the sibling is not found, these methods append the view in front of all others.
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == sibling) return insertSubview(v, i);
  addSubview(v);
}

void View::insertSubviewAbove(const ViewPtr& v, const View* sibling) {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == sibling) return insertSubview(v, i + 1);
  addSubview(v);
}

void View::removeFromSuperview() {
  if (!superview_) return;
  // Holds a reference so this view is not destroyed when the parent's vector drops it mid-call.
  ViewPtr keep = self();
  Window* oldWindow = window();
  View* parent = superview_;
  // The hooks run in this order: the parent's willRemoveSubview, then
  // willMoveToSuperview(nullptr), and after detaching, didMoveToSuperview.
  parent->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  auto& subs = parent->subviews_;
  for (auto it = subs.begin(); it != subs.end(); ++it)
    if (it->get() == this) {
      subs.erase(it);
      break;
    }
  superview_ = nullptr;
  layer_->removeFromSuperlayer();
  // Constraints made by this view to views outside its subtree stay but no longer apply.
  didMoveToSuperview();
  if (oldWindow) notifyWindowChange();
  parent->setNeedsLayout();
  LayoutEngine::invalidateStructure();
}

void View::notifyWindowChange() {
  didMoveToWindow();
  for (auto& s : std::vector<ViewPtr>(subviews_)) s->notifyWindowChange();
}

void View::bringSubviewToFront(const View* v) {
  for (auto& s : subviews_)
    if (s.get() == v) {
      ViewPtr keep = s;
      // A copy is passed because insertSubview erases the slot that s refers to. The same-parent
      // adjustment turns index size into the last slot.
      insertSubview(keep, subviews_.size());
      return;
    }
}

void View::sendSubviewToBack(const View* v) {
  for (auto& s : subviews_)
    if (s.get() == v) {
      ViewPtr keep = s;
      insertSubview(keep, 0);
      return;
    }
}

bool View::isDescendantOf(const View* v) const {
  // Also true for the view itself.
  for (const View* p = this; p; p = p->superview_)
    if (p == v) return true;
  return false;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // Null when the root of the tree is not a Window.
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

ViewPtr View::viewWithTag(int t) {
  // Depth-first pre-order: this view first, then each subtree from back to front.
  if (tag == t) return self();
  for (auto& s : subviews_)
    if (auto f = s->viewWithTag(t)) return f;
  return nullptr;
}

// Coordinates ----------------------------------------------------------------------------

// Maps this view's bounds coordinates into its superview's bounds coordinates.
static AffineTransform toSuper(const View* v) {
  // Moves the anchor point of bounds to the origin, applies the layer transform, then moves to
  // position. With bounds (0,0,100,50), anchor (0.5,0.5), position (200,100) and an identity
  // transform, local (0,0) maps to (150,75).
  const Layer& l = v->layer();
  Rect b = l.bounds();
  Point a = l.anchorPoint();
  AffineTransform t = AffineTransform::translation(-b.x() - a.x * b.width(), -b.y() - a.y * b.height());
  t = t.concat(l.transform());
  t = t.concat(AffineTransform::translation(l.position().x, l.position().y));
  return t;
}

AffineTransform View::transformToWindow() const {
  AffineTransform t;
  // The root's own placement is not included, so the root's bounds space is window space.
  for (const View* v = this; v->superview_; v = v->superview_) t = t.concat(toSuper(v));
  return t;
}

Point View::convertPointTo(Point p, const View* to) const {
  // Both conversions go through window space; a null target or source means window coordinates.
  Point w = transformToWindow().apply(p);
  return to ? to->transformToWindow().inverted().apply(w) : w;
}
Point View::convertPointFrom(Point p, const View* from) const {
  Point w = from ? from->transformToWindow().apply(p) : p;
  return transformToWindow().inverted().apply(w);
}
Rect View::convertRectTo(const Rect& r, const View* to) const {
  AffineTransform t = transformToWindow();
  if (to) t = t.concat(to->transformToWindow().inverted());
  return t.applyToRect(r);
}
Rect View::convertRectFrom(const Rect& r, const View* from) const {
  AffineTransform t = from ? from->transformToWindow() : AffineTransform{};
  t = t.concat(transformToWindow().inverted());
  return t.applyToRect(r);
}

// Events ---------------------------------------------------------------------------------

bool View::pointInside(Point p) const { return bounds().contains(p); }

View* View::hitTest(Point p) {
  // Hidden, non-interactive or nearly transparent views, and points outside bounds, end the search
  // in this subtree, so a subview reaching outside its parent's bounds cannot be hit there.
  if (isHidden() || !userInteraction_ || alpha() < 0.01) return nullptr;
  if (!pointInside(p)) return nullptr;
  // Front-most subviews are tried first, each given the point in its own bounds coordinates.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* s = it->get();
    Point q = toSuper(s).inverted().apply(p);
    if (View* hit = s->hitTest(q)) return hit;
  }
  return this;
}

Responder* View::nextResponder() const {
  // A controller takes its view's place in the chain; otherwise touches go to the superview.
  if (controller_) return controller_->responder();
  return superview_;
}

void View::addGestureRecognizer(const GestureRecognizerPtr& g) {
  if (!g) return;
  // A recognizer belongs to one view at a time, so it is first taken from its old view.
  if (auto* old = g->view()) old->removeGestureRecognizer(g.get());
  gestures_.push_back(g);
  g->attachTo(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
  for (auto it = gestures_.begin(); it != gestures_.end(); ++it)
    if (it->get() == g) {
      (*it)->attachTo(nullptr);
      gestures_.erase(it);
      return;
    }
}

// Pictures -------------------------------------------------------------------------------

ImagePtr View::snapshot(double scale) {
  layoutIfNeeded();
  return layer_->renderToImage(scale);
}

ImagePtr View::snapshotRect(const Rect& r, double scale) {
  layoutIfNeeded();
  // Pixel sizes are rounded: a width of 10.4 at scale 2 gives 21 pixels. An empty result returns
  // null.
  int w = static_cast<int>(std::lround(r.width() * scale)), h = static_cast<int>(std::lround(r.height() * scale));
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -r.x(), -r.y());
  // Bounds space of this view: undo its own placement.
  Layer& l = *layer_;
  Point pos = l.position();
  AffineTransform t = l.transform();
  // The layer renders with its own position and transform, so these are swapped for a position
  // that puts bounds at the origin and an identity transform, then restored. r is thus read in
  // bounds coordinates.
  l.position_ = {l.bounds().x() + l.anchorPoint().x * l.bounds().width(),
                 l.bounds().y() + l.anchorPoint().y * l.bounds().height()};
  l.transform_ = {};
  l.render(cr);
  l.position_ = pos;
  l.transform_ = t;
  cairo_destroy(cr);
  ImagePtr img = imageFromCairoSurface(s, scale);
  cairo_surface_destroy(s);
  return img;
}

ViewPtr View::snapshotView() {
  auto v = View::create({0, 0, bounds().width(), bounds().height()});
  // The copy is a static image that ignores touches.
  v->layer().setContents(snapshot());
  v->setUserInteractionEnabled(false);
  return v;
}

Color View::colorAtPoint(Point p) {
  // Renders a single pixel at scale 1 and returns transparent black when there is no image. The
  // four bytes are divided by 255 in the order pixel returns them.
  ImagePtr img = snapshotRect(Rect{p.x, p.y, 1, 1}, 1.0);
  if (!img) return Color{0, 0, 0, 0};
  const std::uint8_t* px = img->pixel(0, 0);
  Color c{};
  c.r = px[0] / 255.0;
  c.g = px[1] / 255.0;
  c.b = px[2] / 255.0;
  c.a = px[3] / 255.0;
  return c;
}

// Layout ---------------------------------------------------------------------------------

void View::setNeedsLayout() {
  needsLayout_ = true;
  // Marks the screen dirty as well, so a redraw is scheduled along with the layout.
  markScreenDirty();
}

void View::layoutIfNeeded() {
  View* root = this;
  while (root->superview_) root = root->superview_;
  // Always lays out from the root, whatever needsLayout_ holds.
  LayoutEngine::layout(root);
}

void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  // Keeps the origin and goes through setFrame, so autoresizing, layout invalidation and animation
  // all apply.
  setFrame({f.origin, s});
}

void View::invalidateIntrinsicContentSize() {
  LayoutEngine::invalidateStructure();
  setNeedsLayout();
  // The superview positions this view, so it needs layout too.
  if (superview_) superview_->setNeedsLayout();
}

// Returns matches in depth-first pre-order, the root included.
std::vector<View*> findViews(View* root, const std::function<bool(View*)>& match) {
  std::vector<View*> out;
  if (!root) return out;
  std::function<void(View*)> walk = [&](View* v) {
    if (match(v)) out.push_back(v);
    for (auto& s : v->subviews()) walk(s.get());
  };
  walk(root);
  return out;
}

}  // namespace kit
