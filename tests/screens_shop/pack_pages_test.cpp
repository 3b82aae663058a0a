// The pack pages: opened from the shop's rows, the filter preview over the pack's sample, the
// download (touches off, then the pack marked), and "try" opening the camera route.
#include <cerrno>

#include <kit/GPU.h>

#include "ShopTestSupport.h"
#include "shop/ZRPackPages.h"
#include "shop/ZRShopViewController.h"

namespace {

using shoptest::ShopTest;

class PackPagesTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    ZRProgressButton::setRandomForTesting([] { return 4u; });  // 3 s
    // The camera's route, as far as the pack pages see it.
    kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(), [this](const kit::Router::Params& p) {
      opened.push_back(p.at("setting") + " " + (p.count("id") ? p.at("id") : ""));
      events_when_opened = events();
    });
    auto filters = ZRFilterDataSource::sharedInstance();
    filters->deleteFilters(filters->downloadedFilters());
    auto collages = ZRCollageDataSource::sharedInstance();
    collages->deleteCollages(collages->downloadedCollages());
  }
  void TearDown() override {
    kit::UserDefaults::failWritesForTesting(0);
    kit::Router::shared().deregisterPattern(ZRRouterHelper::cameraURL());
    ZRProgressButton::setRandomForTesting(nullptr);
    ShopTest::TearDown();
  }
  template <class Page>
  std::shared_ptr<Page> openFromShop(const std::string& segment, int row) {
    kit::Router::shared().open(ZRRouterHelper::shopRouteURL());
    settle();
    tap(segment);
    advance(0.5);
    tap("pack:" + std::to_string(row));
    settle();
    return top<Page>();
  }
  // Taps the bottom button, plays the download, and answers whether touches were off during it.
  bool download() {
    tap("download");
    const bool off = !root().topViewController()->view()->isUserInteractionEnabled();
    advance(3.5);
    return off;
  }

  std::vector<std::string> opened;
  std::vector<std::string> events_when_opened;
};

TEST_F(PackPagesTest, FilterPackPreviewsItsLooksThenDownloadsAndTries) {
  auto page = openFromShop<ZRFilterGroupDownloadViewController>("segment:filters", 0);
  ASSERT_TRUE(page);
  auto pack = page->group;
  ASSERT_TRUE(pack);
  ASSERT_GE(pack->filterArray().size(), 2u);
  EXPECT_EQ(pack, ZRFilterDataSource::sharedInstance()->shopFilterGroups().front());
  EXPECT_EQ(page->bottomBtn()->currentTitle(), kit::Bundle::localizedString("download"));
  // The first look is previewed and marked, without a selection event.
  EXPECT_EQ(page->param()->filter(), pack->filterArray().front());
  auto first = page->filterCollectionView()->cellForItem(kit::IndexPath::forItem(0));
  auto* firstCell = dynamic_cast<ZRShopFilterCell*>(first.get());
  ASSERT_TRUE(firstCell);
  EXPECT_FALSE(firstCell->selectedImageView()->isHidden());
  const auto shownEvents = events();
  EXPECT_EQ(std::count(shownEvents.begin(), shownEvents.end(), "filter_group_previeweffect"), 0);
  EXPECT_EQ(std::count(shownEvents.begin(), shownEvents.end(), "filter_groupview_show"), 1);
  if (!pack->sampleImage()) {
    EXPECT_EQ(page->sourceImage(), kit::imageNamed("shop_model.jpg"));
  }
  ASSERT_TRUE(page->sourceImage());
  if (kit::GPUContext::shared().isAvailable()) {
    // The render runs on the processing queue: let it drain, then take the frame on this thread.
    for (int i = 0; i < 50 && !page->imageView()->currentFrame(); ++i) {
      advance(0.1);
      kit::GPUContext::shared().runSync([] {});
      pump();
    }
    EXPECT_TRUE(page->imageView()->currentFrame()) << "the sample is rendered through the first look";
    auto frame = page->imageView()->currentFrame();
    ASSERT_TRUE(frame);
    // Rendered at the laid-out preview's pixel size, not the size it had at creation.
    EXPECT_EQ(frame->width(), static_cast<int>(page->imageView()->bounds().width() * 2));
    EXPECT_EQ(frame->height(), static_cast<int>(page->imageView()->bounds().height() * 2));
    EXPECT_FALSE(page->imageView()->isHidden()) << "shown once its frame has come";
  }

  // During the download nothing reaches the page, the back button included.
  tap("download");
  EXPECT_FALSE(page->view()->isUserInteractionEnabled());
  kit::Automation::tap(visible("back").front());
  advance(1.0);
  EXPECT_EQ(top<ZRFilterGroupDownloadViewController>(), page);
  EXPECT_FALSE(pack->downloaded());
  advance(2.5);
  EXPECT_TRUE(pack->downloaded());
  EXPECT_TRUE(page->view()->isUserInteractionEnabled());
  std::string expected = kit::Bundle::localizedString("try_format");
  expected.replace(expected.find("%@"), 2, pack->title());
  EXPECT_EQ(page->bottomBtn()->currentTitle(), expected);

  // Try, before any look was tapped: the first look.
  tap("download");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "filter " + pack->filterArray().front()->identifier());
  EXPECT_EQ(std::count(events_when_opened.begin(), events_when_opened.end(), "filter_group_apply"), 0)
      << "the apply event follows the URL on this page";
  EXPECT_EQ(events().back(), "filter_group_apply");

  // A tapped look is the one tried.
  const auto second = pack->filterArray()[1];
  tap("look:" + second->identifier());
  EXPECT_EQ(page->param()->filter(), second);
  EXPECT_EQ(events().back(), "filter_group_previeweffect");
  tap("download");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], "filter " + second->identifier());
}

TEST_F(PackPagesTest, FilterPackWithoutLooksHasNoStripAndNothingToTry) {
  auto pack = ZRFilterGroup::initWithType(ZRContentTypeOther, "Empty", "", "", "");
  auto page = std::make_shared<ZRFilterGroupDownloadViewController>();
  page->group = pack;
  root().pushViewController(page, false);
  settle();
  EXPECT_FALSE(page->filterCollectionView());
  EXPECT_EQ(page->sourceImage(), kit::imageNamed("shop_model.jpg"));
  // A pack without looks counts as downloaded: the button offers "try", which opens nothing.
  tap("download");
  EXPECT_TRUE(opened.empty());
}

TEST_F(PackPagesTest, CollagePackDownloadsThenTriesItsFirstTemplate) {
  auto page = openFromShop<ZRCollageGroupViewController>("segment:collages", 0);
  ASSERT_TRUE(page);
  auto pack = page->group;
  ASSERT_TRUE(pack);
  ASSERT_FALSE(pack->collages().empty());
  EXPECT_TRUE(page->previewView()->image());
  EXPECT_FALSE(pack->downloaded());

  EXPECT_TRUE(download()) << "touches are off while the download plays";
  EXPECT_TRUE(pack->downloaded());
  for (const auto& collage : pack->collages()) {
    const auto& list = *ZRCollageDataSource::sharedInstance()->allCollages();
    EXPECT_NE(std::find(list.begin(), list.end(), collage), list.end()) << "in the collage strip's list";
  }
  tap("download");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "collage " + pack->collages().front()->identifier());
  EXPECT_EQ(events_when_opened.back(), "collage_group_apply") << "the apply event comes first on this page";
}

// A full disk when the pack is marked downloaded: the page says so and keeps its download
// button, the pack is not downloaded in memory nor after a restart, and a later try succeeds.
TEST_F(PackPagesTest, ADownloadWhoseMarkCannotBeWrittenStaysToDownload) {
  struct Case {
    const char* segment;
    std::function<std::shared_ptr<ZRPackPageBase>()> open;
    std::function<bool()> packDownloaded;  // read through a catalogue loaded anew
  };
  const Case cases[] = {
      {"filters", [this] { return openFromShop<ZRFilterGroupDownloadViewController>("segment:filters", 0); },
       [] { return ZRFilterDataSource::sharedInstance()->shopFilterGroups().front()->downloaded(); }},
      {"collages", [this] { return openFromShop<ZRCollageGroupViewController>("segment:collages", 0); },
       [] { return ZRCollageDataSource::sharedInstance()->shopCollageGroups().front()->downloaded(); }},
  };
  const kit::Color pink = kit::colorFromHexString("#eb4877");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    auto page = c.open();
    ASSERT_TRUE(page);
    ASSERT_FALSE(c.packDownloaded());
    const std::string downloadTitle = kit::Bundle::localizedString("download");
    ASSERT_EQ(page->bottomBtn()->currentTitle(), downloadTitle);

    kit::UserDefaults::failWritesForTesting(ENOSPC);
    EXPECT_TRUE(download());
    kit::UserDefaults::failWritesForTesting(0);
    EXPECT_TRUE(logged("user defaults: writing defaults.json failed: No space left on device"));
    EXPECT_FALSE(c.packDownloaded()) << "not downloaded in memory either";
    EXPECT_TRUE(page->view()->isUserInteractionEnabled());
    EXPECT_FALSE(page->bottomBtn()->done);
    EXPECT_EQ(page->bottomBtn()->currentTitle(), downloadTitle);
    const kit::Color middle = page->bottomBtn()->colorAtPoint({20, 30});
    EXPECT_TRUE(std::abs(middle.r - pink.r) < 0.05 && std::abs(middle.g - pink.g) < 0.05 &&
                std::abs(middle.b - pink.b) < 0.05)
        << "the fill is gone, not left full over the download button";
    ASSERT_EQ(kit::Automation::findByClass("AlertView").size(), 1u);
    EXPECT_TRUE(kit::Automation::findByText(kit::Bundle::localizedString("download_fail_tip")));

    // A restart: the defaults and the catalogues loaded anew from the disk.
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    EXPECT_FALSE(c.packDownloaded()) << "not downloaded on disk";

    // With room again, the same button downloads the pack.
    kit::Automation::tap(kit::Automation::findByText(kit::Bundle::localizedString("OK")));
    advance(0.5);
    EXPECT_TRUE(kit::Automation::findByClass("AlertView").empty());
    download();
    EXPECT_TRUE(page->bottomBtn()->done);
    EXPECT_NE(page->bottomBtn()->currentTitle(), downloadTitle);
    EXPECT_TRUE(c.packDownloaded());
    kit::UserDefaults::resetStandardForTesting();
    EXPECT_TRUE(c.packDownloaded()) << "and it is written";

    root().popToRootViewController(false);
    settle();
  }
}

TEST_F(PackPagesTest, CollagePackWithoutTemplatesTriesNothing) {
  auto pack = ZRCollageGroup::initWithInfo(
      kit::Value{{"group", "empty"}, {"title", "Empty"}, {"collages", kit::Value::array()}},
      ZRCollageDataSource::collagePath());
  auto page = std::make_shared<ZRCollageGroupViewController>();
  page->group = pack;
  root().pushViewController(page, false);
  settle();
  if (!page->bottomBtn()->done) download();
  tap("download");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(top<ZRCollageGroupViewController>(), page);
}

}  // namespace
