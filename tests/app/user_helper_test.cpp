// First-use hints: shown once per name, step 1 leads to step 2 without recording, the end of a
// touch in step 2 records and removes, the record survives a restart, the hand moves again
// after the background.
#include <cmath>

#include <kit/UserDefaults.h>

#include "AppTestSupport.h"
#include "start/ZRUserHelper.h"

using namespace apptest;

namespace {

// Every test starts launched with the start screen on top, so the hint is laid over the app's
// window.
class UserHelperTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    setAccess(kit::AuthorizationStatus::Denied, kit::AuthorizationStatus::Denied);  // stay on the start screen
    launch();
  }
  // Shows the camera hint by name and casts it. The result is null once the name is recorded, as
  // the later checks expect.
  static std::shared_ptr<ZRUserHelperCamera> show() {
    return std::dynamic_pointer_cast<ZRUserHelperCamera>(
        UserHelper::showHelper("ZRUserHelperCamera", AppDelegate::appDelegate()->window()));
  }
  // A name counts as recorded when the helper would no longer show it.
  static bool recorded(const std::string& name) { return !UserHelper::shouldShowHelper(name); }
  static void screenshot(const std::string& name) { uitest::screenshot(name); }
};

}  // namespace

// The first tap turns step 1's vertical hand motion into step 2's horizontal one without
// recording. The second tap removes the hint from the window and records the name.
TEST_F(UserHelperTest, TwoStepsThenRecordedForGood) {
  auto hint = show();
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->superview(), AppDelegate::appDelegate()->window().get());
  // The hint covers the whole 375 × 667 window.
  EXPECT_EQ(hint->frame(), (kit::Rect{0, 0, 375, 667}));
  ASSERT_TRUE(hint->stepOnePanel());
  EXPECT_EQ(hint->currentAnimation()->keyPath, "transform.translation.y");
  kit::Automation::advance(0.3);
  screenshot("hint-step1");

  kit::Automation::tapAt({187, 333});
  EXPECT_FALSE(hint->stepOnePanel());
  EXPECT_EQ(hint->superview(), AppDelegate::appDelegate()->window().get());
  EXPECT_EQ(hint->currentAnimation()->keyPath, "transform.translation.x");
  EXPECT_FALSE(recorded("ZRUserHelperCamera"));
  kit::Automation::advance(0.3);
  screenshot("hint-step2");

  kit::Automation::tapAt({187, 333});
  EXPECT_EQ(hint->superview(), nullptr);
  EXPECT_TRUE(recorded("ZRUserHelperCamera"));
  // Once recorded, asking again shows nothing.
  EXPECT_EQ(show(), nullptr);

  // Synchronised at dismissal: a fresh read of the file (a restart) still has it.
  kit::UserDefaults::resetStandardForTesting();
  EXPECT_TRUE(recorded("ZRUserHelperCamera"));
  EXPECT_EQ(show(), nullptr);
}

// A swipe acts like a tap. The upward swipe ends step 1, and the sideways swipe in step 2
// dismisses and records.
TEST_F(UserHelperTest, ASwipeInStepOneLeadsToStepTwoWithoutDismissing) {
  auto hint = show();
  ASSERT_TRUE(hint);
  kit::Automation::swipe({187, 500}, {187, 200});
  kit::Automation::advance(0.1);
  EXPECT_FALSE(hint->stepOnePanel());
  EXPECT_NE(hint->superview(), nullptr);
  EXPECT_FALSE(recorded("ZRUserHelperCamera"));
  kit::Automation::swipe({50, 333}, {320, 333});
  EXPECT_EQ(hint->superview(), nullptr);
  EXPECT_TRUE(recorded("ZRUserHelperCamera"));
}

TEST_F(UserHelperTest, NamesAreRecordedOneByOne) {
  // An unknown name shows nothing and writes no record under kInfoKey.
  EXPECT_EQ(UserHelper::showHelper("NoSuchHint", AppDelegate::appDelegate()->window()), nullptr);
  EXPECT_FALSE(kit::UserDefaults::standardUserDefaults().hasKey(UserHelper::kInfoKey));

  // All records share one dictionary under kInfoKey. Dismissing the camera hint adds its entry
  // beside the existing one instead of replacing the dictionary.
  kit::UserDefaults::standardUserDefaults().setObject(UserHelper::kInfoKey, {{"SomeOtherHint", true}});
  EXPECT_TRUE(recorded("SomeOtherHint"));
  EXPECT_FALSE(recorded("ZRUserHelperCamera"));
  auto hint = show();
  ASSERT_TRUE(hint);
  kit::Automation::tapAt({187, 333});
  kit::Automation::tapAt({187, 333});
  // Both entries must be present after the two taps, the earlier one untouched.
  EXPECT_EQ(kit::UserDefaults::standardUserDefaults().dictionaryForKey(UserHelper::kInfoKey),
            kit::Value({{"SomeOtherHint", true}, {"ZRUserHelperCamera", true}}));
}

// With the animation under "ani" removed, a background and foreground cycle must put back the y
// translation under the same key.
TEST_F(UserHelperTest, TheHandMovesAgainAfterTheBackground) {
  auto hint = show();
  ASSERT_TRUE(hint);
  auto layer = hint->currentLayer();
  ASSERT_TRUE(layer);
  layer->removeAnimation("ani");  // what a stay in the background does to it
  kit::Application::shared().enterBackground();
  kit::Application::shared().enterForeground();
  auto again = layer->animationForKey("ani");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->keyPath, "transform.translation.y");
  // An infinite repeat count keeps the hand moving on its own.
  EXPECT_TRUE(std::isinf(again->repeatCount));
}
