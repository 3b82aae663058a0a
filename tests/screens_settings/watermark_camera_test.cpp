// The whole road a person takes: camera, more, settings, the watermark switch, back, a shot,
// save. The same road with the switch on again stamps the mark; with it off, the saved JPEG's
// bottom-left corner holds no mark.
#include <kit/Capture.h>
#include <kit/GPU.h>
#include <kit/Permissions.h>
#include <kit/PhotoLibrary.h>
#include <kit/UserDefaults.h>

#include "Services/ZRCameraSetting.h"
#include "Services/ZRWatermark.h"
#include "SettingsTestSupport.h"
#include "ZRCollage.h"
#include "camera/ZRCameraViewController.h"
#include "start/ZRUserHelper.h"

namespace fs = std::filesystem;

namespace {

// The clock runs in frames; a shot and its save may take long on a loaded machine.
constexpr double kFrame = 1.0 / 60;
constexpr double kShotSeconds = 120;

class WatermarkCameraTest : public settingstest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    kit::Permissions::setStatus(kit::MediaAccess::Camera, kit::AuthorizationStatus::Authorized);
    kit::Permissions::setStatus(kit::MediaAccess::Photos, kit::AuthorizationStatus::Authorized);
    kit::SceneCameraOptions o;
    o.framesPerSecond = 60;
    kit::CaptureDevice::setDevicesForTesting({kit::CaptureDevice::makeSceneCamera(o)});
    auto& s = ZRCameraSetting::sharedInstance();
    s.setDelayMode(0);
    s.setTouchMode(false);
    s.setFlashMode(0);
    s.setAddWatermark(true);
    s.setAutoSaveOriginal(false);
    for (const auto& c : *ZRCollageDataSource::sharedInstance()->allCollages())
      if (c && c->imageCount() == 1 && !c->emojiEmbeded()) {
        ZRCollageDataSource::sharedInstance()->setSelectedCollage(c);
        break;
      }
  }
  void TearDown() override {
    if (camera && camera->videoCamera()) camera->videoCamera()->stopCameraCapture();
    kit::GPUContext::shared().finish();
    camera.reset();
    ScreenTest::TearDown();
    kit::CaptureDevice::setDevicesForTesting({});
  }
  // more, settings, the watermark switch, back, shutter, save: the new album file.
  fs::path road() {
    // Touches wait for any transition to end.
    kit::Automation::advance(1);
    tapAndSettle("more");
    kit::Automation::advance(0.5);
    tapAndSettle("settings");
    if (!advanceUntil([] { return nav()->topViewController()->className() == "ZRSettingViewController"; }, 10, kFrame))
      return {};
    kit::Automation::advance(1);
    tapAndSettle("settings:watermark");
    tapAndSettle("back");
    if (!advanceUntil([&] { return nav()->topViewController() == camera; }, 10, kFrame)) return {};
    kit::Automation::advance(1);
    const auto before = albumFiles();
    tapAndSettle("shutter");
    const auto photoScreenShown = [] {
      return nav()->topViewController()->className() == "ZRPhotoViewController" && visibleById("save");
    };
    if (!advanceUntil(photoScreenShown, kShotSeconds, kFrame)) return {};
    kit::Automation::advance(1);
    tapAndSettle("save");
    const auto savedAndBack = [&] {
      return albumFiles().size() > before.size() && nav()->topViewController() == camera;
    };
    if (!advanceUntil(savedAndBack, kShotSeconds, kFrame)) return {};
    for (auto& f : albumFiles())
      if (std::find(before.begin(), before.end(), f) == before.end()) return f;
    return {};
  }
  std::shared_ptr<ZRCameraViewController> camera;
};

TEST_F(WatermarkCameraTest, OffOnTheSettingsScreenMeansNoMarkOnTheNextShot) {
  ASSERT_TRUE(kit::GPUContext::shared().isAvailable());
  // The camera's first-use hint would cover the buttons this road taps.
  kit::UserDefaults::standardUserDefaults().setObject(UserHelper::kInfoKey, {{"ZRUserHelperCamera", true}});
  camera = std::make_shared<ZRCameraViewController>();
  base = nullptr;
  kit::Application::shared().setDelegate(std::make_shared<settingstest::HostDelegate>(camera));
  kit::Application::shared().launch({});
  kit::Application::shared().becomeActive();
  kit::Automation::pump();
  ASSERT_TRUE(
      advanceUntil([] { return kit::Automation::findByAccessibilityLabel("live-picture") != nullptr; }, 60, kFrame));

  const fs::path plainFile = road();  // the switch goes off
  ASSERT_FALSE(plainFile.empty());
  EXPECT_FALSE(ZRCameraSetting::sharedInstance().addWatermark());
  const fs::path stampedFile = road();  // and on again
  ASSERT_FALSE(stampedFile.empty());
  EXPECT_TRUE(ZRCameraSetting::sharedInstance().addWatermark());

  auto plain = kit::Image::decodeFile(plainFile), stamped = kit::Image::decodeFile(stampedFile);
  ASSERT_TRUE(plain && stamped);
  auto mark = kit::imageNamed("水印");
  ASSERT_TRUE(mark);
  // The live scene moves between the two shots, so each file is compared with itself stamped
  // once more: a corner that already carries the mark hardly changes, a bare one does.
  auto restampChange = [&](const kit::ImagePtr& picture) {
    auto again = mergedImageOnMainImage(picture, mark);
    const kit::Rect f = watermarkFrame(picture->width(), picture->height(), double(mark->height()) / mark->width());
    double sum = 0;
    int n = 0;
    for (int y = int(f.minY()) + 2; y < int(f.maxY()) - 2; y += 2)
      for (int x = int(f.minX()) + 2; x < int(f.maxX()) - 2; x += 2, ++n)
        for (int k = 0; k < 3; ++k) sum += std::abs(picture->pixel(x, y)[k] - again->pixel(x, y)[k]);
    return sum / std::max(n, 1);
  };
  const double bare = restampChange(plain), marked = restampChange(stamped);
  EXPECT_GT(bare, 50) << "bare " << bare << " marked " << marked;
  EXPECT_LT(marked * 2, bare) << "bare " << bare << " marked " << marked;
}

}  // namespace
