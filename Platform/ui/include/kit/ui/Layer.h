// Layers: the rendered tree under the views, with key-path animations on the run loop's clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/Graphics.h"

namespace kit {

class View;
class Layer;
using LayerPtr = std::shared_ptr<Layer>;

using AnimValue = std::variant<double, Point, Size, Rect, Color, AffineTransform, Path>;
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t);
AnimValue addValues(const AnimValue& a, const AnimValue& b, double times);

// A cubic timing curve from (0,0) to (1,1).
struct TimingFunction {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  static TimingFunction defaultCurve() { return {0.25, 0.1, 0.25, 1}; }
  double evaluate(double t) const;
};

// An animation of one key path of a layer. Values sample Clock::now().
class Animation {
 public:
  enum class Kind { Basic, Keyframe, Spring, Transition };
  enum class FillMode { Removed, Forwards, Backwards, Both };

  static std::shared_ptr<Animation> basic(std::string keyPath);
  static std::shared_ptr<Animation> keyframe(std::string keyPath);
  static std::shared_ptr<Animation> spring(std::string keyPath, double damping, double initialVelocity);

  Kind kind = Kind::Basic;
  std::string keyPath;
  std::optional<AnimValue> fromValue, toValue, byValue;
  std::vector<AnimValue> values;  // keyframes
  std::vector<double> keyTimes;   // 0..1, one per value (even spacing when empty)
  double duration = 0.25;
  double beginTime = 0;  // absolute Clock time; 0 = when added
  double timeOffset = 0;
  double repeatCount = 0;  // INFINITY repeats for ever
  bool autoreverses = false;
  bool cumulative = false;
  bool additive = false;
  bool removedOnCompletion = true;
  FillMode fillMode = FillMode::Removed;
  TimingFunction timing = TimingFunction::linear();
  double damping = 1, initialVelocity = 0;  // spring
  // Flip transitions: the picture shown during the first half.
  ImagePtr transitionSnapshot;
  bool flipFromLeft = true;
  // Called once, with true when the animation ran to its end, false when removed before.
  std::function<void(bool finished)> completion;

  // Progress of one pass at time now (after timing), and the whole state.
  struct Sample {
    bool active;  // within its active time (or filled)
    double progress;
    int iteration;
  };
  Sample sample(double now) const;
  double totalDuration() const;  // INFINITY when repeating for ever
  AnimValue valueAt(double now, const AnimValue& model) const;

  // Set by the layer.
  double startedAt = 0;
  bool stopped = false;
};
using AnimationPtr = std::shared_ptr<Animation>;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static LayerPtr create() { return std::make_shared<Layer>(); }
  Layer() = default;
  virtual ~Layer();

  // Geometry (model values).
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& r);
  Point position() const { return position_; }
  void setPosition(Point p);
  Point anchorPoint() const { return anchor_; }
  void setAnchorPoint(Point p) {
    anchor_ = p;
    setNeedsDisplay();
  }
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& t);
  Rect frame() const;
  void setFrame(const Rect& r);
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) {
    hidden_ = h;
    setNeedsDisplay();
  }

  // Appearance.
  std::optional<Color> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) {
    masksToBounds_ = m;
    setNeedsDisplay();
  }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) {
    borderWidth_ = w;
    setNeedsDisplay();
  }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c) {
    borderColor_ = c;
    setNeedsDisplay();
  }
  Color shadowColor = Color{0, 0, 0, 1};
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  ImagePtr contents() const { return contents_; }
  void setContents(ImagePtr img) {
    contents_ = std::move(img);
    setNeedsDisplay();
  }
  ContentMode contentsGravity = ContentMode::ScaleToFill;
  // A mask: the mask layer's alpha (its contents, fill or shape) decides what shows. A shape
  // layer used as mask is not clipped to its own frame.
  LayerPtr mask() const { return mask_; }
  void setMask(LayerPtr m);

  // Tree.
  const std::vector<LayerPtr>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  void addSublayer(const LayerPtr& l);
  void insertSublayer(const LayerPtr& l, size_t index);
  void removeFromSuperlayer();
  View* delegateView() const { return view_; }
  void setDelegateView(View* v) { view_ = v; }

  // Animations.
  void addAnimation(const AnimationPtr& anim, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  AnimationPtr animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !animations_.empty(); }

  // Key-path access ("position", "position.x", "bounds", "opacity", "transform",
  // "transform.rotation.z", "transform.scale", "transform.translation.x", "backgroundColor",
  // "cornerRadius", "path", "strokeEnd", ...).
  virtual std::optional<AnimValue> valueForKeyPath(const std::string& key) const;
  virtual bool setValueForKeyPath(const std::string& key, const AnimValue& v);
  // The value as currently shown (animations applied at Clock::now()).
  std::optional<AnimValue> presentationValue(const std::string& key) const;
  // A copy of this layer's properties with animations applied (no sublayers).
  Rect presentationFrame() const;

  // Drawing of this layer's own content (not its sublayers), in its bounds' coordinates.
  virtual void drawContent(cairo_t* cr);
  virtual bool needsDrawContent() const { return contents_ != nullptr; }

  void setNeedsDisplay();
  // Renders this layer and its sublayers into cr (coordinates of the superlayer).
  void render(cairo_t* cr);
  // Renders into a new picture of the layer's bounds size at scale.
  ImagePtr renderToImage(double scale = kScreenScale);

  // Drives animations: removes the finished ones and calls completions. Returns true while
  // any animation is left.
  bool tick(double now);

 protected:
  // Applies presentation values of animations to a copy of the model.
  struct Presented {
    Rect bounds;
    Point position;
    AffineTransform transform;
    double opacity;
    std::optional<Color> background;
    double cornerRadius;
    double borderWidth;
    Color borderColor;
  };
  Presented presented() const;
  virtual void presentAnimatedValue(const std::string& key, const AnimValue& v);
  // The mask drawn into a group in this layer's bounds space (a new reference). The last one is
  // kept and given again while nothing its pixels depend on has changed.
  cairo_pattern_t* maskPattern(cairo_t* cr);

  Rect bounds_;
  Point position_;
  Point anchor_{0.5, 0.5};
  AffineTransform transform_;
  double opacity_ = 1;
  bool hidden_ = false;
  std::optional<Color> background_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  Color borderColor_ = Color{0, 0, 0, 1};
  ImagePtr contents_;
  LayerPtr mask_;
  std::vector<LayerPtr> sublayers_;
  Layer* superlayer_ = nullptr;
  View* view_ = nullptr;
  std::vector<std::pair<std::string, AnimationPtr>> animations_;

  friend class View;

 private:
  struct KeptMask;
  std::mutex keptMaskMu_;
  std::shared_ptr<KeptMask> keptMask_;  // under keptMaskMu_; made on the first masked drawing
};

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }
  Path path;
  std::optional<Color> fillColor = Color{0, 0, 0, 1};
  std::optional<Color> strokeColor;
  double lineWidth = 1;
  double strokeStart = 0, strokeEnd = 1;
  std::vector<double> lineDashPattern;
  bool evenOddFill = false;

  std::optional<AnimValue> valueForKeyPath(const std::string& key) const override;
  bool setValueForKeyPath(const std::string& key, const AnimValue& v) override;
  void drawContent(cairo_t* cr) override;
  bool needsDrawContent() const override { return true; }

 protected:
  void presentAnimatedValue(const std::string& key, const AnimValue& v) override;
  Path shownPath_;
  double shownStrokeEnd_ = 1;
  double shownStrokeStart_ = 0;
  bool hasShown_ = false;
};

class GradientLayer : public Layer {
 public:
  static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }
  std::vector<Color> colors;
  std::vector<double> locations;
  Point startPoint{0.5, 0}, endPoint{0.5, 1};  // unit coordinates of the bounds
  void drawContent(cairo_t* cr) override;
  bool needsDrawContent() const override { return true; }
};

// Set while the renderer draws; any setter marks the screen dirty.
void markScreenDirty();
bool screenIsDirty();
void clearScreenDirty();

}  // namespace kit
