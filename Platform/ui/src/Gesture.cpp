/*
 * Turns touch callbacks into gestures. The base recognizer records the start and current window
 * locations and the start time. Subclasses decide from them whether to want the gesture or fail
 * it, and a pan then moves through Changed, Ended or Cancelled, firing at each step. fail only
 * moves a Possible gesture to Failed. setStateByArbiter lets outside code set any state, and
 * clears the wish when that state is Failed. fire calls every registered action.
 */
#include "kit/ui/Gesture.h"

#include <cmath>

#include <kit/Dispatch.h>

namespace kit {

GestureRecognizer::GestureRecognizer(Action action) {
  // An empty action is not stored.
  if (action) actions_.push_back(std::move(action));
}

Point GestureRecognizer::locationInView(const View* v) const {
  // location_ is in window space; with a null view it is returned unchanged.
  return v ? v->convertPointFrom(location_, nullptr) : location_;
}

void GestureRecognizer::touchBegan(const Touch& t) {
  touching_ = true;
  // start_ and startTime_ are the reference for the distance and duration checks in the
  // subclasses.
  location_ = start_ = t.windowLocation;
  startTime_ = t.timestamp;
}
void GestureRecognizer::touchMoved(const Touch& t) { location_ = t.windowLocation; }
void GestureRecognizer::touchEnded(const Touch& t) {
  location_ = t.windowLocation;
  touching_ = false;
}
void GestureRecognizer::touchCancelled(const Touch& t) {
  touching_ = false;
  fail();
}

// Returns to Possible; the locations are kept.
void GestureRecognizer::reset() {
  state_ = State::Possible;
  wants_ = false;
  touching_ = false;
}

void GestureRecognizer::fail() {
  // Only a Possible gesture fails, so a recognized or finished gesture keeps its state.
  if (state_ == State::Possible) {
    state_ = State::Failed;
    wants_ = false;
  }
}

void GestureRecognizer::setState(State s) { state_ = s; }
void GestureRecognizer::setStateByArbiter(State s) {
  state_ = s;
  if (s == State::Failed) wants_ = false;
}

void GestureRecognizer::fire() {
  // keep holds the recognizer alive while its actions run. The loop walks a copy of actions_, so
  // actions added or removed during a call do not disturb it.
  auto keep = shared_from_this();
  for (auto& a : std::vector<Action>(actions_))
    if (a) a(*this);
}

// Tap ------------------------------------------------------------------------------------

void TapGestureRecognizer::touchBegan(const Touch& t) { GestureRecognizer::touchBegan(t); }
// A move more than 10 points from the touch-down fails the tap.
void TapGestureRecognizer::touchMoved(const Touch& t) {
  GestureRecognizer::touchMoved(t);
  Point d = t.windowLocation - start_;
  if (std::hypot(d.x, d.y) > 10) fail();
}
void TapGestureRecognizer::touchEnded(const Touch& t) {
  GestureRecognizer::touchEnded(t);
  if (state_ != State::Possible) return;
  Point d = t.windowLocation - start_;
  // Each tap is measured from its own touch-down: an end more than 10 points away, or later than
  // 1.5 s, fails the tap.
  if (std::hypot(d.x, d.y) > 10 || t.timestamp - startTime_ > 1.5) return fail();
  // taps_ counts completed taps; reaching numberOfTapsRequired wants the gesture.
  if (++taps_ >= numberOfTapsRequired) {
    want();
    return;
  }
  // Wait a short while for the next tap.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  // seen records the count at this tap. After 0.35 s, if no further tap has come and the gesture
  // is still Possible and not wanted, it fails and resets. Example, a double tap: the first tap
  // sets taps_ to 1 and starts a timer with seen = 1. A second tap within 0.35 s sets taps_ to 2
  // and wants the gesture, so the timer finds 2 ≠ 1 and does nothing.
  int seen = taps_;
  // The weak pointer lets the recognizer be destroyed before the timer runs.
  afterOnMain(0.35, [weak, seen] {
    auto g = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
    if (g && g->taps_ == seen && g->state_ == State::Possible && !g->wants_) {
      g->fail();
      g->reset();
    }
  });
}
void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  taps_ = 0;
}

// Swipe ----------------------------------------------------------------------------------

void SwipeGestureRecognizer::touchMoved(const Touch& t) {
  GestureRecognizer::touchMoved(t);
  // Decides only once: after failing or wanting, later moves change nothing.
  if (state_ != State::Possible || wants_) return;
  if (t.timestamp - startTime_ > maximumDuration) return fail();
  Point d = t.windowLocation - start_;
  struct Dir {
    SwipeDirection dir;
    double along, across;
  } dirs[] = {{SwipeDirection::Right, d.x, std::fabs(d.y)},
              {SwipeDirection::Left, -d.x, std::fabs(d.y)},
              {SwipeDirection::Up, -d.y, std::fabs(d.x)},
              {SwipeDirection::Down, d.y, std::fabs(d.x)}};
  bool anyPossible = false;
  for (auto& dd : dirs) {
    // direction is a bit mask; directions that are not allowed are skipped.
    if (!(direction & static_cast<unsigned>(dd.dir))) continue;
    // Recognized once the distance along a direction reaches minimumDistance and the sideways
    // drift is at most 0.6 of it. For example, a move of (60, 30) to the right qualifies because
    // 30 ≤ 36.
    if (dd.along >= minimumDistance && dd.across <= dd.along * 0.6) {
      want();
      return;
    }
    // A direction stays possible while the touch has not moved back more than 10 points and the
    // sideways drift is within max(20, along).
    if (dd.along > -10 && dd.across <= std::max(20.0, dd.along)) anyPossible = true;
  }
  // Fails as soon as no allowed direction can still be reached.
  if (!anyPossible) fail();
}

void SwipeGestureRecognizer::touchEnded(const Touch& t) {
  // The end location goes through the same test as a move; a swipe not recognized by then fails.
  touchMoved(t);
  GestureRecognizer::touchEnded(t);
  if (!wants_) fail();
}

// Pan ------------------------------------------------------------------------------------

Point PanGestureRecognizer::translationInView(const View* v) const {
  // Translation is the current location minus the start, plus the base set by setTranslation,
  // measured in v's space when v is given.
  Point a = start_, b = location_;
  if (v) {
    a = v->convertPointFrom(a, nullptr);
    b = v->convertPointFrom(b, nullptr);
  }
  return b - a + translationBase_;
}

void PanGestureRecognizer::setTranslation(Point t, const View* v) {
  // Moves the start to the current location, so the translation reads exactly t from this moment.
  start_ = location_;
  translationBase_ = t;
}

Point PanGestureRecognizer::velocityInView(const View* v) const { return velocity_; }

void PanGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  translationBase_ = {};
  velocity_ = {};
  lastLoc_ = t.windowLocation;
  lastTime_ = t.timestamp;
  if (!acceptsStart(t)) fail();
}

void PanGestureRecognizer::touchMoved(const Touch& t) {
  GestureRecognizer::touchMoved(t);
  double dt = t.timestamp - lastTime_;
  if (dt > 1e-4) {
    // Smooths the velocity: 70% of the new sample and 30% of the old. For example, old 100 and
    // sample 200 give 170. Samples less than 0.1 ms apart are skipped to avoid dividing by nearly
    // zero.
    Point v = (t.windowLocation - lastLoc_) * (1.0 / dt);
    velocity_ = {velocity_.x * 0.3 + v.x * 0.7, velocity_.y * 0.3 + v.y * 0.7};
  }
  lastLoc_ = t.windowLocation;
  lastTime_ = t.timestamp;
  if (state_ == State::Possible && !wants_) {
    Point d = t.windowLocation - start_;
    // Wanted once the touch has moved hysteresis points from the start.
    if (std::hypot(d.x, d.y) >= hysteresis) want();
  } else if (isActive()) {
    // After activation, each move becomes Changed and fires.
    setState(State::Changed);
    fire();
  }
}

void PanGestureRecognizer::touchEnded(const Touch& t) {
  GestureRecognizer::touchEnded(t);
  // An active pan ends and fires; one that was never wanted fails.
  if (isActive()) {
    setState(State::Ended);
    fire();
  } else if (!wants_) {
    fail();
  }
}

// An active pan fires Cancelled; otherwise the gesture fails.
void PanGestureRecognizer::touchCancelled(const Touch& t) {
  touching_ = false;
  if (isActive()) {
    setState(State::Cancelled);
    fire();
  } else {
    fail();
  }
}

}  // namespace kit
