// The watermark switch of the settings screen holds for the next save of the photo screen: the
// same photo saved with the switch off and then on differs exactly where the mark goes.
#include <kit/PhotoLibrary.h>

#include "Services/ZRCameraSetting.h"
#include "Services/ZRWatermark.h"
#include "SettingsTestSupport.h"
#include "UiTestSupport.h"
#include "ZREditParam.h"
#include "edit/ZRPhotoViewController.h"
#include "settings/ZRSettingViewController.h"

namespace fs = std::filesystem;

namespace {

class WatermarkRoadTest : public settingstest::ScreenTest {
 protected:
  // Settings, the watermark switch, back; then the photo screen over `photo` and save.
  fs::path switchWatermarkThenSave(const kit::ImagePtr& photo) {
    nav()->pushViewController(std::make_shared<ZRSettingViewController>(), false);
    kit::Automation::advance(0.5);
    tapAndSettle("settings:watermark");
    tapAndSettle("back");
    kit::Automation::advance(0.6);
    auto settings = ZREditParam::create();
    settings->setBeautyLevel(5);
    settings->setFilterIntensity(0);
    const auto before = albumFiles();
    nav()->pushViewController(ZRPhotoViewController::photoScreen(photo, settings), false);
    kit::Automation::advance(0.6);
    tapAndSettle("save");
    EXPECT_TRUE(advanceUntil([&] { return albumFiles().size() == before.size() + 1; }));
    // The file lands before the album's answer reaches the main queue: until then the busy
    // indicator covers the screen and would take the next round's taps, and the answer may
    // still lead back to the camera.
    EXPECT_TRUE(advanceUntil([] { return !visibleById("progress") && !nav()->isTransitioning(); }));
    for (auto& f : albumFiles())
      if (std::find(before.begin(), before.end(), f) == before.end()) return f;
    return {};
  }
};

TEST_F(WatermarkRoadTest, TheSwitchDecidesWhetherTheNextSaveCarriesTheMark) {
  const int w = 400, h = 300;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(40 + x / 3), p[1] = std::uint8_t(60 + y / 3), p[2] = 110, p[3] = 255;
    }
  auto photo = kit::Image::create(w, h, std::move(px));
  ZRCameraSetting::sharedInstance().setAddWatermark(true);
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
  launchWith(std::make_shared<ZRViewController>());

  const fs::path plainFile = switchWatermarkThenSave(photo);  // switched off
  EXPECT_FALSE(ZRCameraSetting::sharedInstance().addWatermark());
  const fs::path stampedFile = switchWatermarkThenSave(photo);  // switched on again
  EXPECT_TRUE(ZRCameraSetting::sharedInstance().addWatermark());
  ASSERT_FALSE(plainFile.empty());
  ASSERT_FALSE(stampedFile.empty());

  auto plain = kit::Image::decodeFile(plainFile), stamped = kit::Image::decodeFile(stampedFile);
  ASSERT_TRUE(plain && stamped);
  ASSERT_EQ(plain->width(), w);
  auto mark = kit::imageNamed("水印");
  ASSERT_TRUE(mark);
  const kit::Rect f = watermarkFrame(w, h, double(mark->height()) / mark->width());
  // The bottom-left corner: the mark in the second save only; the plain one is the photo there.
  EXPECT_GT(uitest::meanDifference(plain, stamped, f), 20);
  EXPECT_LT(uitest::meanDifference(plain, photo, f), 8);
  EXPECT_LT(uitest::meanDifference(plain, stamped, {w - f.maxX(), f.minY(), f.width(), f.height()}), 6);
}

}  // namespace
