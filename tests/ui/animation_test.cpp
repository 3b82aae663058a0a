/*
 * Animations here run on the test clock: Automation::advance moves time by the given seconds and
 * pumps, and each check reads the layer's presentation value, while the view's own property
 * already holds the target. The tests cover view animations with curves, delay, interruption and
 * springs; layer key-path animations with repeat, autoreverse, cumulative, fill mode and removal;
 * a shape mask's path; a flip transition; and an image view's frame animation. Each view is added
 * to the fixture's window before it is animated.
 */
#include "UiTestSupport.h"

using namespace kit;
using uitest::UiTest;

// The fixture adds nothing to UiTest; it only names this group.
class UiAnimations : public UiTest {};

// Reads x from the layer's presented "position", which holds a Point.
static double presentedX(View& v) { return std::get<Point>(*v.layer().presentationValue("position")).x; }

TEST_F(UiAnimations, ViewAnimationSamplesOnTheTestClock) {
  auto v = View::create({0, 0, 100, 100});
  window->addSubview(v);
  bool done = false, finished = false;
  AnimationOptions o;
  o.duration = 1.0;
  o.curve = TimingFunction::linear();
  View::animate(
      o,
      [&] {
        v->setCenter({250, 50});
        v->setAlpha(0);
      },
      [&](bool f) {
        done = true;
        finished = f;
      });
  EXPECT_EQ(v->center(), Point(250, 50)) << "the model changes at once";
  // Linear from x 50 to 250 over 1 s: at 0.25 s the presented x is 50 + 0.25 × 200 = 100, and
  // opacity going 1 to 0 reads 0.75.
  EXPECT_NEAR(presentedX(*v), 50, 1e-9);
  Automation::advance(0.25);
  EXPECT_NEAR(presentedX(*v), 100, 1e-6);
  EXPECT_NEAR(std::get<double>(*v->layer().presentationValue("opacity")), 0.75, 1e-6);
  // At 0.75 s in total: 50 + 0.75 × 200 = 200, with the completion still pending.
  Automation::advance(0.5);
  EXPECT_NEAR(presentedX(*v), 200, 1e-6);
  EXPECT_FALSE(done);
  // At 1.05 s the 1 s animation is over: the completion runs with true and the layer keeps no
  // animation.
  Automation::advance(0.3);
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);
  EXPECT_NEAR(presentedX(*v), 250, 1e-9);
  EXPECT_FALSE(v->layer().hasAnimations());
}

TEST_F(UiAnimations, DelayCurvesAndInterruption) {
  auto v = View::create({0, 0, 100, 100});
  window->addSubview(v);
  AnimationOptions o;
  o.duration = 1.0;
  o.delay = 0.5;
  o.curve = TimingFunction::easeIn();
  View::animate(o, [&] { v->setCenter({150, 50}); });
  Automation::advance(0.25);
  // At 0.25 s the 0.5 s delay still holds, so the presentation stays at the start value.
  EXPECT_NEAR(presentedX(*v), 50, 1e-9) << "waits out the delay at the start value";
  Automation::advance(0.75);  // half way through: ease-in is behind linear
  // At 1.0 s in total the animation is 0.5 s in; linear would read 100, ease-in reads less.
  EXPECT_LT(presentedX(*v), 100);
  EXPECT_GT(presentedX(*v), 50);
  // A new animation of the same property interrupts the running one.
  bool firstDone = false, firstFinished = true;
  // This second animation of center replaces the running one; its own completion later reports
  // false when the third replaces it.
  View::animate(
      1.0,
      [&] {
        v->setCenter({0, 50});
      },
      [&](bool f) {
        firstDone = true;
        firstFinished = f;
      });
  bool secondFinished = true;
  View::animate(
      1.0,
      [&] {
        v->setCenter({300, 50});
      },
      [&](bool f) { secondFinished = f; });
  // pump runs pending main-queue work without moving the clock; the interrupted completion arrives
  // with false.
  Automation::pump();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(firstFinished);
  // 1.1 s passes the last animation's 1 s duration, so it completes with true at 300.
  Automation::advance(1.1);
  EXPECT_TRUE(secondFinished);
  EXPECT_NEAR(presentedX(*v), 300, 1e-9);
  // A block that changes nothing completes at once with true.
  bool empty = false;
  View::animate(
      1.0, [] {}, [&](bool f) { empty = f; });
  Automation::pump();
  EXPECT_TRUE(empty);
}

TEST_F(UiAnimations, SpringSettlesOnTheTarget) {
  auto v = View::create({0, 0, 100, 100});
  window->addSubview(v);
  AnimationOptions o;
  o.duration = 0.8;
  o.spring = true;
  o.damping = 0.4;
  View::animate(o, [&] { v->setCenter({150, 50}); });
  double maxX = 0;
  // 48 frames of 1/60 s cover the spring's 0.8 s; maxX keeps the furthest presented x.
  for (int i = 0; i < 48; ++i) {
    Automation::advance(1.0 / 60);
    maxX = std::max(maxX, presentedX(*v));
  }
  EXPECT_GT(maxX, 150) << "an under-damped spring overshoots";
  // After another 0.2 s the spring rests exactly on 150.
  Automation::advance(0.2);
  EXPECT_NEAR(presentedX(*v), 150, 1e-9);
}

TEST_F(UiAnimations, LayerKeyPathsRepeatAutoreverseCumulative) {
  auto v = View::create({0, 0, 100, 100});
  window->addSubview(v);
  auto spin = Animation::basic("transform.rotation.z");
  spin->fromValue = 0.0;
  spin->toValue = M_PI;
  spin->duration = 1;
  spin->repeatCount = 3;
  spin->cumulative = true;
  v->layer().addAnimation(spin, "spin");
  // Cumulative repeats add π each cycle: at 1.5 s the angle is 1.5π, read back as 1.5π − 2π =
  // −0.5π.
  Automation::advance(1.5);
  EXPECT_NEAR(std::get<double>(*v->layer().presentationValue("transform.rotation.z")), M_PI * 1.5 - 2 * M_PI, 1e-6)
      << "1.5 half-turns (angles read back within -pi..pi)";
  auto slide = Animation::basic("transform.translation.x");
  slide->fromValue = 0.0;
  slide->toValue = 100.0;
  slide->duration = 1;
  slide->autoreverses = true;
  slide->repeatCount = 1;
  bool done = false;
  slide->completion = [&](bool f) { done = f; };
  v->layer().addAnimation(slide, "slide");
  // Each leg takes 1 s: at 0.5 s forward x is 50, and at 1.5 s, half way back, it is 50 again.
  Automation::advance(0.5);
  EXPECT_NEAR(std::get<double>(*v->layer().presentationValue("transform.translation.x")), 50, 1e-6);
  Automation::advance(1.0);
  EXPECT_NEAR(std::get<double>(*v->layer().presentationValue("transform.translation.x")), 50, 1e-6) << "coming back";
  // 2.1 s passes the forward and backward legs, so the completion has run with true and the
  // animation is gone from its key.
  Automation::advance(0.6);
  EXPECT_TRUE(done);
  EXPECT_FALSE(v->layer().animationForKey("slide"));
  // "position" and "opacity" by key path, kept at the end when not removed.
  auto fade = Animation::basic("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.2;
  fade->duration = 0.5;
  // With removedOnCompletion off and a forwards fill, the presentation stays at 0.2 after the 0.5
  // s ends, while the model alpha stays 1.
  fade->removedOnCompletion = false;
  fade->fillMode = Animation::FillMode::Forwards;
  v->layer().addAnimation(fade, "fade");
  Automation::advance(1.0);
  EXPECT_NEAR(std::get<double>(*v->layer().presentationValue("opacity")), 0.2, 1e-9);
  EXPECT_NEAR(v->alpha(), 1.0, 1e-9);
  // Infinite repetition keeps going; removal completes with false.
  auto forever = Animation::basic("position");
  forever->fromValue = Point{0, 0};
  forever->toValue = Point{10, 0};
  forever->repeatCount = INFINITY;
  bool foreverFinished = true;
  forever->completion = [&](bool f) { foreverFinished = f; };
  v->layer().addAnimation(forever, "forever");
  Automation::advance(10.2);
  EXPECT_NEAR(presentedX(*v), 8, 1e-6);
  // Removing it before it ends makes the completion run with false.
  v->layer().removeAnimation("forever");
  EXPECT_FALSE(foreverFinished);
}

TEST_F(UiAnimations, PathAnimationOfAShapeMaskRevealsProgressively) {
  auto host = View::create({0, 0, 100, 20});
  host->setBackgroundColor(Color{1, 0, 0, 1});
  window->addSubview(host);
  auto mask = ShapeLayer::create();
  mask->setFrame(host->bounds());
  mask->path = Path::rect({0, 0, 100, 20});
  host->layer().setMask(mask);
  auto grow = Animation::basic("path");
  grow->fromValue = Path::rect({0, 0, 0, 20});
  grow->toValue = Path::rect({0, 0, 100, 20});
  grow->duration = 1;
  mask->addAnimation(grow, "path");
  // At 0.5 s the mask's rectangle is 50 wide: pixel x 40 is inside and opaque, x 60 is outside and
  // transparent.
  Automation::advance(0.5);
  auto img = host->snapshot(1);
  EXPECT_GT(uitest::pixelAt(img, 40, 10)[3], 200);
  EXPECT_LT(uitest::pixelAt(img, 60, 10)[3], 50);
  // 1.1 s passes the end, so the full 100-wide mask shows x 90.
  Automation::advance(0.6);
  img = host->snapshot(1);
  EXPECT_GT(uitest::pixelAt(img, 90, 10)[3], 200);
}

TEST_F(UiAnimations, FlipTransitionShowsOldThenNewContent) {
  auto card = View::create({0, 0, 100, 100});
  card->setBackgroundColor(Color{1, 0, 0, 1});
  window->addSubview(card);
  AnimationOptions o;
  o.duration = 1;
  o.curve = TimingFunction::linear();
  o.transition = AnimationOptions::Transition::FlipFromLeft;
  bool done = false;
  View::transition(
      card, o,
      [&] {
        card->setBackgroundColor(Color{0, 0, 1, 1});
      },
      [&](bool f) { done = f; });
  // At 0.1 s of a linear 1 s flip the red side shows; at 0.8 s the blue side shows, still turned
  // so x 5 is not yet covered.
  Automation::advance(0.1);
  auto shot = window->render(1);
  EXPECT_GT(uitest::pixelAt(shot, 50, 50)[0], 200) << "first half: the old (red) side";
  Automation::advance(0.7);
  shot = window->render(1);
  EXPECT_GT(uitest::pixelAt(shot, 50, 50)[2], 200) << "second half: the new (blue) side";
  EXPECT_LT(uitest::pixelAt(shot, 5, 50)[2], 100) << "still narrower than the full card";
  Automation::advance(0.3);
  EXPECT_TRUE(done);
}

TEST_F(UiAnimations, ImageViewFrameAnimation) {
  auto iv = std::make_shared<ImageView>();
  iv->animationImages = {Image::filled(2, 2, 255, 0, 0), Image::filled(2, 2, 0, 255, 0),
                         Image::filled(2, 2, 0, 0, 255)};
  // Three frames over 0.3 s give 0.1 s each: at 0.15 s the second frame shows, and at 0.35 s the
  // single run is over.
  iv->animationDuration = 0.3;
  iv->animationRepeatCount = 1;
  iv->startAnimating();
  EXPECT_EQ(iv->currentImage(), iv->animationImages[0]);
  Automation::advance(0.15);
  EXPECT_EQ(iv->currentImage(), iv->animationImages[1]);
  Automation::advance(0.2);
  EXPECT_FALSE(iv->isAnimating());
}
