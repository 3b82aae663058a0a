/*
 * Checks the constraint layout engine: views receive constraints through make, remake and update
 * closures, window->layoutIfNeeded solves them, and the tests compare the resulting frames.
 * Priorities settle conflicts, a required constraint that conflicts is dropped, counted by
 * LayoutEngine::droppedConstraintCount and logged, and frame-placed and autoresizing views take
 * part alongside constrained ones. Tests that loop over cases remove their host view at the end of
 * each case so one case's views cannot affect the next.
 */
#include "UiTestSupport.h"

#include <kit/Log.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kit;
using uitest::UiTest;

class UiLayout : public UiTest {};

TEST_F(UiLayout, EdgesSizeCentreAndOffsets) {
  auto root = View::create({0, 0, 375, 667});
  window->addSubview(root);
  auto bar = View::create();
  auto box = View::create();
  auto centred = View::create();
  root->addSubview(bar);
  root->addSubview(box);
  root->addSubview(centred);
  bar->makeConstraints([&](ConstraintMaker& make) {
    make.left().top().right().equalTo(root);
    make.height().equalTo(44).priorityHigh();
  });
  box->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(bar->bottom()).offset(10);
    make.left().equalTo(root).offset(20);
    make.right().equalTo(root).offset(-20);
    make.bottom().equalTo(root).insets({0, 0, 30, 0});
  });
  centred->makeConstraints([&](ConstraintMaker& make) {
    make.center().equalTo(root);
    make.size().equalTo(Size{40, 30});
  });
  window->layoutIfNeeded();
  EXPECT_EQ(bar->frame(), Rect(0, 0, 375, 44));
  // The box's top is 44 + 10 = 54, its right edge 375 - 20 = 355 (width 335), and its bottom sits
  // 30 above the root's, so its height is 667 - 54 - 30 = 583.
  EXPECT_EQ(box->frame(), Rect(20, 54, 335, 667 - 54 - 30));
  // The root's centre (187.5, 333.5) minus half of 40 by 30 gives the origin (167.5, 318.5).
  EXPECT_EQ(centred->frame(), Rect(167.5, 318.5, 40, 30));
}

TEST_F(UiLayout, PrioritiesDecideBetweenConflictingConstraints) {
  // The preview pattern: at most the container's size (required), equal to it (medium),
  // and a fixed aspect ratio (high): the largest rectangle of that ratio that fits.
  struct Case {
    Size container;
    double ratio;
    Size expected;
  } cases[] = {{{300, 600}, 4.0 / 3, {300, 400}}, {{300, 300}, 4.0 / 3, {225, 300}}, {{200, 100}, 1.0, {100, 100}}};
  for (auto c : cases) {
    auto container = View::create({0, 0, c.container.width, c.container.height});
    window->addSubview(container);
    auto pic = View::create();
    container->addSubview(pic);
    pic->makeConstraints([&](ConstraintMaker& make) {
      make.center().equalTo(container);
      make.width().lessThanOrEqualTo(container);
      make.height().lessThanOrEqualTo(container);
      make.width().equalTo(container).priorityMedium();
      make.height().equalTo(container).priorityMedium();
      // The high-priority ratio beats the two medium equalities, so only one of them can hold.
      make.height().equalTo(pic->width()).multipliedBy(c.ratio).priorityHigh();
    });
    window->layoutIfNeeded();
    EXPECT_NEAR(pic->frame().width(), c.expected.width, 1e-6);
    EXPECT_NEAR(pic->frame().height(), c.expected.height, 1e-6);
    EXPECT_NEAR(pic->center().x, c.container.width / 2, 1e-6);
    container->removeFromSuperview();
  }
}

TEST_F(UiLayout, LessOrGreaterWithMultiplierAndHighPriorityCap) {
  // width = 0.8 x view (required) and width <= 320 (high): required wins on a wide view.
  for (double w : {320.0, 375.0, 414.0, 600.0}) {
    auto host = View::create({0, 0, w, 100});
    window->addSubview(host);
    auto slider = View::create();
    host->addSubview(slider);
    slider->makeConstraints([&](ConstraintMaker& make) {
      make.centerX().equalTo(host);
      make.top().equalTo(host);
      make.height().equalTo(30);
      make.width().equalTo(host->width()).multipliedBy(0.8);
      make.width().lessThanOrEqualTo(320).priorityHigh();
    });
    // A second view: width >= 0.5 x host, and wants 10 at low priority.
    auto grow = View::create();
    host->addSubview(grow);
    grow->makeConstraints([&](ConstraintMaker& make) {
      make.left().top().equalTo(host);
      make.height().equalTo(10);
      make.width().greaterThanOrEqualTo(host->width()).multipliedBy(0.5);
      // The low-priority width of 10 loses to the required minimum of half the host, so the width
      // lands exactly at 0.5 × w.
      make.width().equalTo(10).priorityLow();
    });
    window->layoutIfNeeded();
    EXPECT_NEAR(slider->frame().width(), 0.8 * w, 1e-6) << w;
    EXPECT_NEAR(grow->frame().width(), 0.5 * w, 1e-6) << w;
    host->removeFromSuperview();
  }
}

TEST_F(UiLayout, RemakeReplacesAndUpdateChangesConstants) {
  auto host = View::create({0, 0, 375, 667});
  window->addSubview(host);
  auto btn = View::create();
  host->addSubview(btn);
  btn->makeConstraints([&](ConstraintMaker& make) {
    make.right().equalTo(host).offset(-15);
    make.bottom().equalTo(host).offset(-115);
    make.size().equalTo(Size{40, 40});
  });
  window->layoutIfNeeded();
  // Right edge at 375 - 15 = 360 gives x 320; bottom at 667 - 115 = 552 gives y 512.
  EXPECT_EQ(btn->frame(), Rect(320, 512, 40, 40));
  btn->remakeConstraints([&](ConstraintMaker& make) {
    make.left().equalTo(host).offset(15);
    make.top().equalTo(host).offset(15);
    make.size().equalTo(Size{40, 40});
  });
  window->layoutIfNeeded();
  EXPECT_EQ(btn->frame(), Rect(15, 15, 40, 40));
  // Remaking leaves only the four new constraints: left, top, and size counting as width and
  // height.
  EXPECT_EQ(btn->installedConstraints().size(), 4u);
  // Updating changes the constant of the existing top constraint instead of adding one, so the
  // count stays at four.
  btn->updateConstraints([&](ConstraintMaker& make) { make.top().equalTo(host).offset(100); });
  window->layoutIfNeeded();
  EXPECT_EQ(btn->frame(), Rect(15, 100, 40, 40));
  EXPECT_EQ(btn->installedConstraints().size(), 4u);
}

TEST_F(UiLayout, IntrinsicSizesOfLabelsButtonsAndImages) {
  auto host = View::create({0, 0, 375, 667});
  window->addSubview(host);
  auto label = Label::create("Hello");
  label->setFont(Font::systemFont(20));
  // 50 by 30 pixels at scale 2.0 is 25 by 15 points; the button's 80 by 80 image at scale 2.0
  // gives 40 by 40.
  auto image = ImageView::create(Image::filled(50, 30, 255, 0, 0, 255, 2.0));
  auto button = Button::create();
  button->setImage(Image::filled(80, 80, 0, 0, 255, 255, 2.0));
  for (auto v : std::vector<ViewPtr>{label, image, button}) {
    host->addSubview(v);
    // Only left and top are pinned, so each size comes from the view's intrinsic content size.
    v->makeConstraints([&](ConstraintMaker& make) { make.left().top().equalTo(host); });
  }
  window->layoutIfNeeded();
  Size ls = label->intrinsicContentSize();
  EXPECT_GT(ls.width, 30);
  EXPECT_GT(ls.height, 15);
  EXPECT_EQ(label->frame().size, ls);
  EXPECT_EQ(image->frame().size, (Size{25, 15}));
  EXPECT_EQ(button->frame().size, (Size{40, 40}));
  // A longer text grows the label on the next pass.
  label->setText("Hello, wider world");
  window->layoutIfNeeded();
  EXPECT_GT(label->frame().width(), ls.width * 2);
}

TEST_F(UiLayout, FramePlacedAndConstrainedViewsMix) {
  auto host = View::create({0, 0, 375, 667});
  window->addSubview(host);
  auto panel = View::create({10, 100, 200, 50});  // placed by frame
  host->addSubview(panel);
  auto below = View::create();
  host->addSubview(below);
  below->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(panel->bottom()).offset(5);
    make.left().right().equalTo(panel);
    make.height().equalTo(panel).multipliedBy(0.5);
  });
  window->layoutIfNeeded();
  // Top is 100 + 50 + 5 = 155, left and right match the panel, height 0.5 × 50 = 25.
  EXPECT_EQ(below->frame(), Rect(10, 155, 200, 25));
  panel->setFrame({20, 300, 100, 80});
  window->layoutIfNeeded();
  // Moving the panel by frame alone updates the constrained view on the next pass: 300 + 80 + 5 =
  // 385, height 40.
  EXPECT_EQ(below->frame(), Rect(20, 385, 100, 40));
  // layoutSubviews of a frame-placed container sees the solved frame of its constrained parent.
  struct Probe : View {
    Size seen;
    void layoutSubviews() override { seen = bounds().size; }
  };
  auto probe = std::make_shared<Probe>();
  below->addSubview(probe);
  probe->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(below).insets({2, 2, 2, 2}); });
  window->layoutIfNeeded();
  // Insets of 2 inside the 100 by 40 view give 96 by 36 at (2, 2).
  EXPECT_EQ(probe->frame(), Rect(2, 2, 96, 36));
  // layoutSubviews runs after the solve, so the size it records is the solved one.
  EXPECT_EQ(probe->seen, (Size{96, 36}));
}

TEST_F(UiLayout, ConflictingRequiredConstraintIsDroppedNotFatal) {
  auto host = View::create({0, 0, 100, 100});
  window->addSubview(host);
  auto v = View::create();
  host->addSubview(v);
  // The counter is global, so the test compares against the value before its own constraints.
  int before = LayoutEngine::droppedConstraintCount();
  v->makeConstraints([&](ConstraintMaker& make) {
    make.left().top().equalTo(host);
    make.width().equalTo(30);
    // This width conflicts with the required width of 30 set just before it; the later one is
    // dropped and the width stays 30.
    make.width().equalTo(40);
    make.height().equalTo(10);
  });
  window->layoutIfNeeded();
  EXPECT_EQ(LayoutEngine::droppedConstraintCount(), before + 1);
  EXPECT_EQ(v->frame().width(), 30);
}

TEST_F(UiLayout, RefusedRequiredConstraintIsLoggedAndDoesNotShapeTheView) {
  std::vector<std::string> logged;
  Log::setSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
  struct Case {
    const char* name;
    bool separatePasses;  // the second constraint arrives in a later layout pass
  } cases[] = {{"one pass", false}, {"later pass", true}};
  for (auto c : cases) {
    logged.clear();
    auto host = View::create({0, 0, 100, 100});
    window->addSubview(host);
    auto v = View::create();
    host->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) {
      make.left().top().equalTo(host);
      make.height().equalTo(10);
      make.width().equalTo(30).priorityLow();
    });
    // The returned constraints are kept so the minimum width can be uninstalled later.
    auto atLeast = v->makeConstraints([&](ConstraintMaker& make) { make.width().greaterThanOrEqualTo(40); });
    if (c.separatePasses) window->layoutIfNeeded();
    int before = LayoutEngine::droppedConstraintCount();
    // At most 20 conflicts with the required minimum of 40; the new one is dropped, and the
    // low-priority 30 loses to the minimum, leaving 40.
    v->makeConstraints([&](ConstraintMaker& make) { make.width().lessThanOrEqualTo(20); });
    window->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 40, 10)) << c.name;
    EXPECT_EQ(LayoutEngine::droppedConstraintCount(), before + 1) << c.name;
    auto reportsDropped = [](const std::string& line) { return line.find("dropped") != std::string::npos; };
    // Exactly one log line mentions the drop.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), reportsDropped), 1) << c.name;
    // Unrelated changes leave the refusal as it was, without a second report.
    host->setFrame({0, 0, 120, 100});
    window->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 40, 10)) << c.name;
    EXPECT_EQ(LayoutEngine::droppedConstraintCount(), before + 1) << c.name;
    // A new conflict is reported on its own; the earlier one is not reported again.
    v->makeConstraints([&](ConstraintMaker& make) { make.height().equalTo(12); });
    window->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 40, 10)) << c.name;
    EXPECT_EQ(LayoutEngine::droppedConstraintCount(), before + 2) << c.name;
    // Once the constraint it conflicts with is gone, the dropped one applies.
    atLeast.front()->uninstall();
    window->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 20, 10)) << c.name;
    host->removeFromSuperview();
  }
  // The sink captures the local vector, so it is cleared before the test ends.
  Log::setSink({});
}

TEST_F(UiLayout, AutoresizingMasksFollowTheSuperview) {
  auto host = View::create({0, 0, 300, 200});
  window->addSubview(host);
  auto fill = View::create({10, 10, 280, 180});
  fill->autoresizingMask = View::FlexibleWidth | View::FlexibleHeight;
  auto pinnedRight = View::create({250, 10, 40, 40});
  pinnedRight->autoresizingMask = View::FlexibleLeftMargin;
  auto centred = View::create({100, 50, 100, 100});
  centred->autoresizingMask = View::FlexibleLeftMargin | View::FlexibleRightMargin;
  auto fixed = View::create({5, 5, 10, 10});
  for (auto v : {fill, pinnedRight, centred, fixed}) host->addSubview(v);
  // The host grows by 100 points in each direction, and each mask distributes that change
  // differently.
  host->setFrame({0, 0, 400, 300});
  // Flexible width and height take the whole change: 280 → 380 and 180 → 280.
  EXPECT_EQ(fill->frame(), Rect(10, 10, 380, 280));
  // A flexible left margin alone absorbs the 100 points, moving x from 250 to 350.
  EXPECT_EQ(pinnedRight->frame(), Rect(350, 10, 40, 40));
  // Two flexible margins split the change, 50 each, moving x from 100 to 150.
  EXPECT_EQ(centred->frame(), Rect(150, 50, 100, 100));
  EXPECT_EQ(fixed->frame(), Rect(5, 5, 10, 10));
}

TEST_F(UiLayout, MultiLineLabelGrowsToTheHeightItsWidthNeeds) {
  auto host = View::create({0, 0, 375, 667});
  window->addSubview(host);
  auto label = Label::create("A long explanation that cannot fit on one line of a narrow column, so it wraps.");
  // Zero lets the label take as many lines as its 120-point width needs.
  label->setNumberOfLines(0);
  host->addSubview(label);
  label->makeConstraints([&](ConstraintMaker& make) {
    make.left().top().equalTo(host).offset(10);
    make.width().equalTo(120);
  });
  auto below = View::create();
  host->addSubview(below);
  below->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(label->bottom());
    make.left().equalTo(host);
    make.size().equalTo(Size{10, 10});
  });
  window->layoutIfNeeded();
  double line = Font::systemFont(17)->lineHeight();
  EXPECT_EQ(label->frame().width(), 120);
  // The height is compared with the 17-point system font's line height; the text needs more than
  // three lines at that width.
  EXPECT_GT(label->frame().height(), line * 3);
  // The view below is placed against the label's solved height.
  EXPECT_EQ(below->frame().y(), label->frame().maxY());
}
