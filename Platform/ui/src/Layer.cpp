/*
 * Implements a tree of drawable layers rendered with cairo, together with a property-animation
 * engine. Each layer keeps model properties and a keyed list of animations. presented() samples
 * every active animation at the current clock time through Animation::valueAt, which combines
 * sample() timing, bezier or spring easing and the interpolate/addValues arithmetic. render()
 * draws the presented state in a fixed order and uses cairo groups to apply opacity,
 * cross-dissolves and masks, caching a mask's pattern while its inputs stay equal. Setters and
 * tree edits raise one process-wide dirty flag, and addAnimation schedules a delayed tick so
 * completion callbacks fire at the animation's end.
 */
#include "kit/ui/Layer.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <typeinfo>

#include <kit/Dispatch.h>

#include "kit/ui/View.h"

namespace kit {

namespace {
// Starts true so the first query reports that a redraw is needed; being atomic, it can be set and
// read from different threads without a data race.
std::atomic<bool> gDirty{true};

// t = 0 gives a and t = 1 gives b, and values outside [0, 1] extrapolate; for example, lerp(10,
// 20, 0.25) = 12.5.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Translation, rotation in radians and per-axis scale of an affine transform, the space in which
// transforms are blended.
struct Decomposed {
  double tx, ty, rotation, sx, sy;
};
// sx is the length of the first column (a, b) and rotation is that column's angle. sy is the
// determinant divided by sx, so a mirrored transform gives a negative sy and shear is dropped. For
// example, scale(2, 3) gives sx = 2, rotation 0 and sy = 6 / 2 = 3. When sx is about zero, the
// length of (c, d) stands in for sy.
Decomposed decompose(const AffineTransform& t) {
  double sx = std::sqrt(t.a * t.a + t.b * t.b);
  double rot = std::atan2(t.b, t.a);
  double sy = sx > 1e-12 ? (t.a * t.d - t.b * t.c) / sx : std::sqrt(t.c * t.c + t.d * t.d);
  return {t.tx, t.ty, rot, sx, sy};
}
// Rebuilds a transform by chaining scale, rotation and translation with concat; any shear dropped
// by decompose is not restored.
AffineTransform compose(const Decomposed& d) {
  return AffineTransform::scale(d.sx, d.sy)
      .concat(AffineTransform::rotation(d.rotation))
      .concat(AffineTransform::translation(d.tx, d.ty));
}
}  // namespace

// setNeedsDisplay routes here, so one changed property on any layer marks the whole screen dirty
// rather than that layer alone.
void markScreenDirty() { gDirty = true; }
bool screenIsDirty() { return gDirty; }
void clearScreenDirty() { gDirty = false; }

// ---------------------------------------------------------------------------------------
// Values

AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t) {
  // Values of different kinds cannot be blended, so the result jumps at the midpoint; t = 0.4
  // returns a and t = 0.5 returns b.
  if (a.index() != b.index()) return t < 0.5 ? a : b;
  // Past the index check, b holds the same alternative as a, so each std::get on b below cannot
  // throw.
  if (auto* x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b), t);
  if (auto* p = std::get_if<Point>(&a)) {
    auto& q = std::get<Point>(b);
    return Point{lerp(p->x, q.x, t), lerp(p->y, q.y, t)};
  }
  if (auto* s = std::get_if<Size>(&a)) {
    auto& q = std::get<Size>(b);
    return Size{lerp(s->width, q.width, t), lerp(s->height, q.height, t)};
  }
  if (auto* r = std::get_if<Rect>(&a)) {
    auto& q = std::get<Rect>(b);
    return Rect{lerp(r->x(), q.x(), t), lerp(r->y(), q.y(), t), lerp(r->width(), q.width(), t),
                lerp(r->height(), q.height(), t)};
  }
  if (auto* c = std::get_if<Color>(&a)) {
    auto& q = std::get<Color>(b);
    // Copying *c first keeps any Color fields beyond the four channels blended here.
    Color out = *c;
    out.r = lerp(c->r, q.r, t);
    out.g = lerp(c->g, q.g, t);
    out.b = lerp(c->b, q.b, t);
    out.a = lerp(c->a, q.a, t);
    return out;
  }
  // Transforms blend in decomposed space: between rotation 0 and rotation π, the halfway value is
  // a rotation of π/2, whereas a blend of the raw matrices would pass through the zero matrix.
  if (auto* m = std::get_if<AffineTransform>(&a)) {
    Decomposed d0 = decompose(*m), d1 = decompose(std::get<AffineTransform>(b));
    return compose({lerp(d0.tx, d1.tx, t), lerp(d0.ty, d1.ty, t), lerp(d0.rotation, d1.rotation, t),
                    lerp(d0.sx, d1.sx, t), lerp(d0.sy, d1.sy, t)});
  }
  // Path is the only alternative left at this point, so blending is handed to Path::interpolate.
  return Path::interpolate(std::get<Path>(a), std::get<Path>(b), t);
}

// Computes a + b·k part by part. k = -1 subtracts, which valueAt uses to derive a from value out
// of a to value and a by value. When the kinds differ, a comes back unchanged.
AnimValue addValues(const AnimValue& a, const AnimValue& b, double k) {
  if (a.index() != b.index()) return a;
  if (auto* x = std::get_if<double>(&a)) return *x + std::get<double>(b) * k;
  if (auto* p = std::get_if<Point>(&a)) {
    auto& q = std::get<Point>(b);
    return Point{p->x + q.x * k, p->y + q.y * k};
  }
  if (auto* s = std::get_if<Size>(&a)) {
    auto& q = std::get<Size>(b);
    return Size{s->width + q.width * k, s->height + q.height * k};
  }
  if (auto* r = std::get_if<Rect>(&a)) {
    auto& q = std::get<Rect>(b);
    return Rect{r->x() + q.x() * k, r->y() + q.y() * k, r->width() + q.width() * k, r->height() + q.height() * k};
  }
  if (auto* c = std::get_if<Color>(&a)) {
    auto& q = std::get<Color>(b);
    Color out = *c;
    out.r += q.r * k;
    out.g += q.g * k;
    out.b += q.b * k;
    out.a += q.a * k;
    return out;
  }
  // Translation and rotation add, while scales multiply by a power of k so that k = -1 divides:
  // d0.sx = 2 and d1.sx = 4 with k = -1 give 0.5.
  if (auto* m = std::get_if<AffineTransform>(&a)) {
    Decomposed d0 = decompose(*m), d1 = decompose(std::get<AffineTransform>(b));
    return compose({d0.tx + d1.tx * k, d0.ty + d1.ty * k, d0.rotation + d1.rotation * k, d0.sx * std::pow(d1.sx, k),
                    d0.sy * std::pow(d1.sy, k)});
  }
  // Path values reach this line, so paths are never summed; a comes back as is.
  return a;
}

// Cubic bezier easing with endpoints (0,0) and (1,1) and control points (x1,y1) and (x2,y2). It
// finds the curve parameter u whose x equals t, then returns the y at that u.
double TimingFunction::evaluate(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  // Both control points lie on the diagonal, so x(u) equals y(u) and the curve maps t to itself.
  if (x1 == y1 && x2 == y2) return t;  // linear
  auto bez = [](double p1, double p2, double u) {
    double v = 1 - u;
    return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
  };
  // Bisection starts by probing u = t and halves [lo, hi] up to 60 times or until x is within 1e-7
  // of t. It relies on x(u) rising with u, which holds when x1 and x2 lie in [0, 1].
  double lo = 0, hi = 1, u = t;
  for (int i = 0; i < 60; ++i) {
    double x = bez(x1, x2, u);
    if (std::fabs(x - t) < 1e-7) break;
    if (x < t)
      lo = u;
    else
      hi = u;
    u = (lo + hi) / 2;
  }
  return bez(y1, y2, u);
}

// ---------------------------------------------------------------------------------------
// Animation

std::shared_ptr<Animation> Animation::basic(std::string keyPath) {
  auto a = std::make_shared<Animation>();
  a->keyPath = std::move(keyPath);
  return a;
}
std::shared_ptr<Animation> Animation::keyframe(std::string keyPath) {
  auto a = basic(std::move(keyPath));
  a->kind = Kind::Keyframe;
  return a;
}
std::shared_ptr<Animation> Animation::spring(std::string keyPath, double damping, double v0) {
  auto a = basic(std::move(keyPath));
  a->kind = Kind::Spring;
  a->damping = damping;
  a->initialVelocity = v0;
  return a;
}

// One pass is duration, doubled when autoreverses is set, and it is multiplied by repeatCount,
// where zero or a negative count means one pass. For example, duration 0.3 with autoreverses and
// repeatCount 2.5 gives 0.6 × 2.5 = 1.5. An infinite repeatCount gives infinity.
double Animation::totalDuration() const {
  double pass = std::max(0.0, duration) * (autoreverses ? 2 : 1);
  if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
  double reps = repeatCount > 0 ? repeatCount : 1;
  return pass * reps;
}

// Local time is now minus startedAt plus timeOffset. The result is {active, progress within one
// pass in [0, 1], iteration index}.
Animation::Sample Animation::sample(double now) const {
  double t = now - startedAt + timeOffset;
  // Before the start, the animation shows its first frame only with a backwards fill.
  if (t < 0) {
    bool back = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
    return {back, 0, 0};
  }
  double d = std::max(0.0, duration);
  double pass = d * (autoreverses ? 2 : 1);
  double total = totalDuration();
  // Past the end, or with a zero-length pass, the animation reports the state it finished in.
  if (t >= total || pass <= 0) {
    double reps = std::isinf(repeatCount) ? 1 : (repeatCount > 0 ? repeatCount : 1);
    int iteration = std::max(0, static_cast<int>(std::ceil(reps)) - 1);
    // A fractional repeat count stops mid-pass. With d = 1, autoreverses and reps = 1.75, pass = 2
    // and local = 0.75 × 2 = 1.5, which is more than d, so it reflects to 0.5 and progress is 0.5
    // on the return leg, at iteration 1.
    double frac = reps - std::floor(reps);
    double progress;
    if (frac > 1e-9) {
      double local = frac * pass;
      if (autoreverses && local > d) local = 2 * d - local;
      progress = d > 0 ? local / d : 1;
    } else {
      // A whole number of passes ends at the pass's end, which is back at 0 when the animation
      // autoreverses.
      progress = autoreverses ? 0 : 1;
    }
    // A finished animation still counts as active if it is not removed on completion or if it
    // fills forwards.
    bool keep = !removedOnCompletion || fillMode == FillMode::Forwards || fillMode == FillMode::Both;
    return {keep, progress, iteration};
  }
  // While running, with d = 1 and autoreverses: t = 2.5 gives iteration 1 and local 0.5, so
  // progress is 0.5; t = 3.5 gives local 1.5, which reflects to 0.5.
  int iteration = static_cast<int>(std::floor(t / pass));
  double local = t - iteration * pass;
  if (autoreverses && local > d) local = 2 * d - local;
  return {true, d > 0 ? local / d : 1, iteration};
}

// Spring position from 0 toward 1 at time t, with settle time T, damping ratio zeta clamped to
// [0.05, 10] and initial velocity v0. w0 is chosen so that the decay envelope,
// exp(-min(zeta,1)·w0·t), falls to 1/1000 at t = T.
static double springProgress(double t, double T, double zeta, double v0) {
  if (T <= 0) return 1;
  zeta = std::clamp(zeta, 0.05, 10.0);
  double w0 = std::log(1000.0) / (std::min(zeta, 1.0) * T);
  double x;
  // For an underdamped spring, the cosine and sine terms oscillate under the decaying exponential,
  // and v0 shifts the sine's weight.
  if (zeta < 1) {
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    x = 1 - std::exp(-zeta * w0 * t) * (std::cos(wd * t) + ((zeta * w0 - v0) / wd) * std::sin(wd * t));
  } else {
    // For zeta of 1 or more, the critically damped form is used, with w0 = ln(1000) / T.
    x = 1 - std::exp(-w0 * t) * (1 + (w0 - v0) * t);
  }
  // Snaps to exactly 1 from T onward, so the spring ends on its target despite the small residual.
  return t >= T ? 1 : x;
}

AnimValue Animation::valueAt(double now, const AnimValue& model) const {
  Sample s = sample(now);
  // Keyframe animations pick the pair of keyframes around the eased progress and blend within that
  // pair.
  if (kind == Kind::Keyframe && !values.empty()) {
    double p = timing.evaluate(s.progress);
    size_t n = values.size();
    if (n == 1) return values[0];
    // When keyTimes is missing or its count does not match values, the key times are spread
    // evenly; n = 3 gives 0, 0.5 and 1.
    std::vector<double> kt = keyTimes;
    if (kt.size() != n) {
      kt.resize(n);
      for (size_t i = 0; i < n; ++i) kt[i] = double(i) / (n - 1);
    }
    if (p <= kt.front()) return values.front();
    for (size_t i = 1; i < n; ++i) {
      if (p <= kt[i]) {
        double span = kt[i] - kt[i - 1];
        // Two equal key times make a zero span, which jumps straight to the later value.
        double f = span > 0 ? (p - kt[i - 1]) / span : 1;
        AnimValue v = interpolate(values[i - 1], values[i], f);
        return additive ? addValues(model, v, 1) : v;
      }
    }
    return values.back();
  }
  // from is fromValue if set, else toValue minus byValue when both exist, else the model. to is
  // toValue, else from plus byValue, else the model. For example, with model opacity 0.2 and only
  // byValue 0.5, the animation runs from 0.2 to 0.7.
  AnimValue from = fromValue ? *fromValue : (byValue && toValue ? addValues(*toValue, *byValue, -1) : model);
  AnimValue to = toValue ? *toValue : (byValue ? addValues(from, *byValue, 1) : model);
  double p;
  if (kind == Kind::Spring) {
    // A spring runs on raw elapsed time clamped to [0, duration], not on sample's per-pass
    // progress, so repeats and autoreverse do not reshape it.
    double t = std::clamp(now - startedAt + timeOffset, 0.0, duration);
    p = springProgress(t, duration, damping, initialVelocity);
  } else {
    p = timing.evaluate(s.progress);
  }
  AnimValue v = interpolate(from, to, p);
  // A cumulative animation shifts by (to − from) for each finished iteration. With from 0 and to
  // 10, iteration 2 at p = 0.5 gives 5 + 20 = 25.
  if (cumulative && s.iteration > 0) v = addValues(v, addValues(to, from, -1), s.iteration);
  if (additive) v = addValues(model, v, 1);
  return v;
}

// ---------------------------------------------------------------------------------------
// Layer

Layer::~Layer() {
  // Animations that have not finished are reported as not finished, through completion(false)
  // posted with onMain. The lambda holds a copy of the callback, not the layer being destroyed.
  for (auto& [k, a] : animations_) {
    if (!a->stopped) {
      a->stopped = true;
      if (a->completion) {
        auto c = a->completion;
        onMain([c] { c(false); });
      }
    }
  }
  // Children hold a raw back pointer to this layer, which is cleared here so that it cannot
  // outlive the parent.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

// This only raises the global dirty flag and does not track which layer changed.
void Layer::setNeedsDisplay() { markScreenDirty(); }

void Layer::setBounds(const Rect& r) {
  bounds_ = r;
  setNeedsDisplay();
}
void Layer::setPosition(Point p) {
  position_ = p;
  setNeedsDisplay();
}
void Layer::setTransform(const AffineTransform& t) {
  transform_ = t;
  setNeedsDisplay();
}
void Layer::setOpacity(double o) {
  opacity_ = o;
  setNeedsDisplay();
}
void Layer::setBackgroundColor(std::optional<Color> c) {
  background_ = c;
  setNeedsDisplay();
}
void Layer::setCornerRadius(double r) {
  cornerRadius_ = r;
  setNeedsDisplay();
}
void Layer::setMask(LayerPtr m) {
  mask_ = std::move(m);
  setNeedsDisplay();
}

// The bounds are placed so that the anchor point sits at the origin, then transformed, then moved
// to position. For example, a 100×50 bounds with anchor (0.5, 0.5) at position (200, 100) and no
// transform gives (150, 75, 100, 50).
Rect Layer::frame() const {
  Rect local{-anchor_.x * bounds_.width(), -anchor_.y * bounds_.height(), bounds_.width(), bounds_.height()};
  Rect r = transform_.applyToRect(local);
  return r.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& r) {
  if (transform_.isIdentity()) {
    bounds_.size = r.size;
    position_ = {r.x() + anchor_.x * r.width(), r.y() + anchor_.y * r.height()};
  } else {
    position_ = {r.x() + anchor_.x * r.width(), r.y() + anchor_.y * r.height()};
  }
  setNeedsDisplay();
}

void Layer::addSublayer(const LayerPtr& l) { insertSublayer(l, sublayers_.size()); }

// A null layer or the layer itself is ignored. keep holds an owning copy while l is detached from
// any old parent. index is clamped after that removal, so moving a child within the same parent
// counts positions in the already shortened list.
void Layer::insertSublayer(const LayerPtr& l, size_t index) {
  if (!l || l.get() == this) return;
  LayerPtr keep = l;
  if (l->superlayer_) l->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), l);
  l->superlayer_ = this;
  setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  auto& v = superlayer_->sublayers_;
  // Erasing from the parent's vector may drop the last owner, so this copy keeps the layer alive
  // until the function returns. shared_from_this requires that the layer be owned by a shared_ptr.
  LayerPtr keep = shared_from_this();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->get() == this) {
      v.erase(it);
      break;
    }
  }
  superlayer_ = nullptr;
  setNeedsDisplay();
}

// Any animation already under key is removed first, with its completion told false. A positive
// beginTime is taken as an absolute start time; otherwise the animation starts now.
void Layer::addAnimation(const AnimationPtr& anim, const std::string& key) {
  if (!anim) return;
  removeAnimation(key);
  anim->startedAt = anim->beginTime > 0 ? anim->beginTime : Clock::now();
  anim->stopped = false;
  animations_.emplace_back(key, anim);
  setNeedsDisplay();
  double total = anim->totalDuration();
  // A finite animation gets a tick scheduled at its expected end, so its completion fires even if
  // no frame is drawn then. Infinite ones end only through removal.
  if (std::isfinite(total)) {
    double wait = std::max(0.0, anim->startedAt + total - Clock::now());
    std::weak_ptr<Layer> weak = weak_from_this();
    if (weak.expired()) return;  // a layer not held by shared_ptr cannot finish by itself
    // Holding only a weak pointer lets the layer die before the delay without being kept alive by
    // the pending callback.
    afterOnMain(wait, [weak] {
      if (auto l = weak.lock()) l->tick(Clock::now());
    });
  }
}

// Unlike the destructor, this calls the completion synchronously with false, after erasing the
// entry, so a callback that adds an animation under the same key sees the slot free.
void Layer::removeAnimation(const std::string& key) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->first == key) {
      // Copied before erase so that the animation outlives its removal from the list.
      AnimationPtr a = it->second;
      animations_.erase(it);
      setNeedsDisplay();
      if (!a->stopped) {
        a->stopped = true;
        if (a->completion) a->completion(false);
      }
      return;
    }
  }
}

void Layer::removeAllAnimations() {
  // The keys are copied first because each removal erases from animations_, and completion
  // callbacks may change the list too.
  auto keys = animationKeys();
  for (auto& k : keys) removeAnimation(k);
}

AnimationPtr Layer::animationForKey(const std::string& key) const {
  for (auto& [k, a] : animations_)
    if (k == key) return a;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> out;
  for (auto& [k, a] : animations_) out.push_back(k);
  return out;
}

// Marks each animation whose local time has reached its total duration, allowing 1e-9 of slack,
// and erases it if it is removed on completion. Completions run only after the loop, so callbacks
// that add or remove animations cannot invalidate the iterator. Returns whether any animations
// remain, including finished ones kept for a forward fill.
bool Layer::tick(double now) {
  std::vector<AnimationPtr> done;
  for (auto it = animations_.begin(); it != animations_.end();) {
    AnimationPtr a = it->second;
    double total = a->totalDuration();
    if (!a->stopped && std::isfinite(total) && now - a->startedAt + a->timeOffset >= total - 1e-9) {
      a->stopped = true;
      done.push_back(a);
      if (a->removedOnCompletion) {
        it = animations_.erase(it);
        setNeedsDisplay();
        continue;
      }
    }
    ++it;
  }
  for (auto& a : done)
    if (a->completion) a->completion(true);
  return !animations_.empty();
}

// Model values by key path. The transform subkeys come from decompose, with "transform.scale" as
// the mean of sx and sy. nullopt tells presented() that the key is not a base-layer property.
std::optional<AnimValue> Layer::valueForKeyPath(const std::string& k) const {
  if (k == "position") return position_;
  if (k == "position.x") return position_.x;
  if (k == "position.y") return position_.y;
  if (k == "bounds") return bounds_;
  if (k == "bounds.size") return bounds_.size;
  if (k == "bounds.origin") return bounds_.origin;
  if (k == "opacity") return opacity_;
  if (k == "cornerRadius") return cornerRadius_;
  if (k == "borderWidth") return borderWidth_;
  if (k == "borderColor") return borderColor_;
  // A layer with no background reads as fully transparent black, so a colour animation has
  // something to blend from.
  if (k == "backgroundColor") return background_ ? *background_ : Color{0, 0, 0, 0};
  if (k == "transform") return transform_;
  Decomposed d = decompose(transform_);
  if (k == "transform.rotation.z" || k == "transform.rotation") return d.rotation;
  if (k == "transform.scale") return (d.sx + d.sy) / 2;
  if (k == "transform.scale.x") return d.sx;
  if (k == "transform.scale.y") return d.sy;
  if (k == "transform.translation.x") return d.tx;
  if (k == "transform.translation.y") return d.ty;
  if (k == "transform.translation") return Size{d.tx, d.ty};
  return std::nullopt;
}

namespace {
template <class T>
const T* as(const AnimValue& v) {
  return std::get_if<T>(&v);
}
}  // namespace

bool Layer::setValueForKeyPath(const std::string& k, const AnimValue& v) {
  Presented p{bounds_, position_, transform_, opacity_, background_, cornerRadius_, borderWidth_, borderColor_};
  (void)p;
  // Only these keys, each with a matching value kind, are writable; any other key or kind returns
  // false and leaves the layer unchanged.
  if (k == "position" && as<Point>(v)) {
    setPosition(*as<Point>(v));
    return true;
  }
  if (k == "position.x" && as<double>(v)) {
    setPosition({*as<double>(v), position_.y});
    return true;
  }
  if (k == "position.y" && as<double>(v)) {
    setPosition({position_.x, *as<double>(v)});
    return true;
  }
  if (k == "bounds" && as<Rect>(v)) {
    setBounds(*as<Rect>(v));
    return true;
  }
  if (k == "opacity" && as<double>(v)) {
    setOpacity(*as<double>(v));
    return true;
  }
  if (k == "cornerRadius" && as<double>(v)) {
    setCornerRadius(*as<double>(v));
    return true;
  }
  if (k == "backgroundColor" && as<Color>(v)) {
    setBackgroundColor(*as<Color>(v));
    return true;
  }
  if (k == "transform" && as<AffineTransform>(v)) {
    setTransform(*as<AffineTransform>(v));
    return true;
  }
  return false;
}

// The base layer ignores animated values for keys it does not know; subclasses override this to
// receive them during presented().
void Layer::presentAnimatedValue(const std::string&, const AnimValue&) {}

Layer::Presented Layer::presented() const {
  // Starts from the model and overlays each active animation in list order, so a later animation
  // on the same key wins.
  Presented p{bounds_, position_, transform_, opacity_, background_, cornerRadius_, borderWidth_, borderColor_};
  if (animations_.empty()) return p;
  double now = Clock::now();
  Decomposed d = decompose(transform_);
  bool transformParts = false;
  for (const auto& [key, a] : animations_) {
    // Transitions change how render draws rather than a property, so they are skipped here.
    if (a->kind == Animation::Kind::Transition) continue;
    Animation::Sample s = a->sample(now);
    // Finished animations that are waiting for tick to erase them no longer affect the presented
    // values.
    if (!s.active || (a->stopped && a->removedOnCompletion)) continue;
    auto model = valueForKeyPath(a->keyPath);
    if (!model) {
      // With no model value, the animation is evaluated against 0.0, and the result goes to
      // presentAnimatedValue rather than to p.
      const_cast<Layer*>(this)->presentAnimatedValue(a->keyPath, a->valueAt(now, AnimValue(0.0)));
      continue;
    }
    AnimValue v = a->valueAt(now, *model);
    const std::string& k = a->keyPath;
    if (k == "position" && as<Point>(v))
      p.position = *as<Point>(v);
    else if (k == "position.x" && as<double>(v))
      p.position.x = *as<double>(v);
    else if (k == "position.y" && as<double>(v))
      p.position.y = *as<double>(v);
    else if (k == "bounds" && as<Rect>(v))
      p.bounds = *as<Rect>(v);
    else if (k == "bounds.size" && as<Size>(v))
      p.bounds.size = *as<Size>(v);
    else if (k == "bounds.origin" && as<Point>(v))
      p.bounds.origin = *as<Point>(v);
    else if (k == "opacity" && as<double>(v))
      p.opacity = *as<double>(v);
    else if (k == "cornerRadius" && as<double>(v))
      p.cornerRadius = *as<double>(v);
    else if (k == "borderWidth" && as<double>(v))
      p.borderWidth = *as<double>(v);
    else if (k == "borderColor" && as<Color>(v))
      p.borderColor = *as<Color>(v);
    else if (k == "backgroundColor" && as<Color>(v))
      p.background = *as<Color>(v);
    else if (k == "transform" && as<AffineTransform>(v)) {
      p.transform = *as<AffineTransform>(v);
      // A whole-transform animation also resets the decomposed parts, so a later part animation
      // edits this value rather than the model.
      d = decompose(p.transform);
    } else if (as<double>(v) && k.rfind("transform.", 0) == 0) {
      double x = *as<double>(v);
      transformParts = true;
      if (k == "transform.rotation.z" || k == "transform.rotation")
        d.rotation = x;
      else if (k == "transform.scale")
        d.sx = d.sy = x;
      else if (k == "transform.scale.x")
        d.sx = x;
      else if (k == "transform.scale.y")
        d.sy = x;
      else if (k == "transform.translation.x")
        d.tx = x;
      else if (k == "transform.translation.y")
        d.ty = x;
    } else {
      // Keys known to valueForKeyPath but not applied above go to the subclass hook; const_cast is
      // needed because presented() is const.
      const_cast<Layer*>(this)->presentAnimatedValue(k, v);
    }
  }
  if (transformParts) p.transform = compose(d);
  return p;
}

// Built-in keys read the fully composed presented state. Here "transform.scale" reports sx only,
// while valueForKeyPath reports the mean of sx and sy.
std::optional<AnimValue> Layer::presentationValue(const std::string& key) const {
  Presented p = presented();
  if (key == "position") return p.position;
  if (key == "bounds") return p.bounds;
  if (key == "opacity") return p.opacity;
  if (key == "transform") return p.transform;
  if (key == "backgroundColor") return p.background ? *p.background : Color{0, 0, 0, 0};
  if (key == "cornerRadius") return p.cornerRadius;
  Decomposed d = decompose(p.transform);
  if (key == "transform.rotation.z" || key == "transform.rotation") return d.rotation;
  if (key == "transform.translation.x") return d.tx;
  if (key == "transform.translation.y") return d.ty;
  if (key == "transform.scale") return d.sx;
  if (key == "position.x") return p.position.x;
  if (key == "position.y") return p.position.y;
  // Subclass keys: find an animation of that key.
  for (const auto& [k, a] : animations_)
    if (a->keyPath == key) {
      auto model = valueForKeyPath(key);
      if (model && a->sample(Clock::now()).active) return a->valueAt(Clock::now(), *model);
    }
  return valueForKeyPath(key);
}

Rect Layer::presentationFrame() const {
  Presented p = presented();
  // Same geometry as frame(), but from presented bounds, position and transform; the anchor comes
  // from the model.
  Rect local{-anchor_.x * p.bounds.width(), -anchor_.y * p.bounds.height(), p.bounds.width(), p.bounds.height()};
  return p.transform.applyToRect(local).offsetBy(p.position.x, p.position.y);
}

void Layer::drawContent(cairo_t* cr) {
  // The contents picture is laid out in bounds according to contentsGravity.
  if (!contents_) return;
  Rect r = contentRect(contentsGravity, {contents_->pointWidth(), contents_->pointHeight()}, bounds_);
  drawImage(cr, *contents_, r);
}

static void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
  // A new path keeps segments left from earlier drawing out of this shape.
  cairo_new_path(cr);
  Path::roundedRect(r, radius).addToCairo(cr);
}

// A masked layer's mask as last drawn, kept while nothing it depends on changes (see maskKey).
struct Layer::KeptMask {
  // Flattened description of everything the cached pixels depend on, as built by maskKey.
  std::vector<double> key;
  // Held so that the contents image is compared by identity, which the numeric key cannot capture.
  ImagePtr contents;
  // Owns one cairo reference, released by the destructor; copying is deleted so that this
  // reference is never released twice.
  cairo_pattern_t* pattern = nullptr;
  KeptMask() = default;
  KeptMask(const KeptMask&) = delete;
  KeptMask& operator=(const KeptMask&) = delete;
  ~KeptMask() {
    if (pattern) cairo_pattern_destroy(pattern);
  }
};

namespace {
// Everything the mask's pixels depend on, or false when the mask is not plain enough to say so
// (animated, with sublayers or a mask of its own, a subclass, a clip that is not rectangles, a
// target that is not an image). The contents picture is compared by identity beside the key.
bool maskKey(cairo_t* cr, const Layer& m, std::vector<double>& key) {
  // typeid must match exactly, so any subclass of Layer, whose drawing this function cannot
  // describe, is never cached.
  if (typeid(m) != typeid(Layer) || !m.sublayers().empty() || m.hasAnimations() || m.mask()) return false;
  // The group target is the surface currently being drawn into, which is the pushed group when
  // render has opened one.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  // Copying the clip as rectangles fails when the clip has non-rectangular edges, and such a clip
  // makes the mask uncacheable.
  bool rectangles = clip->status == CAIRO_STATUS_SUCCESS;
  key.clear();
  if (rectangles)
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      key.insert(key.end(), {r.x, r.y, r.width, r.height});
    }
  cairo_rectangle_list_destroy(clip);
  if (!rectangles) return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  double ox = 0, oy = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // The drawing state that changes the output pixels: the current matrix, device offset, clip
  // extents, target size and format, operator, antialias and tolerance.
  key.insert(key.end(), {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0, ox, oy, x1, y1, x2, y2,
                         double(cairo_image_surface_get_width(target)), double(cairo_image_surface_get_height(target)),
                         double(cairo_image_surface_get_format(target)), double(cairo_get_operator(cr)),
                         double(cairo_get_antialias(cr)), cairo_get_tolerance(cr)});
  const Rect b = m.bounds();
  const Point pos = m.position(), anchor = m.anchorPoint();
  const AffineTransform t = m.transform();
  const auto bg = m.backgroundColor();
  const Color bgc = bg.value_or(Color{0, 0, 0, 0}), border = m.borderColor();
  // Every property of the mask layer that the base render() reads, including its shadow, border
  // and gravity.
  key.insert(key.end(), {b.x(),
                         b.y(),
                         b.width(),
                         b.height(),
                         pos.x,
                         pos.y,
                         anchor.x,
                         anchor.y,
                         t.a,
                         t.b,
                         t.c,
                         t.d,
                         t.tx,
                         t.ty,
                         m.opacity(),
                         double(m.isHidden()),
                         double(bg.has_value()),
                         bgc.r,
                         bgc.g,
                         bgc.b,
                         bgc.a,
                         m.cornerRadius(),
                         double(m.masksToBounds()),
                         m.borderWidth(),
                         border.r,
                         border.g,
                         border.b,
                         border.a,
                         m.shadowOpacity,
                         m.shadowColor.r,
                         m.shadowColor.g,
                         m.shadowColor.b,
                         m.shadowColor.a,
                         m.shadowOffset.width,
                         m.shadowOffset.height,
                         double(m.contentsGravity)});
  // Size, scale and orientation of the contents are added; the image's identity is checked
  // separately in maskPattern.
  if (auto c = m.contents())
    key.insert(key.end(), {double(c->width()), double(c->height()), c->scale(), double(c->orientation())});
  return true;
}

}  // namespace

// Returns a new pattern reference that the caller must destroy; the cache keeps its own.
cairo_pattern_t* Layer::maskPattern(cairo_t* cr) {
  std::vector<double> key;
  const bool keep = maskKey(cr, *mask_, key);
  // The mutex guards keptMask_ for the whole lookup and replacement.
  std::lock_guard lock(keptMaskMu_);
  if (keep && keptMask_ && keptMask_->key == key && keptMask_->contents == mask_->contents())
    return cairo_pattern_reference(keptMask_->pattern);
  // The mask layer renders into a temporary group, and its alpha later masks this layer's content.
  cairo_push_group(cr);
  // The mask is drawn in this layer's bounds space; its own masksToBounds decides clipping.
  mask_->render(cr);
  cairo_pattern_t* pattern = cairo_pop_group(cr);
  // The old cache is dropped even when the new mask cannot be cached, so a stale pattern is never
  // reused.
  keptMask_.reset();
  if (keep) {
    keptMask_ = std::make_shared<KeptMask>();
    keptMask_->key = std::move(key);
    keptMask_->contents = mask_->contents();
    keptMask_->pattern = cairo_pattern_reference(pattern);
  }
  return pattern;
}

void Layer::render(cairo_t* cr) {
  // A hidden layer draws nothing, and neither do its sublayers.
  if (hidden_) return;
  Presented p = presented();
  // A layer that is nearly transparent is skipped entirely, sublayers included.
  if (p.opacity <= 0.001) return;
  AnimationPtr transition = animationForKey("transition");
  double now = Clock::now();
  cairo_save(cr);
  // The origin moves to position, the transform applies about the anchor, and the origin then
  // moves to the bounds' top-left corner.
  cairo_translate(cr, p.position.x, p.position.y);
  if (!p.transform.isIdentity()) {
    cairo_matrix_t m{p.transform.a, p.transform.b, p.transform.c, p.transform.d, p.transform.tx, p.transform.ty};
    cairo_transform(cr, &m);
  }
  cairo_translate(cr, -anchor_.x * p.bounds.width(), -anchor_.y * p.bounds.height());
  Rect local{0, 0, p.bounds.width(), p.bounds.height()};

  bool useSnapshot = false;
  double dissolve = -1;
  // A flip scales horizontally by |cos(π·prog)| about the centre and shows the snapshot for the
  // first half. At prog 0.25 the width is about 0.707 of full size, showing the snapshot. A
  // crossDissolve draws the live content, then the snapshot on top with alpha 1 − prog.
  if (transition && !transition->stopped) {
    Animation::Sample s = transition->sample(now);
    double prog = transition->timing.evaluate(s.progress);
    if (transition->kind == Animation::Kind::Transition && transition->transitionSnapshot) {
      if (transition->flipFromLeft || !transition->flipFromLeft) {
        if (transition->keyPath == "crossDissolve") {
          dissolve = prog;
        } else {
          double sc = std::cos(M_PI * prog);
          useSnapshot = prog < 0.5;
          // The 0.001 floor keeps the matrix invertible at prog 0.5, since a zero scale would put
          // the cairo context in an error state.
          double sx = std::max(0.001, std::fabs(sc));
          cairo_translate(cr, local.midX(), local.midY());
          cairo_scale(cr, sx, 1);
          cairo_translate(cr, -local.midX(), -local.midY());
        }
      }
    }
  }
  // The bounds origin scrolls the content: with bounds.x = 10, content point (10, 0) appears at
  // the layer's left edge.
  cairo_translate(cr, -p.bounds.x(), -p.bounds.y());
  Rect inBounds = p.bounds;

  // With partial opacity, a mask or a dissolve, everything is first composited into one group and
  // then blended once, so overlapping children do not show through each other.
  bool group = p.opacity < 0.999 || mask_ || dissolve >= 0;
  if (group) cairo_push_group(cr);

  if (useSnapshot) {
    drawImage(cr, *transition->transitionSnapshot, inBounds);
  } else {
    // The shadow is an offset copy of the rounded background shape at half of shadowOpacity, drawn
    // only when a background exists.
    if (shadowOpacity > 0 && p.background) {
      cairo_save(cr);
      roundedRectPath(cr, inBounds.offsetBy(shadowOffset.width, shadowOffset.height), p.cornerRadius);
      setCairoColor(cr, shadowColor, shadowOpacity * 0.5);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    if (p.background && p.background->a > 0) {
      roundedRectPath(cr, inBounds, p.cornerRadius);
      setCairoColor(cr, *p.background);
      cairo_fill(cr);
    }
    // The save bounds the clip to content and sublayers, so the border drawn afterwards is not
    // clipped.
    cairo_save(cr);
    if (masksToBounds_) {
      roundedRectPath(cr, inBounds, p.cornerRadius);
      cairo_clip(cr);
    }
    if (needsDrawContent()) {
      cairo_save(cr);
      drawContent(cr);
      cairo_restore(cr);
    }
    // Iterating over a copy keeps the loop valid if a sublayer changes the tree while rendering.
    for (auto& s : std::vector<LayerPtr>(sublayers_)) s->render(cr);
    cairo_restore(cr);
    if (p.borderWidth > 0 && p.borderColor.a > 0) {
      double bw = p.borderWidth;
      // Insetting by half the stroke width keeps the border inside the bounds, and the radius
      // shrinks by the same amount so the curve follows the outer edge.
      roundedRectPath(cr, inBounds.insetBy(bw / 2, bw / 2), std::max(0.0, p.cornerRadius - bw / 2));
      cairo_set_line_width(cr, bw);
      setCairoColor(cr, p.borderColor);
      cairo_stroke(cr);
    }
  }
  if (dissolve >= 0) drawImage(cr, *transition->transitionSnapshot, inBounds, 1 - dissolve);

  if (group) {
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (mask_) {
      // The content is painted through the mask into a fresh group, and both source patterns are
      // released before that group becomes the new content.
      cairo_pattern_t* maskPat = maskPattern(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, maskPat);
      cairo_pattern_destroy(maskPat);
      cairo_pattern_destroy(content);
      content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    // An opacity above 1 is capped, since cairo expects alpha in [0, 1].
    cairo_paint_with_alpha(cr, std::min(1.0, p.opacity));
    cairo_pattern_destroy(content);
  }
  cairo_restore(cr);
}

ImagePtr Layer::renderToImage(double scale) {
  // The pixel size is bounds times scale, rounded, so 100.4 × 2 gives 201. A size of zero or less
  // gives nullptr.
  int w = static_cast<int>(std::lround(bounds_.width() * scale));
  int h = static_cast<int>(std::lround(bounds_.height() * scale));
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale, scale);
  // Draw as if placed at the origin without its own position/transform.
  Point pos = position_;
  AffineTransform t = transform_;
  // Positioning at the anchor offset with an identity transform puts the bounds at (0, 0) on the
  // surface; both values are restored after rendering.
  position_ = {anchor_.x * bounds_.width(), anchor_.y * bounds_.height()};
  transform_ = {};
  render(cr);
  position_ = pos;
  transform_ = t;
  cairo_destroy(cr);
  // The image is built from the surface, and the surface's own reference is then released.
  ImagePtr img = imageFromCairoSurface(s, scale);
  cairo_surface_destroy(s);
  return img;
}

// ---------------------------------------------------------------------------------------
// Shape and gradient layers

std::optional<AnimValue> ShapeLayer::valueForKeyPath(const std::string& key) const {
  // Adds the shape properties to the base key paths, so animations of these keys have a model
  // value to start from.
  if (key == "path") return path;
  if (key == "strokeEnd") return strokeEnd;
  if (key == "strokeStart") return strokeStart;
  if (key == "lineWidth") return lineWidth;
  return Layer::valueForKeyPath(key);
}

bool ShapeLayer::setValueForKeyPath(const std::string& key, const AnimValue& v) {
  if (key == "path" && as<Path>(v)) {
    path = *as<Path>(v);
    setNeedsDisplay();
    return true;
  }
  if (key == "strokeEnd" && as<double>(v)) {
    strokeEnd = *as<double>(v);
    setNeedsDisplay();
    return true;
  }
  if (key == "strokeStart" && as<double>(v)) {
    strokeStart = *as<double>(v);
    setNeedsDisplay();
    return true;
  }
  return Layer::setValueForKeyPath(key, v);
}

// Receives animated values for the current drawContent pass; hasShown_ records whether the path
// itself is animated.
void ShapeLayer::presentAnimatedValue(const std::string& key, const AnimValue& v) {
  if (key == "path" && as<Path>(v)) {
    shownPath_ = *as<Path>(v);
    hasShown_ = true;
  } else if (key == "strokeEnd" && as<double>(v)) {
    shownStrokeEnd_ = *as<double>(v);
  } else if (key == "strokeStart" && as<double>(v)) {
    shownStrokeStart_ = *as<double>(v);
  }
}

void ShapeLayer::drawContent(cairo_t* cr) {
  // The shown values are reset to the model, then presented() is run. The shape keys are not
  // handled by the base switch, so their animations arrive through presentAnimatedValue and
  // overwrite these fields.
  hasShown_ = false;
  shownStrokeEnd_ = strokeEnd;
  shownStrokeStart_ = strokeStart;
  // presented() already ran for this frame in render(); run again to fill the shown values.
  (void)presented();
  const Path& p = hasShown_ ? shownPath_ : path;
  if (fillColor && fillColor->a > 0) {
    cairo_new_path(cr);
    p.addToCairo(cr);
    // evenOddFill chooses between the even-odd and nonzero winding rules for self-overlapping
    // paths.
    cairo_set_fill_rule(cr, evenOddFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setCairoColor(cr, *fillColor);
    cairo_fill(cr);
  }
  // Strokes only when there is a visible colour, a positive width and a non-empty range between
  // start and end.
  if (strokeColor && strokeColor->a > 0 && lineWidth > 0 && shownStrokeEnd_ > shownStrokeStart_) {
    cairo_new_path(cr);
    p.addToCairo(cr);
    cairo_set_line_width(cr, lineWidth);
    // When the stroke is partial, the trimming dash set below replaces this pattern.
    if (!lineDashPattern.empty()) cairo_set_dash(cr, lineDashPattern.data(), int(lineDashPattern.size()), 0);
    if (shownStrokeStart_ > 0 || shownStrokeEnd_ < 1) {
      // Partial stroke through a dash covering [start, end] of the flattened length.
      cairo_path_t* flat = cairo_copy_path_flat(cr);
      double len = 0;
      cairo_path_data_t last{};
      // Each element takes header.length data entries, so adding it steps to the next header.
      for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        auto& h = flat->data[i].header;
        if (h.type == CAIRO_PATH_MOVE_TO)
          last = flat->data[i + 1];
        else if (h.type == CAIRO_PATH_LINE_TO) {
          double dx = flat->data[i + 1].point.x - last.point.x, dy = flat->data[i + 1].point.y - last.point.y;
          len += std::sqrt(dx * dx + dy * dy);
          last = flat->data[i + 1];
        }
      }
      cairo_path_destroy(flat);
      // The dash is "on" for the visible length and "off" for more than the whole path, so only
      // one dash can show; the negative offset moves it to start. With len 200, start 0.25 and end
      // 0.75, the stroke shows from 50 to 150 along the path.
      double dash[2] = {std::max(1e-6, (shownStrokeEnd_ - shownStrokeStart_) * len), len + 1};
      cairo_set_dash(cr, dash, 2, -shownStrokeStart_ * len);
    }
    setCairoColor(cr, *strokeColor);
    cairo_stroke(cr);
  }
}

// Draws a linear gradient across the bounds. startPoint and endPoint are unit coordinates within
// bounds, so (0, 0) to (0, 1) runs from top to bottom.
void GradientLayer::drawContent(cairo_t* cr) {
  if (colors.empty()) return;
  Rect b = bounds_;
  cairo_pattern_t* pat =
      cairo_pattern_create_linear(b.x() + startPoint.x * b.width(), b.y() + startPoint.y * b.height(),
                                  b.x() + endPoint.x * b.width(), b.y() + endPoint.y * b.height());
  for (size_t i = 0; i < colors.size(); ++i) {
    // A colour without a matching location is placed evenly: three colours go at 0, 0.5 and 1, and
    // a single colour sits at 0.
    double at = i < locations.size() ? locations[i] : (colors.size() > 1 ? double(i) / (colors.size() - 1) : 0);
    cairo_pattern_add_color_stop_rgba(pat, at, colors[i].r, colors[i].g, colors[i].b, colors[i].a);
  }
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_set_source(cr, pat);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
}

}  // namespace kit
