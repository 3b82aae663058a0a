// The manage screen: empty pages, tile selection and select all, delete through the catalogue
// (and out of the filter strip's list), page changes clearing the selection.
#include <kit/NotificationCenter.h>

#include "ShopTestSupport.h"
#include "shop/ZRManageCells.h"
#include "shop/ZRShopManageViewController.h"

namespace {

using shoptest::ShopTest;

class ManageScreenTest : public ShopTest {
 protected:
  void SetUp() override {
    // Must run first, because the base resets user defaults and both shared catalogues, so the
    // downloads deleted below are read from catalogues built after that reset.
    ShopTest::SetUp();
    // Start from nothing downloaded, then download what the test asks for.
    auto filters = ZRFilterDataSource::sharedInstance();
    filters->deleteFilters(filters->downloadedFilters());
    auto collages = ZRCollageDataSource::sharedInstance();
    collages->deleteCollages(collages->downloadedCollages());
  }
  // Gives the shop's pack at that index, or null when the catalogue has fewer packs; for example,
  // index 0 of an empty list gives nullptr, so tests can ASSERT on it instead of reading out of
  // range.
  static ZRFilterGroupPtr filterPack(std::size_t index = 0) {
    auto packs = ZRFilterDataSource::sharedInstance()->shopFilterGroups();
    return index < packs.size() ? packs[index] : nullptr;
  }
  static ZRCollageGroupPtr collagePack(std::size_t index = 0) {
    auto packs = ZRCollageDataSource::sharedInstance()->shopCollageGroups();
    return index < packs.size() ? packs[index] : nullptr;
  }
  // Pushes the screen onto the root stack without animation, then settles so layout and the page
  // choice finish before anything is inspected; page 0 is the filter page and 1 the collage page,
  // as the empty-page tips show.
  std::shared_ptr<ZRShopManageViewController> openManage(long page) {
    auto manage = std::make_shared<ZRShopManageViewController>();
    manage->setShopType(page);
    root().pushViewController(manage, false);
    settle();
    return manage;
  }
  // The normal-state title of the select-all button, which switches between the localized "Select
  // All" and "Unselect All".
  static std::string selectAllTitle(const ZRShopManageViewController& m) {
    return m.selAllBtn()->titleForState(kit::StateNormal);
  }
  // True only when exactly one visible view has that identifier, it is a ZRFilterManageCell, and
  // its selection image is not hidden.
  static bool markShown(const std::string& tile) {
    auto views = visible(tile);
    if (views.size() != 1) return false;
    auto* cell = dynamic_cast<ZRFilterManageCell*>(views.front());
    return cell && !cell->selectedImageView()->isHidden();
  }
};

// Both pages are checked in one test, and each round pops back to the root so the next openManage
// starts on a new screen.
TEST_F(ManageScreenTest, NothingDownloadedShowsBothEmptyPagesWithButtonsOff) {
  for (long page : {0L, 1L}) {
    auto manage = openManage(page);
    EXPECT_FALSE(manage->filterCollectionView());
    EXPECT_FALSE(manage->collageCollectionView());
    EXPECT_EQ(manage->segment()->selectedSegmentIndex(), page);
    EXPECT_FALSE(manage->delBtn()->isEnabled());
    EXPECT_FALSE(manage->selAllBtn()->isEnabled());
    EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Select All"));
    const char* tip = page == 0 ? "No downloaded Filter tip" : "No downloaded collage tip";
    EXPECT_TRUE(kit::Automation::findByText(kit::Bundle::localizedString(tip))) << page;
    // Buttons that are off do nothing, and nothing crashes without grids.
    manage->onSelectedAll();
    manage->onDelete();
    manage->clearSelection();
    // Switching to the other page also has to work when neither page has a grid.
    tap(page == 0 ? "segment:collages" : "segment:filters");
    advance(0.5);
    root().popToRootViewController(false);
    pump();
  }
}

TEST_F(ManageScreenTest, TilesSelectOneByOneAndAllAtOnce) {
  auto pack = filterPack();
  ASSERT_TRUE(pack);
  pack->markDownloaded();
  auto manage = openManage(0);
  // Only this pack was marked downloaded, so the screen's list must hold exactly its looks.
  const std::size_t count = manage->filterDataSource()->items()->size();
  ASSERT_EQ(count, pack->filterArray().size());
  EXPECT_TRUE(manage->delBtn()->isEnabled());

  // The title stays "Select All" until the last tile is chosen; with 3 tiles it flips only after
  // the third tap.
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Select All")) << i;
    tap("item:" + std::to_string(i));
    EXPECT_TRUE(markShown("item:" + std::to_string(i))) << i;
  }
  EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Unselect All"));
  EXPECT_TRUE(manage->selAllBtn()->isSelected());
  // Taking one tile out of a full selection is enough to turn the title back.
  tap("item:0");
  EXPECT_FALSE(markShown("item:0"));
  EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Select All"));

  // The first tap selects every tile, and the second tap clears them all.
  tap("select-all");
  EXPECT_EQ(manage->filterSelectionSet().size(), count);
  EXPECT_TRUE(markShown("item:0"));
  EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Unselect All"));
  tap("select-all");
  EXPECT_TRUE(manage->filterSelectionSet().empty());
  EXPECT_FALSE(markShown("item:0"));

  // A page change empties the selection; coming back shows no tile selected.
  tap("item:1");
  // Each advance lets the page switch finish before the next tap.
  tap("segment:collages");
  advance(0.5);
  tap("segment:filters");
  advance(0.5);
  EXPECT_TRUE(manage->filterSelectionSet().empty());
  EXPECT_FALSE(markShown("item:1"));
}

// With nothing selected, delete removes nothing from the screen or the catalogue, but it still
// journals the click with type "filter".
TEST_F(ManageScreenTest, DeleteWithoutSelectionOnlyLogs) {
  filterPack()->markDownloaded();
  auto manage = openManage(0);
  const auto before = manage->filterDataSource()->items()->size();
  tap("delete");
  EXPECT_EQ(manage->filterDataSource()->items()->size(), before);
  EXPECT_EQ(ZRFilterDataSource::sharedInstance()->downloadedFilters().size(), before);
  auto journal = kit::EventAnalytics::journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().name, "manage_click_delete");
  EXPECT_EQ(journal.back().params->at("type"), "filter");
}

TEST_F(ManageScreenTest, DeletedLooksLeaveTheCatalogueAndTheStripList) {
  auto pack = filterPack();
  pack->markDownloaded();
  auto collages = collagePack();
  ASSERT_TRUE(collages);
  collages->markDownloaded();
  auto manage = openManage(0);
  // The second look is taken, so the pack must have at least two.
  const auto chosen = (*manage->filterDataSource()->items())[1];

  // One delete of one look must post exactly one content-change notification.
  int changes = 0;
  auto token = kit::NotificationCenter::defaultCenter().addObserver(ZRFilterContentChangeNotification,
                                                                    [&](const kit::Notification&) { ++changes; });
  tap("item:1");
  tap("delete");
  EXPECT_EQ(changes, 1);
  const auto& items = *manage->filterDataSource()->items();
  EXPECT_EQ(std::find(items.begin(), items.end(), chosen), items.end());
  EXPECT_EQ(items.size(), pack->filterArray().size() - 1);
  for (const auto& f : ZRFilterDataSource::sharedInstance()->downloadedFilters())
    EXPECT_NE(f->identifier(), chosen->identifier());
  for (const auto& f : *ZRFilterDataSource::sharedInstance()->localFilters())
    EXPECT_NE(f->identifier(), chosen->identifier()) << "the strip's list no longer has it";
  // Losing any one look means the pack no longer counts as downloaded.
  EXPECT_FALSE(pack->downloaded());
  EXPECT_TRUE(manage->filterSelectionSet().empty());

  // Everything left, all at once: the filter page turns empty, the collage page is untouched.
  tap("select-all");
  tap("delete");
  EXPECT_FALSE(manage->filterCollectionView());
  EXPECT_FALSE(manage->delBtn()->isEnabled());
  EXPECT_FALSE(manage->selAllBtn()->isEnabled());
  EXPECT_EQ(selectAllTitle(*manage), kit::Bundle::localizedString("Select All"));
  EXPECT_TRUE(manage->collageCollectionView());
  EXPECT_EQ(manage->collageDataSource()->items()->size(), collages->collages().size());

  // The delete button is on again here because the collage page still has items.
  tap("segment:collages");
  advance(0.5);
  EXPECT_TRUE(manage->delBtn()->isEnabled());
  // The collage catalogue posts its own change notification, so it is counted separately.
  int collageChanges = 0;
  auto collageToken = kit::NotificationCenter::defaultCenter().addObserver(
      ZRCollageDataSourceChangedNotification, [&](const kit::Notification&) { ++collageChanges; });
  tap("item:0");
  tap("delete");
  EXPECT_EQ(collageChanges, 1);
  EXPECT_EQ(manage->collageDataSource()->items()->size(), collages->collages().size() - 1);
  // The last journal entry now carries the collage page's type.
  EXPECT_EQ(kit::EventAnalytics::journal().back().params->at("type"), "collage");
}

}  // namespace
