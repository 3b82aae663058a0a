/*
 * Checks the collage strip against the collage data source. A tap selects a template through the
 * catalogue, and the strip reloads when a shop pack is downloaded or deleted. A short row is
 * centred while a long one starts after the shop button, selection sync scrolls only to reveal a
 * hidden cell, and the shop button routes to the collage page. show() builds the strip in the key
 * window, lays it out, syncs the selection and lets the animations run. Each test calls it before
 * any assertion, and the fixture's TearDown releases the strip before the base tear-down resets
 * the window and the data sources.
 */
#include <filesystem>
#include <fstream>

#include "StripsTestSupport.h"
#include "kit/Router.h"
#include "kit/services/Analytics.h"
#include "views/ArrayDataSource.h"
#include "views/ZRCollageCollectionView.h"

using namespace stripstest;
namespace fs = std::filesystem;

namespace {

class CollageStripTest : public StripsTest {
 protected:
  // Layout comes before _selectionUpdated so the selected cell exists when the selection is
  // synced. The 0.5 second advance lets any scroll or selection animation finish.
  void show() {
    strip = ZRCollageCollectionView::init();
    strip->setFrame({0, 500, 375, 70});
    window->addSubview(strip);
    window->layoutIfNeeded();
    strip->_selectionUpdated();
    kit::Automation::advance(0.5);
  }
  void TearDown() override {
    // The strip is released first, while the data sources it may observe still exist.
    strip.reset();
    StripsTest::TearDown();
  }
  static std::shared_ptr<ZRCollageDataSource> collages() { return ZRCollageDataSource::sharedInstance(); }
  kit::CollectionView& list() { return *strip->collectionView(); }
  std::vector<int> selectedRows() {
    std::vector<int> rows;
    for (const auto& ip : list().indexPathsForSelectedItems()) rows.push_back(ip.item);
    return rows;
  }
  // A collage folder of one public pack with two of the shipped templates.
  static fs::path twoTemplateFolder(const fs::path& root) {
    const fs::path shipped = ZRCollageDataSource::collagePath();
    fs::create_directories(root);
    for (const char* name : {"single_1_1", "two_rows"})
      fs::copy(shipped / name, root / name, fs::copy_options::recursive);
    std::ofstream(root / "config.json")
        << R"({"list": [{"group": "g", "title": "t", "type": "public", "collages": ["single_1_1", "two_rows"]}]})";
    return root;
  }

  std::shared_ptr<ZRCollageCollectionView> strip;
};

}  // namespace

TEST_F(CollageStripTest, TapSelectsThroughTheCatalogueAndTheSelectedOneIsInert) {
  show();
  ASSERT_GE(collages()->allCollages()->size(), 3u);
  // The strip selects whatever the catalogue has selected, and a fresh catalogue selects its first
  // template, row 0.
  EXPECT_EQ(selectedRows(), std::vector<int>{0}) << "the catalogue starts on its first template";
  auto second = collages()->allCollages()->at(1);
  int changes = 0;
  kit::Observer watch;
  watch.observe(collages(), "selectedCollage", kit::ObserveNew, [&](const kit::Change&) { changes++; });

  auto* cell = list().cellForItem({0, 1}).get();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->accessibilityIdentifier, "collage:" + second->identifier());
  kit::EventAnalytics::clearJournal();
  // The tap goes through the data source: selectedCollage changes once, and no analytics event is
  // sent for a selection.
  kit::Automation::tap(cell);
  EXPECT_EQ(collages()->selectedCollage(), second);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(kit::EventAnalytics::journal().empty()) << "no event on selection";
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  // A selected cell shows its selected thumbnail and hides the plain one.
  auto* collageCell = dynamic_cast<ZRCollageCell*>(cell);
  EXPECT_TRUE(collageCell->thumbImageView()->isHidden());
  EXPECT_FALSE(collageCell->thumbImageViewSelected()->isHidden());

  kit::Automation::tap(cell);
  // The second tap lands on the already selected cell, so the observer count stays at 1.
  EXPECT_EQ(changes, 0 + 1) << "a tap on the selected template changes nothing";
  // The previously selected first cell goes back to its plain look.
  EXPECT_TRUE(dynamic_cast<ZRCollageCell*>(list().cellForItem({0, 0}).get())->thumbImageViewSelected()->isHidden());
}

TEST_F(CollageStripTest, APackDeletedOrDownloadedInTheShopReloadsTheStrip) {
  show();
  auto pack = collages()->shopCollageGroups().front();
  ASSERT_FALSE(pack->collages().empty());
  // Downloading the pack adds its templates to allCollages, and the strip's item count follows
  // without an explicit reload.
  pack->markDownloaded();
  kit::Automation::advance(0.5);
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(collages()->allCollages()->size()));
  // Select one of the pack's templates, then delete the pack: nothing stays selected.
  auto fromPack = pack->collages().front();
  collages()->setSelectedCollage(fromPack);
  strip->_selectionUpdated();
  kit::Automation::advance(0.5);
  ASSERT_EQ(selectedRows().size(), 1u);
  // Deleting the pack removes the selected template as well. After the reload no index path is
  // selected and no visible cell is marked.
  collages()->deleteCollages(pack->collages());
  kit::Automation::advance(0.5);
  window->layoutIfNeeded();
  EXPECT_EQ(list().numberOfItems(0), static_cast<int>(collages()->allCollages()->size()));
  EXPECT_TRUE(selectedRows().empty());
  for (const auto& c : list().visibleCells()) EXPECT_FALSE(c->isSelected());
  // Downloaded again: the selected template shows selected again.
  pack->markDownloaded();
  kit::Automation::advance(0.5);
  ASSERT_EQ(selectedRows().size(), 1u);
  // The restored selected row maps back to the very template chosen from the pack.
  EXPECT_EQ(collages()->allCollages()->at(selectedRows()[0]), fromPack);
}

TEST_F(CollageStripTest, AShortRowIsCentredAndALongOneStartsAfterTheShopButton) {
  kit::test::TempDataDir folder;
  auto root = twoTemplateFolder(folder.path() / "collage");
  // The shared catalogue is swapped for one built on the two-template folder, so show() lays out a
  // row of exactly two items.
  ZRCollageDataSource::setSharedInstanceForTesting(std::make_shared<ZRCollageDataSource>(root));
  show();
  ASSERT_EQ(list().numberOfItems(0), 2);
  // 300 points between the insets, 2 x 63 used: 87 on each side.
  EXPECT_EQ(list().cellForItem({0, 0})->frame(), kit::Rect(87, 5, 60, 60));
  EXPECT_EQ(list().cellForItem({0, 1})->frame(), kit::Rect(150, 5, 60, 60));
  strip.reset();
  // Clearing the override brings back the default catalogue for the second show().
  ZRCollageDataSource::setSharedInstanceForTesting(nullptr);

  show();
  // The default catalogue's row is wider than the 300 points available, so it is not centred.
  ASSERT_GT(list().numberOfItems(0) * 63, 300);
  EXPECT_EQ(list().cellForItem({0, 0})->frame().minX(), 0);
  // The shop button sits in the content's leading inset, 45 points left of the content origin. At
  // y 15 its 40-point height is centred in the 70-point strip.
  EXPECT_EQ(strip->shopButton()->frame(), kit::Rect(-45, 15, 40, 40));
  // In window coordinates the first cell starts 5 points after the shop button's right edge.
  EXPECT_EQ(strip->shopButton()->convertPointTo({40, 0}, nullptr).x + 5,
            list().cellForItem({0, 0})->convertPointTo({0, 0}, nullptr).x);
}

TEST_F(CollageStripTest, SelectionSyncDoesNotScrollAVisibleCell) {
  show();
  const kit::Point start = list().contentOffset();
  // Item 2 is already on screen, so syncing to it must leave the content offset untouched.
  collages()->setSelectedCollage(collages()->allCollages()->at(2));
  strip->_selectionUpdated();
  kit::Automation::advance(0.5);
  EXPECT_EQ(list().contentOffset(), start);
  EXPECT_EQ(selectedRows(), std::vector<int>{2});
  const int last = list().numberOfItems(0) - 1;
  // The last item starts off screen, so syncing to it scrolls right until the cell's frame lies
  // wholly inside the visible bounds.
  collages()->setSelectedCollage(collages()->allCollages()->at(last));
  strip->_selectionUpdated();
  kit::Automation::advance(0.5);
  EXPECT_GT(list().contentOffset().x, start.x);
  EXPECT_TRUE(list().bounds().containsRect(list().cellForItem({0, last})->frame()));
}

TEST_F(CollageStripTest, TheShopButtonOpensTheCollagePageOfTheShop) {
  show();
  // shopRoutesOnTap catches the route and clears the analytics journal first, so exactly one route
  // and one event are expected.
  const auto opened = shopRoutesOnTap(strip->shopButton().get());
  ASSERT_EQ(opened.size(), 1u);
  // Category "1" is the shop's collage page, as in the shop's own route tests.
  EXPECT_EQ(opened[0].at("category"), "1");
  ASSERT_EQ(kit::EventAnalytics::journal().size(), 1u);
  EXPECT_EQ(kit::EventAnalytics::journal()[0].name, "collage_click_shop");
}
