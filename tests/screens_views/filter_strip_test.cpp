/*
 * Drives a whole ZRFilterContainerView in a window: its frames at set-up, tap selection and
 * favourite toggling, the favourite rows and separator inserted at the front of the list,
 * scrolling on selection sync, the edge indicators that flash on inserts and fast drags and scroll
 * to the ends when tapped, the blur and vignette toggles, reloads after a pack download and the
 * shop button. Every test shares one ZREditParam whose filter is the selection source, and
 * _filterSelectionUpdated pushes it into the collection view. Rows are looked up in
 * filters()->allFilters(), which the list mirrors item for item, so they stay right as favourites
 * shift rows.
 */
#include "StripsTestSupport.h"
#include "kit/Router.h"
#include "kit/services/Analytics.h"
#include "views/ArrayDataSource.h"
#include "views/ZRFilterCell.h"
#include "views/ZRFilterContainerView.h"

using namespace stripstest;

namespace {

class FilterStripTest : public StripsTest {
 protected:
  void SetUp() override {
    StripsTest::SetUp();
    param = ZREditParam::create();
    strip = ZRFilterContainerView::initWithParam(param);
    // The strip sits at y 400 and is 95 high, so window points in the tests carry 400 plus an
    // inset, e.g. 407.5 for the shop button's 7.5.
    strip->setFrame({0, 400, 375, 95});
    // The prefix forms analytics names such as "camera_select_filter" and "camera_click_vignette".
    strip->setEventNamePrefix("camera");
    window->addSubview(strip);
    window->layoutIfNeeded();
    // Layout runs first, then the sync, so the settings' default filter is selected in a laid-out
    // list; the half-second advance lets any scroll finish before tests read offsets.
    strip->_filterSelectionUpdated();
    kit::Automation::advance(0.5);
  }
  void TearDown() override {
    strip.reset();
    param.reset();
    StripsTest::TearDown();
  }

  kit::CollectionView& list() { return *strip->filterCollectionView(); }
  // Only the item index is kept; the list has one section.
  std::vector<int> selectedRows() {
    std::vector<int> rows;
    for (const auto& ip : list().indexPathsForSelectedItems()) rows.push_back(ip.item);
    return rows;
  }
  // Compares pointers, not identifiers, so a favourite copy and its original, which share an
  // identifier, resolve to different rows; -1 means not in the list.
  int rowOf(const ZRFilterPtr& f) {
    const auto& items = *filters()->allFilters();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].get() == f.get()) return static_cast<int>(i);
    return -1;
  }
  // The visible cell with this identifier ("filter:xpro", "favorite:xpro").
  ZRFilterCell* cell(const std::string& id) {
    // Only visible cells are searched, so an off-screen cell reads as null.
    for (const auto& c : list().visibleCells())
      if (c->accessibilityIdentifier == id) return dynamic_cast<ZRFilterCell*>(c.get());
    return nullptr;
  }
  void tapCell(const std::string& id) {
    auto* c = cell(id);
    ASSERT_NE(c, nullptr) << id;
    kit::Automation::tap(c);
  }
  // Indicator colour as "#rrggbb@alpha" checks.
  static bool hasColour(const kit::View& v, const char* hex) {
    // Each channel must match to 1e-6 and alpha must be 0.8 whatever hex is given, so the
    // indicators' fixed translucency is checked too.
    auto c = v.backgroundColor();
    kit::Color want = kit::colorFromHexString(hex);
    return c && std::abs(c->r - want.r) < 1e-6 && std::abs(c->g - want.g) < 1e-6 && std::abs(c->b - want.b) < 1e-6 &&
           std::abs(c->a - 0.8) < 1e-6;
  }

  ZREditParamPtr param;
  std::shared_ptr<ZRFilterContainerView> strip;
};

}  // namespace

TEST_F(FilterStripTest, SetUpShowsTheListTogglesAndShopButtonInPlace) {
  // The list starts 50 points in, after the 44-point toggles at x 3; its width is 375 - 50 = 325.
  EXPECT_EQ(list().frame(), kit::Rect(50, 0, 325, 95));
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(filters()->allFilters()->size()));
  EXPECT_EQ(strip->blurButton()->frame(), kit::Rect(3, 3.5, 44, 44));
  EXPECT_EQ(strip->vignetteButton()->frame(), kit::Rect(3, 47.5, 44, 44));
  // The button is a subview of the list at x -65, so it scrolls with the content; being 55 wide it
  // ends at -10, 10 points before the first cell.
  EXPECT_EQ(strip->storeBtn()->frame(), kit::Rect(-65, 7.5, 55, 80));
  EXPECT_EQ(strip->storeBtn()->superview(), &list());
  // The shop button shows left of the first thumbnail, which starts 10 points after it.
  EXPECT_EQ(strip->storeBtn()->convertPointTo({0, 0}, nullptr), kit::Point(50, 407.5));
  // The button's -65 lands on window x 50, so the list opens scrolled to show 65 points before its
  // content; the first cell, at content x 0, lands at 115 = 50 + 55 + 10.
  EXPECT_EQ(list().cellForItem({0, 0})->convertPointTo({0, 0}, nullptr), kit::Point(115, 407.5));
  // The settings' (default) filter is selected from the start.
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(param->filter())});
  EXPECT_TRUE(strip->leftIndicator()->isHidden());
  EXPECT_TRUE(strip->rightIndicator()->isHidden());
}

TEST_F(FilterStripTest, TapSelectsThenTogglesTheFavouriteWithoutChangingTheSettings) {
  auto xpro = filterWithId("xpro");
  int filterChanges = 0;
  kit::Observer watch;
  // Counts every change of the settings' filter, to prove that later taps on the selected cell
  // toggle the favourite instead of setting the filter again.
  watch.observe(param, "filter", kit::ObserveNew, [&](const kit::Change&) { filterChanges++; });

  kit::EventAnalytics::clearJournal();
  // Keeps only selection events, so other journal entries do not affect the counts.
  auto selectEvents = [] {
    std::vector<kit::EventAnalytics::JournalEntry> out;
    for (const auto& e : kit::EventAnalytics::journal())
      if (e.name == "camera_select_filter") out.push_back(e);
    return out;
  };
  tapCell("filter:xpro");
  EXPECT_EQ(param->filter(), xpro);
  EXPECT_EQ(filterChanges, 1);
  ASSERT_EQ(selectEvents().size(), 1u);
  EXPECT_EQ(*selectEvents()[0].params, (kit::EventAnalytics::Parameters{{"filter_name", xpro->dtTitle()}}));
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(xpro)});

  // Second tap: a favourite copy at row 0, the separator at row 1, the original still selected.
  tapCell("filter:xpro");
  EXPECT_EQ(filterChanges, 1);
  EXPECT_EQ(selectEvents().size(), 1u);
  EXPECT_EQ(param->filter(), xpro);
  ASSERT_EQ(filters()->favoriteFilters()->size(), 1u);
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(filters()->allFilters()->size()));
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(xpro)});
  EXPECT_EQ(rowOf(xpro), 2 + 1);  // behind the copy, the separator and "original"
  // The selected original plays the like animation after being favourited.
  EXPECT_TRUE(cell("filter:xpro")->SelectedImageView()->isAnimating());
  EXPECT_NE(cell("favorite:xpro"), nullptr);

  // Third tap: the copy and the separator go again.
  kit::Automation::advance(1.1);
  tapCell("filter:xpro");
  EXPECT_TRUE(filters()->favoriteFilters()->empty());
  // The deletion is animated; after half a second the rows are gone and the visible cells are
  // refreshed.
  kit::Automation::advance(0.5);
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(filters()->allFilters()->size()));
  EXPECT_EQ(cell("favorite:xpro"), nullptr);
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(xpro)});
  EXPECT_TRUE(cell("filter:xpro")->favoritedImageView()->isHidden());
  EXPECT_EQ(param->filter(), xpro);
}

TEST_F(FilterStripTest, FavouriteInsertsKeepTheBookkeepingAndFlashTheLeftIndicator) {
  auto xpro = filterWithId("xpro");
  auto lomofi = filterWithId("lomofi");
  param->setFilter(xpro);
  strip->_filterSelectionUpdated();

  // First favourite: two rows, yellow left indicator for 1.5 s, then a 0.5 s fade.
  filters()->addFavority(lomofi);
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(filters()->allFilters()->size()));
  const auto& left = strip->leftIndicator();
  EXPECT_FALSE(left->isHidden());
  EXPECT_EQ(left->alpha(), 1);
  EXPECT_TRUE(hasColour(*left, "#fed269"));
  // 20 points wide at the list's left edge, x 50, over the full 95-point height.
  EXPECT_EQ(left->frame(), kit::Rect(50, 0, 20, 95));
  kit::Automation::advance(1.4);
  EXPECT_FALSE(left->isHidden());
  // A second flash within the 1.5 s restarts them.
  filters()->addFavority(filterWithId("lca"));
  kit::Automation::advance(1.4);
  EXPECT_FALSE(left->isHidden());
  // 2.8 s after the first flash but 1.4 s after the restart; 0.2 s more passes the 1.5 s hold and
  // 0.6 s passes the 0.5 s fade.
  kit::Automation::advance(0.2 + 0.6);
  EXPECT_TRUE(left->isHidden());
  EXPECT_TRUE(strip->rightIndicator()->isHidden());

  // The later favourite went to the end of the favourites, before the separator; the selected
  // filter moved with its row and stays selected.
  const auto& items = *filters()->allFilters();
  EXPECT_EQ(std::dynamic_pointer_cast<ZRFilter>(items[1])->identifier(), "lca");
  // Row 2 is the separator, not a ZRFilter, so the cast gives null.
  EXPECT_EQ(std::dynamic_pointer_cast<ZRFilter>(items[2]), nullptr);
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(xpro)});
  // Every visible index path has a cell, so the inserts left no stale or missing cells.
  EXPECT_EQ(list().visibleCells().size(), list().indexPathsForVisibleItems().size());
}

TEST_F(FilterStripTest, RemovingFavouritesDeletesRowsAndRefreshesMarks) {
  // The first tap selects xpro, the second favourites it; the wait lets the like animation end.
  tapCell("filter:xpro");
  tapCell("filter:xpro");
  kit::Automation::advance(1.1);
  auto copy = std::dynamic_pointer_cast<ZRFilter>(filters()->allFilters()->front());
  ASSERT_TRUE(copy);
  // The settings take the favourite copy; its row is selected.
  param->setFilter(copy);
  strip->_filterSelectionUpdated();
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  ASSERT_NE(cell("filter:xpro"), nullptr);
  // The original's cell shows the corner mark while a copy of it is among the favourites.
  EXPECT_FALSE(cell("filter:xpro")->favoritedImageView()->isHidden());

  // Removing the last favourite removes the copy and the separator; the selected copy leaves
  // nothing selected while the settings keep it.
  const int before = list().numberOfItems(0);
  filters()->removeFavority(copy);
  // The copy and the separator are the two removed rows.
  EXPECT_EQ(list().numberOfItems(0), before - 2);
  EXPECT_TRUE(selectedRows().empty());
  EXPECT_EQ(param->filter(), copy);
  kit::Automation::advance(0.5);
  // Once the deletion settles, the original's corner mark is cleared.
  EXPECT_TRUE(cell("filter:xpro")->favoritedImageView()->isHidden());
  // The settings' filter is no longer in the list: the sync leaves the selection alone.
  strip->_filterSelectionUpdated();
  EXPECT_TRUE(selectedRows().empty());
}

TEST_F(FilterStripTest, TheSeparatorIsNeverSelected) {
  filters()->addFavority(filterWithId("xpro"));
  kit::Automation::advance(0.5);
  const auto before = selectedRows();
  // With one favourite at item 0, item 1 is the separator.
  auto sep = list().cellForItem({0, 1});
  ASSERT_TRUE(sep);
  EXPECT_EQ(sep->className(), "ZRFilterSeperatorCell");
  // Narrower than the 55-point filter cells and 90 high.
  EXPECT_EQ(sep->frame().size, kit::Size(15, 90));
  kit::Automation::tap(sep.get());
  EXPECT_EQ(selectedRows(), before);
}

TEST_F(FilterStripTest, SelectionSyncScrollsOnlyWhenTheCellIsNotWhollyVisible) {
  // Visible: no scroll.
  param->setFilter(filterWithId("lomofi"));
  const kit::Point start = list().contentOffset();
  strip->_filterSelectionUpdated();
  kit::Automation::advance(0.5);
  // lomofi's cell is already wholly visible, so the offset stays put.
  EXPECT_EQ(list().contentOffset(), start);
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(param->filter())});

  // Far away: centred, animated.
  auto far = std::dynamic_pointer_cast<ZRFilter>(filters()->allFilters()->at(20));
  param->setFilter(far);
  strip->_filterSelectionUpdated();
  // After 0.05 s the offset has started to move, which shows the scroll is animated, not a jump.
  kit::Automation::advance(0.05);
  EXPECT_NE(list().contentOffset(), start);
  kit::Automation::advance(0.5);
  auto a = list().layoutAttributesForItem({0, 20});
  // Centred means offset x equals the item's mid x minus half the list width, within half a point.
  EXPECT_NEAR(list().contentOffset().x, a->frame.midX() - list().bounds().width() / 2, 0.5);

  // A filter that is not in the list leaves the selection as it was.
  param->setFilter(ZRFilter::initWithJson(kit::Value::parse(R"({"identifier": "elsewhere"})")));
  strip->_filterSelectionUpdated();
  // Row 20 stays selected from the step before.
  EXPECT_EQ(selectedRows(), std::vector<int>{20});
}

TEST_F(FilterStripTest, DragVelocityFlashesTheFarIndicatorOnlyPastOnePointAMillisecond) {
  // Slow: about 0.3 points a millisecond.
  kit::Automation::drag({300, 447}, {200, 447}, 0.3, 10);
  kit::Automation::advance(2);
  EXPECT_TRUE(strip->rightIndicator()->isHidden());
  EXPECT_TRUE(strip->leftIndicator()->isHidden());
  // Fast to the left (content moving right): the right indicator, pink.
  kit::Automation::drag({300, 447}, {100, 447}, 0.08, 8);
  EXPECT_FALSE(strip->rightIndicator()->isHidden());
  EXPECT_TRUE(hasColour(*strip->rightIndicator(), "#f98baa"));
  EXPECT_TRUE(strip->leftIndicator()->isHidden());
  // 2.5 s is long enough for the flash to hide again.
  kit::Automation::advance(2.5);
  EXPECT_TRUE(strip->rightIndicator()->isHidden());
  // Fast back: the left one.
  kit::Automation::drag({100, 447}, {300, 447}, 0.08, 8);
  EXPECT_FALSE(strip->leftIndicator()->isHidden());
}

TEST_F(FilterStripTest, IndicatorsAnswerTouchesTwelvePointsBesideThemAndScrollToTheEnds) {
  strip->showIndicator(false, true);
  const auto& right = strip->rightIndicator();
  // At the list's right edge: 375 - 20 = 355.
  EXPECT_EQ(right->frame(), kit::Rect(355, 0, 20, 95));
  // pointInside takes indicator-local points: -11.5 and 31.5 (20 + 11.5) lie within 12 points of
  // either side, -12.5 just beyond.
  EXPECT_TRUE(right->pointInside({-11.5, 40}));
  EXPECT_TRUE(right->pointInside({31.5, 40}));
  EXPECT_FALSE(right->pointInside({-12.5, 40}));
  // A tap 10 points left of the right indicator scrolls to the last item.
  kit::Automation::tapAt({345, 447});
  kit::Automation::advance(0.5);
  const auto last = list().layoutAttributesForItem({0, list().numberOfItems(0) - 1});
  // The last item's right edge lines up with the list's right edge.
  EXPECT_NEAR(list().contentOffset().x, last->frame.maxX() - list().bounds().width(), 0.5);
  strip->showIndicator(true, true);
  // The left indicator spans x 50 to 70; 80 is 10 points to its right.
  kit::Automation::tapAt({50 + 20 + 10, 447});
  kit::Automation::advance(0.5);
  EXPECT_EQ(list().contentOffset().x, 0) << "back to where the favourites start";
}

TEST_F(FilterStripTest, TogglesShowAndChangeTheSettingsFromTheStart) {
  auto settings = ZREditParam::create();
  settings->setBlur(true);
  // A second strip over settings with blur already on shows that the toggles take their state from
  // the settings at creation.
  auto other = ZRFilterContainerView::initWithParam(settings);
  EXPECT_TRUE(other->blurButton()->isSelected());
  EXPECT_FALSE(other->vignetteButton()->isSelected());

  kit::EventAnalytics::clearJournal();
  kit::Automation::tap(strip->vignetteButton().get());
  EXPECT_TRUE(param->vignette());
  ASSERT_EQ(kit::EventAnalytics::journal().size(), 1u);
  EXPECT_EQ(kit::EventAnalytics::journal()[0].name, "camera_click_vignette");
  EXPECT_TRUE(strip->vignetteButton()->isSelected());
  param->setVignette(false);
  // Changing the setting from outside updates the button, so the button follows the settings.
  EXPECT_FALSE(strip->vignetteButton()->isSelected());
  kit::Automation::tap(strip->blurButton().get());
  EXPECT_TRUE(param->blur());
  EXPECT_TRUE(strip->blurButton()->isSelected());
}

TEST_F(FilterStripTest, DownloadedPacksReloadTheListAndKeepTheSelection) {
  auto xpro = filterWithId("xpro");
  param->setFilter(xpro);
  strip->_filterSelectionUpdated();
  const int before = list().numberOfItems(0);
  // Marking the first shop group downloaded adds its filters; after the reload the selection is
  // found again at xpro's new row.
  filters()->markDownloadGroup(filters()->shopFilterGroups().front());
  kit::Automation::advance(0.5);
  EXPECT_GT(list().numberOfItems(0), before);
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(filters()->allFilters()->size()));
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(xpro)});
}

TEST_F(FilterStripTest, TheShopButtonOpensTheFilterPageOfTheShop) {
  const auto opened = shopRoutesOnTap(strip->storeBtn().get());
  ASSERT_EQ(opened.size(), 1u);
  // Exactly one route is opened, to the shop's category "0".
  EXPECT_EQ(opened[0].at("category"), "0");
  ASSERT_EQ(kit::EventAnalytics::journal().size(), 1u);
  EXPECT_EQ(kit::EventAnalytics::journal()[0].name, "filter_click_shop");
  // The shop event carries no parameters.
  EXPECT_FALSE(kit::EventAnalytics::journal()[0].params);
}
