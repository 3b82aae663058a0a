/*
 * Exercises the event path of the view layer: hit testing picks the deepest view that contains a
 * point and accepts touches, controls turn touches into one closure per control event, and gesture
 * recognisers compete with controls, with each other and with scroll views. Each test builds views
 * inside the UiTest fixture's `window`, drives input through Automation (tap, tapAt, drag, swipe,
 * advance) and checks counters or logs that the closures capture by reference. Counters are local,
 * so closures must not outlive the test that registered them.
 */
#include "UiTestSupport.h"

using namespace kit;
using uitest::UiTest;

class UiEvents : public UiTest {};

TEST_F(UiEvents, HitTestingRules) {
  auto parent = View::create({0, 0, 200, 200});
  window->addSubview(parent);
  auto child = View::create({10, 10, 50, 50});
  parent->addSubview(child);
  // (20, 20) lies inside the child's frame (10..60 on both axes), so the deepest containing view
  // is returned rather than its parent.
  EXPECT_EQ(window->hitTest({20, 20}), child.get());
  // (100, 100) is past the child's far edge at 60 but still inside the parent's 200 by 200 frame.
  EXPECT_EQ(window->hitTest({100, 100}), parent.get());
  // Interaction off: the touch goes to the parent.
  child->setUserInteractionEnabled(false);
  EXPECT_EQ(window->hitTest({20, 20}), parent.get());
  child->setUserInteractionEnabled(true);
  // A hidden view is skipped just like one with interaction off, and the point falls through to
  // the parent again.
  child->setHidden(true);
  EXPECT_EQ(window->hitTest({20, 20}), parent.get());
  child->setHidden(false);
  // A subview sticking out of its parent is not hit outside the parent.
  auto out = View::create({150, 150, 100, 100});
  parent->addSubview(out);
  // The point lies inside `out` (150..250) but outside `parent` (0..200); hit testing does not
  // descend into a parent that misses the point, so the window itself answers.
  EXPECT_EQ(window->hitTest({220, 220}), window.get());
  // pointInside: overrides widen a small target.
  struct Wide : View {
    // insetBy with negative amounts grows the local 10 by 10 bounds to the square -20..30 on each
    // axis.
    bool pointInside(Point p) const override { return bounds().insetBy(-20, -20).contains(p); }
  };
  auto wide = std::make_shared<Wide>();
  wide->setFrame({100, 20, 10, 10});
  parent->addSubview(wide);
  // (95, 15) is (-5, -5) in the view's own coordinates, outside its 10 by 10 frame but inside the
  // widened square, so the override decides the hit.
  EXPECT_EQ(window->hitTest({95, 15}), wide.get());
  // Transformed views are hit where they show.
  auto turned = View::create({0, 120, 100, 20});
  parent->addSubview(turned);
  // The expectations show the turn happening about the view's centre (50, 130): the 100 by 20
  // strip becomes 20 by 100, spanning x 40..60 and y 80..180.
  turned->setTransform(AffineTransform::rotation(M_PI / 2));
  EXPECT_EQ(window->hitTest({50, 100}), turned.get());
  // (5, 130) was inside the unturned strip but lies outside the turned one, so the parent is hit
  // there.
  EXPECT_EQ(window->hitTest({5, 130}), parent.get());
}

TEST_F(UiEvents, ControlClosuresOnePerEventLastOneWins) {
  auto b = Button::create();
  b->setFrame({10, 10, 100, 40});
  b->setTitle("Go");
  window->addSubview(b);
  int first = 0, second = 0, down = 0, outside = 0;
  // Registering a second closure for the same event replaces the first, which is why `first` stays
  // at zero after the tap.
  b->touchUpInside([&] { first++; });
  b->touchUpInside([&] { second++; });
  b->touchDown([&] { down++; });
  b->touchUpOutside([&] { outside++; });
  // One tap fires touch-down once and touch-up-inside once.
  Automation::tap(b.get());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(down, 1);
  // Released far outside: up-outside, not up-inside.
  Automation::drag({50, 30}, {300, 500}, 0.2, 4);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(outside, 1);
  // Disabled buttons take no touches.
  b->setEnabled(false);
  Automation::tap(b.get());
  EXPECT_EQ(second, 1);
  // Events never given a closure do nothing.
  b->setEnabled(true);
  // ValueChanged has no closure; the call only has to return without side effects.
  b->sendActions(ControlEvent::ValueChanged);
}

TEST_F(UiEvents, ButtonStatesPickTitlesAndImages) {
  auto b = Button::create();
  b->setTitle("normal");
  b->setTitle("selected", StateSelected);
  b->setTitle("hl", StateHighlighted);
  EXPECT_EQ(b->currentTitle(), "normal");
  b->setSelected(true);
  EXPECT_EQ(b->currentTitle(), "selected");
  b->setHighlighted(true);
  // No title exists yet for the combined state, so the lookup falls back to the selected title
  // rather than the highlighted one.
  EXPECT_EQ(b->currentTitle(), "selected") << "selected+highlighted falls back to selected";
  b->setTitle("both", StateSelected | StateHighlighted);
  EXPECT_EQ(b->currentTitle(), "both");
  b->setSelected(false);
  b->setHighlighted(false);
  // Disabled has no title of its own, so the normal title is shown.
  b->setEnabled(false);
  EXPECT_EQ(b->currentTitle(), "normal");
}

TEST_F(UiEvents, SwitchAndSliderSendValueChanged) {
  auto sw = std::make_shared<Switch>();
  // The frame is given a zero size; the tap below still reaches the switch and turns it on.
  sw->setFrame({20, 20, 0, 0});
  window->addSubview(sw);
  int changes = 0;
  sw->valueChanged([&] { changes++; });
  Automation::tap(sw.get());
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);
  auto slider = std::make_shared<Slider>();
  slider->setFrame({20, 100, 228, 31});
  slider->setValue(0);
  window->addSubview(slider);
  int moved = 0;
  slider->valueChanged([&] { moved++; });
  // thumbRect is in the slider's own coordinates; converting with a null target yields the window
  // points that Automation's drag takes.
  Rect thumb = slider->convertRectTo(slider->thumbRect(), nullptr);
  // Starting at value 0 and moving 200 points along a 228-point track over ten steps sends several
  // value changes and ends at the maximum, 1.
  Automation::drag(thumb.center(), thumb.center() + Point{200, 0}, 0.3, 10);
  EXPECT_NEAR(slider->value(), 1.0, 1e-9);
  EXPECT_GT(moved, 1);
}

TEST_F(UiEvents, ControlWinsOverTapRecogniserOnAncestor) {
  auto panel = View::create({0, 0, 375, 300});
  window->addSubview(panel);
  int taps = 0, presses = 0;
  panel->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { taps++; }));
  auto b = Button::create();
  b->setFrame({10, 10, 80, 40});
  panel->addSubview(b);
  b->touchUpInside([&] { presses++; });
  // A tap on the button goes to the control and is not claimed by the tap recogniser on its
  // ancestor panel.
  Automation::tap(b.get());
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(taps, 0);
  // (200, 200) is inside the panel but outside the button at 10..90 by 10..50, so only the
  // recogniser sees it.
  Automation::tapAt({200, 200});
  EXPECT_EQ(taps, 1);
  // A plain view's own touches are cancelled when the ancestor's tap recognises.
  struct Recorder : View {
    int ended = 0, cancelled = 0;
    void touchesEnded(const std::vector<Touch>&) override { ended++; }
    void touchesCancelled(const std::vector<Touch>&) override { cancelled++; }
  };
  auto rec = std::make_shared<Recorder>();
  rec->setFrame({100, 100, 50, 50});
  panel->addSubview(rec);
  // A plain view does not shield its ancestor's recogniser: the tap is recognised and the view's
  // touches end as cancelled, not ended.
  Automation::tap(rec.get());
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(rec->cancelled, 1);
  EXPECT_EQ(rec->ended, 0);
}

TEST_F(UiEvents, SubviewRecogniserWinsOverAncestors) {
  auto outer = View::create({0, 0, 375, 667});
  auto inner = View::create({50, 50, 100, 100});
  window->addSubview(outer);
  outer->addSubview(inner);
  std::vector<std::string> log;
  outer->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("outer"); }));
  inner->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("inner"); }));
  // Both views carry a tap recogniser; only the innermost one fires.
  Automation::tap(inner.get());
  EXPECT_EQ(log, std::vector<std::string>{"inner"});
  // Unless both agree to recognise together.
  outer->gestureRecognizers()[0]->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) {
    return true;
  };
  log.clear();
  Automation::tap(inner.get());
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(UiEvents, PanWaitsForSwipeToFail) {
  auto v = View::create({0, 0, 375, 667});
  window->addSubview(v);
  int swipes = 0;
  std::vector<GestureRecognizer::State> pans;
  auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { swipes++; });
  // The direction is a bit mask, so both horizontal directions count as swipes.
  swipe->direction = static_cast<unsigned>(SwipeDirection::Left) | static_cast<unsigned>(SwipeDirection::Right);
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) { pans.push_back(g.state()); });
  pan->requireToFail(swipe);
  v->addGestureRecognizer(swipe);
  v->addGestureRecognizer(pan);
  // A quick horizontal flick is a swipe; the pan never begins.
  Automation::swipe({300, 300}, {150, 305});
  EXPECT_EQ(swipes, 1);
  EXPECT_TRUE(pans.empty());
  // A vertical drag fails the swipe; then the pan begins and follows the finger.
  Automation::drag({100, 100}, {100, 400}, 0.5, 10);
  EXPECT_EQ(swipes, 1);
  ASSERT_FALSE(pans.empty());
  EXPECT_EQ(pans.front(), GestureRecognizer::State::Began);
  EXPECT_EQ(pans.back(), GestureRecognizer::State::Ended);
  // The translation is the drag distance, 400 - 100 = 300 points down.
  EXPECT_NEAR(pan->translationInView(v.get()).y, 300, 1e-6);
}

TEST_F(UiEvents, DraggingAScrollViewCancelsTheButtonInside) {
  auto sv = std::make_shared<ScrollView>();
  sv->setFrame({0, 0, 375, 300});
  // Content 900 points tall inside a 300-point frame makes the view scrollable vertically.
  sv->setContentSize({375, 900});
  window->addSubview(sv);
  auto b = Button::create();
  b->setFrame({10, 10, 200, 60});
  sv->addSubview(b);
  int up = 0, cancel = 0;
  b->touchUpInside([&] { up++; });
  b->touchCancel([&] { cancel++; });
  // The drag starts inside the button (y 10..70) and moves 30 points up; the scroll view takes it
  // over, so the button gets touch-cancel and never touch-up-inside.
  Automation::drag({100, 40}, {100, 10}, 0.2, 6);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(cancel, 1);
  EXPECT_GT(sv->contentOffset().y, 0);
  // After the scroll, a plain tap still reaches the button.
  Automation::tap(b.get());
  EXPECT_EQ(up, 1);
}

TEST_F(UiEvents, AttributedTitlesReplacePlainOnesAndBack) {
  auto b = Button::create();
  b->setTitle("Download");
  AttributedString a;
  a.text = "Downloading...";
  a.color = Color{1, 1, 1, 1};
  b->setAttributedTitle(a);
  EXPECT_EQ(b->displayedText(), "Downloading...");
  EXPECT_EQ(b->titleLabel()->text(), "Downloading...");
  // Clearing the attributed title brings back the plain title set earlier.
  b->setAttributedTitle(std::nullopt);
  EXPECT_EQ(b->displayedText(), "Download");
}

TEST_F(UiEvents, CarouselScrollsByItselfWrapsAndSelects) {
  // One object serves as data source and delegate: three items, each 100 points wide, wrapping
  // forced on, other options left at their defaults.
  struct Source : CarouselDataSource, CarouselDelegate {
    int made = 0;
    std::vector<int> selected;
    int numberOfItems(CarouselView&) override { return 3; }
    ViewPtr viewForItem(CarouselView&, int index, ViewPtr reusing) override {
      // A view handed back for reuse is relabelled in place; `made` counts only new views.
      auto v = reusing ? reusing : View::create({0, 0, 100, 80});
      if (!reusing) made++;
      v->tag = index;
      return v;
    }
    std::optional<double> itemWidth(CarouselView&) override { return 100.0; }
    double valueForOption(CarouselView&, Option o, double d) override { return o == Option::Wrap ? 1.0 : d; }
    void didSelectItem(CarouselView&, int index) override { selected.push_back(index); }
  };
  auto src = std::make_shared<Source>();
  auto c = std::make_shared<CarouselView>();
  c->setFrame({0, 100, 300, 80});
  c->dataSource = src;
  c->delegate = src;
  window->addSubview(c);
  window->layoutIfNeeded();
  EXPECT_EQ(c->numberOfItems(), 3);
  EXPECT_EQ(c->currentItemIndex(), 0);
  // The expectations show 0.5 items per second: after 2 seconds the offset is near 1.0.
  c->setAutoscroll(0.5);
  Automation::advance(2.0);
  EXPECT_NEAR(c->scrollOffset(), 1.0, 0.02);
  EXPECT_EQ(c->currentItemIndex(), 1);
  // Four more seconds reach offset 3.0, which with three items wraps back to item 0.
  Automation::advance(4.0);
  EXPECT_EQ(c->currentItemIndex(), 0) << "wrapped from the last item to the first";
  EXPECT_GE(c->scrollOffset(), 0.0);
  EXPECT_LT(c->scrollOffset(), 3.0);
  c->setAutoscroll(0);
  c->setScrollOffset(0);
  window->layoutIfNeeded();
  // Item 0 is centred; the wrap shows item 2 on its left and item 1 on its right.
  Automation::tapAt({150, 140});
  Automation::tapAt({250, 140});
  Automation::tapAt({50, 140});
  EXPECT_EQ(src->selected, (std::vector<int>{0, 1, 2}));
  // Tapping three items must not create more than five views.
  EXPECT_LE(src->made, 5);
}

TEST_F(UiEvents, SnapshotViewFreezesTheLook) {
  auto v = View::create({0, 0, 50, 50});
  v->setBackgroundColor(Color{1, 0, 0, 1});
  window->addSubview(v);
  // The snapshot is taken while the view is red; later changes to the view must not alter it.
  auto frozen = v->snapshotView();
  v->setBackgroundColor(Color{0, 0, 1, 1});
  v->addSubview(frozen);
  // The red snapshot covers the now blue view at (25, 25), so the red channel is high.
  EXPECT_GT(uitest::pixelAt(v->snapshot(1), 25, 25)[0], 200);
  frozen->removeFromSuperview();
  // With the snapshot gone, the view's own blue shows.
  EXPECT_GT(uitest::pixelAt(v->snapshot(1), 25, 25)[2], 200);
}
