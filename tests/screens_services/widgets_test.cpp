// Theme, bar helpers, list data source and delegate, shelf layout, even distribution and the
// busy indicator.
#include <cmath>
#include <set>

#include <kit/UI.h>

#include "ScreensTestSupport.h"
#include "Services/AppTheme.h"
#include "Services/ZRTopBarButton.h"
#include "Services/ZRViewController.h"
#include "views/ArrayDataSource.h"
#include "views/NolvaProgressIndicator.h"
#include "views/ZRCreator.h"
#include "views/ZRDistributeSubView.h"

namespace {

// apply sets the shared appearances, so any switch, slider or navigation bar made afterwards takes
// the app colour and the bar styling; the theme also fixes the filter cell size and header insets.
TEST(AppTheme, ApplySetsTheLookThatLaterBarsSwitchesAndSlidersTakeUp) {
  AppTheme::apply();
  const kit::Color app = kit::Color::rgba(246 / 255.0, 100 / 255.0, 129 / 255.0);
  EXPECT_EQ(AppTheme::appColor(), app);
  EXPECT_EQ(AppTheme::backgroundColor(), kit::Color::rgba(238 / 255.0, 238 / 255.0, 238 / 255.0));
  EXPECT_EQ(kit::Switch::appearance().onTintColor, app);
  EXPECT_EQ(kit::Slider::appearance().tintColor, app);
  auto& bar = kit::NavigationBar::appearance();
  EXPECT_EQ(bar.backgroundColor, kit::Color::white());
  EXPECT_EQ(bar.titleColor, kit::colorFromHexString("#5b5b5b"));
  EXPECT_EQ(bar.titleShadowColor, kit::Color::rgba(91 / 255.0, 80 / 255.0, 103 / 255.0));
  ASSERT_TRUE(bar.titleFont);
  EXPECT_TRUE(bar.translucent.value_or(false));
  EXPECT_EQ(AppTheme::filterCellSize(), (kit::Size{55, 80}));
  EXPECT_EQ(AppTheme::filterHeaderInsets(), (kit::EdgeInsets{0, 50, 0, 10}));
}

// Each left or right item goes in behind a fixed spacer of width −11, so each side holds two
// entries. Passing nullptr clears the side, spacer included.
TEST(BarHelpers, ItemsSitBehindANegativeSpacerAndNullClearsThem) {
  kit::NavigationItem item;
  auto button = ZRTopBarButton::backBtn();
  EXPECT_EQ(button->frame(), (kit::Rect{0, 0, 40, 40}));
  ZR_setLeftBarButtonItem(item, kit::BarButtonItem::withCustomView(button));
  ASSERT_EQ(item.leftBarButtonItems().size(), 2u);
  EXPECT_EQ(item.leftBarButtonItems()[0]->kind, kit::BarButtonItem::Kind::FixedSpace);
  EXPECT_EQ(item.leftBarButtonItems()[0]->width, -11);
  EXPECT_EQ(item.leftBarButtonItems()[1]->customView(), button);
  ZR_setRightBarButtonItem(item, kit::BarButtonItem::withCustomView(ZRTopBarButton::shareBtn()));
  EXPECT_EQ(item.rightBarButtonItems().size(), 2u);
  ZR_setLeftBarButtonItem(item, nullptr);
  EXPECT_TRUE(item.leftBarButtonItems().empty());
  // The normal-state image name is the base name followed by a fixed byte suffix.
  EXPECT_EQ(ZRNormalImageName("back"), "back\xEF\xBC\x8Dnormal");

  kit::ViewController screen;
  // The ZRBarButtonSpace helpers build the same spacer-and-item pair on a screen's item, and
  // enabling acts on the real item at index 1, not on the spacer.
  ZRBarButtonSpace::setRightBarButtonItem(screen, kit::BarButtonItem::withTitle("x"));
  ZRBarButtonSpace::enableBarButtonItem(screen, false);
  ASSERT_EQ(screen.navigationItem().rightBarButtonItems().size(), 2u);
  EXPECT_FALSE(screen.navigationItem().rightBarButtonItems()[1]->isEnabled());
}

// Laid out in a real window, the back button's left edge lands at the bar's margin minus 11, which
// is the spacer's width.
TEST(BarHelpers, ATopBarButtonSitsElevenPointsCloserToTheEdge) {
  kit::Application::resetForTesting();
  auto window = kit::Window::create({0, 0, 375, 667});
  window->makeKeyAndVisible();
  auto root = kit::View::create({0, 0, 375, 667});
  window->addSubview(root);
  auto plain = kit::NavigationItem();
  auto withSpacer = ZRAddTopBar(root, "");
  auto button = ZRTopBarButton::backBtn();
  ZR_setLeftBarButtonItem(*withSpacer, kit::BarButtonItem::withCustomView(button));
  window->layoutIfNeeded();
  const double x = button->convertRectTo(button->bounds(), nullptr).x();
  EXPECT_NEAR(x, kit::NavigationBar::kMargin - 11, 0.5);
  kit::Application::resetForTesting();
}

// Thing and OtherThing differ only in their dynamic type, which the data source's class map uses
// to choose a cell identifier.
struct Thing {
  virtual ~Thing() = default;
  int id = 0;
};
struct OtherThing : Thing {};

// Builds a horizontal flow list 300 points wide, with 50 by 50 cells 10 points apart, fed by an
// ArrayDataSource. The configure closure tags each cell by id so it can be tapped and records the
// reuse identifier the cell came from.
class ListTest : public sstest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    launch(std::make_shared<ZRViewController>());
    // The vector is shared with the data source, so add() changes what the list shows after
    // reloadData without telling the source.
    items = std::make_shared<std::vector<std::shared_ptr<Thing>>>();
    source = std::make_shared<ArrayDataSource<Thing>>(
        items, "plain", [this](kit::CollectionViewCell& cell, const std::shared_ptr<Thing>& t) {
          cell.accessibilityIdentifier = "thing:" + std::to_string(t->id);
          configured.push_back(cell.reuseIdentifier());
        });
    auto layout = std::make_shared<kit::FlowLayout>();
    layout->scrollDirection = kit::FlowLayout::ScrollDirection::Horizontal;
    layout->itemSize = {50, 50};
    layout->minimumInteritemSpacing = 10;
    list = ZRCreator::bareCollectionView(layout);
    list->registerCellClass<kit::CollectionViewCell>("plain");
    list->registerCellClass<kit::CollectionViewCell>("other");
    list->setFrame({0, 100, 300, 60});
    list->dataSource = std::static_pointer_cast<kit::CollectionViewDataSource>(source);
    AppDelegate::appDelegate()->window()->addSubview(list);
  }
  void add(int id, bool other = false) {
    auto t = other ? std::make_shared<OtherThing>() : std::make_shared<Thing>();
    t->id = id;
    items->push_back(t);
  }
  std::shared_ptr<std::vector<std::shared_ptr<Thing>>> items;
  std::shared_ptr<ArrayDataSource<Thing>> source;
  std::shared_ptr<kit::CollectionView> list;
  std::vector<std::string> configured;
};

// An item uses the identifier registered for its class name and otherwise "plain". The item count
// ignores the section number, a Thing that is not in the list is not the last item, and an index
// past the end gives nullptr.
TEST_F(ListTest, CellsFollowTheOwnersListAndTheClassMap) {
  kit::CollectionView& cv = *list;
  EXPECT_EQ(source->numberOfItems(cv, 0), 0);
  add(0);
  add(1, true);
  source->addCellIdentifier("other", "OtherThing");
  EXPECT_EQ(source->numberOfItems(cv, 3), 2);  // sections are ignored
  list->reloadData();
  list->layoutIfNeeded();
  EXPECT_EQ(configured, (std::vector<std::string>{"plain", "other"}));
  EXPECT_TRUE(source->isLastItem(items->back()));
  EXPECT_FALSE(source->isLastItem(std::make_shared<Thing>()));
  EXPECT_EQ(source->itemAtIndexPath({0, 5}), nullptr);

  // Tables take the default identifier whatever the class.
  kit::TableView table;
  table.registerCellClassForRows("plain");
  table.registerCellClassForRows("other");
  configured.clear();
  // Row 1 holds an OtherThing, yet the table dequeues it with "plain".
  auto cell = source->cellForRow(table, kit::IndexPath::forRow(1));
  ASSERT_TRUE(cell);
  EXPECT_EQ(configured, std::vector<std::string>{"plain"});
}

// The selection closure runs while the cell is still selected, and autoUnselectedCell clears the
// selection afterwards. The should-select closure refuses id 1, so tapping it runs nothing.
TEST_F(ListTest, SelectionRunsTheClosureThenDeselectsAndAsksFirst) {
  for (int i = 0; i < 3; ++i) add(i);
  std::vector<std::pair<int, bool>> seen;  // item, cell selected while the closure ran
  auto delegate = std::make_shared<ArrayDataDelegate<Thing>>(
      source,
      [&](const std::shared_ptr<Thing>& t, kit::CollectionViewCell* cell) {
        seen.push_back({t->id, cell && cell->isSelected()});
      },
      [](const std::shared_ptr<Thing>& t, kit::CollectionViewCell*) { return t->id != 1; });
  delegate->autoUnselectedCell = true;
  list->delegate = std::static_pointer_cast<kit::CollectionViewDelegate>(delegate);
  list->reloadData();
  list->layoutIfNeeded();
  kit::FlowRunner runner;
  EXPECT_EQ(runner.runStep({"tap", "thing:0"}), "");
  EXPECT_EQ(runner.runStep({"tap", "thing:1"}), "");  // refused by the should-select closure
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<int, bool>{0, true}));
  EXPECT_TRUE(list->indexPathsForSelectedItems().empty());

  // Without a should-select closure everything may be selected; off screen there is no cell.
  ArrayDataDelegate<Thing> open(source, [&](const std::shared_ptr<Thing>& t, kit::CollectionViewCell* cell) {
    seen.push_back({t->id, cell != nullptr});
  });
  // A delegate built without a should-select closure allows any item. Item 99 at index 3 was added
  // after the last reload, so the closure gets a null cell.
  EXPECT_EQ(open.shouldSelectItem(*list, {0, 2}), true);
  add(99);
  open.didSelectItem(*list, {0, 3});
  EXPECT_EQ(seen.back(), (std::pair<int, bool>{99, false}));
}

TEST_F(ListTest, RowsNarrowerThanTheViewAreCentred) {
  ArrayDataDelegate<Thing> delegate(source, nullptr);
  auto& layout = static_cast<kit::FlowLayout&>(*list->collectionViewLayout());
  // An empty list gets no inset.
  EXPECT_EQ(delegate.insetForSection(*list, layout, 0), kit::EdgeInsets{});
  // 5 items x (50 + 10) = 300 = the width: no inset; one point wider view: centred.
  for (int i = 0; i < 5; ++i) add(i);
  EXPECT_EQ(delegate.insetForSection(*list, layout, 0), kit::EdgeInsets{});
  list->setFrame({0, 100, 301, 60});
  EXPECT_EQ(delegate.insetForSection(*list, layout, 0), (kit::EdgeInsets{0, 0.5, 0, 0.5}));
  // The spare width is split evenly between the two sides. Traced: a width of 360 less the content
  // insets of 20 + 20 leaves 320, and the five items take 300, so 20 is spare and each side gets
  // 10.
  list->contentInset = {0, 20, 0, 20};
  list->setFrame({0, 100, 360, 60});
  EXPECT_EQ(delegate.insetForSection(*list, layout, 0), (kit::EdgeInsets{0, 10, 0, 10}));
}

class ShelfTest : public ListTest {};

TEST_F(ShelfTest, ShelfFramesFollowTheWidthAndEachItemAppearsOnce) {
  auto shelf = std::make_shared<ZRVerticalCollectionViewLayout>();
  shelf->numOfItmsInRow = 4;
  shelf->itemRatio = 10.0 / 7;
  shelf->itemMarginRatio = 4;
  list->setCollectionViewLayout(shelf);
  list->setFrame({0, 0, 320, 400});
  for (int i = 0; i < 6; ++i) add(i);
  list->reloadData();
  list->layoutIfNeeded();
  shelf->prepareLayout();
  const double u = 320 / 21.5;
  EXPECT_EQ(shelf->itemSize, (kit::Size{60, 86}));
  EXPECT_NEAR(shelf->collectionViewContentSize().height, 222.19, 0.01);
  EXPECT_EQ(shelf->collectionViewContentSize().width, 320);
  const double xs[] = {18.60, 93.02, 167.44, 241.86};
  for (int i = 0; i < 4; ++i) {
    auto a = shelf->layoutAttributesForItem(kit::IndexPath::forItem(i));
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->frame.x(), xs[i], 0.01);
    EXPECT_NEAR(a->frame.y(), 1.25 * u, 0.01);
  }
  EXPECT_NEAR(shelf->layoutAttributesForItem(kit::IndexPath::forItem(5))->frame.y(), 118.54, 0.01);
  auto all = shelf->layoutAttributesForElementsInRect({0, 0, 320, 1000});
  EXPECT_EQ(all.size(), 6u);
  std::set<int> seen;
  for (auto& a : all) seen.insert(a.indexPath.item);
  EXPECT_EQ(seen.size(), 6u);
  // Each visible cell's frame must match the shelf frame for its index path, so the list places
  // cells where the layout says.
  for (auto& cell : list->visibleCells()) {
    auto ip = list->indexPathForCell(cell.get());
    ASSERT_TRUE(ip);
    const kit::Rect want = shelf->shelfFrames().at(*ip);
    EXPECT_NEAR(cell->frame().x(), want.x(), 1e-9);
    EXPECT_NEAR(cell->frame().y(), want.y(), 1e-9);
    EXPECT_EQ(cell->frame().size, want.size);
  }

  // Half as wide: half as large; no items: the two margins only.
  list->setFrame({0, 0, 160, 400});
  shelf->prepareLayout();
  // At width 160, u ≈ 7.44, so 4u ≈ 29.8 rounds to 30 and 30 × 10/7 ≈ 42.9 rounds to 43.
  EXPECT_EQ(shelf->itemSize, (kit::Size{30, 43}));
  items->clear();
  list->reloadData();
  list->layoutIfNeeded();
  shelf->prepareLayout();
  EXPECT_NEAR(shelf->collectionViewContentSize().height, 1.5 * 160 / 21.5, 1e-9);
  EXPECT_TRUE(shelf->shelfFrames().empty());
}

// The strip hides both scroll indicators, has a clear background and uses 55 by 80 items with
// 20-point sides. A placeholder count of zero or less gives none; the placeholders are separate
// views, and the third one is transparent and ignores touches.
TEST(Creator, StripAndPlaceholders) {
  auto strip = ZRCreator::horizontalCollectionViewWithCellClass<kit::CollectionViewCell>("Cell");
  EXPECT_FALSE(strip->showsHorizontalScrollIndicator);
  EXPECT_FALSE(strip->showsVerticalScrollIndicator);
  EXPECT_EQ(strip->backgroundColor(), kit::Color::clear());
  auto& flow = static_cast<kit::FlowLayout&>(*strip->collectionViewLayout());
  EXPECT_EQ(flow.scrollDirection, kit::FlowLayout::ScrollDirection::Horizontal);
  EXPECT_EQ(flow.itemSize, (kit::Size{55, 80}));
  EXPECT_EQ(flow.sectionInset, (kit::EdgeInsets{0, 20, 0, 20}));
  EXPECT_TRUE(strip->dequeueReusableCell("Cell", {0, 0}));
  EXPECT_TRUE(ZRCreator::placeHolderViewWithCount(0).empty());
  EXPECT_TRUE(ZRCreator::placeHolderViewWithCount(-2).empty());
  auto three = ZRCreator::placeHolderViewWithCount(3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NE(three[0], three[1]);
  EXPECT_EQ(three[2]->alpha(), 0);
  EXPECT_FALSE(three[2]->isUserInteractionEnabled());
}

// The spare width is split into equal gaps, one more than the number of views. Traced: 310 − (20 +
// 80 + 50) = 160 over 4 gaps gives 40; a single 100-wide view in 300 leaves 200 over 2 gaps,
// giving 100. Each view is centred vertically at (100 − 40) / 2 = 30.
TEST(Distribution, GapsAreEqualWhateverTheWidths) {
  struct Case {
    std::vector<double> widths;
    double barWidth;
    double gap;
  } cases[] = {{{60, 60, 60}, 300, 30}, {{100}, 300, 100}, {{20, 80, 50}, 310, 40}};
  for (const auto& c : cases) {
    auto bar = kit::View::create({0, 0, c.barWidth, 100});
    std::vector<kit::ViewPtr> row;
    for (double w : c.widths) {
      auto v = kit::View::create();
      bar->addSubview(v);
      v->makeConstraints([&](kit::ConstraintMaker& make) {
        make.size().equalTo(kit::Size{w, 40});
        make.centerY().equalTo(bar);
      });
      row.push_back(v);
    }
    distributeSpacingHorizontallyWith(bar, row);
    bar->layoutIfNeeded();
    double edge = 0;
    for (auto& v : row) {
      EXPECT_NEAR(v->frame().x() - edge, c.gap, 0.01) << c.barWidth;
      EXPECT_NEAR(v->frame().y(), 30, 0.01);
      edge = v->frame().maxX();
    }
    EXPECT_NEAR(c.barWidth - edge, c.gap, 0.01);
  }
  auto bar = kit::View::create({0, 0, 100, 100});
  // Neither an empty row nor distributeViews on a view outside the bar adds any subview to the
  // bar.
  distributeSpacingHorizontallyWith(bar, {});
  distributeViews(bar, {kit::View::create()}, 1);
  EXPECT_TRUE(bar->subviews().empty());
}

class BusyTest : public sstest::ScreenTest {};

// Starting twice still gives one indicator, which covers the whole window and lies above the
// button, so taps on the button are swallowed. Stopping when nothing is shown does nothing, and
// after a real stop the button takes taps again.
TEST_F(BusyTest, OneIndicatorOverTheWindowTakesTouchesUntilStopped) {
  int taps = 0;
  auto screen = std::make_shared<ZRViewController>();
  launch(screen);
  auto button = kit::Button::create();
  button->setTitle("Go");
  button->setFrame({100, 300, 100, 50});
  button->touchUpInside([&] { ++taps; });
  screen->view()->addSubview(button);
  auto window = AppDelegate::appDelegate()->window();
  auto count = [&] {
    int n = 0;
    for (auto& v : window->subviews()) n += std::dynamic_pointer_cast<NolvaProgressIndicator>(v) != nullptr;
    return n;
  };
  NolvaProgressIndicator::stop();  // nothing showing: nothing happens
  NolvaProgressIndicator::start();
  NolvaProgressIndicator::start();
  EXPECT_EQ(count(), 1);
  auto indicator = NolvaProgressIndicator::_progress(false);
  ASSERT_TRUE(indicator);
  window->layoutIfNeeded();
  EXPECT_EQ(indicator->frame(), window->bounds());
  ASSERT_EQ(indicator->layerArray().size(), 3u);
  // The second of the three layers sits at about (50.78, 42); the base layer rotates and the first
  // layer bounces.
  EXPECT_NEAR(indicator->layerArray()[1]->position().x, 50.78, 0.01);
  EXPECT_NEAR(indicator->layerArray()[1]->position().y, 42, 0.01);
  EXPECT_TRUE(indicator->baseLayer()->animationForKey("rotate"));
  EXPECT_TRUE(indicator->layerArray()[0]->animationForKey("bounce"));
  kit::FlowRunner runner;
  EXPECT_EQ(runner.runStep({"tap", "Go"}), "\"Go\" is hidden under NolvaProgressIndicator");
  kit::Automation::tapAt({150, 325});
  EXPECT_EQ(taps, 0);

  // After the background the animations run again.
  indicator->baseLayer()->removeAllAnimations();
  // The rotate animation was removed by hand, so finding it again after the return to the
  // foreground shows that the indicator restarts its animations.
  kit::Application::shared().enterBackground();
  kit::Application::shared().enterForeground();
  EXPECT_TRUE(indicator->baseLayer()->animationForKey("rotate"));

  NolvaProgressIndicator::stop();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(runner.runStep({"tap", "Go"}), "");
  EXPECT_EQ(taps, 1);
}

}  // namespace
