// Gesture recognisers: tap, swipe, pan (and screen-edge pan), with failure requirements and
// the precedence rules the window applies when several want the same touches.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// Recognisers that turn a single touch stream from the window into taps, swipes and pans. The
// window feeds each recogniser through touchBegan/Moved/Ended/Cancelled. A subclass calls want()
// to signal that it would begin, or fail() to drop out. The window then weighs wantsToBegin, the
// failure requirements and the delegate closures, and sets the outcome with setStateByArbiter.
// Recognisers are shared_ptr-owned, and requirements are held as weak_ptr, so one recogniser never
// keeps another alive. Pans are continuous and move through Began/Changed; the edge pan only
// narrows where a pan may start.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
  // Recognition is reported as Ended, so a discrete recogniser that succeeds reads as finished().
  static constexpr State Recognized = State::Ended;
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = nullptr);
  virtual ~GestureRecognizer() = default;
  void addTarget(Action action) { actions_.push_back(std::move(action)); }
  State state() const { return state_; }
  View* view() const { return view_; }
  bool enabled = true;
  bool cancelsTouchesInView = true;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = true;
  // Delegate questions as closures.
  std::function<bool(GestureRecognizer&)> shouldBegin;
  std::function<bool(GestureRecognizer&, GestureRecognizer&)> shouldRecognizeSimultaneously;
  std::function<bool(GestureRecognizer&, const Touch&)> shouldReceiveTouch;
  // This recogniser begins only once `other` has failed.
  void requireToFail(const std::shared_ptr<GestureRecognizer>& other) { failureRequirements_.push_back(other); }
  Point locationInView(const View* v) const;
  // Only one touch is tracked, so the answer is 1 while a touch is down and 0 otherwise.
  int numberOfTouches() const { return touching_ ? 1 : 0; }
  virtual std::string kind() const { return "gesture"; }

  // Driven by the window.
  virtual void touchBegan(const Touch& t);
  virtual void touchMoved(const Touch& t);
  virtual void touchEnded(const Touch& t);
  virtual void touchCancelled(const Touch& t);
  virtual void reset();
  void attachTo(View* v) { view_ = v; }
  // What the recogniser wants (set by subclasses); the window decides whether it may.
  bool wantsToBegin() const { return wants_; }
  bool isContinuous() const { return continuous_; }
  // These are weak pointers; a requirement whose recogniser has been destroyed shows up here as
  // expired.
  const std::vector<std::weak_ptr<GestureRecognizer>>& failureRequirements() const { return failureRequirements_; }
  void setStateByArbiter(State s);
  void fire();
  // Ended counts as finished, not active, so a recognised tap is never isActive().
  bool isActive() const { return state_ == State::Began || state_ == State::Changed; }
  bool finished() const { return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed; }

 protected:
  void want() { wants_ = true; }
  void fail();
  void setState(State s);  // for continuous updates once begun
  Point location_;
  Point start_;
  double startTime_ = 0;
  bool touching_ = false;
  bool continuous_ = false;
  bool wants_ = false;
  State state_ = State::Possible;
  View* view_ = nullptr;
  std::vector<Action> actions_;
  std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  std::string kind() const override { return "tap"; }
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void reset() override;

 private:
  int taps_ = 0;
};

// Values are distinct bits so they can be combined: Left|Right is 3, for the unsigned direction
// field below.
enum class SwipeDirection : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  // A bitmask of SwipeDirection values; the default accepts rightward swipes only.
  unsigned direction = static_cast<unsigned>(SwipeDirection::Right);
  double minimumDistance = 40;
  double maximumDuration = 0.6;
  std::string kind() const override { return "swipe"; }
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  // Marks pans as continuous, the only constructor in this file that sets continuous_; the edge
  // pan inherits it.
  explicit PanGestureRecognizer(Action action = nullptr) : GestureRecognizer(std::move(action)) { continuous_ = true; }
  std::string kind() const override { return "pan"; }
  Point translationInView(const View* v) const;
  void setTranslation(Point t, const View* v);
  Point velocityInView(const View* v) const;
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchCancelled(const Touch& t) override;
  double hysteresis = 10;

 protected:
  // The base pan accepts a touch starting anywhere; subclasses override this to limit where a pan
  // may begin.
  virtual bool acceptsStart(const Touch& t) const { return true; }
  Point translationBase_;
  Point velocity_;
  Point lastLoc_;
  double lastTime_ = 0;
};

// A pan that starts only from the left edge of the screen (the back-swipe).
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  double edgeWidth = 20;
  std::string kind() const override { return "edgePan"; }

 protected:
  // Compares the window x, not a view-local x, so the edge is the window's left side. With the
  // default edgeWidth, a touch at x=20 is accepted and one at x=21 is not.
  bool acceptsStart(const Touch& t) const override { return t.windowLocation.x <= edgeWidth; }
};

}  // namespace kit
