/*
 * Tests the edit settings object against a three-entry catalogue: its starting values, the
 * notifications its setters send, copying, brightness clamping and stepping through the filter
 * list. SetUp builds a store from kCatalogue, and a fresh ZREditParam is expected to start on that
 * store's first entry. KeyLog subscribes to seven keys so a test can compare the exact order in
 * which observers heard changes.
 */
#include <gtest/gtest.h>

#include "FiltersTestSupport.h"
#include "ZREditParam.h"

using namespace filtertest;

namespace {

// F comes first so it is the store's default. F and A have strengths that differ from each other,
// so a filter change that resets the strength can be told apart. B uses the pass-through class.
const char* const kCatalogue = R"([
  {"type": "public", "filters": [
    {"identifier": "F", "class": "ZelmoOriginFilter", "intensity": 0.8},
    {"identifier": "A", "class": "ZelmoOriginFilter", "intensity": 0.7},
    {"identifier": "B", "class": "ZROriginalFilter", "intensity": 0.5}]}
])";

// Records the keys that observers hear, in order.
struct KeyLog {
  // Registers one ObserveNew observation per key. Each change appends its key, so repeated posts
  // of the same key show up as repeated entries.
  explicit KeyLog(const std::shared_ptr<ZREditParam>& p) {
    for (const char* key :
         {"filter", "filterIntensity", "brightness", "vignette", "blur", "beautyLevel", "filterAdjustable"})
      observer.observe(p, key, kit::ObserveNew, [this](const kit::Change& c) { keys.push_back(c.key); });
  }
  kit::Observer observer;
  std::vector<std::string> keys;
};

class EditParamTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    s = store(kCatalogue);
    f = (*s->localFilters())[0];
    a = (*s->localFilters())[1];
    b = (*s->localFilters())[2];
  }
  std::shared_ptr<ZRFilterDataSource> s;
  ZRFilterPtr f, a, b;
};

TEST_F(EditParamTest, StartsOnTheDefaultFilter) {
  auto p = ZREditParam::create();
  EXPECT_EQ(p->filter(), f);
  // The strength is held as a float, so the expected value is 0.8f widened rather than 0.8.
  EXPECT_DOUBLE_EQ(p->filterIntensity(), static_cast<double>(0.8f));
  EXPECT_EQ(p->brightness(), 0);
  EXPECT_FALSE(p->vignette());
  EXPECT_FALSE(p->blur());
  EXPECT_EQ(p->beautyLevel(), 3u);
  EXPECT_FALSE(p->filterAdjustable());
}

// A change to another filter replaces the user's 0.3 with A's default, 0.7. That reset posts no
// filterIntensity of its own, which is why the log holds only the two setter calls.
TEST_F(EditParamTest, EverySetterCallNotifiesAndAFilterChangeResetsTheStrengthQuietly) {
  auto p = ZREditParam::create();
  KeyLog log(p);
  p->setFilterIntensity(0.3);
  p->setFilter(a);
  EXPECT_DOUBLE_EQ(p->filterIntensity(), static_cast<double>(0.7f));
  EXPECT_EQ(log.keys, (std::vector<std::string>{"filterIntensity", "filter"}));

  p->setFilterIntensity(0.2);
  p->setFilter(a);  // same object: the user's strength stays, observers still hear it
  EXPECT_DOUBLE_EQ(p->filterIntensity(), 0.2);
  // Setting the value it already has still posts, once per call.
  p->setBrightness(0);
  p->setBrightness(0);
  p->toggleBlur();
  p->toggleBlur();
  p->toggleVignette();
  EXPECT_FALSE(p->blur());
  EXPECT_TRUE(p->vignette());
  EXPECT_EQ(log.keys, (std::vector<std::string>{"filterIntensity", "filter", "filterIntensity", "filter", "brightness",
                                                "brightness", "blur", "blur", "vignette"}));
}

TEST_F(EditParamTest, CopiesKeepEveryValueAndTheStrength) {
  auto p = ZREditParam::create();
  p->setFilter(a);
  p->setFilterIntensity(0.3);
  p->setBrightness(-0.4);
  p->setVignette(true);
  p->setBeautyLevel(5);
  p->setFilterAdjustable(true);
  auto c = p->copy();
  EXPECT_NE(c, p);
  EXPECT_EQ(c->filter(), a);
  EXPECT_DOUBLE_EQ(c->filterIntensity(), 0.3);
  EXPECT_DOUBLE_EQ(c->brightness(), -0.4);
  EXPECT_TRUE(c->vignette());
  EXPECT_FALSE(c->blur());
  EXPECT_EQ(c->beautyLevel(), 5u);
  EXPECT_TRUE(c->filterAdjustable());
  c->setBrightness(0.9);
  EXPECT_DOUBLE_EQ(p->brightness(), -0.4);
}

TEST_F(EditParamTest, BrightnessOffsetsAreClampedButSettersAreNot) {
  auto p = ZREditParam::create();
  struct Case {
    double start, delta, want;
  };
  // 0.9+0.3 gives 1.2, clamped to 1. -0.95-0.2 gives -1.15, clamped to -1. 0.1+0.2 is inside the
  // range and is kept unrounded, as the double sum 0.30000000000000004.
  for (const Case& c : {Case{0.9, 0.3, 1}, Case{-0.95, -0.2, -1}, Case{0.1, 0.2, 0.30000000000000004}}) {
    p->setBrightness(c.start);
    p->offsetBrightness(c.delta);
    EXPECT_DOUBLE_EQ(p->brightness(), c.want);
  }
  // The plain setter stores 1.5 as given; only offsetBrightness clamps.
  p->setBrightness(1.5);
  EXPECT_EQ(p->brightness(), 1.5);
}

// The list is the favourites, then a separator, then the local entries. Stepping wraps at both
// ends and never lands on the separator.
TEST_F(EditParamTest, SteppingSkipsTheSeparatorAndWraps) {
  auto p = ZREditParam::create();
  // No favourites: F A B.
  p->previousFilter();
  EXPECT_EQ(p->filter(), b);
  p->nextFilter();
  EXPECT_EQ(p->filter(), f);

  // Index 0 now holds a copy of F, not F itself. Stepping forward from B, the last entry, wraps to
  // that copy.
  s->addFavority(f);  // F' | F A B
  auto fCopy = s->favoriteFilters()->front();
  p->setFilter(b);
  p->nextFilter();
  EXPECT_EQ(p->filter(), fCopy);
  p->nextFilter();
  EXPECT_EQ(p->filter(), f);  // separator skipped
  p->setFilter(f);
  p->previousFilter();
  EXPECT_EQ(p->filter(), fCopy);

  // A favourite copy that a rebuild replaced is no longer in the list.
  p->setFilter(fCopy);
  // The rebuild makes new favourite copies, so fCopy is no longer in the list and
  // currentFilterIndex reports 0. Next then goes to index 1, the separator, which is skipped,
  // landing on index 2, F. Previous from index 0 wraps to the last entry, B.
  s->reloadLocalFilters();
  EXPECT_EQ(p->currentFilterIndex(), 0u);
  p->nextFilter();
  EXPECT_EQ(p->filter(), f);  // item 1 is the separator: item 2
  p->setFilter(fCopy);
  p->previousFilter();
  EXPECT_EQ(p->filter(), b);
}

TEST_F(EditParamTest, RandomChoiceOfTheSameFilterStillNotifies) {
  // With a single available entry the random choice can only return the current filter. The test
  // checks that one "filter" notification is still heard.
  auto one = store(R"([{"type": "public", "filters": [{"identifier": "only", "class": "ZelmoOriginFilter"}]}])");
  auto p = ZREditParam::create();
  KeyLog log(p);
  p->randomFilter();
  EXPECT_EQ(p->filter(), one->localFilters()->front());
  EXPECT_EQ(log.keys, (std::vector<std::string>{"filter"}));
}

}  // namespace
