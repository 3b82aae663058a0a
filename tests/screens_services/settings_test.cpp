// The camera settings store and the advertisement switches in the user defaults.
#include <atomic>
#include <thread>

#include <kit/UserDefaults.h>
#include <kit/testing/TempDataDir.h>

#include <gtest/gtest.h>
#include "Services/AppSetting.h"
#include "Services/ZRCameraSetting.h"

namespace {

// Reads the raw camera settings dictionary from the standard defaults without going through
// ZRCameraSetting.
kit::Value stored() { return kit::UserDefaults::standardUserDefaults().dictionaryForKey("CameraSettingKey"); }

// Constructing a store on an empty data directory writes all eight default entries before any
// getter runs.
TEST(CameraSetting, FirstStartStoresTheDefaultsBeforeReadingThem) {
  kit::test::TempDataDir data;
  ZRCameraSetting s;
  kit::Value info = stored();
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info.size(), 8u);
  EXPECT_EQ(info, ZRCameraSetting::defaultSettingInfo());
  EXPECT_EQ(s.delayMode(), 0u);
  EXPECT_FALSE(s.touchMode());
  EXPECT_FALSE(s.usingBackCamera());
  EXPECT_EQ(s.ratioMode(), 1.0);
  EXPECT_EQ(s.flashMode(), 0u);
  EXPECT_TRUE(s.autoMirrorFrontCamera());
  EXPECT_TRUE(s.addWatermark());
  EXPECT_FALSE(s.autoSaveOriginal());
  // Synchronised: a store over the file finds it.
  kit::UserDefaults reread(kit::UserDefaults::standardUserDefaults().file());
  EXPECT_EQ(reread.dictionaryForKey("CameraSettingKey"), info);
}

// A toggle, a flip and a setter each write through, so a fresh standard defaults object and a new
// store read the same values back; the inner check shows that the ratio is stored as 1.5.
TEST(CameraSetting, ChangesPersistAndSurviveANewStore) {
  kit::test::TempDataDir data;
  {
    ZRCameraSetting s;
    s.toggleDelayMode();
    s.toggleFlashMode();
    s.toggleCameraMode();
    s.setAutoSaveOriginal(true);
    s.setRatioMode(1.5);
    EXPECT_EQ(stored()["RatioModeKey"], 1.5);
  }
  kit::UserDefaults::resetStandardForTesting();
  ZRCameraSetting again;
  EXPECT_EQ(again.delayMode(), 1u);
  EXPECT_EQ(again.flashMode(), 1u);
  EXPECT_TRUE(again.usingBackCamera());
  EXPECT_TRUE(again.autoSaveOriginal());
  EXPECT_EQ(again.ratioMode(), 1.0);  // read back as an integer
}

// Delay cycles through 1, 2, 3 and 0, and flash alternates between 0 and 1. Setting a value equal
// to the stored one writes nothing, so the marker survives; a different value rewrites the whole
// dictionary from the store's state, which drops the marker.
TEST(CameraSetting, TogglesCycleAndEqualValuesWriteNothing) {
  kit::test::TempDataDir data;
  ZRCameraSetting s;
  std::vector<std::uint64_t> delays;
  for (int i = 0; i < 4; ++i) {
    s.toggleDelayMode();
    delays.push_back(s.delayMode());
  }
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{1, 2, 3, 0}));
  s.toggleFlashMode();
  EXPECT_EQ(s.flashMode(), 1u);
  s.toggleFlashMode();
  EXPECT_EQ(s.flashMode(), 0u);

  // An equal value leaves the stored dictionary alone (a foreign entry would be overwritten).
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  kit::Value marked = stored();
  marked["marker"] = 1;
  defaults.setObject("CameraSettingKey", marked);
  int heard = 0;
  kit::Observer observer;
  // Adds 1 for each notification whose new value is true, so heard counts the
  // setAddWatermark(true) call even though that call stored nothing.
  observer.observe(s, "addWatermark", kit::ObserveNew, [&](const kit::Change& c) { heard += c.get<bool>(); });
  s.setAddWatermark(true);
  s.setDelayMode(0);
  EXPECT_TRUE(stored().contains("marker"));
  EXPECT_EQ(heard, 1);  // observers hear every setter call
  s.setAddWatermark(false);
  EXPECT_FALSE(stored().contains("marker"));
  EXPECT_EQ(stored()["addWatermarkKey"], false);
}

// The string "2" reads as 2, "yes" as true and "0" as false; flash true reads as 1, and the ratio
// 1.75 is cut to 1. An array reads as false.
TEST(CameraSetting, StoredValuesOfOtherKindsReadLeniently) {
  kit::test::TempDataDir data;
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setObject("CameraSettingKey", kit::Value{{"DelayModeKey", "2"},
                                                    {"TouchModeKey", "yes"},
                                                    {"FlashModeKey", true},
                                                    {"CurrentCameraKey", 1},
                                                    {"RatioModeKey", 1.75},
                                                    {"autoMirrorFrontCamera", "0"},
                                                    {"autoSaveOriginalKey", kit::Value::array()}});
  ZRCameraSetting s;
  EXPECT_EQ(s.delayMode(), 2u);
  EXPECT_TRUE(s.touchMode());
  EXPECT_EQ(s.flashMode(), 1u);
  EXPECT_TRUE(s.usingBackCamera());
  EXPECT_EQ(s.ratioMode(), 1.0);
  EXPECT_FALSE(s.autoMirrorFrontCamera());
  EXPECT_FALSE(s.addWatermark());  // missing: NO, not the default
  EXPECT_FALSE(s.autoSaveOriginal());

  // Not a dictionary: as if absent.
  defaults.setObject("CameraSettingKey", "garbage");
  // A value that is not a dictionary counts as no settings, so the defaults are written again.
  ZRCameraSetting fresh;
  EXPECT_TRUE(fresh.addWatermark());
  EXPECT_EQ(stored(), ZRCameraSetting::defaultSettingInfo());
}

// One thread sums the getters in a loop while the main thread toggles 50 times; the run only has
// to finish. The final delay is 50 mod 4 = 2.
TEST(CameraSetting, ReadsFromAnotherThreadWhileTheMainThreadWrites) {
  kit::test::TempDataDir data;
  ZRCameraSetting s;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::uint64_t sum = 0;
    while (!done) sum += s.delayMode() + s.flashMode() + s.addWatermark();
    (void)sum;
  });
  for (int i = 0; i < 50; ++i) {
    s.toggleDelayMode();
    s.toggleFlashMode();
  }
  done = true;
  reader.join();
  EXPECT_EQ(s.delayMode(), 50u % 4);
}

// After a reset both switches are off, and setting them writes through to disk, as a separate
// defaults object over the same file reads both as true.
TEST(AppSettingSwitches, StoredAndSynchronised) {
  kit::test::TempDataDir data;
  AppSetting::resetForTesting();
  EXPECT_FALSE(AppSetting::shouldShowAppWallAds());
  AppSetting::setShouldShowAppWallAds(true);
  AppSetting::enableKestroCampaign(true);
  kit::UserDefaults reread(kit::UserDefaults::standardUserDefaults().file());
  EXPECT_TRUE(reread.boolForKey("shouldShowAppWallAds"));
  EXPECT_TRUE(reread.boolForKey("KestroCampaign"));
}

}  // namespace
