/*
 * Tests ZRCameraHelper's static helpers: lookup tables at and beyond their bounds, message texts
 * built by filling localised strings, output sizes and watermark frames, content-type parsing, and
 * picking a localised name by language key. TearDown clears the language key so a key set by one
 * test does not reach the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FiltersTestSupport.h"
#include "ZRCameraHelper.h"
#include "kit/Bundle.h"

namespace {

class CameraHelperTest : public ::testing::Test {
 protected:
  void TearDown() override { ZRCameraHelper::setLocalizedLanguageKeyForTesting(""); }
};

TEST_F(CameraHelperTest, TablesAreGuardedByTheirBounds) {
  // Levels 1 to 4 give 25, 50, 75 and 100; level 0 and any level above 4 give 0.
  const std::pair<std::uint64_t, double> beauty[] = {{0, 0}, {1, 25}, {3, 75}, {4, 100}, {5, 0}, {99, 0}};
  for (auto [level, want] : beauty) EXPECT_EQ(ZRCameraHelper::valueForBeautyValue(level), want) << level;
  // Modes 1, 2 and 3 give 3, 5 and 10 seconds; any other mode gives 0.
  const std::pair<std::uint64_t, std::int64_t> delays[] = {{0, 0}, {1, 3}, {2, 5}, {3, 10}, {4, 0}};
  for (auto [mode, want] : delays) EXPECT_EQ(ZRCameraHelper::secondsFormDelayMode(mode), want) << mode;
  // Orientations 8 and -1 are out of range and give 0.
  const std::pair<std::int64_t, std::int64_t> mirrored[] = {{3, 6}, {6, 3}, {2, 7}, {0, 4}, {8, 0}, {-1, 0}};
  for (auto [o, want] : mirrored) EXPECT_EQ(ZRCameraHelper::mirroredOrientationFromOrientation(o), want) << o;
  // Mirroring twice must restore every orientation from 0 to 7.
  for (std::int64_t o = 0; o < 8; ++o)
    EXPECT_EQ(ZRCameraHelper::mirroredOrientationFromOrientation(ZRCameraHelper::mirroredOrientationFromOrientation(o)),
              o);
  EXPECT_EQ(ZRCameraHelper::captureFlashModeFromZRMode(1), kCaptureFlashModeOn);
  EXPECT_EQ(ZRCameraHelper::captureFlashModeFromZRMode(2), kCaptureFlashModeOff);
  EXPECT_EQ(ZRCameraHelper::deviceFromZRMode(true), kCaptureDevicePositionBack);
  EXPECT_EQ(ZRCameraHelper::deviceFromZRMode(false), kCaptureDevicePositionFront);
  // Maps -1..1 linearly onto 0..1, so 0 gives 0.5.
  EXPECT_EQ(ZRCameraHelper::valueForBrightnessProgress(-1), 0);
  EXPECT_EQ(ZRCameraHelper::valueForBrightnessProgress(0), 0.5);
  EXPECT_EQ(ZRCameraHelper::valueForBrightnessProgress(1), 1);
}

TEST_F(CameraHelperTest, MessagesFillTheLocalisedTextsWithoutFormatting) {
  const std::string lum = kit::Bundle::localizedString("Lum: %4d");
  const std::string icon = "\xEE\xA0\x80 ";
  // The brightness is scaled by 50 and truncated toward zero, right-aligned in four characters:
  // 0.5 gives "  25" and -0.999 gives " -49".
  EXPECT_EQ(ZRCameraHelper::messageForBrightness(0.5), icon + ZRCameraHelper::substitute(lum, "%4d", "  25"));
  EXPECT_EQ(ZRCameraHelper::messageForBrightness(-0.999), icon + ZRCameraHelper::substitute(lum, "%4d", " -49"));
  EXPECT_EQ(ZRCameraHelper::messageForBrightness(0), icon + ZRCameraHelper::substitute(lum, "%4d", "   0"));

  EXPECT_FALSE(ZRCameraHelper::messageForFlashMode(2).has_value());
  EXPECT_EQ(ZRCameraHelper::messageForFlashMode(0), kit::Bundle::localizedString("flash close"));
  EXPECT_FALSE(ZRCameraHelper::messageForRatioMode(0.75).has_value());
  EXPECT_EQ(ZRCameraHelper::messageForDelayMode(7), kit::Bundle::localizedString("off"));
  EXPECT_EQ(ZRCameraHelper::messageForVignette(true),
            ZRCameraHelper::substitute(kit::Bundle::localizedString("vignette: %@"), "%@",
                                       kit::Bundle::localizedString("on")));
  EXPECT_NE(ZRCameraHelper::titleForBeautyLevel(0).find('1'), std::string::npos);

  // Conversion characters in a translation stay text; only the one placeholder is filled.
  EXPECT_EQ(ZRCameraHelper::substitute("%s%n %@ %@", "%@", "on"), "%s%n on %@");
  // With no placeholder present the text comes back unchanged.
  EXPECT_EQ(ZRCameraHelper::substitute("no placeholder", "%@", "on"), "no placeholder");
}

TEST_F(CameraHelperTest, OutputSizesAndWatermark) {
  // The longer side is 2048: ratio 4/3 gives 1536 wide by 2048 high, and 0.75 the reverse.
  EXPECT_EQ(ZRCameraHelper::maxOutputSizeForRatio(4.0 / 3), (kit::Size{1536, 2048}));
  EXPECT_EQ(ZRCameraHelper::maxOutputSizeForRatio(0.75), (kit::Size{2048, 1536}));
  EXPECT_EQ(ZRCameraHelper::maxOutputSizeForRatio(1), (kit::Size{2048, 2048}));
  // On a 2000x4000 frame the mark is 800 wide and 800*0.25 = 200 high. It sits 100 from the bottom
  // (y 3700) and 100 from the left, or with false 100 from the right (x 2000-800-100 = 1100).
  EXPECT_EQ(ZRCameraHelper::waterMarkInFrame({0, 0, 2000, 4000}, 0.25), (kit::Rect{100, 3700, 800, 200}));
  EXPECT_EQ(ZRCameraHelper::waterMarkInFrame({0, 0, 2000, 4000}, 0.25, false), (kit::Rect{1100, 3700, 800, 200}));
  EXPECT_EQ(ZRCameraHelper::adAnimationFrameNames().size(), 32u);
}

TEST_F(CameraHelperTest, ContentTypesAndLocalisedNames) {
  // Matching is exact and case-sensitive; "Download", a missing string or a JSON number all give
  // ZRContentTypeOther.
  EXPECT_EQ(ZRCameraHelper::contentTypeFromString("public"), ZRContentTypePublic);
  EXPECT_EQ(ZRCameraHelper::contentTypeFromString("download"), ZRContentTypeDownload);
  EXPECT_EQ(ZRCameraHelper::contentTypeFromString("locked"), ZRContentTypeLocked);
  EXPECT_EQ(ZRCameraHelper::contentTypeFromString("Download"), ZRContentTypeOther);
  EXPECT_EQ(ZRCameraHelper::contentTypeFromString(std::nullopt), ZRContentTypeOther);
  EXPECT_EQ(ZRCameraHelper::contentTypeFromJson(1), ZRContentTypeOther);

  const kit::Value enFr = {{"en", "Sky"}, {"fr", "Ciel"}};
  const kit::Value frOnly = {{"fr", "Ciel"}};
  const kit::Value badFr = {{"en", "Sky"}, {"fr", 3}};
  struct Case {
    const char* lang;
    kit::Value value;
    std::optional<std::string> want;
  };
  // The value for the current language wins, then "en". With neither, or a non-object, the result
  // is empty; a value of the wrong type counts as missing. A plain string is returned unchanged.
  const Case cases[] = {
      {"fr", enFr, "Ciel"},     {"de", enFr, "Sky"},           {"de", frOnly, std::nullopt},
      {"fr", badFr, "Sky"},  // wrong type counts as absent
      {"fr", 42, std::nullopt}, {"fr", nullptr, std::nullopt}, {"fr", "no_such_key_in_table", "no_such_key_in_table"},
  };
  for (const Case& c : cases) {
    ZRCameraHelper::setLocalizedLanguageKeyForTesting(c.lang);
    EXPECT_EQ(ZRCameraHelper::localizedNameFrom(c.value), c.want) << c.lang << " " << c.value.dump();
  }
}

}  // namespace
