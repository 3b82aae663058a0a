/*
 * Checks the beauty level panel: how its five level buttons are laid out, a selection that follows
 * the bound parameter's beautyLevel whatever changes it, and a tap that sets the level before the
 * analytics event is sent. Each test gets its panel from panel(), which adds the view to the key
 * window, binds the parameter and lays the window out, so the buttons are already placed and
 * selected when the test begins. selection() reads the buttons' selected flags in button order, so
 * index i stands for level i.
 */
#include "StripsTestSupport.h"
#include "kit/services/Analytics.h"
#include "views/ZRBeautyView.h"

using namespace stripstest;

namespace {

class BeautyPanelTest : public StripsTest {
 protected:
  // Binding comes after the panel is added to the window and before the window is laid out, so the
  // first assertion already sees the bound level marked.
  std::shared_ptr<ZRBeautyView> panel(const ZREditParamPtr& param) {
    auto p = ZRBeautyView::initWithFrame({0, 500, 375, 60});
    p->setEventName("camera_select_beautify");
    window->addSubview(p);
    p->bindData(param);
    window->layoutIfNeeded();
    return p;
  }
  static std::vector<bool> selection(const ZRBeautyView& p) {
    std::vector<bool> out;
    for (const auto& b : p.levelBtnArray()) out.push_back(b->isSelected());
    return out;
  }
};

}  // namespace

TEST_F(BeautyPanelTest, FiveEvenlySpacedButtonsForLevelsZeroToFour) {
  auto p = panel(ZREditParam::create());
  ASSERT_EQ(p->levelBtnArray().size(), 5u);
  // 375 - 5 x 40 = 175 points shared by six equal gaps.
  const double gap = (375 - 5 * 40) / 6.0;
  for (size_t i = 0; i < 5; ++i) {
    const auto& b = p->levelBtnArray()[i];
    EXPECT_EQ(b->level(), i);
    EXPECT_EQ(b->accessibilityIdentifier, "beauty-level:" + std::to_string(i));
    EXPECT_NEAR(b->frame().minX(), gap + i * (40 + gap), 0.01) << i;
    EXPECT_NEAR(b->frame().minY(), 10, 0.01);
    EXPECT_EQ(b->frame().size, kit::Size(40, 40));
  }
}

TEST_F(BeautyPanelTest, SelectionMirrorsTheBoundLevelWhateverSetsIt) {
  auto param = ZREditParam::create();
  // A fresh parameter starts at level 3, so the fourth button is the only one selected at once.
  ASSERT_EQ(param->beautyLevel(), 3u);
  auto p = panel(param);
  EXPECT_EQ(selection(*p), (std::vector<bool>{false, false, false, true, false})) << "at once, before any change";
  param->setBeautyLevel(5);
  // Level 5 has no button, because the buttons cover levels 0 to 4 only, so all five flags go
  // false and none stays marked from level 3.
  EXPECT_EQ(selection(*p), std::vector<bool>(5, false)) << "no button stands for level 5";
  param->setBeautyLevel(0);
  EXPECT_EQ(selection(*p), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(BeautyPanelTest, ATapSetsTheLevelBeforeTheEventIsSent) {
  auto param = ZREditParam::create();
  auto p = panel(param);
  kit::EventAnalytics::clearJournal();
  std::vector<size_t> eventsAtChange;
  kit::Observer watch;
  // The observer records how many events the journal holds at the moment the level changes. A
  // recorded 0 therefore shows that the level was set before the event went out.
  watch.observe(param, "beautyLevel", kit::ObserveNew,
                [&](const kit::Change&) { eventsAtChange.push_back(kit::EventAnalytics::journal().size()); });
  kit::Automation::tap(p->levelBtnArray()[1].get());
  EXPECT_EQ(param->beautyLevel(), 1u);
  EXPECT_EQ(eventsAtChange, std::vector<size_t>{0});
  EXPECT_EQ(selection(*p), (std::vector<bool>{false, true, false, false, false}));
  auto events = kit::EventAnalytics::journal();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "camera_select_beautify");
  ASSERT_TRUE(events[0].params);
  // A tap on level 1 reports beauty_strength as "0.50" under the event name the panel was given in
  // panel().
  EXPECT_EQ(*events[0].params, (kit::EventAnalytics::Parameters{{"beauty_strength", "0.50"}}));
}
