/*
 * Checks one ZRFilterCell on its own, outside any strip: how its overlay and corner mark follow
 * selection and favourite state, the like animation, what reuse through config replaces, a filter
 * without an icon or one that is gone, and the frames that layout gives. Each test builds fresh
 * cells through cellFor. Favourite state lives in the shared filters() list, so adding a favourite
 * before a cell is configured is what makes that cell show its corner mark.
 */
#include "StripsTestSupport.h"
#include "views/ZRFilterCell.h"

using namespace stripstest;

namespace {

class FilterCellTest : public StripsTest {
 protected:
  // A cell the size the strip gives it, configured with `filter`.
  std::shared_ptr<ZRFilterCell> cellFor(const ZRFilterPtr& filter) {
    auto cell = std::make_shared<ZRFilterCell>();
    // 55 by 80 is the thumbnail size; the layout test checks the parts against it, e.g. overlay
    // height 62 plus title height 18 equals 80.
    cell->setFrame({0, 0, 55, 80});
    cell->config(filter);
    return cell;
  }
  // Compares the current image rather than visibility, so it also holds for a hidden view.
  static bool shows(const std::shared_ptr<kit::ImageView>& v, const char* name) {
    return v->currentImage() == kit::imageNamed(name);
  }
};

}  // namespace

TEST_F(FilterCellTest, MarksFollowSelectionAndFavouriteStateApart) {
  auto plain = filterWithId("xpro");
  auto favourite = filterWithId("lomofi");
  ASSERT_TRUE(plain && favourite);
  // Only lomofi becomes a favourite in the shared list; xpro stays plain, giving one filter of
  // each kind for the table.
  filters()->addFavority(favourite);

  struct Case {
    ZRFilterPtr filter;
    bool selected;
    bool overlay;
    const char* mark;
    bool corner;
  };
  // Each row gives the filter and whether it is selected, then the expected overlay visibility,
  // overlay image and corner visibility. The image depends on favourite state alone (both lomofi
  // rows expect the same one), while the overlay shows only when selected.
  const Case cases[] = {
      {plain, false, false, "点赞－normal", false},
      {favourite, false, false, "点赞－09", true},
      {plain, true, true, "点赞－normal", false},
      {favourite, true, true, "点赞－09", true},
  };
  for (const Case& c : cases) {
    auto cell = cellFor(c.filter);
    cell->setSelected(c.selected);
    // Labels failures with the identifier, e.g. "lomofi selected", so a failing row can be told
    // apart.
    SCOPED_TRACE(c.filter->identifier() + (c.selected ? " selected" : ""));
    EXPECT_EQ(!cell->SelectedImageView()->isHidden(), c.overlay);
    EXPECT_TRUE(shows(cell->SelectedImageView(), c.mark));
    EXPECT_EQ(!cell->favoritedImageView()->isHidden(), c.corner);
    // Deselecting hides the overlay only.
    cell->setSelected(false);
    EXPECT_TRUE(cell->SelectedImageView()->isHidden());
    EXPECT_EQ(!cell->favoritedImageView()->isHidden(), c.corner);
  }

  // The favourite copy and its original answer alike, but carry different identifiers.
  auto copy = std::dynamic_pointer_cast<ZRFilter>(filters()->allFilters()->front());
  ASSERT_TRUE(copy);
  // The prefix is what the strip test's cell() helper uses to tell a copy's cell from the
  // original's.
  EXPECT_EQ(cellFor(copy)->accessibilityIdentifier, "favorite:lomofi");
  EXPECT_EQ(cellFor(favourite)->accessibilityIdentifier, "filter:lomofi");
  EXPECT_FALSE(cellFor(copy)->favoritedImageView()->isHidden());
}

TEST_F(FilterCellTest, LikeAnimationPlaysOnceInOneSecondAndEndsOnTheFullMark) {
  auto filter = filterWithId("xpro");
  auto cell = cellFor(filter);
  cell->setSelected(true);
  // The filter becomes a favourite before the animated update, so the update plays the animation
  // and the corner already shows.
  filters()->addFavority(filter);
  cell->updateSelectedImageAnimated(true);
  const auto& overlay = cell->SelectedImageView();
  EXPECT_EQ(overlay->animationImages.size(), 9u);
  EXPECT_EQ(overlay->animationDuration, 1.0);
  EXPECT_FALSE(cell->favoritedImageView()->isHidden());
  // The test clock moves by hand: at 0.9 s the one-second animation still runs; 0.2 s more crosses
  // its end, after which the overlay rests on the same image a favourite shows when not animating.
  kit::Automation::advance(0.9);
  EXPECT_TRUE(overlay->isAnimating());
  kit::Automation::advance(0.2);
  EXPECT_FALSE(overlay->isAnimating());
  EXPECT_TRUE(shows(overlay, "点赞－09"));
}

TEST_F(FilterCellTest, ReuseReplacesEverythingAndStopsTheAnimation) {
  auto first = filterWithId("xpro");
  auto second = filterWithId("granite");
  ASSERT_TRUE(first && second);
  // Different colours make the background check after reuse meaningful; with equal colours it
  // would pass even if config left the old colour.
  ASSERT_NE(first->bgColor(), second->bgColor());
  auto cell = cellFor(first);
  cell->setSelected(true);
  cell->updateSelectedImageAnimated(true);
  ASSERT_TRUE(cell->SelectedImageView()->isAnimating());
  // Kept to show later that the tint is sampled again from the new thumbnail, not left over.
  const kit::Color firstTint = *cell->SelectedImageView()->backgroundColor();
  const kit::ImagePtr firstIcon = cell->thumbImageView()->image();
  ASSERT_NE(firstIcon, nullptr);

  // Reconfiguring mid-animation must stop the animation and drop its frames, besides replacing
  // colour, title, icon, filter, identifier and marks.
  cell->config(second);
  EXPECT_FALSE(cell->SelectedImageView()->isAnimating());
  EXPECT_TRUE(cell->SelectedImageView()->animationImages.empty());
  EXPECT_EQ(cell->backgroundColor(), second->bgColor());
  EXPECT_EQ(cell->filterTitleLabel()->text(), second->title());
  ASSERT_NE(cell->thumbImageView()->image(), nullptr);
  EXPECT_NE(cell->thumbImageView()->image(), firstIcon);
  EXPECT_EQ(cell->filter(), second);
  EXPECT_EQ(cell->accessibilityIdentifier, "filter:granite");
  EXPECT_TRUE(cell->favoritedImageView()->isHidden());
  // The tint is the thumbnail's colour near the bottom left, at half opacity.
  kit::Color tint = ZRFilterCell::colorOfView(*cell->thumbImageView(), {1, 78});
  tint.a = 0.5;
  EXPECT_EQ(*cell->SelectedImageView()->backgroundColor(), tint);
  EXPECT_NE(*cell->SelectedImageView()->backgroundColor(), firstTint);
  EXPECT_GT(tint.r + tint.g + tint.b, 0) << "sampled from the icon, not from an empty view";
}

TEST_F(FilterCellTest, AFilterWithoutIconOrAFilterThatIsGoneIsHandled) {
  // Only an identifier and a background colour, so there is no icon to load or sample.
  auto bare = ZRFilter::initWithJson(kit::Value::parse(R"({"identifier": "bare", "bg": "#336699"})"));
  auto cell = cellFor(bare);
  EXPECT_EQ(cell->thumbImageView()->image(), nullptr);
  EXPECT_EQ(cell->SelectedImageView()->backgroundColor()->r, 0) << "nothing drawn to sample";
  EXPECT_EQ(cell->backgroundColor(), bare->bgColor());

  // The list owns the filters; a cell refreshed after its filter went shows no marks.
  bare.reset();
  cell->setSelected(true);
  EXPECT_EQ(cell->filter(), nullptr);
  EXPECT_TRUE(cell->favoritedImageView()->isHidden());
  EXPECT_TRUE(shows(cell->SelectedImageView(), "点赞－normal"));
}

TEST_F(FilterCellTest, LayoutPutsTheOverlayAboveTheTitle) {
  auto cell = cellFor(filterWithId("xpro"));
  cell->layoutIfNeeded();
  // The thumbnail fills the cell; the overlay covers its top 62 points and the title the remaining
  // 18.
  EXPECT_EQ(cell->thumbImageView()->frame(), kit::Rect(0, 0, 55, 80));
  EXPECT_EQ(cell->SelectedImageView()->frame(), kit::Rect(0, 0, 55, 62));
  EXPECT_EQ(cell->filterTitleLabel()->frame(), kit::Rect(0, 62, 55, 18));
  // Only the origin is checked: the corner mark sits at the top left; its size is not tested.
  EXPECT_EQ(cell->favoritedImageView()->frame().origin, kit::Point(0, 0));
}
