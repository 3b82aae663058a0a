// The shop: the route and its page, paging by segment and by swipe, the manage button, the
// rows' live action labels, the row binding rules and the advertisement row.
#include <fstream>

#include <kit/services/Settings.h>

#include "Driving.h"
#include "LoopbackServer.h"
#include "ShopTestSupport.h"
#include "shop/ZRShopManageViewController.h"
#include "shop/ZRShopViewController.h"

namespace {

using shoptest::ShopTest;

// Shared helpers for the shop tests: opening a shop through the router, reading which page the
// pager shows, fetching a laid-out row and making a minimal advertisement.
class ShopScreenTest : public ShopTest {
 protected:
  // ASSERT macros cannot be used in a function that returns a value, so failures are reported with
  // EXPECT. A route that opens no shop therefore yields a null pointer.
  std::shared_ptr<ZRShopViewController> openShop(const std::string& url = ZRRouterHelper::shopRouteURL()) {
    EXPECT_TRUE(kit::Router::shared().open(url)) << url;
    settle();
    auto shop = top<ZRShopViewController>();
    EXPECT_TRUE(shop) << url;
    return shop;
  }
  // Only an exact offset counts as a page. An offset of 0 is page 0 and an offset of one pager
  // width is page 1. Anything in between, such as 200 on a 375-wide pager, gives -1, so a pager
  // left mid-way never equals 0 or 1.
  static int shownPage(const ZRShopViewController& shop) {
    const double x = shop.scrollView()->contentOffset().x, w = shop.scrollView()->bounds().width();
    if (x == 0) return 0;
    if (x == w) return 1;
    return -1;
  }
  static std::shared_ptr<ZRShopCell> rowAt(kit::TableView& table, int row) {
    // Laying the table out first makes the row's cell exist. The cast gives null for a missing row
    // or for a cell of another type.
    table.layoutIfNeeded();
    return std::dynamic_pointer_cast<ZRShopCell>(table.cellForRow(kit::IndexPath::forRow(row)));
  }
  // Only the identifier is set, which is all the advertisement tests compare.
  static kit::NativeAdPtr someAd() {
    auto ad = std::make_shared<kit::NativeAd>();
    ad->identifier = "ad-1";
    return ad;
  }
};

TEST_F(ShopScreenTest, RouteOpensThePageOfItsCategoryAndTheSegmentMarksIt) {
  struct Case {
    std::string query;
    int page;
  };
  // Only 0 and 1 are pages; anything else opens the first one.
  for (const Case& c : {Case{"", 0}, Case{"?category=0", 0}, Case{"?category=1", 1}, Case{"?category=2", 0},
                        Case{"?category=-1", 0}, Case{"?category=abc", 0}, Case{"?category=", 0}}) {
    // The log is cleared so the count of setSelected lines below covers only this case's open.
    logLines_->clear();
    ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::shopRouteURL() + c.query));
    pump();
    auto shop = top<ZRShopViewController>();
    ASSERT_TRUE(shop);
    // Before any layout pass the segment and the page already agree.
    EXPECT_EQ(shop->segment()->selectedSegmentIndex(), c.page) << c.query;
    // Page 1 sits one pager width, 375 points, to the right, and the offset is already in place
    // before settle() runs a layout pass.
    EXPECT_EQ(shop->scrollView()->contentOffset().x, c.page * 375.0) << c.query;
    settle();
    EXPECT_EQ(shop->segment()->selectedSegmentIndex(), c.page) << c.query;
    EXPECT_EQ(shownPage(*shop), c.page) << c.query;
    // Exactly one selection log line per open shows the segment is set once, not again when layout
    // follows.
    EXPECT_EQ(loggedCount("setSelected:" + std::to_string(c.page)), 1) << c.query;
    // Popping to the root without animation lets each case open its shop from the same stack.
    root().popToRootViewController(false);
    pump();
  }
}

// A shop already on top takes the route's page instead of a copy of itself piling up; over any
// other screen the route pushes a new shop.
TEST_F(ShopScreenTest, TheRouteOverAShopTurnsItsPageAndOverAnotherScreenPushesANewShop) {
  auto shop = openShop(ZRRouterHelper::shopRouteURLSelected(0));
  const std::size_t depth = root().viewControllers().size();
  // Page 1 twice checks that a repeated page is harmless, and the final 0 turns the page back.
  for (int page : {1, 1, 0}) {
    ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::shopRouteURLSelected(page)));
    settle();
    EXPECT_EQ(top<ZRShopViewController>().get(), shop.get()) << page;
    // The stack depth never changes, so the route turned the existing shop's page and pushed no
    // second shop.
    EXPECT_EQ(root().viewControllers().size(), depth) << page;
    EXPECT_EQ(shop->segment()->selectedSegmentIndex(), page);
    EXPECT_EQ(shownPage(*shop), page);
  }
  // Tapping the first pack row pushes another screen over the shop, so the shop is no longer on
  // top.
  tap("pack:0");
  settle();
  ASSERT_FALSE(top<ZRShopViewController>());
  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::shopRouteURLSelected(1)));
  settle();
  auto second = top<ZRShopViewController>();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), shop.get());
  // Two screens more than before: the pack screen and the new shop.
  EXPECT_EQ(root().viewControllers().size(), depth + 2);
  EXPECT_EQ(shownPage(*second), 1);
}

// A link clicked twice reaches the application twice; both come due while another screen slides
// in. Each waits for the stack to stand still, so the second finds the first's shop on top: one
// new shop, on the second link's page.
TEST_F(ShopScreenTest, TheSameLinkTwiceDuringAPushLeavesOneNewShop) {
  auto shop = openShop();
  const std::size_t depth = root().viewControllers().size();
  auto& app = kit::Application::shared();
  ASSERT_TRUE(AppDelegate::appDelegate()->openURL(app, ZRRouterHelper::shopRouteURLSelected(0), ""));
  ASSERT_TRUE(AppDelegate::appDelegate()->openURL(app, ZRRouterHelper::shopRouteURLSelected(1), ""));
  // Stopping just short of kRouteDelay lets both queued links come due while the push started by
  // the tap is still running.
  advance(AppDelegate::kRouteDelay - 0.1);
  tap("pack:0");
  ASSERT_TRUE(root().isTransitioning());
  // Advancing 0.2 carries time past kRouteDelay by 0.1 while the push may still be sliding in.
  advance(0.2);
  settle();
  settle();  // the shop pushed meanwhile is laid out
  auto second = top<ZRShopViewController>();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), shop.get());
  // Only one shop was added above the pack screen. The second link found the first link's shop on
  // top and turned its page to 1 instead of pushing another.
  EXPECT_EQ(root().viewControllers().size(), depth + 2);
  EXPECT_EQ(shownPage(*second), 1);
}

TEST_F(ShopScreenTest, SegmentAndSwipeChangeThePage) {
  auto shop = openShop();
  tap("segment:collages");
  // Half a second lets the page animation end before the offset is read.
  advance(0.5);
  EXPECT_EQ(shop->segment()->selectedSegmentIndex(), 1);
  EXPECT_EQ(shownPage(*shop), 1);
  tap("segment:filters");
  advance(0.5);
  EXPECT_EQ(shownPage(*shop), 0);

  // A settled offset past half the width is page 1; exactly half is still page 0.
  auto& pager = *shop->scrollView();
  const double w = pager.bounds().width();
  // Worked cases on a 375-wide pager. An offset of 187.5 is exactly half and stays on page 0,
  // while 188.5 goes to page 1. The full width is page 1, and an offset of 10 snaps back to page
  // 0.
  for (auto [offset, page] : {std::pair{w / 2, 0}, std::pair{w / 2 + 1, 1}, std::pair{w, 1}, std::pair{10.0, 0}}) {
    pager.setContentOffset({offset, 0}, false);
    // The delegate call stands in for a settled swipe, and shownPage then shows the offset snapped
    // to the exact page.
    shop->scrollViewDidEndDecelerating(pager);
    EXPECT_EQ(shop->segment()->selectedSegmentIndex(), page) << offset;
    EXPECT_EQ(shownPage(*shop), page) << offset;
  }
  // A table's own scrolling reports are not page changes.
  pager.setContentOffset({w, 0}, false);
  shop->scrollViewDidEndDecelerating(pager);
  // The report comes from the filter table, not the pager, so the segment stays on 1.
  shop->scrollViewDidEndDecelerating(*shop->filterTableView());
  EXPECT_EQ(shop->segment()->selectedSegmentIndex(), 1);

  // A real swipe from the collage page back to the filter page.
  kit::Automation::swipe({300, 400}, {20, 400});
  advance(1.0);
  kit::Automation::swipe({20, 400}, {350, 400});
  advance(1.5);
  EXPECT_EQ(shownPage(*shop), 0);
  EXPECT_EQ(shop->segment()->selectedSegmentIndex(), 0);
}

TEST_F(ShopScreenTest, SegmentMarksTheSelectedItemWithoutADivider) {
  auto shop = openShop(ZRRouterHelper::shopRouteURLSelected(1));
  auto& segment = *shop->segment();
  const double w = segment.bounds().width(), h = segment.bounds().height();
  auto isWhite = [](const kit::Color& c) { return c.r > 0.95 && c.g > 0.95 && c.b > 0.95; };
  auto isPink = [](const kit::Color& c) { return c.r > 0.8 && c.g < 0.6 && c.b < 0.7; };
  // A white pixel in the middle of the top quarter shows that no divider line separates the two
  // items.
  EXPECT_TRUE(isWhite(segment.colorAtPoint({w / 2, h / 4}))) << "no divider between the items";
  EXPECT_TRUE(isWhite(segment.colorAtPoint({w / 4, h - 1}))) << "the other item sits on white";
  // The selected item is the right-hand one because the shop was opened on page 1.
  EXPECT_TRUE(isPink(segment.colorAtPoint({3 * w / 4, h - 1}))) << "the selected item's picture";
}

TEST_F(ShopScreenTest, ManageOpensOnThePageShownAtTheTap) {
  auto shop = openShop(ZRRouterHelper::shopRouteURLSelected(0));
  tap("segment:collages");
  advance(0.5);
  tap("manage");
  settle();
  auto manage = top<ZRShopManageViewController>();
  ASSERT_TRUE(manage);
  // Type 1 and segment 1 show the manage screen follows the page shown at the tap, not the page
  // the route opened with.
  EXPECT_EQ(manage->shopType(), 1);
  EXPECT_EQ(manage->segment()->selectedSegmentIndex(), 1);
  EXPECT_NE(std::find(events().begin(), events().end(), "shop_click_manage"), events().end());
}

TEST_F(ShopScreenTest, PackRowsFollowTheCatalogueWithoutAReload) {
  auto shop = openShop();
  ASSERT_FALSE(shop->filterItemsArray()->empty());
  // The first pack that is not downloaded yet.
  std::size_t index = 0;
  ZRFilterGroupPtr pack;
  // The first pack not yet downloaded is taken, so its button still offers "Free".
  for (; index < shop->filterItemsArray()->size(); ++index) {
    pack = std::dynamic_pointer_cast<ZRFilterGroup>((*shop->filterItemsArray())[index]);
    if (pack && !pack->downloaded()) break;
  }
  ASSERT_LT(index, shop->filterItemsArray()->size()) << "every pack is downloaded already";
  auto row = rowAt(*shop->filterTableView(), static_cast<int>(index));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->getBtn()->text(), kit::Bundle::localizedString("Free"));
  EXPECT_FALSE(row->getBtn()->isHidden());
  EXPECT_EQ(row->itemTitleLabel()->text(), pack->title());
  // A row's identifier carries its pack's index in the list.
  EXPECT_EQ(row->accessibilityIdentifier, "pack:" + std::to_string(index));

  pack->markDownloaded();
  // Marking the pack downloaded updates the same cell's button label in place. The table keeps
  // returning that cell for the index, so no reload happened.
  EXPECT_EQ(rowAt(*shop->filterTableView(), static_cast<int>(index)), row) << "the same row, not a reload";
  EXPECT_EQ(row->getBtn()->text(), kit::Bundle::localizedString("Apply"));

  // Deleting one look of the pack makes the whole pack downloadable again.
  ZRFilterDataSource::sharedInstance()->deleteFilters({pack->filterArray().front()});
  EXPECT_EQ(row->getBtn()->text(), kit::Bundle::localizedString("Free"));
}

// A row entry that records its binding calls.
class RecordingItem : public ZRShopItem {
 public:
  kit::ImagePtr image() const override { return nullptr; }
  std::string title() const override { return "recording"; }
  std::string subTitle() const override { return ""; }
  std::string actionTitle() const override { return action; }
  void onClickedAtViewController(const std::shared_ptr<kit::ViewController>&) override {}
  bool hasTagImage() const override { return true; }
  kit::ImagePtr tagImage() const override { return kit::Image::filled(4, 4, 255, 0, 0); }
  bool respondsToBindToCell() const override { return true; }
  void bindToCell(const std::shared_ptr<kit::View>& cell) override { calls.push_back({"bind", cell.get()}); }
  void unbindToCell(const std::shared_ptr<kit::View>& cell) override { calls.push_back({"unbind", cell.get()}); }

  std::string action;
  std::vector<std::pair<std::string, kit::View*>> calls;
};

TEST_F(ShopScreenTest, ReusedRowUnbindsTheOldEntryAndHidesAnEmptyAction) {
  auto cell = std::make_shared<ZRShopCell>();
  auto ad = std::make_shared<RecordingItem>();
  // With an empty action title the button is hidden, the tag picture is shown and exactly one bind
  // names this cell.
  cell->config(ad);
  EXPECT_TRUE(cell->getBtn()->isHidden()) << "no action text, no dark box";
  EXPECT_TRUE(cell->tagImageView()->image());
  ASSERT_EQ(ad->calls.size(), 1u);
  EXPECT_EQ(ad->calls[0], std::make_pair(std::string("bind"), static_cast<kit::View*>(cell.get())));

  auto pack = ZRFilterDataSource::sharedInstance()->shopFilterGroups().front();
  // Configuring the same cell with a pack first unbinds the previous entry, which becomes the
  // second recorded call, and then shows the pack's own content.
  cell->config(pack);
  ASSERT_EQ(ad->calls.size(), 2u);
  EXPECT_EQ(ad->calls[1].first, "unbind");
  EXPECT_FALSE(cell->tagImageView()->image()) << "a pack has no tag picture";
  EXPECT_FALSE(cell->getBtn()->isHidden());
  EXPECT_EQ(cell->itemTitleLabel()->text(), pack->title());
}

// Every pack row of both pages shows its texts whole: inside the row with a margin on the right,
// at a size that fits the label (the Travel subtitle ran off the row's right edge).
TEST_F(ShopScreenTest, PackRowsShowTheirTextsWholeInsideTheRow) {
  auto shop = openShop();
  const struct {
    kit::TableView* table;
    std::size_t rows;
  } pages[] = {{shop->filterTableView().get(), shop->filterItemsArray()->size()},
               {shop->collageTableView().get(), shop->collageItemsArray()->size()}};
  for (const auto& page : pages) {
    ASSERT_GT(page.rows, 0u);
    // A 2000-point tall table keeps every row on screen, so rowAt returns a cell for each index.
    page.table->setFrame({0, 0, 375, 2000});  // every row on screen
    for (std::size_t i = 0; i < page.rows; ++i) {
      auto row = rowAt(*page.table, static_cast<int>(i));
      ASSERT_TRUE(row);
      row->layoutIfNeeded();
      const double width = row->contentView()->bounds().width();
      for (const auto& label : {row->itemTitleLabel(), row->itemSubTitleLabel()}) {
        SCOPED_TRACE(label->text());
        // Each label must end at least 10 points before the content view's right edge. The 1e-9
        // allows for floating-point rounding.
        EXPECT_LE(label->frame().maxX(), width - 10 + 1e-9);
        kit::TextStyle style;
        // The text is measured at the size the label fitted it to, and that width must fit inside
        // the label's bounds.
        style.font = label->font()->withSize(label->fittedFontSize());
        EXPECT_LE(kit::measureText(label->text(), style).width, label->bounds().width());
      }
    }
  }
}

// The row's picture: one taller than the row at the row's width keeps its bottom edge (where a
// pack picture carries its name) on the row's bottom; others fill the row.
TEST_F(ShopScreenTest, ARowPictureTallerThanTheRowKeepsItsBottomEdge) {
  class PictureItem : public ZRShopItem {
   public:
    explicit PictureItem(kit::ImagePtr p) : picture(std::move(p)) {}
    kit::ImagePtr image() const override { return picture; }
    std::string title() const override { return "pack"; }
    std::string subTitle() const override { return ""; }
    std::string actionTitle() const override { return ""; }
    void onClickedAtViewController(const std::shared_ptr<kit::ViewController>&) override {}
    kit::ImagePtr picture;
  };
  const struct {
    int width, height;
    kit::Rect frame;
  } cases[] = {
      {640, 320, {0, 125 - 187.5, 375, 187.5}},  // the catalogue's 2:1 picture in a 3:1 row
      {720, 240, {0, 0, 375, 125}},              // the row's own shape
      {800, 200, {0, 0, 375, 125}},              // wider: cropped at the sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto cell = std::make_shared<ZRShopCell>();
    cell->setFrame({0, 0, 375, 125});
    cell->config(std::make_shared<PictureItem>(kit::Image::filled(c.width, c.height, 90, 90, 90)));
    cell->layoutIfNeeded();
    const kit::Rect f = cell->bgImageView()->frame();
    EXPECT_NEAR(f.minX(), c.frame.minX(), 0.01);
    EXPECT_NEAR(f.minY(), c.frame.minY(), 0.01);
    EXPECT_NEAR(f.width(), c.frame.width(), 0.01);
    EXPECT_NEAR(f.height(), c.frame.height(), 0.01);
    // The content view clips, so a picture raised above the row is cut off at the row's top.
    EXPECT_TRUE(cell->contentView()->clipsToBounds());
  }
}

TEST_F(ShopScreenTest, AdvertisementRowGoesFourthOrLastInBothLists) {
  auto picture = kit::Image::filled(72, 36, 10, 200, 10);
  struct Case {
    std::size_t filters, collages;  // packs left in each list before the insertion
  };
  // Each case fixes how many packs stay in the filter and collage lists. With 4 and 2 the
  // advertisement goes to filter row 3 and collage row 2, and with 0 and 0 it is the first row of
  // each. With 3 and 1 it goes to rows 3 and 1, so a list of exactly three packs puts the
  // advertisement last.
  for (const Case& c : {Case{4, 2}, Case{0, 0}, Case{3, 1}}) {
    auto shop2 = openShop();
    // Trimming the catalogue's lists sets the case's pack counts, and the asserts below stop the
    // case if the catalogue held fewer.
    shop2->filterItemsArray()->resize(std::min(c.filters, shop2->filterItemsArray()->size()));
    shop2->collageItemsArray()->resize(std::min(c.collages, shop2->collageItemsArray()->size()));
    ASSERT_EQ(shop2->filterItemsArray()->size(), c.filters) << "the catalogue has fewer filter packs";
    ASSERT_EQ(shop2->collageItemsArray()->size(), c.collages) << "the catalogue has fewer collage packs";
    // Reloading makes the tables match the trimmed lists before the advertisement is inserted.
    shop2->filterTableView()->reloadData();
    shop2->collageTableView()->reloadData();
    settle();

    shop2->insertShopAdItem(someAd(), picture);
    settle();
    // The advertisement's index is the pack count capped at 3: the fourth row, or after the last
    // pack when there are fewer than three.
    const std::size_t filterRow = std::min<std::size_t>(c.filters, 3),
                      collageRow = std::min<std::size_t>(c.collages, 3);
    auto item = std::dynamic_pointer_cast<ZRShopAdItem>((*shop2->filterItemsArray())[filterRow]);
    ASSERT_TRUE(item) << c.filters;
    // The same entry object sits in both lists.
    EXPECT_EQ((*shop2->collageItemsArray())[collageRow], item) << "one entry in both lists";
    EXPECT_EQ(shop2->filterTableView()->numberOfRows(0), static_cast<int>(c.filters + 1));
    // The inserted entry carries the shop's first native ad manager.
    EXPECT_EQ(item->adManager, shop2->nativeAdManager1());

    // The row: picture, tag, no texts, as high as the picture at the screen's width.
    auto row = rowAt(*shop2->filterTableView(), static_cast<int>(filterRow));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bgImageView()->image(), picture);
    EXPECT_TRUE(row->tagImageView()->image());
    EXPECT_TRUE(row->getBtn()->isHidden());
    EXPECT_EQ(row->itemTitleLabel()->text(), "");
    EXPECT_DOUBLE_EQ(shop2->filterTableView()->rectForRow(kit::IndexPath::forRow(static_cast<int>(filterRow))).height(),
                     187.5);
    EXPECT_EQ(row->accessibilityIdentifier, "") << "the advertisement is not a pack row";
    EXPECT_EQ(row->contentView()->accessibilityIdentifier, "shop-ad") << "what a tap on the advertisement touches";
    // Packs after the advertisement keep their pack index in their identifier, so the row below
    // the advertisement still reads pack:filterRow.
    if (filterRow < c.filters) {
      auto next = rowAt(*shop2->filterTableView(), static_cast<int>(filterRow + 1));
      ASSERT_TRUE(next);
      EXPECT_EQ(next->accessibilityIdentifier, "pack:" + std::to_string(filterRow));
    }
    root().popToRootViewController(false);
    pump();
  }
}

TEST_F(ShopScreenTest, AdvertisementPictureSizes) {
  auto ad = ZRShopAdItem::initWithCampaign(someAd(), kit::Image::filled(720, 360, 0, 0, 0));
  // A 720x360 picture at a width of 320 gives 320 * 360 / 720 = 160.
  EXPECT_DOUBLE_EQ(ad->cellHeight(320), 160);
  // A picture without width or height gives no row (and no division by zero).
  auto empty = std::make_shared<kit::Image>(0, 0, std::vector<std::uint8_t>{}, 1.0, kit::ImageOrientation::Up);
  EXPECT_EQ(ZRShopAdItem::initWithCampaign(someAd(), empty)->cellHeight(320), 0);
  auto shop = openShop();
  const auto before = shop->filterItemsArray()->size();
  shop->insertShopAdItem(someAd(), empty);
  EXPECT_EQ(shop->filterItemsArray()->size(), before);
}

TEST_F(ShopScreenTest, AdvertisementCallbacksLog) {
  auto shop = openShop();
  // No feed address is set here: the load fails with the client's configuration error.
  settle();
  // Without a feed address the shop's load fails, and the client's configuration error code
  // appears in the log line.
  EXPECT_TRUE(logged("Failed to load ads, error:kit.ads.config"));

  kit::AdClient::shared().clearJournal();
  // An empty result is logged as "no ads", and the journal then holds no preloadNative call.
  shop->nativeAdsLoaded({});
  EXPECT_TRUE(logged("no ads"));
  for (const auto& entry : kit::AdClient::shared().journal()) EXPECT_NE(entry.call, "preloadNative");

  // A null error is logged as "none". Otherwise the log line carries the error's domain code.
  shop->nativeAdClickUrlDidEndJump("http://example.test/a", nullptr);
  EXPECT_TRUE(logged("final url:http://example.test/a error:none"));
  kit::AdError error{"kit.ads.http", "refused"};
  shop->nativeAdClickUrlDidEndJump("http://example.test/b", &error);
  EXPECT_TRUE(logged("final url:http://example.test/b error:kit.ads.http"));
}

TEST_F(ShopScreenTest, AdvertisementFromTheFeedJoinsBothListsAndWarmsTheNextShop) {
  kit::test::LoopbackServer server;
  const auto png = kit::Image::filled(72, 36, 10, 200, 10)->encodePNG();
  // A feed with one native advertisement whose image is served by the same loopback server.
  kit::Value feed = {
      {"native",
       {{{"id", "a1"}, {"title", "Ad"}, {"image", server.url("/ad.png")}, {"click", "https://ads.example/a1"}}}}};
  server.route("/feed", {200, feed.dump()});
  server.route("/ad.png", {200, std::string(png.begin(), png.end())});
  // The settings file points the ad feed at the local server, and reloading the settings makes the
  // shop read it.
  std::ofstream(data_.path() / "settings.json") << kit::Value({{"adFeedURL", server.url("/feed")}}).dump();
  kit::ServiceSettings::shared().reloadForTesting();
  // The journal is cleared so the preload check sees only calls made by this shop.
  kit::AdClient::shared().clearJournal();

  auto shop = openShop();
  auto hasAd = [&] {
    for (const auto& item : *shop->filterItemsArray())
      if (std::dynamic_pointer_cast<ZRShopAdItem>(item)) return true;
    return false;
  };
  // Pumping continues until an advertisement entry shows up in the filter list.
  uitest::Driving::pumpUntil(hasAd);
  // The settings file is removed and reloaded again, so no feed address is left behind.
  std::filesystem::remove(data_.path() / "settings.json");
  kit::ServiceSettings::shared().reloadForTesting();
  ASSERT_TRUE(hasAd());
  settle();

  // The list already includes the advertisement, so size() - 1 is the pack count, and capping it
  // at 3 gives the advertisement's index.
  const std::size_t filterRow = std::min<std::size_t>(shop->filterItemsArray()->size() - 1, 3);
  const std::size_t collageRow = std::min<std::size_t>(shop->collageItemsArray()->size() - 1, 3);
  auto item = std::dynamic_pointer_cast<ZRShopAdItem>((*shop->filterItemsArray())[filterRow]);
  ASSERT_TRUE(item);
  EXPECT_EQ((*shop->collageItemsArray())[collageRow], item);
  EXPECT_EQ(item->campaign->identifier, "a1");
  // The image was fetched from /ad.png, the 72-pixel-wide picture served above.
  EXPECT_EQ(item->adimage->width(), 72);
  bool preloaded = false;
  // A preloadNative call anywhere in the journal shows the placement was warmed for the next shop.
  for (const auto& entry : kit::AdClient::shared().journal()) preloaded = preloaded || entry.call == "preloadNative";
  EXPECT_TRUE(preloaded) << "the placement is warmed for the next shop";
}

}  // namespace
