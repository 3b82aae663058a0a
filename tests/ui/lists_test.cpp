/*
 * Tests the collection view, scroll view and table view. Each test builds views on the fixture's
 * window, lays them out, then drives them directly or through Automation taps, drags and time
 * advances. TextCell counts its recycles, and Items serves as both data source and delegate,
 * recording every selected index path. strip() wires these into a horizontal flow-layout strip.
 * Each test changes Items' array first and then reports the matching insert or delete to the view,
 * because the view reads counts and cells back from the data source.
 */
#include "UiTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace kit;
using uitest::UiTest;

namespace {
// Cell used by the collection tests. Its reuse counter lets a test show that scrolling recycled
// cells instead of building new ones.
class TextCell : public CollectionViewCell {
 public:
  TextCell() {
    label = Label::create();
    contentView()->addSubview(label);
  }
  // Each recycle adds one, so a cell that has never been reused stays at 0.
  void prepareForReuse() override { reused++; }
  std::shared_ptr<Label> label;
  int reused = 0;
};

// One object fills both roles, so a single shared_ptr can be assigned to dataSource and delegate
// alike.
struct Items : CollectionViewDataSource, CollectionViewDelegate {
  std::vector<std::string> items;
  std::vector<IndexPath> selected;
  int created = 0;
  int numberOfItems(CollectionView&, int) override { return static_cast<int>(items.size()); }
  // The cast holds only because every view using Items registers TextCell under "TextCell".
  // items[ip.item] relies on the view asking only for items within the count it was given. The
  // accessibility label set here is what findByAccessibilityLabel matches in the tap test.
  CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
    auto c = std::static_pointer_cast<TextCell>(cv.dequeueReusableCell("TextCell", ip));
    c->label->setText(items[ip.item]);
    c->accessibilityLabel = items[ip.item];
    return c;
  }
  void didSelectItem(CollectionView&, const IndexPath& ip) override { selected.push_back(ip); }
};

// Returns the label texts of the visible cells in the order indexPathsForVisibleItems gives them,
// so a test can compare what is on screen with the data array.
std::vector<std::string> shown(CollectionView& cv) {
  std::vector<std::string> out;
  for (auto& ip : cv.indexPathsForVisibleItems())
    out.push_back(std::static_pointer_cast<TextCell>(cv.cellForItem(ip))->label->text());
  return out;
}
}  // namespace

class UiLists : public UiTest {
 protected:
  // Appends count items named item0, item1 and so on to data, then builds a 375 x 95 strip at y
  // 100. Items are 55 wide with 10 between them, so item i starts at x 20 + 65 i. The 80-high
  // items sit at y 7.5, which is (95 - 80) / 2.
  std::shared_ptr<CollectionView> strip(std::shared_ptr<Items> data, int count) {
    for (int i = 0; i < count; ++i) data->items.push_back("item" + std::to_string(i));
    auto layout = std::make_shared<FlowLayout>();
    layout->scrollDirection = FlowLayout::ScrollDirection::Horizontal;
    layout->itemSize = {55, 80};
    layout->minimumLineSpacing = 10;
    layout->sectionInset = {0, 20, 0, 20};
    auto cv = std::make_shared<CollectionView>(layout);
    cv->setFrame({0, 100, 375, 95});
    cv->registerCellClass<TextCell>("TextCell");
    cv->dataSource = data;
    cv->delegate = data;
    window->addSubview(cv);
    return cv;
  }
};

TEST_F(UiLists, FlowLayoutPlacesItemsAndOnlyVisibleCellsExist) {
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 20);
  window->layoutIfNeeded();
  // Width is the left inset 20, plus 20 items of 55, plus 19 gaps of 10, plus the right inset 20,
  // which is 1330.
  EXPECT_EQ(cv->contentSize(), Size(20 + 20 * 55 + 19 * 10 + 20, 95));
  auto a = cv->layoutAttributesForItem({0, 2});
  ASSERT_TRUE(a);
  // Item 2 starts at 20 + 2 * 65 = 150.
  EXPECT_EQ(a->frame, Rect(20 + 2 * 65, 7.5, 55, 80));
  EXPECT_EQ(cv->visibleCells().size(), 6u);  // x 20 .. 375 holds items 0..5
  // Scrolling recycles cells.
  cv->setContentOffset({650, 0});
  auto v = cv->indexPathsForVisibleItems();
  EXPECT_EQ(v.front().item, 9);
  int reused = 0;
  // Sums the recycle counts of the cells now on screen; a nonzero sum means at least one came from
  // the reuse queue.
  for (auto& c : cv->visibleCells()) reused += std::static_pointer_cast<TextCell>(c)->reused;
  EXPECT_GT(reused, 0);
}

TEST_F(UiLists, InsertAndDeleteKeepBookkeeping) {
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 4);
  window->layoutIfNeeded();
  cv->selectItem({0, 2}, false, ScrollPosition::None);
  // Insert at the front: the selection moves with its item.
  data->items.insert(data->items.begin(), "new");
  // Inserting at index 0 shifts the selected item from index 2 to index 3.
  cv->insertItems({{0, 0}});
  EXPECT_EQ(cv->numberOfItems(0), 5);
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 3}}));
  EXPECT_EQ(shown(*cv), (std::vector<std::string>{"new", "item0", "item1", "item2", "item3"}));
  // Half a second lets the insertion animation finish, after which every visible cell must be
  // fully opaque.
  Automation::advance(0.5);
  for (auto& c : cv->visibleCells()) EXPECT_NEAR(c->alpha(), 1, 1e-9);
  // Delete the selected item and another: selection goes, the rest close up.
  data->items.erase(data->items.begin() + 3);
  data->items.erase(data->items.begin() + 0);
  cv->deleteItems({{0, 3}, {0, 0}});
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_EQ(shown(*cv), (std::vector<std::string>{"item0", "item1", "item3"}));
  // Index 2 now holds item3 and takes the slot at x 20 + 2 * 65.
  EXPECT_EQ(cv->layoutAttributesForItem({0, 2})->frame.x(), 20 + 2 * 65);
  Automation::advance(0.5);
  // After the animation only the three remaining cells are still on screen.
  EXPECT_EQ(cv->visibleCells().size(), 3u);
  // A data source that does not match the update is reloaded instead of trusted.
  data->items.push_back("a");
  data->items.push_back("b");
  cv->insertItems({{0, 3}});
  EXPECT_EQ(cv->numberOfItems(0), 5);
  EXPECT_EQ(shown(*cv).size(), 5u);
  // Batch: delete one and insert one in one update.
  data->items.erase(data->items.begin());
  data->items.push_back("z");
  cv->performBatchUpdates([&] {
    cv->deleteItems({{0, 0}});
    cv->insertItems({{0, 4}});
  });
  EXPECT_EQ(shown(*cv).back(), "z");
}

TEST_F(UiLists, TapSelectsAndScrollDragDoesNot) {
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 20);
  window->layoutIfNeeded();
  Automation::tap(Automation::findByAccessibilityLabel("item1"));
  ASSERT_EQ(data->selected.size(), 1u);
  EXPECT_EQ(data->selected[0].item, 1);
  // The finger moves 200 points left over 0.3 s in 10 steps. The movement keeps it from counting
  // as a tap, so the selection count stays at 1 while the content offset grows.
  Automation::drag({300, 140}, {100, 140}, 0.3, 10);
  EXPECT_EQ(data->selected.size(), 1u);
  EXPECT_GT(cv->contentOffset().x, 150);
  // Two seconds let the deceleration end, and the offset must stay within the scrollable range.
  Automation::advance(2);
  EXPECT_FALSE(cv->isDecelerating());
  EXPECT_LE(cv->contentOffset().x, cv->maxOffset().x);
  // Centring item 0, whose centre is at x 47.5, would need an offset of 47.5 - 187.5 = -140, so
  // the offset is clamped to 0.
  cv->scrollToItem({0, 0}, ScrollPosition::CenteredHorizontally, false);
  EXPECT_EQ(cv->contentOffset().x, 0) << "clamped at the start";
}

TEST_F(UiLists, ScrollViewPagingInsetsAndScrollToRect) {
  struct Pages : ScrollViewDelegate {
    int ended = 0;
    void scrollViewDidEndDecelerating(ScrollView&) override { ended++; }
  };
  auto sv = std::make_shared<ScrollView>();
  sv->setFrame({0, 0, 375, 300});
  // Three pages, each 375 wide.
  sv->setContentSize({375 * 3, 300});
  sv->pagingEnabled = true;
  auto del = std::make_shared<Pages>();
  sv->scrollDelegate = del;
  window->addSubview(sv);
  // A short flick moves one page.
  Automation::drag({300, 150}, {220, 150}, 0.05, 4);
  Automation::advance(1);
  EXPECT_EQ(sv->contentOffset().x, 375);
  EXPECT_EQ(del->ended, 1);
  // A slow drag under half a page springs back.
  Automation::drag({300, 150}, {200, 150}, 2.0, 20);
  Automation::advance(1);
  EXPECT_EQ(sv->contentOffset().x, 375);
  // With a right inset of 100, the largest offset is 1125 - 375 + 100 = 850.
  sv->contentInset = {0, 0, 0, 100};
  EXPECT_EQ(sv->maxOffset().x, 375 * 2 + 100);
  // The rect's right edge is at 1050. Scrolling the least amount that shows it puts that edge at
  // the view's right side, which gives 1050 - 375 = 675.
  sv->scrollRectToVisible({1000, 0, 50, 50}, false);
  EXPECT_EQ(sv->contentOffset().x, 1050 - 375);
  // An animated scroll is still on its way after 0.1 s and has reached 0 by 0.4 s.
  sv->setContentOffset({0, 0}, true);
  Automation::advance(0.1);
  EXPECT_GT(sv->contentOffset().x, 0);
  Automation::advance(0.3);
  EXPECT_EQ(sv->contentOffset().x, 0);
}

TEST_F(UiLists, TableViewRegisterDequeueSelectAndHeights) {
  struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> rows{"Rate", "Share", "Feedback", "About"};
    std::vector<int> selected;
    int numberOfRows(TableView&, int) override { return static_cast<int>(rows.size()); }
    TableViewCellPtr cellForRow(TableView& tv, const IndexPath& ip) override {
      auto c = tv.dequeueReusableCellForRow("Row", ip);
      c->textLabel()->setText(rows[ip.row()]);
      return c;
    }
    // Row 0 is 60 high. Returning nullopt leaves the other rows at the default height, which the
    // test expects to be 44 from the frame of row 1.
    std::optional<double> heightForRow(TableView&, const IndexPath& ip) override {
      if (ip.row() == 0) return 60.0;
      return std::nullopt;
    }
    void didSelectRow(TableView& tv, const IndexPath& ip) override {
      selected.push_back(ip.row());
      // Deselecting inside the callback is why indexPathForSelectedRow is empty right after the
      // tap.
      tv.deselectRow(ip, true);
    }
  };
  auto rows = std::make_shared<Rows>();
  auto tv = std::make_shared<TableView>();
  tv->setFrame({0, 64, 375, 603});
  tv->registerCellClassForRows<TableViewCell>("Row");
  tv->tableDataSource = rows;
  tv->tableDelegate = rows;
  window->addSubview(tv);
  window->layoutIfNeeded();
  EXPECT_EQ(tv->rectForRow({0, 1}), Rect(0, 60, 375, 44));
  // The four rows need 60 + 3 * 44 = 192 points, which fits in the 603-point table.
  EXPECT_EQ(tv->visibleCells().size(), 4u);
  Automation::tap(Automation::findByText("Feedback"));
  EXPECT_EQ(rows->selected, std::vector<int>{2});
  EXPECT_FALSE(tv->indexPathForSelectedRow());
  // Removing "Share" moves "Feedback" from row 2 up to row 1.
  rows->rows.erase(rows->rows.begin() + 1);
  tv->deleteRows({{0, 1}}, RowAnimation::Fade);
  Automation::advance(0.5);
  EXPECT_EQ(tv->visibleCells().size(), 3u);
  EXPECT_EQ(tv->cellForRow({0, 1})->textLabel()->text(), "Feedback");
}

TEST_F(UiLists, CustomLayoutAttributesWinOverFlowOnes) {
  // A grid layout on top of the flow layout: its frames come after the flow layout's own.
  struct Shelf : FlowLayout {
    std::vector<LayoutAttributes> shelf;
    // Runs the flow layout's preparation first, then builds a 3-column grid with a 110-point pitch
    // starting at 10. Item i goes to column i % 3 and row i / 3, so item 4 lands at (120, 120).
    void prepareLayout() override {
      FlowLayout::prepareLayout();
      shelf.clear();
      int n = collectionView()->numberOfItems(0);
      for (int i = 0; i < n; ++i) shelf.push_back({{0, i}, Rect(10 + (i % 3) * 110, 10 + (i / 3) * 110, 100, 100)});
      // (n + 2) / 3 rounds the row count up. For 7 items that gives 3 rows, so the height is 10 +
      // 3 * 110 = 340, and the width follows the view's bounds.
      content_ = {collectionView()->bounds().width(), 10 + ((n + 2) / 3) * 110.0};
    }
    // Puts the shelf entries after the flow entries for the same index paths. The test expects the
    // later shelf frames to decide where the cells go.
    std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override {
      auto out = FlowLayout::layoutAttributesForElementsInRect(r);
      for (auto& a : shelf)
        if (a.frame.intersects(r)) out.push_back(a);
      return out;
    }
  };
  auto data = std::make_shared<Items>();
  for (int i = 0; i < 7; ++i) data->items.push_back("s" + std::to_string(i));
  auto layout = std::make_shared<Shelf>();
  auto cv = std::make_shared<CollectionView>(layout);
  cv->setFrame({0, 0, 340, 500});
  cv->registerCellClass<TextCell>("TextCell");
  cv->dataSource = data;
  window->addSubview(cv);
  window->layoutIfNeeded();
  EXPECT_EQ(cv->contentSize(), Size(340, 340));
  EXPECT_EQ(cv->cellForItem({0, 4})->frame(), Rect(120, 120, 100, 100));
  // All seven shelf frames fit within the 500-point view. Each item still gets exactly one cell
  // even though it has two attribute entries, which findByClass confirms.
  EXPECT_EQ(cv->visibleCells().size(), 7u);
  EXPECT_EQ(Automation::findByClass("TextCell").size(), 7u);
}

TEST_F(UiLists, HeadlessRunWritesAScreenshot) {
  struct Delegate : ApplicationDelegate {
    // Builds a screen-sized window whose root view is opaque green.
    bool didFinishLaunching(Application& app, const std::map<std::string, std::string>&) override {
      window = Window::create({{0, 0}, app.screenSize()});
      auto vc = std::make_shared<ViewController>();
      vc->view()->setBackgroundColor(Color{0, 1, 0, 1});
      window->setRootViewController(vc);
      window->makeKeyAndVisible();
      return true;
    }
  };
  // The old file is deleted first so that one left from an earlier run cannot satisfy the decode
  // check.
  auto file = std::filesystem::temp_directory_path() / "ui-headless-shot.png";
  std::filesystem::remove(file);
  std::string sFile = file.string();
  // A headless run that writes a screenshot after 0.5 s at 320 x 480. The array has 8 entries,
  // matching the argc passed below.
  const char* argv[] = {"zorvi", "--headless", "--screenshot", sFile.c_str(), "--after", "0.5", "--size", "320x480"};
  int rc = runApplication(8, const_cast<char**>(argv), [] { return std::make_shared<Delegate>(); });
  EXPECT_EQ(rc, 0);
  auto img = Image::decodeFile(file);
  ASSERT_TRUE(img);
  // 640 x 960 is twice the requested size in each direction.
  EXPECT_EQ(img->width(), 640);
  EXPECT_EQ(img->height(), 960);
  EXPECT_EQ(uitest::pixelAt(img, 100, 100), (std::vector<int>{0, 255, 0, 255}));
  std::filesystem::remove(file);
  // Without a screenshot the application runs until stopped (here from another thread).
  const char* plain[] = {"zorvi", "--headless"};
  std::atomic<bool> returned{false};
  // Keeps calling stopApplication every 20 ms until the run has returned, so the run ends whenever
  // its loop starts listening.
  std::thread stopper([&] {
    while (!returned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stopApplication();
    }
  });
  EXPECT_EQ(runApplication(2, const_cast<char**>(plain), [] { return std::make_shared<Delegate>(); }), 0);
  returned = true;
  stopper.join();
  const char* bad[] = {"zorvi", "--after", "soon"};
  // A non-numeric --after value must end the run with status 2, even though no delegate factory is
  // given.
  EXPECT_EQ(runApplication(3, const_cast<char**>(bad), nullptr), 2);
}

// The filter and collage strips keep a button left of their first cell, in the content inset.
TEST_F(UiLists, NonCellSubviewsLeftOfTheContentScrollAndAreNeverRecycled) {
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 20);
  // The 65-point left inset makes room for the button, and offset -65 scrolls that inset into
  // view.
  cv->contentInset = {0, 65, 0, 10};
  cv->setContentOffset({-65, 0});
  auto shop = Button::create();
  // The button sits in content coordinates left of item 0. At offset -65 it appears at window x 0,
  // and 7.5 + 100 = 107.5 down.
  shop->setFrame({-65, 7.5, 55, 80});
  shop->setBackgroundColor(Color{1, 0, 0, 1});
  int taps = 0;
  shop->touchUpInside([&] { taps++; });
  cv->addSubview(shop);
  window->layoutIfNeeded();

  EXPECT_EQ(shop->convertPointTo({0, 0}, nullptr), Point(0, 107.5));
  // Window point (20, 140) falls inside the button's area of x 0 to 55 and y 107.5 to 187.5.
  EXPECT_TRUE(uitest::near(uitest::pixelAt(Automation::screenshot(), 20, 140), {255, 0, 0, 255}));
  Automation::tapAt({27, 147});
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(data->selected.empty()) << "the button is no cell";

  // Scrolled away and back, reloaded, cells inserted and deleted: the same button stays.
  cv->setContentOffset({400, 0});
  window->layoutIfNeeded();
  EXPECT_EQ(shop->superview(), cv.get());
  cv->reloadData();
  data->items.insert(data->items.begin(), "new");
  cv->insertItems({{0, 0}});
  data->items.erase(data->items.begin());
  cv->deleteItems({{0, 0}});
  cv->setContentOffset({-65, 0});
  window->layoutIfNeeded();
  Automation::advance(0.5);
  EXPECT_EQ(shop->superview(), cv.get());
  EXPECT_FALSE(shop->isHidden());
  EXPECT_EQ(shop->frame(), Rect(-65, 7.5, 55, 80));
  // The button must never be handed out as a cell.
  for (auto& c : cv->visibleCells()) EXPECT_NE(c.get(), static_cast<View*>(shop.get()));
  Automation::tapAt({27, 147});
  EXPECT_EQ(taps, 2);
}

// Scroll-view delegates get the release velocity in points per millisecond.
TEST_F(UiLists, ReleaseVelocityIsInPointsPerMillisecond) {
  struct Release : CollectionViewDelegate {
    std::vector<Point> velocities;
    // Keeps only the release velocity. The target-offset argument is left untouched.
    void scrollViewWillEndDragging(ScrollView&, Point v, Point&) override { velocities.push_back(v); }
  };
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 40);
  auto del = std::make_shared<Release>();
  cv->delegate = del;
  window->layoutIfNeeded();
  // 200 points in 0.1 s: 2000 points a second, content moving right (positive offset speed).
  Automation::drag({300, 140}, {100, 140}, 0.1, 10);
  ASSERT_EQ(del->velocities.size(), 1u);
  EXPECT_NEAR(del->velocities[0].x, 2.0, 0.2);
  EXPECT_EQ(del->velocities[0].y, 0);
  Automation::advance(2);
  // A slow drag back: well under one point a millisecond.
  Automation::drag({100, 140}, {200, 140}, 1.0, 20);
  ASSERT_EQ(del->velocities.size(), 2u);
  EXPECT_NEAR(del->velocities[1].x, -0.1, 0.05);
}

// Cells know their size while the data source configures them (they may draw from it).
TEST_F(UiLists, DequeuedCellsHaveTheirItemsFrame) {
  struct Sized : Items {
    std::vector<Rect> framesAtConfig;
    // Records the frame at dequeue time, before anything is configured; this cell's label is left
    // unset.
    CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
      auto c = cv.dequeueReusableCell("TextCell", ip);
      framesAtConfig.push_back(c->frame());
      return c;
    }
  };
  auto data = std::make_shared<Sized>();
  auto cv = strip(data, 30);
  window->layoutIfNeeded();
  ASSERT_FALSE(data->framesAtConfig.empty());
  // Item 1 starts at x 20 + 65 = 85.
  EXPECT_EQ(data->framesAtConfig[1], Rect(20 + 65, 7.5, 55, 80));
  cv->setContentOffset({650, 0});
  window->layoutIfNeeded();
  // The last cell configured after the scroll must already carry the same frame it shows on
  // screen.
  EXPECT_EQ(data->framesAtConfig.back(), cv->cellForItem(cv->indexPathsForVisibleItems().back())->frame());
}

TEST_F(UiLists, ReloadClearsTheSelection) {
  auto data = std::make_shared<Items>();
  auto cv = strip(data, 10);
  window->layoutIfNeeded();
  cv->selectItem({0, 2}, false, ScrollPosition::None);
  ASSERT_TRUE(cv->cellForItem({0, 2})->isSelected());
  // Item 2 is deleted without being deselected, so the reload alone has to drop the selection.
  data->items.erase(data->items.begin() + 2);
  cv->reloadData();
  window->layoutIfNeeded();
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  for (auto& c : cv->visibleCells()) EXPECT_FALSE(c->isSelected());
}
