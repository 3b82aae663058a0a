// The photo screen, the album edit screen and their save road, driven as a person uses them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>

#include <kit/Bundle.h>
#include <kit/GPU.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>
#include <kit/gpu/GPUPicture.h>
#include <kit/services/Analytics.h>

#include "FakeShell.h"
#include "ScreensTestSupport.h"
#include "Services/AppTheme.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRWatermark.h"
#include "UiTestSupport.h"
#include "ZRCameraHelper.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRPhotoViewController.h"
#include "edit/ZRStillPictureView.h"
#include "views/ZRBeautyView.h"
#include "views/ZRFilterContainerView.h"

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

class EditScreenTest : public sstest::ScreenTest, protected uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    root = kit::ViewController::make<ZRViewController>();
    launch(root);
    shares = 0;
    uitest::FakeShell::over(*AppDelegate::appDelegate()->rootViewController())->onShareScreen =
        [this](kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) {
          ++shares;
          lastSave = save;
          sharedImage = image;
          return kit::ViewController::make<kit::ViewController>();
        };
    ZRCameraSetting::sharedInstance().setAddWatermark(false);
    ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
  }
  void TearDown() override {
    // No preview render may be in flight when the process leaves: the GPU driver's exit
    // handlers tear it down under a running render.
    for (auto& weak : pushed)
      if (auto screen = std::dynamic_pointer_cast<ZRPhotoEditBaseViewController>(weak.lock()))
        screen->waitForPreviewUpdates();
    sstest::ScreenTest::TearDown();
    kit::GPUContext::shared().runSync([] {});
  }
  // An alert's button, found by its text.
  static void tapText(const std::string& text) {
    kit::View* v = kit::Automation::findByText(text);
    ASSERT_NE(v, nullptr) << text;
    kit::Automation::tap(v);
  }
  static std::vector<std::string> events() {
    std::vector<std::string> names;
    for (const auto& e : kit::EventAnalytics::journal()) names.push_back(e.name);
    return names;
  }
  kit::NavigationController& nav() { return *AppDelegate::appDelegate()->rootViewController(); }
  void push(const kit::ViewControllerPtr& screen) {
    pushed.push_back(screen);
    nav().pushViewController(screen, false);
    kit::Automation::advance(0.5);
  }
  kit::ViewControllerPtr root;
  std::vector<std::weak_ptr<kit::ViewController>> pushed;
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
  visibleById("save") ? kit::Automation::tap(visibleById("save")) : screen->completeEdit(false);
  screen.reset();
  nav().popToRootViewController(false);  // taken elsewhere (an own URL) while the album works
  kit::Automation::advance(0.6);
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(pumpUntil([] { return albumFiles().size() == 2; }));
  EXPECT_EQ(nav().topViewController(), root);
}

// An album that cannot take the picture (a file where its folder should be; a full disk): the
// alert says so, the photo stays on its screen, and once the album is fine again the same
// screen saves both pictures and returns to the camera.
TEST_F(EditScreenTest, AFailedSaveShowsAnAlertAndKeepsThePhotoForAnotherTry) {
  const fs::path album = kit::PhotoLibrary::shared().albumDir();
  rlimit normalLimit{};
  ::getrlimit(RLIMIT_FSIZE, &normalLimit);
  std::signal(SIGXFSZ, SIG_IGN);
  const struct Case {
    const char* name;
    std::function<void()> breakAlbum, mendAlbum;
  } cases[] = {
      {"album folder replaced by a file",
       [&] {
         fs::remove_all(album);
         std::ofstream(album) << "not a folder";
       },
       [&] {
         fs::remove(album);
         fs::create_directories(album);
       }},
      {"disk full",
       [&] {
         rlimit tiny = normalLimit;
         tiny.rlim_cur = 64;
         ::setrlimit(RLIMIT_FSIZE, &tiny);
       },
       [&] { ::setrlimit(RLIMIT_FSIZE, &normalLimit); }},
  };
  ZRCameraSetting::sharedInstance().setAutoSaveOriginal(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(album);
    fs::create_directories(album);
    auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
    push(screen);
    c.breakAlbum();
    ASSERT_TRUE(tapId("save"));
    const auto answered = pumpUntil([&] { return !screen->isSaving(); });
    c.mendAlbum();
    ASSERT_TRUE(answered);
    kit::Automation::advance(0.6);
    auto alerts = kit::Automation::findByClass("AlertView");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(kit::Automation::findByText(kit::Bundle::localizedString("save_fail_tip")), nullptr);
    EXPECT_EQ(nav().topViewController(), screen);
    EXPECT_EQ(visibleById("progress"), nullptr);
    EXPECT_TRUE(albumFiles().empty());
    tapText(kit::Bundle::localizedString("OK"));
    kit::Automation::advance(0.5);
    EXPECT_TRUE(kit::Automation::findByClass("AlertView").empty());

    // Another try: the edited picture and, not written before, the unedited one; then the camera.
    ASSERT_TRUE(tapId("save"));
    ASSERT_TRUE(pumpUntil([&] { return nav().topViewController() == root; }));
    EXPECT_EQ(albumFiles().size(), 2u);
    EXPECT_TRUE(kit::Automation::findByClass("AlertView").empty());
    kit::Automation::advance(0.6);
    pushed.push_back(screen);
  }
}

// A failed save leaves the share button as it was: sharing saves the picture then.
TEST_F(EditScreenTest, AfterAFailedSaveThePhotoCanStillBeShared) {
  const fs::path album = kit::PhotoLibrary::shared().albumDir();
  fs::remove_all(album);
  std::ofstream(album) << "not a folder";
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  screen->completeEdit(false);
  ASSERT_TRUE(pumpUntil([&] { return !screen->isSaving(); }));
  fs::remove(album);
  tapText(kit::Bundle::localizedString("OK"));
  kit::Automation::advance(0.5);
  ASSERT_TRUE(tapId("share"));
  EXPECT_EQ(shares, 1);
  ASSERT_TRUE(pumpUntil([&] { return lastSave->state() != ZRPendingSave::State::Pending; }));
  EXPECT_EQ(lastSave->state(), ZRPendingSave::State::Saved);
  EXPECT_EQ(albumFiles().size(), 1u);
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
  const auto reported = pumpUntil([&] { return lastSave->state() != ZRPendingSave::State::Pending; });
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
  ASSERT_NE(visibleById("done"), nullptr);
  kit::Automation::tap(visibleById("done"));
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

  ASSERT_NE(visibleById("close"), nullptr);
  kit::Automation::tap(visibleById("close"));
  kit::Automation::advance(1.0);
  EXPECT_EQ(nav().topViewController(), root);
  EXPECT_TRUE(albumFiles().empty());
  EXPECT_EQ(shares, 0);
}

// ---------------------------------------------------------------------------------------------
// The edit base on the photo screen: panels, shuffle button, brightness bars, tips

TEST_F(EditScreenTest, PanelsOpenOneAtATimeAndTheShuffleButtonMakesWay) {
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  auto shuffle = screen->randomBtn();
  const double barTop = screen->bottomBarView()->frame().origin.y;
  auto shuffleOnScreen = [&] {
    EXPECT_NEAR(shuffle->frame().maxY(), barTop - 15, 0.5);
    EXPECT_NEAR(shuffle->frame().maxX(), 375 - 15, 0.5);
  };
  shuffleOnScreen();

  ASSERT_TRUE(tapId("filters"));
  kit::Automation::advance(0.4);
  EXPECT_EQ(screen->editStatus(), ZREditStatus::Filter);
  auto strip = screen->filterView();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(screen->filterBtn()->isSelected());
  EXPECT_DOUBLE_EQ(strip->alpha(), 1);
  EXPECT_DOUBLE_EQ(strip->transform().ty, -AppTheme::filterHeight());
  EXPECT_TRUE(strip->isUserInteractionEnabled());
  EXPECT_NEAR(shuffle->frame().minX(), 375 + 15, 0.5);
  EXPECT_NEAR(strip->frame().maxY(), barTop, 0.5);  // risen above the bar

  // Filter strip to beauty panel: the strip goes at once, the panel follows 0.1 s later.
  ASSERT_TRUE(tapId("beauty"));
  EXPECT_EQ(screen->editStatus(), ZREditStatus::Beauty);
  EXPECT_FALSE(screen->filterBtn()->isSelected());
  EXPECT_TRUE(screen->beautyBtn()->isSelected());
  EXPECT_FALSE(strip->isUserInteractionEnabled());
  auto panel = screen->beautyView();
  ASSERT_NE(panel, nullptr);
  EXPECT_DOUBLE_EQ(panel->alpha(), 0);
  kit::Automation::advance(0.5);
  EXPECT_DOUBLE_EQ(strip->alpha(), 0);
  EXPECT_TRUE(strip->transform().isIdentity());
  EXPECT_DOUBLE_EQ(panel->alpha(), 1);
  EXPECT_DOUBLE_EQ(panel->transform().ty, -AppTheme::beautyHeight());
  EXPECT_TRUE(panel->isUserInteractionEnabled());

  // The current status again changes nothing.
  screen->enterEditStatus(ZREditStatus::Beauty);
  kit::Automation::advance(0.5);
  EXPECT_DOUBLE_EQ(panel->alpha(), 1);
  EXPECT_TRUE(screen->beautyBtn()->isSelected());

  // A tap on the picture closes the panel and brings the shuffle button back.
  kit::Automation::tap(screen->imageView().get());
  kit::Automation::advance(0.5);
  EXPECT_EQ(screen->editStatus(), ZREditStatus::None);
  EXPECT_DOUBLE_EQ(panel->alpha(), 0);
  EXPECT_FALSE(screen->beautyBtn()->isSelected());
  shuffleOnScreen();

  // The filter button twice: open, then closed.
  ASSERT_TRUE(tapId("filters"));
  kit::Automation::advance(0.4);
  ASSERT_TRUE(tapId("filters"));
  kit::Automation::advance(0.4);
  EXPECT_EQ(screen->editStatus(), ZREditStatus::None);
  EXPECT_DOUBLE_EQ(strip->alpha(), 0);
}

// On a screen at most 480 points high a hidden panel keeps its lift and only fades.
TEST_F(EditScreenTest, OnASmallScreenAHiddenPanelFadesInPlace) {
  kit::Application::shared().setScreenSize({320, 480});
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  screen->enterEditStatus(ZREditStatus::Filter);
  kit::Automation::advance(0.4);
  screen->enterEditStatus(ZREditStatus::None);
  kit::Automation::advance(0.4);
  auto strip = screen->filterView();
  EXPECT_DOUBLE_EQ(strip->alpha(), 0);
  EXPECT_DOUBLE_EQ(strip->transform().ty, -AppTheme::filterHeight());
}

TEST_F(EditScreenTest, BrightnessBarsShowOnAChangeAndFadeASecondAfterTheLast) {
  auto settings = ZREditParam::create();
  settings->setBrightness(0.5);
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  auto left = screen->brightnessProgressView(), right = screen->brightnessProgressViewRight();
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_DOUBLE_EQ(left->alpha(), 0);  // the initial value does not show them
  EXPECT_DOUBLE_EQ(left->progress(), 0.75);
  // Along the edges, from 44 points below the top, 4/3 of the width long.
  EXPECT_NEAR(left->frame().minY(), 44, 0.5);
  EXPECT_NEAR(left->frame().height(), 500, 0.5);
  EXPECT_NEAR(left->frame().minX(), 0, 0.5);
  EXPECT_NEAR(right->frame().maxX(), 375, 0.5);

  settings->setBrightness(-0.5);
  EXPECT_DOUBLE_EQ(left->alpha(), 1);
  EXPECT_DOUBLE_EQ(right->alpha(), 1);
  EXPECT_DOUBLE_EQ(right->progress(), 0.25);
  kit::Automation::advance(0.8);
  settings->setBrightness(-0.4);  // restarts the second
  kit::Automation::advance(0.8);
  EXPECT_DOUBLE_EQ(left->alpha(), 1);
  kit::Automation::advance(0.5);
  EXPECT_DOUBLE_EQ(left->alpha(), 0);
  EXPECT_DOUBLE_EQ(right->alpha(), 0);
}

TEST_F(EditScreenTest, ASecondTipReplacesTheTextAndRestartsItsSecond) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  EXPECT_EQ(screen->tipLabel(), nullptr);
  settings->setBlur(true);
  auto tip = screen->tipLabel();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), ZRCameraHelper::messageForBlur(true));
  kit::Automation::advance(0.6);
  settings->setBeautyLevel(1);
  EXPECT_EQ(tip->text(), ZRCameraHelper::titleForBeautyLevel(1));
  kit::Automation::advance(0.6);
  EXPECT_FALSE(tip->isHidden());
  kit::Automation::advance(0.5);
  EXPECT_TRUE(tip->isHidden());
  // Between the bars: a quarter of the way down the space they leave.
  const double T = screen->topBarView()->frame().height(), B = screen->bottomBarView()->frame().height();
  EXPECT_NEAR(tip->frame().minY(), T + (667 - T - B) / 4, 0.5);
}

// The photo screen's brightness drag shows the same tip as the camera's: the icon has a glyph.
TEST_F(EditScreenTest, ABrightnessDragShowsItsTipWithTheIcon) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  const kit::Rect f = screen->imageView()->frame();
  kit::Automation::drag({f.midX(), f.midY() + f.height() / 4}, {f.midX(), f.midY() - f.height() / 8}, 0.5, 20);
  auto tip = screen->tipLabel();
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->isHidden());
  EXPECT_EQ(tip->text(), ZRCameraHelper::messageForBrightness(settings->brightness()));
  kit::TextStyle style;
  style.font = tip->font();
  ASSERT_TRUE(style.font);
  EXPECT_EQ(style.font->familyName(), "lum");
  EXPECT_EQ(kit::missingGlyphCount(tip->text(), style), 0) << tip->text();
  kit::Automation::screenshotPNG(std::filesystem::current_path() / "photo-brightness-tip.png");
}

// ---------------------------------------------------------------------------------------------
// The photo screen's gestures, buttons and beauty levels

TEST_F(EditScreenTest, AVerticalDragChangesTheBrightnessByItsShareOfThePicture) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  auto iv = screen->imageView();
  const kit::Rect f = iv->frame();
  const double h = f.height();
  kit::Automation::drag({f.midX(), f.midY() + h / 4}, {f.midX(), f.midY() - h / 4}, 0.5, 20);
  kit::Automation::advance(0.1);
  EXPECT_NEAR(settings->brightness(), 0.5, 0.06);
  kit::Automation::drag({f.midX(), f.maxY() - 5}, {f.midX(), f.minY() + 5}, 0.5, 20);
  kit::Automation::advance(0.1);
  EXPECT_DOUBLE_EQ(settings->brightness(), 1);
}

TEST_F(EditScreenTest, ASwipeChangesTheFilterAndTheStripFollows) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  screen->enterEditStatus(ZREditStatus::Filter);
  kit::Automation::advance(0.4);
  const auto first = settings->filter();
  const kit::Rect f = screen->imageView()->frame();
  kit::Automation::swipe({f.maxX() - 40, f.midY()}, {f.minX() + 40, f.midY()});
  kit::Automation::advance(0.2);
  ASSERT_NE(settings->filter(), first);
  EXPECT_NE(visibleById("filter:" + settings->filter()->identifier()), nullptr);
  EXPECT_EQ(screen->tipLabel()->text(), settings->filter()->title());
  kit::Automation::swipe({f.minX() + 40, f.midY()}, {f.maxX() - 40, f.midY()});
  kit::Automation::advance(0.2);
  EXPECT_EQ(settings->filter(), first);
  EXPECT_DOUBLE_EQ(settings->brightness(), 0);  // a swipe is not a drag
}

TEST_F(EditScreenTest, TheBeautyButtonShowsTheLevelAndNoneAtLevelFive) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), settings);
  push(screen);
  auto button = screen->beautyBtn();
  const struct {
    std::uint64_t level;
    const char* image;
  } cases[] = {{0, "qiangdu－1"}, {2, "qiangdu－3"}, {4, "qiangdu－5"}, {5, nullptr}};
  for (const auto& c : cases) {
    settings->setBeautyLevel(c.level);
    if (c.image)
      EXPECT_EQ(button->imageForState(kit::StateNormal), kit::imageNamed(c.image)) << c.level;
    else
      EXPECT_EQ(button->imageForState(kit::StateNormal), nullptr);
  }
  // Level 5: the preview filters the unedited photo.
  EXPECT_EQ(screen->imageAfterBeauty(), screen->sourceImage());
}

TEST_F(EditScreenTest, BackReturnsToTheCameraAndWritesNothing) {
  auto screen = ZRPhotoViewController::photoScreen(testPhoto(), ZREditParam::create());
  push(screen);
  screen->waitForPreviewUpdates();
  EXPECT_EQ(screen->renderedUpdates(), 1);  // loading renders once
  kit::EventAnalytics::clearJournal();
  ASSERT_TRUE(tapId("back"));
  kit::Automation::advance(1.0);
  EXPECT_EQ(nav().topViewController(), root);
  EXPECT_EQ(events(), std::vector<std::string>{"preview_click_back"});
  EXPECT_TRUE(albumFiles().empty());
}

// Save with the mark on stamps the bottom-left corner and nothing else; the event goes first,
// then the camera screen.
TEST_F(EditScreenTest, SaveStampsTheMarkAtTheBottomLeftAndReturnsToTheCamera) {
  auto settings = ZREditParam::create();
  settings->setBeautyLevel(5);
  settings->setFilterIntensity(0);
  auto photo = testPhoto(400, 300);
  auto screen = ZRPhotoViewController::photoScreen(photo, settings);
  push(screen);
  screen->completeEdit(true);  // unstamped, for comparison; the screen stays
  ASSERT_TRUE(pumpUntil([] { return albumFiles().size() == 1; }));
  const auto plainFile = albumFiles()[0];
  ZRCameraSetting::sharedInstance().setAddWatermark(true);
  kit::Automation::advance(0.6);
  nav().popToViewController(screen.get(), false);
  kit::Automation::advance(0.6);
  kit::EventAnalytics::clearJournal();
  ASSERT_TRUE(tapId("save"));
  EXPECT_EQ(events(), std::vector<std::string>{"preview_click_save"});
  ASSERT_TRUE(pumpUntil([&] { return nav().topViewController() == root; }));  // once written
  ASSERT_EQ(albumFiles().size(), 2u);
  fs::path stampedFile;
  for (auto& f : albumFiles())
    if (f != plainFile) stampedFile = f;
  auto plain = kit::Image::decodeFile(plainFile), stamped = kit::Image::decodeFile(stampedFile);
  ASSERT_TRUE(plain && stamped);
  ASSERT_EQ(stamped->width(), 400);
  auto mark = kit::imageNamed("水印");
  ASSERT_NE(mark, nullptr);
  const kit::Rect f = watermarkFrame(400, 300, double(mark->height()) / mark->width());
  auto diff = [&](const kit::Rect& r) { return uitest::meanDifference(plain, stamped, r); };
  EXPECT_GT(diff(f), 20);
  EXPECT_LT(diff({400 - f.maxX(), f.minY(), f.width(), f.height()}), 6);  // mirrored: untouched
  EXPECT_LT(diff({f.minX(), 0, f.width(), f.height()}), 6);
}

// The saved face has the preview's shape: the save road warps the photo as the preview does.
TEST_F(EditScreenTest, TheSavedPictureIsThePictureThePreviewShowed) {
  auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  ASSERT_NE(portrait, nullptr);
  auto settings = ZREditParam::create();
  settings->setBeautyLevel(4);
  settings->setFilterIntensity(0);  // neutral settings: no filter pass on either side
  auto screen = ZRPhotoViewController::photoScreen(portrait, settings);
  push(screen);
  screen->completeEdit(true);
  ASSERT_NE(sharedImage, nullptr);
  auto preview = screen->imageAfterBeauty();
  auto unwarped = screen->engine()->resultImageWithParam(settings, portrait);
  ASSERT_TRUE(preview && unwarped);
  const FaceRect* face = screen->engine()->faceRect();
  ASSERT_NE(face, nullptr) << "no face found on the sample portrait";
  // Mean difference over the face, where the warp moves the eyes and the cheeks.
  auto meanDiff = [face](const kit::ImagePtr& a, const kit::ImagePtr& b) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, face->y0); y < std::min(a->height(), face->y1); ++y)
      for (int x = std::max(0, face->x0); x < std::min(a->width(), face->x1); ++x, ++n)
        for (int k = 0; k < 3; ++k) sum += std::abs(a->pixel(x, y)[k] - b->pixel(x, y)[k]);
    return sum / std::max(n, 1);
  };
  const double saved = meanDiff(sharedImage, preview), before = meanDiff(unwarped, preview);
  EXPECT_GT(before, 2) << "the warp moves nothing on the sample portrait";
  EXPECT_LT(saved, before / 4) << saved << " vs " << before;
}

// A photo that cannot be loaded: the picker goes, an alert says so, nothing is pushed.
TEST_F(EditScreenTest, APhotoThatCannotBeLoadedShowsAnAlertAndPushesNothing) {
  const auto album = kit::PhotoLibrary::shared().albumDir();
  fs::create_directories(album);
  { std::ofstream(album / "IMG_broken.jpg") << "not a picture"; }
  ZRAlbumEditViewController::presentAlbumPicker(root);
  kit::Automation::advance(0.6);
  ASSERT_TRUE(tapId("photo:0"));
  ASSERT_TRUE(pumpUntil([] { return !kit::Automation::findByClass("AlertView").empty(); }));
  kit::Automation::advance(0.6);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(nav().topViewController(), root);
  EXPECT_EQ(visibleById("progress"), nullptr);
}

// The preview of a freshly loaded screen reaches its view: the photo, filtered, fills it.
TEST_F(EditScreenTest, TheFirstPreviewReachesTheView) {
  auto settings = ZREditParam::create();
  auto screen = ZRPhotoViewController::photoScreen(kit::Image::filled(300, 400, 200, 40, 40), settings);
  push(screen);
  screen->waitForPreviewUpdates();
  kit::GPUContext::shared().runSync([] {});
  ASSERT_TRUE(pumpUntil([&] { return screen->imageView()->currentFrame() != nullptr; }));
  auto frame = screen->imageView()->currentFrame();
  const std::uint8_t* mid = frame->pixel(frame->width() / 2, frame->height() / 2);
  EXPECT_GT(mid[0], 150);  // the red photo through the default look, not the clear colour
  EXPECT_LT(mid[1], 100);
  EXPECT_EQ(mid[3], 255);
}

// Until its first frame the picture view shows the photo where the frame will go, not an
// empty field; the first frame replaces it for good.
TEST_F(EditScreenTest, ThePictureViewShowsThePhotoUntilItsFirstFrame) {
  auto view = std::make_shared<ZRStillPictureView>();
  view->setFrame({0, 100, 375, 500});
  view->setBackgroundColor(kit::Color{0, 0, 0, 0});
  view->setClearColor(kit::Color{0, 0, 0, 0});
  view->setFillMode(1);
  root->view()->addSubview(view);
  auto colourAt = [](double x, double y) { return uitest::pixelAt(kit::Automation::screenshot(), x, y); };
  const std::vector<int> red{200, 40, 40, 255}, blue{30, 30, 220, 255};

  view->setPlaceholder(kit::Image::filled(150, 100, 200, 40, 40));  // wider: letter-boxed
  kit::Automation::advance(0.1);
  EXPECT_TRUE(view->showsPlaceholder());
  EXPECT_TRUE(uitest::near(colourAt(187, 350), red, 4));
  EXPECT_FALSE(uitest::near(colourAt(187, 110), red, 40)) << "aspect fit: the band above is not the photo";

  auto picture = kit::GPUPicture::create(kit::Image::filled(150, 100, 30, 30, 220));
  ASSERT_NE(picture, nullptr);
  picture->addTarget(view->gpuView());
  ASSERT_TRUE(picture->processImageSynchronously());
  ASSERT_TRUE(pumpUntil([&] { return view->currentFrame() != nullptr; }));
  kit::Automation::advance(0.1);
  EXPECT_FALSE(view->showsPlaceholder());
  EXPECT_TRUE(uitest::near(colourAt(187, 350), blue, 4));
  view->setPlaceholder(kit::Image::filled(150, 100, 200, 40, 40));  // too late: ignored
  kit::Automation::advance(0.1);
  EXPECT_TRUE(uitest::near(colourAt(187, 350), blue, 4));
  kit::GPUContext::shared().runSync([] {});
}

// The photo screen's picture view is one of those, given the photo before the first render.
TEST_F(EditScreenTest, ThePhotoScreenShowsThePhotoBeforeItsFirstRender) {
  auto screen = ZRPhotoViewController::photoScreen(kit::Image::filled(300, 400, 200, 40, 40), ZREditParam::create());
  push(screen);
  auto view = std::dynamic_pointer_cast<ZRStillPictureView>(screen->imageView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return view->showsPlaceholder() || view->currentFrame(); }));
  const kit::Rect f = view->frame();
  const auto mid = uitest::pixelAt(kit::Automation::screenshot(), f.midX(), f.midY());
  EXPECT_GT(mid[0], 150);  // the red photo (through the default look, once rendered)
  EXPECT_LT(mid[1], 100);
}

}  // namespace
