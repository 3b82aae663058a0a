// The photo screen, the album edit screen and their save road, driven as a person uses them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include <kit/PhotoLibrary.h>
#include <kit/UI.h>

#include "ScreensTestSupport.h"
#include "ZRAlbumEditViewController.h"
#include "ZRCameraSetting.h"
#include "ZRPhotoViewController.h"
#include "ZRWatermark.h"

namespace fs = std::filesystem;

namespace {

// A small photo with some structure (no face).
kit::ImagePtr testPhoto(int w = 96, int h = 128) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(60 + x), p[1] = std::uint8_t(40 + y), p[2] = 120, p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

std::vector<fs::path> albumFiles() {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(kit::PhotoLibrary::shared().albumDir()))
    if (e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

kit::View* byId(const std::string& id) {
  std::function<kit::View*(kit::View*)> find = [&](kit::View* v) -> kit::View* {
    if (v->accessibilityIdentifier == id && kit::Automation::isVisible(v)) return v;
    for (auto& s : v->subviews())
      if (kit::View* f = find(s.get())) return f;
    return nullptr;
  };
  return find(kit::Automation::window().get());
}

class EditScreenTest : public sstest::ScreenTest {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    root = kit::ViewController::make<ZRViewController>();
    launch(root);
    shares = 0;
    ZRViewController::shareScreenFactory() = [this](kit::ImagePtr image,
                                                    std::shared_ptr<ZRPendingSave> save) {
      ++shares;
      lastSave = save;
      sharedImage = image;
      return kit::ViewController::make<kit::ViewController>();
    };
    ZRCameraSetting::sharedInstance().setAddWatermark(false);
    ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
  }
  void TearDown() override {
    ZRViewController::shareScreenFactory() = nullptr;
    sstest::ScreenTest::TearDown();
  }
  kit::NavigationController& nav() { return *AppDelegate::appDelegate()->rootViewController(); }
  void push(const kit::ViewControllerPtr& screen) {
    nav().pushViewController(screen, false);
    kit::Automation::advance(0.5);
  }
  // Runs the main queue until `done` (album writes finish on their own thread).
  static bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      kit::RunLoop::main().runOnce(0.02);
      kit::Automation::pump();
    }
    return done();
  }
  kit::ViewControllerPtr root;
  int shares = 0;
  std::shared_ptr<ZRPendingSave> lastSave;
  kit::ImagePtr sharedImage;
};

// Three quick changes while an update runs: the running one finishes, the waiting ones give
// way, and one update with the newest settings runs last. The operations never hold the
// screen: leaving it releases it at once, on the main thread, and drops the waiting update.
TEST_F(EditScreenTest, QuickChangesLeaveOneUpdateWithTheNewestSettings) {
  auto settings = ZREditParam::create();
  settings->setBeautyLevel(5);
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  screen->waitForPreviewUpdates();
  const int before = screen->renderedUpdates();
  EXPECT_GE(before, 1);

  kit::Semaphore gate(0), running(0);
  screen->queue()->addOperation([&] {
    running.signal();
    gate.wait();
  });
  running.wait();
  screen->param()->setBrightness(0.1);
  screen->param()->setBrightness(0.2);
  screen->param()->setBrightness(0.3);
  gate.signal();
  screen->waitForPreviewUpdates();
  EXPECT_EQ(screen->renderedUpdates(), before + 1);
  EXPECT_DOUBLE_EQ(screen->engine()->engineBase()->param()->brightness(), 0.3);
  EXPECT_DOUBLE_EQ(settings->brightness(), 0.3);

  screen->queue()->addOperation([&] {
    running.signal();
    gate.wait();
  });
  running.wait();
  screen->param()->setBrightness(-0.5);
  std::weak_ptr<ZRPhotoViewController> weak = screen;
  auto queue = screen->queue();
  auto engine = screen->engine();
  screen.reset();
  nav().popToRootViewController(false);
  kit::Automation::advance(0.5);
  EXPECT_TRUE(weak.expired());
  gate.signal();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_DOUBLE_EQ(engine->engineBase()->param()->brightness(), 0.3);  // dropped
}

// The unedited photo follows the first save of the screen, once; the album edit screen never
// writes it, and never stamps the mark.
TEST_F(EditScreenTest, TheUneditedPhotoIsWrittenOnceAfterTheFirstSave) {
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(true);
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  screen->completeEdit(true);  // share: the share screen is pushed at once
  EXPECT_EQ(shares, 1);
  ASSERT_TRUE(pumpUntil([] { return albumFiles().size() == 2; }));
  EXPECT_EQ(lastSave->state(), ZRPendingSave::State::Saved);
  screen->completeEdit(true);
  ASSERT_TRUE(pumpUntil([] { return albumFiles().size() == 3; }));
  kit::Automation::advance(1.0);
  EXPECT_EQ(albumFiles().size(), 3u);
}

TEST_F(EditScreenTest, TheUneditedPhotoSurvivesLeavingTheScreenBeforeTheAlbumAnswers) {
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(true);
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  std::weak_ptr<ZRPhotoViewController> weak = screen;
  byId("save") ? kit::Automation::tap(byId("save")) : screen->completeEdit(false);
  screen.reset();
  kit::Automation::advance(0.6);  // startOver popped the screen
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(pumpUntil([] { return albumFiles().size() == 2; }));
}

TEST_F(EditScreenTest, AFailedAlbumWriteIsReportedToTheShareScreen) {
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  screen->completeEdit(true);
  ASSERT_EQ(shares, 1);
  const bool reported = pumpUntil([&] { return lastSave->state() != ZRPendingSave::State::Pending; });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(reported);
  EXPECT_EQ(lastSave->state(), ZRPendingSave::State::Failed);
  EXPECT_TRUE(albumFiles().empty());
}

// A picture the engine cannot export (here 1 x 1) is asked for twice, then an alert shows and
// the person stays on the screen with nothing saved or shared.
TEST_F(EditScreenTest, AnExportThatGivesNothingShowsAnAlertAndSavesNothing) {
  auto screen = ZRPhotoViewController::photoScreen(kit::Image::filled(1, 1, 9, 9, 9), ZREditParam::create());
  push(screen);
  screen->completeEdit(true);
  kit::Automation::advance(0.5);
  EXPECT_EQ(shares, 0);
  EXPECT_EQ(nav().topViewController(), screen);
  EXPECT_FALSE(kit::Automation::findByClass("AlertView").empty());
  kit::Automation::advance(1.0);
  EXPECT_TRUE(albumFiles().empty());
}

TEST_F(EditScreenTest, TheAlbumEditScreenSavesWithoutTheMarkAndNeverTheOriginal) {
  ZRCameraSetting::sharedInstance().setAddWatermark(true);
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(true);
  EXPECT_EQ(ZRAlbumEditViewController::albumEditScreen(nullptr), nullptr);
  auto photo = testPhoto(200, 150);
  auto screen = ZRAlbumEditViewController::albumEditScreen(photo);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->param()->beautyLevel(), 2u);
  screen->param()->setBeautyLevel(5);  // the saved picture is then the photo itself, filtered
  screen->param()->setFilterIntensity(0);
  push(screen);
  ASSERT_NE(byId("done"), nullptr);
  kit::Automation::tap(byId("done"));
  EXPECT_EQ(shares, 1);
  ASSERT_TRUE(pumpUntil([] { return !albumFiles().empty(); }));
  kit::Automation::advance(1.0);
  ASSERT_EQ(albumFiles().size(), 1u);
  // Not stamped: the shared picture is the photo itself (neutral settings).
  ASSERT_NE(sharedImage, nullptr);
  EXPECT_EQ(sharedImage, photo);
}

TEST_F(EditScreenTest, TheStrengthSliderShowsItsPercentAndCloseWritesNothing) {
  auto screen = ZRAlbumEditViewController::albumEditScreen(testPhoto());
  push(screen);
  auto slider = screen->intensitySlider();
  ASSERT_NE(slider, nullptr);
  slider->setValue(0.37);
  slider->sendActions(kit::ControlEvent::ValueChanged);
  EXPECT_DOUBLE_EQ(screen->param()->filterIntensity(), 0.37);
  ASSERT_NE(screen->tipLabel(), nullptr);
  EXPECT_EQ(screen->tipLabel()->text(), "37%");
  EXPECT_FALSE(screen->tipLabel()->isHidden());
  kit::Automation::advance(1.1);
  EXPECT_TRUE(screen->tipLabel()->isHidden());

  ASSERT_NE(byId("close"), nullptr);
  kit::Automation::tap(byId("close"));
  kit::Automation::advance(1.0);
  EXPECT_EQ(nav().topViewController(), root);
  EXPECT_TRUE(albumFiles().empty());
  EXPECT_EQ(shares, 0);
}

}  // namespace
