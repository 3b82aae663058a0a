/*
 * Tests the catalogue store and its entries: lenient JSON reading, where icons may resolve from,
 * copies, and which packs and entries are available under the download flags kept in user
 * defaults. It also covers favourites stored under keyFavFilterArray and the row notifications
 * they post, persistence across a new store, broken catalogues, random choice, and the bundled
 * catalogue. In the full list, favourites come first, then a separator (shown as "|" by ids), then
 * the local entries in catalogue order.
 */
#include <gtest/gtest.h>

#include <set>

#include "FiltersTestSupport.h"
#include "ZREditParam.h"
#include "kit/Bundle.h"

using namespace filtertest;

namespace {

// Packs in file order: public [A], download [C, D], public [B], locked [E], an unknown type
// [F] and a pack without filters.
const char* const kCatalogue = R"([
  {"title": "pack_a", "type": "public", "image": "astronaut.png", "sample": "astronaut.png",
   "filters": [{"identifier": "A", "title": "A", "class": "ZelmoOriginFilter", "intensity": 0.7}]},
  {"title": {"en": "Download"}, "type": "download",
   "filters": [{"identifier": "C", "class": "ZelmoOriginFilter"}, {"identifier": "D", "class": "ZelmoOriginFilter"}]},
  {"title": "pack_b", "type": "public", "filters": [{"identifier": "B", "class": "ZROriginalFilter"}]},
  {"title": "pack_l", "type": "locked", "filters": [{"identifier": "E", "class": "ZelmoOriginFilter"}]},
  {"title": "pack_x", "type": "Download", "filters": [{"identifier": "F", "class": "ZelmoOriginFilter"}]},
  {"title": "pack_empty", "type": "download"}
])";

class FilterCatalogueTest : public CatalogueTest {};

TEST_F(FilterCatalogueTest, FilterEntriesReadTheirKeysLoosely) {
  struct Case {
    const char* json;
    double intensity;
    bool adjustable;
  };
  // A number, or a string holding one, is read as a float, so 0.8 comes back as 0.800000011920929.
  // Any other type counts as absent and gives 0. For unadjustable, true, 1, "1" and "10" make the
  // entry not adjustable, while false, 0, "0" and an object leave it adjustable.
  const Case cases[] = {
      {R"({"intensity": 0.8})", 0.800000011920929, true},
      {R"({"intensity": "0.8"})", 0.800000011920929, true},
      {R"({"intensity": [1]})", 0, true},  // wrong type: absent
      {R"({})", 0, true},
      {R"({"unadjustable": true})", 0, false},
      {R"({"unadjustable": 1})", 0, false},
      {R"({"unadjustable": "1"})", 0, false},
      {R"({"unadjustable": "10"})", 0, false},
      {R"({"unadjustable": false})", 0, true},
      {R"({"unadjustable": 0})", 0, true},
      {R"({"unadjustable": "0"})", 0, true},
      {R"({"unadjustable": {}})", 0, true},
  };
  for (const Case& c : cases) {
    auto f = ZRFilter::initWithJson(kit::Value::parse(c.json));
    EXPECT_EQ(f->defaultIntensity(), c.intensity) << c.json;
    EXPECT_EQ(f->adjustable(), c.adjustable) << c.json;
  }

  // Keys of the wrong type read as empty or null. The "#ff8000" colour string is split into RGBA:
  // ff gives 1, 80 gives 128/255, 00 gives 0, and alpha is 1.
  auto typed =
      ZRFilter::initWithJson(kit::Value::parse(R"({"identifier": 5, "class": ["X"], "bg": "#ff8000", "icon": 3})"));
  EXPECT_EQ(typed->identifier(), "");
  EXPECT_EQ(typed->className(), "");
  EXPECT_EQ(typed->icon(), nullptr);
  EXPECT_EQ(typed->bgColor(), (kit::Color{1, 128 / 255.0, 0, 1}));

  // With language key "fr" the title takes the "fr" value. For "de", which the object lacks, it
  // falls back to "en". dtTitle is "Sky" in both cases.
  const kit::Value titled = kit::Value::parse(R"({"title": {"en": "Sky", "fr": "Ciel"}})");
  ZRCameraHelper::setLocalizedLanguageKeyForTesting("fr");
  auto fr = ZRFilter::initWithJson(titled);
  EXPECT_EQ(fr->title(), "Ciel");
  EXPECT_EQ(fr->dtTitle(), "Sky");
  ZRCameraHelper::setLocalizedLanguageKeyForTesting("de");
  auto de = ZRFilter::initWithJson(titled);
  EXPECT_EQ(de->title(), "Sky");
  EXPECT_EQ(de->dtTitle(), "Sky");
  // A string title that is not in the strings table is shown as written. "Original" is translated
  // through Bundle::localizedString, while dtTitle keeps the raw string.
  auto keyed = ZRFilter::initWithJson(kit::Value::parse(R"({"title": "no_such_title_key"})"));
  EXPECT_EQ(keyed->title(), "no_such_title_key");
  EXPECT_EQ(keyed->dtTitle(), "no_such_title_key");
  auto original = ZRFilter::initWithJson(kit::Value::parse(R"({"title": "Original"})"));
  EXPECT_EQ(original->title(), kit::Bundle::localizedString("Original"));
  EXPECT_EQ(original->dtTitle(), "Original");
}

// Only a file inside the resource folder loads. A relative path climbing out of it, an absolute
// path and a missing file all give a null icon.
TEST_F(FilterCatalogueTest, IconsResolveOnlyInsideTheResourceFolder) {
  auto inside = ZRFilter::initWithJson({{"icon", "astronaut.png"}});
  EXPECT_NE(inside->icon(), nullptr);
  for (const char* bad : {"../../etc/passwd", "/etc/passwd", "no_such_icon.png"}) {
    auto f = ZRFilter::initWithJson({{"icon", bad}});
    EXPECT_EQ(f->icon(), nullptr) << bad;
  }
}

// The adjustable flag changed after loading is carried into the copy, not re-read from the
// catalogue.
TEST_F(FilterCatalogueTest, CopiesAreOtherObjectsWithTheSameFields) {
  auto s = store(kCatalogue);
  auto a = s->localFilters()->front();
  a->setAdjustable(false);
  auto c = a->copy();
  EXPECT_NE(c, a);
  EXPECT_EQ(c->identifier(), a->identifier());
  EXPECT_EQ(c->defaultIntensity(), a->defaultIntensity());
  EXPECT_EQ(c->className(), a->className());
  EXPECT_FALSE(c->adjustable());
  const auto& all = *s->allFilters();
  // allFilters holds list items, the separator among them, so the copy is cast to that type for
  // the search. It must not be found there.
  EXPECT_EQ(std::find(all.begin(), all.end(), std::static_pointer_cast<ZRFilterListItem>(c)), all.end());
}

// At first only public packs are available, so A and B. shopFilterGroups takes the packs typed
// exactly "download": pack 1 and the empty pack. The capitalised "Download" and the locked pack
// are left out.
TEST_F(FilterCatalogueTest, AvailabilityFollowsTypesAndTrueFlags) {
  auto s = store(kCatalogue);
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(s->defaultFilter()->identifier(), "A");
  ASSERT_EQ(s->shopFilterGroups().size(), 2u);  // the two "download" packs, not the locked one
  EXPECT_EQ(s->shopFilterGroups()[0]->title(), "Download");

  // C true, D false, E a number: only true makes a filter available, any value marks a
  // pack downloaded.
  defaults().setObject("ZRFilterDownloadedStatus", {{"C", true}, {"D", false}, {"E", 1}, {"F", true}});
  s->reloadLocalFilters();
  // D is flagged false, E sits in a locked pack with a non-boolean flag, and F is in a pack of
  // unknown type, so only C joins. The order is the catalogue's: A, C, B.
  EXPECT_EQ(ids(*s->localFilters()), (std::vector<std::string>{"A", "C", "B"}));
  const auto& groups = s->allFilterGroup();
  ASSERT_EQ(groups.size(), 6u);
  // Pack 1 counts as downloaded because both C and D carry a flag. Pack 3's only entry, E, is
  // flagged 1. The pack with no filters has nothing left unflagged.
  EXPECT_TRUE(groups[1]->downloaded());
  EXPECT_EQ(groups[1]->actionTitle(), kit::Bundle::localizedString("Apply"));
  EXPECT_TRUE(groups[3]->downloaded());
  EXPECT_TRUE(groups[5]->downloaded());  // no filters
  EXPECT_EQ(groups[5]->actionTitle(), kit::Bundle::localizedString("Apply"));
  EXPECT_EQ(ids(s->downloadedFilters()), (std::vector<std::string>{"C"}));

  // downloaded() follows the current defaults. Once D loses its flag, pack 1 is no longer
  // downloaded and its action becomes "Free".
  defaults().setObject("ZRFilterDownloadedStatus", {{"C", true}});
  EXPECT_FALSE(groups[1]->downloaded());
  EXPECT_EQ(groups[1]->actionTitle(), kit::Bundle::localizedString("Free"));
}

// live is taken before any change. The later checks show that the store rebuilds that same list
// object rather than handing out a new one.
TEST_F(FilterCatalogueTest, MarkingAndDeletingKeepCatalogueOrderAndNotify) {
  auto s = store(kCatalogue);
  auto live = s->allFilters();
  Recorder content(ZRFilterContentChangeNotification);
  Recorder changed(ZRFilterDataSourceChangedNotification);

  // Writes true for each of the pack's filters and posts one content notification.
  s->allFilterGroup()[1]->markDownloaded();
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"A", "C", "D", "B"}));  // same live list
  EXPECT_EQ(content.count(), 1u);
  EXPECT_EQ(defaults().dictionaryForKey("ZRFilterDownloadedStatus"), (kit::Value{{"C", true}, {"D", true}}));

  // A locked pack becomes available only through its flags.
  s->markDownloadGroup(s->allFilterGroup()[3]);
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"A", "C", "D", "B", "E"}));

  // Deleting a favourite download: no favourites notification, one content notification.
  auto d = (*s->localFilters())[2];
  s->addFavority(d);
  ASSERT_EQ(changed.count(), 1u);
  s->deleteFilters({d});
  EXPECT_EQ(changed.count(), 1u);
  EXPECT_EQ(content.count(), 3u);
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"A", "C", "B", "E"}));
  EXPECT_EQ(defaults().arrayForKey("keyFavFilterArray"), kit::Value::array());

  // Deleting what has no flag still stores, rebuilds and posts.
  s->deleteFilters({s->localFilters()->front()});
  EXPECT_EQ(content.count(), 4u);
  EXPECT_EQ(ids(*live), (std::vector<std::string>{"A", "C", "B", "E"}));
}

// type 1 marks an insert. The first favourite inserts itself at row 0 and the separator at row 1.
TEST_F(FilterCatalogueTest, FavouritesInsertAndRemoveRowsWithTheSeparator) {
  auto s = store(kCatalogue);
  Recorder changed(ZRFilterDataSourceChangedNotification);
  auto a = (*s->localFilters())[0];
  auto b = (*s->localFilters())[1];

  s->addFavority(b);
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"B", "|", "A", "B"}));
  ASSERT_EQ(changed.count(), 1u);
  EXPECT_EQ(changed.objects[0]["type"], 1);
  EXPECT_EQ(rows(changed.objects[0]), (std::vector<int>{0, 1}));
  EXPECT_TRUE(b->favorited());
  EXPECT_FALSE(a->favorited());

  // A second favourite is appended after B, so only row 1 is reported. The stored array follows
  // the favourites order.
  s->addFavority(a);
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"B", "A", "|", "A", "B"}));
  EXPECT_EQ(rows(changed.objects[1]), (std::vector<int>{1}));
  EXPECT_EQ(defaults().arrayForKey("keyFavFilterArray"), (kit::Value{"B", "A"}));

  // Again, also through a copy: nothing stored, nothing posted.
  defaults().setObject("keyFavFilterArray", kit::Value{"marker"});
  s->addFavority(a->copy());
  EXPECT_EQ(changed.count(), 2u);
  EXPECT_EQ(defaults().arrayForKey("keyFavFilterArray"), kit::Value{"marker"});

  // type 0 marks a removal. Removing the last favourite also removes the separator, so rows 0 and
  // 1 are reported.
  s->removeFavority(b);
  EXPECT_EQ(changed.objects[2]["type"], 0);
  EXPECT_EQ(rows(changed.objects[2]), (std::vector<int>{0}));
  s->removeFavority(a);
  EXPECT_EQ(rows(changed.objects[3]), (std::vector<int>{0, 1}));  // the last one and the separator
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"A", "B"}));

  // Not a favourite: nothing.
  s->removeFavority(a);
  EXPECT_EQ(changed.count(), 4u);
}

// Favourites B, A, D sit at rows 0, 1 and 2. Removing D and B reports them in ascending order, 0
// then 2, whatever order they were passed in.
TEST_F(FilterCatalogueTest, RemovingSeveralFavouritesReportsAscendingRowsThenTheSeparator) {
  auto s = store(kCatalogue);
  s->markDownloadGroup(s->allFilterGroup()[1]);  // A C D B
  const auto local = *s->localFilters();
  for (const auto& f : {local[3], local[0], local[2]}) s->addFavority(f);  // B A D
  Recorder changed(ZRFilterDataSourceChangedNotification);

  s->removeFavoriteFilters({local[2], local[3]}, true);  // D (row 2), B (row 0)
  EXPECT_EQ(rows(changed.objects.at(0)), (std::vector<int>{0, 2}));
  EXPECT_EQ(ids(*s->favoriteFilters()), (std::vector<std::string>{"A"}));

  s->addFavority(local[1]);  // A C
  // With favourites A and C both removed, rows 0 and 1 are followed by the separator's row 2.
  s->removeFavoriteFilters({local[1], local[0]}, true);
  EXPECT_EQ(rows(changed.objects.at(2)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"A", "C", "D", "B"}));
}

// C is not available, 7 is not a string and the second B repeats, so only one B is loaded. The
// stored array keeps all four values until addFavority saves B, A.
TEST_F(FilterCatalogueTest, StoredFavouritesSkipUnavailableIdentifiersUntilTheNextSave) {
  defaults().setObject("keyFavFilterArray", kit::Value{"C", "B", 7, "B"});
  auto s = store(kCatalogue);
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"B", "|", "A", "B"}));
  EXPECT_EQ(defaults().arrayForKey("keyFavFilterArray"), (kit::Value{"C", "B", 7, "B"}));
  s->addFavority(s->localFilters()->front());
  EXPECT_EQ(defaults().arrayForKey("keyFavFilterArray"), (kit::Value{"B", "A"}));

  // Every rebuild makes new favourite copies.
  auto before = s->favoriteFilters()->front();
  s->reloadLocalFilters();
  EXPECT_NE(s->favoriteFilters()->front(), before);
  EXPECT_EQ(s->favoriteFilters()->front()->identifier(), "B");
}

TEST_F(FilterCatalogueTest, FlagsAndFavouritesSurviveARestart) {
  {
    auto s = store(kCatalogue);
    s->markDownloadGroup(s->allFilterGroup()[1]);
    s->addFavority((*s->localFilters())[1]);
  }
  // Dropping the shared instance and the defaults object forces the next store to read the flags
  // and favourites back from disk. C and D are flagged, and C is a favourite.
  ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
  kit::UserDefaults::resetStandardForTesting();  // a new store over the same data folder
  auto s = store(kCatalogue);
  EXPECT_EQ(ids(*s->allFilters()), (std::vector<std::string>{"C", "|", "A", "C", "D", "B"}));
}

// The five inputs are empty text, invalid JSON, an object instead of an array, an empty array, and
// a lone download pack with no flags. Each leaves no local entries. A new param then starts with a
// null filter, and stepping or random choice must leave it null.
TEST_F(FilterCatalogueTest, BrokenCataloguesGiveAnEmptyStore) {
  for (const char* text : {"", "{not json", R"({"packs": []})", "[]", R"([{"type": "download",
      "filters": [{"identifier": "Z"}]}])"}) {
    LogCapture log;
    auto s = store(text);
    EXPECT_TRUE(s->localFilters()->empty()) << text;
    EXPECT_EQ(s->defaultFilter(), nullptr);
    EXPECT_EQ(s->randomFilter(), nullptr);  // no division by zero
    auto param = ZREditParam::create();
    EXPECT_EQ(param->filter(), nullptr);
    param->nextFilter();
    param->previousFilter();
    param->randomFilter();
    EXPECT_EQ(param->filter(), nullptr);
  }
  // Entries that are not objects count as absent.
  auto loose = store(R"([1, "pack", {"type": "public", "filters": [2, null, {"identifier": "ok"}]}])");
  EXPECT_EQ(loose->allFilterGroup().size(), 1u);
  EXPECT_EQ(ids(*loose->allFilters()), (std::vector<std::string>{"ok"}));

  auto missing = std::make_shared<ZRFilterDataSource>(dataDir() / "no_such_catalogue.json");
  EXPECT_TRUE(missing->allFilterGroup().empty());
}

// Even with a favourite copy present, each draw is an object from localFilters, never a copy or
// the separator. Over 200 draws both A and B turn up.
TEST_F(FilterCatalogueTest, RandomFilterIsAlwaysAnAvailableEntry) {
  auto s = store(kCatalogue);
  s->addFavority(s->localFilters()->front());
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto f = s->randomFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_NE(std::find(s->localFilters()->begin(), s->localFilters()->end(), f), s->localFilters()->end());
    seen.insert(f->identifier());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"A", "B"}));
}

// ---------------------------------------------------------------------------------------
// The generated catalogue

const std::set<std::string>& lookClasses() {
  // The 79 look classes the bundled catalogue must name, excluding the pass-through
  // ZROriginalFilter.
  static const std::set<std::string> classes = {
      // colour-cube and map looks
      "GraniteFilter", "InvisibleFilter", "DesertFilter", "UniqueFilter", "EnoughFilter", "BoaFilter",
      "Fairy_taleFilter", "EarthFilter", "RedFilter", "DreamFilter", "GoodbyeFilter", "DesireFilter", "ChinaFilter",
      "AppleFilter", "ImpressiveFilter", "CeremonyFilter", "AloneFilter", "ForestFilter", "RuddyFilter",
      "GreetingFilter", "VolcanoFilter", "HunterFilter", "ButterflyFilter", "BalletFilter", "DiamondFilter",
      "EverydayFilter", "WaterFilter", "WheatFilter", "WellFilter", "GrassFilter", "ChildrenFilter",
      // curve and map looks
      "AfricaFilter", "LampFilter", "ArizonaFilter", "FirstFilter", "UniverseFilter", "FoxFilter", "BrokenFilter",
      // curve-and-blend looks
      "SunriseFilter", "SunriseSeabedFilter", "SaharaMythFilter", "SaharaAncientFilter", "SaharaGobiFilter",
      "StrangeBrilliantFilter", "StrangeHaloFilter", "EchoFilter", "FriendFilter", "FlowerFilter",
      // portrait looks
      "ZelmoL023Filter", "ZelmoL028Filter", "ZelmoL041Filter", "ZelmoL058Filter", "ZelmoXNaiChaFilter",
      "ZelmoP016Filter", "ZelmoP020Filter", "ZelmoXZiRanFilter", "ZelmoBlend001Filter", "Zelmo005Filter",
      "ZelmoXJueShiFilter", "ZelmoXDianYaFilter", "ZelmoXFengYeFilter", "ZelmoXRiXiFilter", "ZelmoXLuoKeKeFilter",
      "ZelmoXTianMeiFilter", "Zelmo013Filter", "Zelmo015Filter", "Zelmo008Filter", "Zelmo009Filter", "Zelmo004Filter",
      "Zelmo001Filter", "Zelmo007Filter", "ZelmoNew3Filter", "ZelmoAddblendFilter", "ZelmoLoveFilter",
      "ZelmoNew1Filter", "ZelmoMirrorLFilter", "Zelmo002Filter", "Zelmo010Filter", "Zelmo011Filter"};
  return classes;
}

// Reads one language's strings table from the bundle's strings folder.
kit::Value readTable(const std::string& lang) {
  std::ifstream in(kit::Bundle::resourceDir() / "strings" / (lang + ".json"));
  return kit::Value::parse(in, nullptr, false);
}

// A store built without a path reads the bundled catalogue. Every identifier and class must appear
// once, and every pack, image and icon file must load.
TEST_F(FilterCatalogueTest, GeneratedCatalogueNamesEveryLookOnceWithItsFiles) {
  ASSERT_EQ(lookClasses().size(), 79u);
  auto s = std::make_shared<ZRFilterDataSource>();
  const auto& groups = s->allFilterGroup();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front()->groupType(), ZRContentTypePublic);
  ASSERT_NE(s->defaultFilter(), nullptr);
  EXPECT_EQ(s->defaultFilter()->className(), "ZROriginalFilter");
  EXPECT_EQ(s->defaultFilter()->title(), kit::Bundle::localizedString("Original"));

  std::set<std::string> classes, identifiers;
  std::map<ZRContentType, int> types;
  for (const auto& g : groups) {
    ++types[g->groupType()];
    EXPECT_NE(g->image(), nullptr) << g->imagePath();
    EXPECT_NE(g->sampleImage(), nullptr) << g->samplePath();
    EXPECT_FALSE(g->title().empty());
    EXPECT_FALSE(g->subTitle().empty());
    for (const auto& f : g->filterArray()) {
      EXPECT_TRUE(identifiers.insert(f->identifier()).second) << f->identifier();
      EXPECT_TRUE(classes.insert(f->className()).second) << f->className();
      EXPECT_NE(f->icon(), nullptr) << f->iconPath();
      EXPECT_FALSE(f->dtTitle().empty());
    }
  }
  // The pass-through default is not part of lookClasses, so it is removed before the sets are
  // compared.
  classes.erase("ZROriginalFilter");
  EXPECT_EQ(classes, lookClasses());
  EXPECT_GE(types[ZRContentTypePublic], 2);
  EXPECT_GE(types[ZRContentTypeDownload], 2);
  EXPECT_EQ(types[ZRContentTypeLocked], 1);
  EXPECT_EQ(types.count(ZRContentTypeOther), 0u);

  // Titles are English and Simplified Chinese, as language objects or table keys.
  const kit::Value en = readTable("en"), zh = readTable("zh-hans");
  // The raw file is parsed again because the store keeps only resolved titles. The check needs to
  // know whether each title was a language object or a table key.
  std::ifstream in(kit::Bundle::resourceDir() / "FilterGroup.json");
  const kit::Value raw = kit::Value::parse(in);
  int objects = 0, keys = 0;
  auto checkTitle = [&](const kit::Value& t) {
    if (t.is_object()) {
      ++objects;
      EXPECT_TRUE(t.contains("en") && t.contains("zh-hans")) << t.dump();
    } else {
      ++keys;
      // A fatal assertion inside the lambda returns only from the lambda, so the loop goes on to
      // the next title.
      ASSERT_TRUE(t.is_string());
      EXPECT_TRUE(en.contains(t.get<std::string>()) && zh.contains(t.get<std::string>())) << t;
    }
  };
  for (const auto& pack : raw) {
    checkTitle(pack["title"]);
    checkTitle(pack["subTitle"]);
    for (const auto& f : pack["filters"]) checkTitle(f["title"]);
  }
  // Both title forms must occur, so each branch of checkTitle is exercised.
  EXPECT_GT(objects, 0);
  EXPECT_GT(keys, 0);
}

}  // namespace
