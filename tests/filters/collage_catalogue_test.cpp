/*
 * Tests ZRCollageDataSource against a collage folder written into the temporary data folder.
 * Covered are group and template parsing, the logged refusal of broken templates, download flags
 * kept in user defaults, selection, deletion, change notifications, emoji lists, and the data
 * source built without a folder. source() makes each data source the shared one, and
 * CatalogueTest's TearDown drops it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FiltersTestSupport.h"
#include "ZRCollage.h"
#include "kit/Bundle.h"

using namespace filtertest;

namespace {

class CollageCatalogueTest : public CatalogueTest {
 protected:
  // A collage folder: public [one, two], download [three], locked [lock], and the broken
  // templates named in `extra` of another public pack.
  std::filesystem::path makeFolder(const std::string& extraPack = "") {
    // Every template folder gets config.json, thumb.png and one cellN.png per cell, all copies of
    // a single bundled picture. extraPack is spliced into the list array, so it must begin with a
    // comma.
    root_ = dataDir() / "collage";
    const std::string pic = (kit::Bundle::resourceDir() / "collage" / "single_1_1" / "thumb.png").string();
    auto tmpl = [&](const std::string& id, const std::string& config, int cells) {
      writeFile(root_ / id / "config.json", config);
      std::filesystem::copy_file(pic, root_ / id / "thumb.png");
      for (int i = 0; i < cells; ++i)
        std::filesystem::copy_file(pic, root_ / id / ("cell" + std::to_string(i) + ".png"));
    };
    tmpl("one", R"({"aspect_ratio": 0.75, "cells": [[0, 0, 1, 1]]})", 1);
    // The covers hold one real file, a number, and a path that leaves the template folder.
    tmpl("two", R"({"aspect_ratio": 1, "cells": [[0, 0, 1, 0.5], [0, 0.5, 1, 1]], "emoji": "yes",
                   "covers": ["mask.png", 7, "../one/thumb.png"]})",
         2);
    std::filesystem::copy_file(pic, root_ / "two" / "mask.png");
    tmpl("three", R"({"aspect_ratio": 0.5625, "cells": [[0,0,1,0.3], [0,0.3,1,0.6], [0,0.6,1,1]], "emoji": true})", 3);
    tmpl("four", R"({"aspect_ratio": 1, "cells": [[0,0,0.5,0.5],[0.5,0,1,0.5],[0,0.5,0.5,1],[0.5,0.5,1,1]]})", 4);
    tmpl("lock", R"({"aspect_ratio": 1, "cells": [[0, 0, 1, 1]]})", 1);
    tmpl("no_ratio", R"({"cells": [[0, 0, 1, 1]]})", 1);
    tmpl("zero_ratio", R"({"aspect_ratio": 0, "cells": [[0, 0, 1, 1]]})", 1);
    tmpl("text_ratio", R"({"aspect_ratio": "0.75", "cells": [[0, 0, 1, 1]]})", 1);
    tmpl("short_cell", R"({"aspect_ratio": 1, "cells": [[0, 0, 1]]})", 1);
    writeFile(root_ / "emojis" / "config.json", R"({"list": ["a.png"]})");
    std::filesystem::copy_file(pic, root_ / "emojis" / "a.png");
    // The "empty" group is a download pack with no collages.
    writeFile(root_ / "config.json", R"({"list": [
      {"group": "basic", "title": "collage_pack_basic_title", "type": "public", "collages": ["one", "two"]},
      {"group": "more", "title": {"en": "More"}, "type": "download", "collages": ["three", "four"]},
      {"group": "vip", "type": "locked", "collages": ["lock"]},
      {"group": "empty", "type": "download", "collages": []})" +
                                         extraPack + "]}");
    return root_;
  }
  std::shared_ptr<ZRCollageDataSource> source(const std::string& extraPack = "") {
    auto s = std::make_shared<ZRCollageDataSource>(makeFolder(extraPack));
    ZRCollageDataSource::setSharedInstanceForTesting(s);
    return s;
  }
  // Hides filtertest::ids, which takes filter lists, for this fixture's collage lists.
  static std::vector<std::string> ids(const ZRCollageDataSource::CollageList& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c->identifier());
    return out;
  }
  std::filesystem::path root_;
};

TEST_F(CollageCatalogueTest, TemplatesReadRatiosCellsCoversAndPictures) {
  auto s = source();
  const auto& groups = s->allCollageGroups();
  ASSERT_EQ(groups.size(), 4u);
  auto one = groups[0]->collages()[0];
  auto two = groups[0]->collages()[1];
  // aspect_ratio 0.75 gives ratio 1/0.75 = 1.333…; a single-cell template counts as ignoreCollage.
  EXPECT_EQ(one->ratio(), 1.3333333333333333);
  EXPECT_TRUE(one->ignoreCollage());
  EXPECT_FALSE(two->ignoreCollage());
  EXPECT_EQ(two->imageCount(), 2u);
  // Cells are read as [x0, y0, x1, y1], so [0, 0.5, 1, 1] gives a frame at y 0.5 with height 0.5,
  // and 1000x1500 scales it to {0, 750, 1000, 750}.
  EXPECT_EQ(two->frameForImageAt(1), (kit::Rect{0, 0.5, 1, 0.5}));
  EXPECT_EQ(two->frameForImageAt(1, {1000, 1500}), (kit::Rect{0, 750, 1000, 750}));
  EXPECT_FALSE(two->emojiEmbeded());  // "yes" is not a boolean
  EXPECT_TRUE(groups[1]->collages()[0]->emojiEmbeded());
  // Single precision widened, as the files are read.
  EXPECT_EQ(groups[1]->collages()[0]->frameForImageAt(0).height(), static_cast<double>(0.3f));

  // "one" has no covers and supports a border; "two" has covers and does not.
  EXPECT_TRUE(one->supportBorder());
  EXPECT_EQ(one->maskImageAtIndex(0), nullptr);
  EXPECT_FALSE(two->supportBorder());
  auto mask = two->maskImageAtIndex(0);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->scale(), 2.0);
  EXPECT_EQ(two->maskImageAtIndex(1), nullptr);  // not a string
  EXPECT_EQ(two->maskImageAtIndex(2), nullptr);  // leaves the template folder
  EXPECT_EQ(two->maskImageAtIndex(3), nullptr);  // index == number of covers

  EXPECT_NE(two->iconForImageAt(1), nullptr);
  EXPECT_NE(two->iconForState(false), nullptr);
  EXPECT_EQ(two->iconForState(true), nullptr);  // no thumb_pressed.png in the fixture
  LogCapture log;
  // "two" has only cells 0 and 1. An out-of-range cell gives a null icon and an empty frame, and
  // the frame request logs a line naming the cell.
  EXPECT_EQ(two->iconForImageAt(2), nullptr);
  EXPECT_EQ(two->frameForImageAt(5), kit::Rect{});
  EXPECT_TRUE(log.contains("no cell 5"));
}

TEST_F(CollageCatalogueTest, MalformedTemplatesAreRefusedWithALogLine) {
  LogCapture log;
  // Of this pack only "four" is accepted. The others lack a ratio, have zero or text ratios, have
  // a three-number cell, point outside the folder, are missing, or are not a string.
  auto s = source(R"(, {"group": "bad", "type": "public",
      "collages": ["no_ratio", "zero_ratio", "text_ratio", "short_cell", "../collage/one", "/etc", "missing", 5, "four"]})");
  ASSERT_EQ(s->allCollageGroups().size(), 5u);
  EXPECT_EQ(ids(s->allCollageGroups()[4]->collages()), (std::vector<std::string>{"four"}));
  EXPECT_TRUE(log.contains("aspect_ratio"));
  EXPECT_TRUE(log.contains("not four numbers"));
  EXPECT_TRUE(log.contains("outside the collage folder"));
  // No accepted collage may have a ratio that is not finite.
  for (const auto& c : *s->allCollages()) EXPECT_TRUE(std::isfinite(c->ratio())) << c->identifier();
}

TEST_F(CollageCatalogueTest, AvailabilityMarkingDeletingAndSelection) {
  auto s = source();
  auto live = s->allCollages();
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"one", "two"}));
  // Only public packs are available at the start; a download pack needs marking first.
  EXPECT_EQ(s->selectedCollage()->identifier(), "one");  // the first, also a single cell
  ASSERT_EQ(s->shopCollageGroups().size(), 2u);
  EXPECT_EQ(s->shopCollageGroups()[0]->identifier(), "more");
  EXPECT_EQ(s->shopCollageGroups()[0]->title(), "More");
  auto empty = s->allCollageGroups()[3];
  // A pack with no collages already counts as downloaded and offers the "Apply" action.
  EXPECT_TRUE(empty->downloaded());
  EXPECT_EQ(empty->actionTitle(), kit::Bundle::localizedString("Apply"));

  // Counts change notifications; the observer counts writes to selectedCollage.
  Recorder changed(ZRCollageDataSourceChangedNotification);
  kit::Observer observer;
  int selections = 0;
  observer.observe(s, "selectedCollage", kit::ObserveNew, [&](const kit::Change&) { ++selections; });

  auto more = s->allCollageGroups()[1];
  EXPECT_FALSE(more->downloaded());
  // Marking posts one notification and grows the list fetched earlier in place, so callers holding
  // it see the change.
  more->markDownloaded();
  EXPECT_EQ(changed.count(), 1u);
  EXPECT_TRUE(more->downloaded());
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(ids(s->downloadedCollages()), (std::vector<std::string>{"three", "four"}));

  auto three = (*live)[2];
  s->setSelectedCollage(three);
  // Each set notifies the observer, even when the value does not change.
  s->setSelectedCollage(three);
  EXPECT_EQ(selections, 2);
  s->deleteCollages({three});
  EXPECT_EQ(changed.count(), 2u);
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"one", "two", "four"}));
  // Deleting posts a second notification and removes the collage from the live list, but keeps the
  // selection and fires no selection change.
  EXPECT_EQ(s->selectedCollage(), three);  // the selection stays
  EXPECT_EQ(selections, 2);

  // Locked: only through its flags; "any value" marks it downloaded without making it available.
  defaults().setObject("ZRCollageDownloadedStatus", {{"lock", 1}});
  s->reloadContent();
  EXPECT_TRUE(s->allCollageGroups()[2]->downloaded());
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"one", "two"}));
  // Marking the locked group through the data source makes its collages available.
  s->markDownloadGroup(s->allCollageGroups()[2]);
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"one", "two", "lock"}));

  // Flags survive a restart.
  ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
  // A new data source over the same folder must read back the flags after the defaults object is
  // rebuilt.
  kit::UserDefaults::resetStandardForTesting();
  auto again = std::make_shared<ZRCollageDataSource>(root_);
  EXPECT_EQ(ids(*again->allCollages()), (std::vector<std::string>{"one", "two", "lock"}));
}

TEST_F(CollageCatalogueTest, EmojiListsAndBrokenFolders) {
  // The emoji picture loads at scale 2.
  auto s = source();
  auto emoji = s->randomEmoji();
  ASSERT_NE(emoji, nullptr);
  EXPECT_EQ(emoji->scale(), 2.0);
  // Each list must yield null: an empty list, a string instead of a list, a top-level array, a
  // path leaving the folder, and a non-string entry.
  for (const char* list :
       {R"({"list": []})", R"({"list": "a.png"})", R"([1])", R"({"list": ["../config.json"]})", R"({"list": [3]})"}) {
    writeFile(root_ / "emojis" / "config.json", list);
    EXPECT_EQ(s->randomEmoji(), nullptr) << list;  // no division by zero, nothing outside
  }

  // A number among the groups is skipped while the object after it is still read.
  writeFile(root_ / "config.json", R"({"list": [1, {"group": "g", "type": "public", "collages": ["one"]}]})");
  auto loose = std::make_shared<ZRCollageDataSource>(root_);
  EXPECT_EQ(loose->allCollageGroups().size(), 1u);  // entries that are not objects count as absent
  EXPECT_EQ(ids(*loose->allCollages()), (std::vector<std::string>{"one"}));

  // A top-level array instead of an object gives no groups, no collages and no selection.
  writeFile(root_ / "config.json", "[1, 2]");
  auto broken = std::make_shared<ZRCollageDataSource>(root_);
  EXPECT_TRUE(broken->allCollageGroups().empty());
  EXPECT_TRUE(broken->allCollages()->empty());
  EXPECT_EQ(broken->selectedCollage(), nullptr);
}

TEST_F(CollageCatalogueTest, GeneratedFolderHasTheSinglePhotoFormatsCoversAndEmoji) {
  // Built without a folder, the data source uses its generated catalogue, whose first selection
  // must be a single-photo format.
  auto s = std::make_shared<ZRCollageDataSource>();
  ASSERT_FALSE(s->allCollages()->empty());
  ASSERT_NE(s->selectedCollage(), nullptr);
  EXPECT_TRUE(s->selectedCollage()->ignoreCollage());

  std::set<double> singleRatios;
  std::set<std::size_t> cellCounts;
  bool covers = false, emoji = false;
  std::map<ZRContentType, int> types;
  for (const auto& g : s->allCollageGroups()) {
    ++types[g->groupType()];
    EXPECT_NE(g->image(), nullptr) << g->identifier();
    EXPECT_NE(g->previewImage(), nullptr) << g->identifier();
    for (const auto& c : g->collages()) {
      SCOPED_TRACE(c->identifier());
      cellCounts.insert(c->imageCount());
      // Ratios are rounded to three decimals so 16/9 = 1.7777… compares as 1.778.
      if (c->imageCount() == 1) singleRatios.insert(std::round(c->ratio() * 1000) / 1000);
      EXPECT_NE(c->iconForState(false), nullptr);
      EXPECT_NE(c->iconForState(true), nullptr);
      EXPECT_NE(c->shopThumb(), nullptr);
      for (std::size_t i = 0; i < c->imageCount(); ++i) {
        EXPECT_NE(c->iconForImageAt(i), nullptr);
        kit::Rect r = c->frameForImageAt(i);
        // Frames must lie inside the unit square, with 0.0001 slack for single-precision values
        // widened on reading.
        EXPECT_TRUE(r.minX() >= 0 && r.maxX() <= 1.0001 && r.minY() >= 0 && r.maxY() <= 1.0001);
      }
      for (std::size_t i = 0; i < c->covers().size(); ++i) {
        auto m = c->maskImageAtIndex(i);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->hasAlpha());
        covers = true;
      }
      emoji = emoji || c->emojiEmbeded();
    }
  }
  EXPECT_EQ(singleRatios, (std::set<double>{1.0, 1.333, 1.778}));
  EXPECT_TRUE(cellCounts.count(2) && cellCounts.count(3) && cellCounts.count(4));
  EXPECT_TRUE(covers);
  EXPECT_TRUE(emoji);
  EXPECT_GE(types[ZRContentTypePublic], 1);
  EXPECT_GE(types[ZRContentTypeDownload], 1);
  // Exactly one locked group, while public and download packs may number one or more.
  EXPECT_EQ(types[ZRContentTypeLocked], 1);
  EXPECT_NE(s->randomEmoji(), nullptr);
}

}  // namespace
