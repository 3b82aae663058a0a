// Every screen family is destroyed once it leaves: a screen pushed on the root stack and left
// through its own control (or presented and dismissed), after the transition, the main queue
// and the GPU queue have run out, must have no owner left. A closure, observer, route or
// delegate that keeps it would keep its views, pictures and GPU chain for the whole process.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <kit/Bundle.h>
#include <kit/Capture.h>
#include <kit/GPU.h>
#include <kit/Permissions.h>
#include <kit/PhotoLibrary.h>
#include <kit/Router.h>
#include <kit/UI.h>
#include <kit/services/Settings.h>

#include "LoopbackServer.h"
#include "RootViewController.h"
#include "SampleCollageShots.h"
#include "ScreensTestSupport.h"
#include "Services/AppSetting.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "UiTestSupport.h"
#include "ZRCollage.h"
#include "camera/ZRCameraViewController.h"
#include "collage/ZRCollageViewController.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRPhotoViewController.h"
#include "settings/ZRImageViewController.h"
#include "settings/ZRSettingViewController.h"
#include "share/ZRShareViewController.h"
#include "shop/ZRPackPages.h"
#include "shop/ZRShopManageViewController.h"
#include "shop/ZRShopViewController.h"
#include "web/ZRWebView.h"
#include "web/ZRWebViewController.h"

namespace {

// Longer than any push, pop or dismissal (0.35 s), and twice of it still shorter than any
// delayed step a screen schedules for itself (the camera's first-use hint comes at 2 s): a
// delayed closure still pending when the screen leaves must not be what keeps it.
constexpr double kLeaveTime = 0.6;
// Longer than a pack's download animation and its bounce.
constexpr double kDownloadTime = 4.0;

class ScreenLifetime : public sstest::ScreenTest, public uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    ASSERT_TRUE(kit::GPUContext::shared().isAvailable());
    kit::Permissions::setStatus(kit::MediaAccess::Camera, kit::AuthorizationStatus::Authorized);
    kit::Permissions::setStatus(kit::MediaAccess::Photos, kit::AuthorizationStatus::Authorized);
    kit::SceneCameraOptions o;
    o.framesPerSecond = 60;
    kit::CaptureDevice::setDevicesForTesting({kit::CaptureDevice::makeSceneCamera(o)});
    auto& s = ZRCameraSetting::sharedInstance();
    s.setDelayMode(0);
    s.setTouchMode(false);
    s.setUsingBackCamera(false);
    s.setFlashMode(0);
    bottom = std::make_shared<ZRViewController>();
    launch(bottom);
  }
  void TearDown() override {
    kit::GPUContext::shared().finish();
    AppSetting::setShouldShowAppWallAds(false);
    std::filesystem::remove(data.path() / "settings.json");
    kit::ServiceSettings::shared().reloadForTesting();
    sstest::ScreenTest::TearDown();
    kit::CaptureDevice::setDevicesForTesting({});
  }

  static RootViewController& root() { return *AppDelegate::appDelegate()->rootViewController(); }

  // Pushes `screen` over the bottom screen, animated, and lets the push end.
  void push(const kit::ViewControllerPtr& screen) {
    root().pushViewController(screen, true);
    run(kLeaveTime);
    ASSERT_EQ(root().topViewController(), screen);
  }
  // The test clock for `seconds` in frames, the main queue after each.
  static void run(double seconds) { kit::Automation::advance(seconds); }

  // Lets the screen that just left finish leaving (the transition on the test clock), then
  // runs the main queue and the GPU queue until idle, for at most `seconds` of real time while
  // background work (album, decoders, loaders) answers; true once `screen` is gone.
  static bool released(const std::weak_ptr<kit::ViewController>& screen, double seconds = 10) {
    run(kLeaveTime);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!screen.expired() && std::chrono::steady_clock::now() < end) {
      kit::GPUContext::shared().finish();
      kit::Automation::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return screen.expired();
  }

  // Quits with the screen that just left still moving off: the window, its stack and the
  // bottom screen go while the test clock stands still, so the move never ends; then the main
  // queue and the GPU queue run until idle. True once `screen` is gone: a move that never ends
  // must not be what keeps it.
  bool releasedOnQuitMidLeave(const std::weak_ptr<kit::ViewController>& screen, double seconds = 10) {
    kit::Application::shared().terminate();
    kit::Application::shared().setDelegate(nullptr);
    kit::Application::resetForTesting();
    bottom.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!screen.expired() && std::chrono::steady_clock::now() < end) {
      kit::GPUContext::shared().finish();
      kit::Automation::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return screen.expired();
  }

  std::shared_ptr<ZRViewController> bottom;
};

// The camera screen left as soon as its live picture shows, with its first-use hint still due.
TEST_F(ScreenLifetime, CameraScreenLeftAsSoonAsItShows) {
  std::weak_ptr<kit::ViewController> weak;
  {
    auto camera = std::make_shared<ZRCameraViewController>();
    weak = camera;
    push(camera);
    ASSERT_TRUE(pumpUntil([&] { return camera->previewView()->accessibilityLabel == "live-picture"; }));
  }
  root().popViewController(true);
  EXPECT_TRUE(released(weak));
}

// The camera screen as a person uses it: live picture, every panel and the setting overlay
// opened, then the stack goes back below it.
TEST_F(ScreenLifetime, CameraScreenWithItsPanelsOpened) {
  std::weak_ptr<kit::ViewController> weak;
  {
    auto camera = std::make_shared<ZRCameraViewController>();
    weak = camera;
    push(camera);
    ASSERT_TRUE(pumpUntil([&] { return camera->previewView()->accessibilityLabel == "live-picture"; }));
    for (const char* id : {"filters", "beauty", "collages", "more"}) {
      ASSERT_TRUE(tapId(id)) << id;
      run(0.5);
    }
    ASSERT_TRUE(tapId("more"));  // closes the overlay again
    run(0.5);
  }
  root().popViewController(true);
  EXPECT_TRUE(released(weak));
}

// The album road of the camera's album button: the picker cancelled; then a photo picked, the
// album edit screen pushed and closed. The picker, its load and the edit screen all let go.
TEST_F(ScreenLifetime, AlbumRoadPickerAndAlbumEdit) {
  ASSERT_TRUE(kit::PhotoLibrary::shared().saveImageNow(uitest::halvesPicture(96, 128)).ok());
  for (bool pick : {false, true}) {
    SCOPED_TRACE(pick ? "picked" : "cancelled");
    ZRAlbumEditViewController::presentAlbumPicker(bottom);
    run(kLeaveTime);
    ASSERT_TRUE(root().presentedViewController());
    std::weak_ptr<kit::ViewController> picker = root().presentedViewController()->selfPtr();
    const char* control = pick ? "photo:0" : "picker-cancel";
    ASSERT_TRUE(pumpUntil([&] { return visibleById(control) != nullptr; }));
    ASSERT_TRUE(tapId(control));
    std::weak_ptr<kit::ViewController> edit;
    if (pick) {
      ASSERT_TRUE(pumpUntil([&] {
        run(0.05);
        return std::dynamic_pointer_cast<ZRAlbumEditViewController>(root().topViewController()) != nullptr;
      }));
      edit = root().topViewController();
      run(kLeaveTime);
      ASSERT_TRUE(tapId("close"));
      EXPECT_TRUE(released(edit));
    }
    EXPECT_TRUE(released(picker));
    EXPECT_FALSE(root().presentedViewController());
    EXPECT_EQ(root().topViewController(), bottom);
  }
}

// The photo screen after a shot and the album edit screen, each with its preview rendered and
// its panels used, left through its own button.
TEST_F(ScreenLifetime, EditScreensLeftThroughTheirButtons) {
  AppSetting::setShouldShowAppWallAds(true);  // the photo screen's app-wall icon too
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ZRPhotoEditBaseViewController>()> make;
    std::vector<const char*> taps;  // the last one leaves
  };
  const Case cases[] = {
      {"photo screen",
       [] { return ZRPhotoViewController::photoScreen(uitest::halvesPicture(96, 128), ZREditParam::create()); },
       {"filters", "beauty", "back"}},
      {"album edit",
       [] { return ZRAlbumEditViewController::albumEditScreen(uitest::halvesPicture(96, 128)); },
       {"close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::weak_ptr<kit::ViewController> weak;
    {
      auto screen = c.make();
      ASSERT_TRUE(screen);
      weak = screen;
      push(screen);
      ASSERT_TRUE(pumpUntil([&] { return screen->imageView()->accessibilityLabel == "edited-picture"; }));
      screen->param()->nextFilter();  // one more preview update on the screen's queue
    }
    for (const char* id : c.taps) {
      ASSERT_TRUE(tapId(id)) << id;
      run(0.5);
    }
    EXPECT_TRUE(released(weak));
    EXPECT_EQ(root().topViewController(), bottom);
  }
}

// The collage result screen, left through back once its picture shows, and taken off the stack
// while it is still composing (the busy indicator keeps a person's taps from back until then).
TEST_F(ScreenLifetime, CollageScreenLeftComposedAndWhileComposing) {
  ZRCollagePtr collage;
  for (const auto& c : *ZRCollageDataSource::sharedInstance()->allCollages())
    if (c && c->imageCount() == 2) collage = c;
  ASSERT_TRUE(collage);
  auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(uitest::halvesPicture(96, 128)->encodeJPEG(0.9));
  for (bool waitForPicture : {true, false}) {
    SCOPED_TRACE(waitForPicture ? "composed" : "composing");
    std::weak_ptr<kit::ViewController> weak;
    {
      auto screen = std::dynamic_pointer_cast<ZRCollageViewController>(
          ZRCollageViewController::screenWithShots(zrtest::sampleCollageShots(*collage, jpeg), collage, {}));
      ASSERT_TRUE(screen);
      weak = screen;
      push(screen);
      if (waitForPicture) {
        ASSERT_TRUE(pumpUntil([&] { return !screen->isComposing() && visibleById("collage-cell:0"); }));
      }
    }
    if (waitForPicture)
      ASSERT_TRUE(tapId("back"));
    else
      root().popViewController(true);
    EXPECT_TRUE(released(weak));
  }
}

// The collage screen saved while the album cannot be written: it leads back at once, the
// failure alert shows over the screen below, and the application quits before the move ends.
TEST_F(ScreenLifetime, CollageScreenAfterAFailedAlbumWriteWhenTheAppQuitsMidLeave) {
  std::ofstream(data.path() / "Album") << "x";  // a file where the album folder goes
  ZRCollagePtr collage;
  for (const auto& c : *ZRCollageDataSource::sharedInstance()->allCollages())
    if (c && c->imageCount() == 2) collage = c;
  ASSERT_TRUE(collage);
  auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(uitest::halvesPicture(96, 128)->encodeJPEG(0.9));
  std::weak_ptr<kit::ViewController> weak;
  {
    auto screen = std::dynamic_pointer_cast<ZRCollageViewController>(
        ZRCollageViewController::screenWithShots(zrtest::sampleCollageShots(*collage, jpeg), collage, {}));
    ASSERT_TRUE(screen);
    weak = screen;
    push(screen);
    ASSERT_TRUE(pumpUntil([&] { return !screen->isComposing() && visibleById("collage-cell:0"); }));
  }
  ASSERT_TRUE(tapId("save"));
  const std::string failed = kit::Bundle::localizedString("save_fail_tip");
  ASSERT_TRUE(pumpUntil([&] { return kit::Automation::findByText(failed) != nullptr; }));
  EXPECT_EQ(root().topViewController(), bottom);
  EXPECT_TRUE(releasedOnQuitMidLeave(weak));
}

// The watermark road: the settings screen with its switch turned, left through back; the
// photo screen saved, which leads back once the album has the picture. The application quits
// while each is still moving off.
TEST_F(ScreenLifetime, WatermarkRoadScreensWhenTheAppQuitsMidLeave) {
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
  for (bool settings : {true, false}) {
    SCOPED_TRACE(settings ? "settings screen" : "photo screen");
    if (!bottom) {
      bottom = std::make_shared<ZRViewController>();
      launch(bottom);
    }
    std::weak_ptr<kit::ViewController> weak;
    if (settings) {
      auto screen = std::make_shared<ZRSettingViewController>();
      weak = screen;
      push(screen);
      ASSERT_TRUE(tapId("settings:watermark"));
      ASSERT_TRUE(tapId("back"));
    } else {
      auto screen = ZRPhotoViewController::photoScreen(uitest::halvesPicture(96, 128), ZREditParam::create());
      ASSERT_TRUE(screen);
      weak = screen;
      push(screen);
      ASSERT_TRUE(tapId("save"));
      ASSERT_TRUE(pumpUntil([&] { return root().topViewController() == bottom; }));
    }
    EXPECT_TRUE(releasedOnQuitMidLeave(weak));
  }
}

// The share screen, left through back.
TEST_F(ScreenLifetime, ShareScreenLeftThroughBack) {
  AppSetting::setShouldShowAppWallAds(true);
  std::weak_ptr<kit::ViewController> weak;
  {
    auto screen = ZRShareViewController::create(uitest::halvesPicture(), true, ZRPendingSave::create());
    weak = screen;
    push(screen);
  }
  ASSERT_TRUE(tapId("back"));
  EXPECT_TRUE(released(weak));
}

// The share screen and the shop with an advertisement feed: the share card, the shop's ad row
// and the app-wall icon each hold closures of their own until their pictures arrive.
TEST_F(ScreenLifetime, ScreensShowingAdvertisementsLeftThroughBack) {
  kit::test::LoopbackServer server;
  auto png = uitest::halvesPicture(120, 60)->encodePNG();
  const std::string picture(png.begin(), png.end());
  server.route("/img.png", {200, picture, {{"Content-Type", "image/png"}}});
  server.route("/icon.png", {200, picture, {{"Content-Type", "image/png"}}});
  const kit::Value feed = {{"native",
                            {{{"id", "a1"},
                              {"title", "Pastel Studio"},
                              {"description", "Soft colours for every portrait."},
                              {"callToAction", "Install"},
                              {"icon", server.url("/icon.png")},
                              {"image", server.url("/img.png")},
                              {"click", "https://example.org/app"}}}},
                           {"wall", {{"icon", server.url("/icon.png")}, {"apps", kit::Value::array()}}}};
  server.route("/feed", {200, feed.dump(), {{"Content-Type", "application/json"}}});
  std::ofstream(data.path() / "settings.json") << kit::Value({{"adFeedURL", server.url("/feed")}}).dump();
  kit::ServiceSettings::shared().reloadForTesting();
  AppSetting::setShouldShowAppWallAds(true);

  std::weak_ptr<kit::ViewController> share;
  {
    auto screen = ZRShareViewController::create(uitest::halvesPicture(), true, ZRPendingSave::create());
    share = screen;
    push(screen);
    ASSERT_TRUE(pumpUntil([&] {
      run(0.02);
      return screen->nativeADView() && screen->nativeADView()->alpha() > 0.5;
    }));
  }
  ASSERT_TRUE(tapId("back"));
  EXPECT_TRUE(released(share));

  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::shopRouteURL()));
  run(kLeaveTime);
  std::weak_ptr<kit::ViewController> shop;
  {
    auto screen = std::dynamic_pointer_cast<ZRShopViewController>(root().topViewController());
    ASSERT_TRUE(screen);
    shop = screen;
    ASSERT_TRUE(pumpUntil([&] {
      run(0.02);
      for (const auto& item : *screen->filterItemsArray())
        if (std::dynamic_pointer_cast<ZRShopAdItem>(item)) return true;
      return false;
    }));
  }
  ASSERT_TRUE(tapId("back"));
  EXPECT_TRUE(released(shop));
}

// The web page screen, left once its page shows and left while the page is still coming.
TEST_F(ScreenLifetime, WebScreenLeftLoadedAndWhileLoading) {
  kit::test::LoopbackServer server;
  server.route("/page.html",
               {200, "<html><body><p>Page</p><img src='pic.png'></body></html>", {{"Content-Type", "text/html"}}});
  server.route("/slow.html", {200, std::string(4000, 'x'), {}, kit::test::LoopbackServer::Reply::Hold::kHalfBody});
  for (const char* path : {"/page.html", "/slow.html"}) {
    SCOPED_TRACE(path);
    std::weak_ptr<kit::ViewController> weak;
    {
      auto screen = std::make_shared<ZRWebViewController>();
      screen->setUrl(server.url(path));
      weak = screen;
      push(screen);
      const bool whole = std::string(path) == "/page.html";
      ASSERT_TRUE(pumpUntil([&] {
        run(0.02);  // loader answers come through the main queue on the test clock
        return whole ? screen->webView()->document() && !screen->webView()->isLoading()
                     : screen->webView()->estimatedProgress() > 0.1;
      }));
    }
    ASSERT_TRUE(tapId("back"));
    EXPECT_TRUE(released(weak));
  }
}

// The shop, its two pack pages (one after its download played) and the manage screen.
TEST_F(ScreenLifetime, ShopPackPagesAndManageLeftThroughBack) {
  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::shopRouteURL()));
  run(kLeaveTime);
  std::weak_ptr<kit::ViewController> shop = root().topViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<ZRShopViewController>(shop.lock()));

  struct Case {
    const char* name;
    std::vector<const char*> taps;  // from the shop to the screen, and what to do there
  };
  const Case cases[] = {
      {"filter pack page", {"segment:filters", "pack:0"}},
      {"filter pack page after a download", {"segment:filters", "pack:1", "download"}},
      {"collage pack page", {"segment:collages", "pack:0"}},
      {"manage", {"manage", "segment:collages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* id : c.taps) {
      ASSERT_TRUE(pumpUntil([&] { return visibleById(id) != nullptr; }, 5)) << id;
      ASSERT_TRUE(tapId(id)) << id;
      run(kLeaveTime);
    }
    run(kDownloadTime);  // the page takes no touch while a download plays
    std::weak_ptr<kit::ViewController> weak = root().topViewController();
    ASSERT_NE(weak.lock(), shop.lock());
    ASSERT_TRUE(tapId("back"));
    EXPECT_TRUE(released(weak));
    EXPECT_EQ(root().topViewController(), shop.lock());
  }
  ASSERT_TRUE(tapId("back"));
  EXPECT_TRUE(released(shop));
}

// The settings screen left through back, and the partner pop-up closed by a tap beside it.
TEST_F(ScreenLifetime, SettingsScreenAndPartnerPopUp) {
  std::weak_ptr<kit::ViewController> weak;
  {
    auto screen = std::make_shared<ZRSettingViewController>();
    weak = screen;
    push(screen);
  }
  ASSERT_TRUE(tapId("back"));
  EXPECT_TRUE(released(weak));

  std::weak_ptr<kit::ViewController> popup;
  {
    auto screen = std::make_shared<ZRImageViewController>();
    screen->modalPresentationStyle = kit::ModalPresentationStyle::OverCurrentContext;
    popup = screen;
    bottom->presentViewController(screen, false, [] {});
    run(kLeaveTime);
  }
  kit::Automation::tapAt({10, 600});
  EXPECT_TRUE(released(popup));
  EXPECT_FALSE(bottom->presentedViewController());
}

}  // namespace
