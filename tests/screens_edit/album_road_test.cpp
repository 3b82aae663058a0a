// The album road from a pick in the picker to the album edit screen, as a person walks it: the
// edit screen is uncovered by the picker's dismissal (the screen below never shows in
// between), a photo of the Pictures folder is saved to the album and left as it was, and a
// picture too thin to edit, or whose look-up fails, is refused at the pick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <kit/GPU.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>

#include "FailingAssetsLibrary.h"
#include "FakeShell.h"
#include "ScreensTestSupport.h"
#include "Services/ZRCameraSetting.h"
#include "UiTestSupport.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRImageFromURL.h"

namespace fs = std::filesystem;

namespace {

// A screen that counts how often it is about to show.
class AppearanceCountingScreen : public ZRViewController {
 public:
  void viewWillAppear(bool animated) override {
    ZRViewController::viewWillAppear(animated);
    ++appearances;
  }
  int appearances = 0;
};

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> albumFiles() {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(kit::PhotoLibrary::shared().albumDir()))
    if (e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

class AlbumRoadTest : public sstest::ScreenTest, public uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    // A Pictures folder of the test's own: `xdg-user-dir` reads the user-dirs file of
    // XDG_CONFIG_HOME.
    pictures = data.path() / "Pictures";
    fs::create_directories(pictures);
    fs::create_directories(data.path() / "config");
    std::ofstream(data.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig = old;
    ::setenv("XDG_CONFIG_HOME", (data.path() / "config").c_str(), 1);

    ZRCameraSetting::sharedInstance().setAddWatermark(false);
    ZRCameraSetting::sharedInstance().setAutoSaveOriginal(false);
    launch(kit::ViewController::make<ZRViewController>());
    uitest::FakeShell::over(*AppDelegate::appDelegate()->rootViewController())->onShareScreen =
        [this](kit::ImagePtr, std::shared_ptr<ZRPendingSave>) {
          ++shares;
          return kit::ViewController::make<kit::ViewController>();
        };
    presenter = kit::ViewController::make<AppearanceCountingScreen>();
    nav().pushViewController(presenter, false);
    kit::Automation::advance(0.5);
  }
  void TearDown() override {
    // No preview render may be in flight when the process leaves.
    for (const auto& vc : nav().viewControllers())
      if (auto screen = std::dynamic_pointer_cast<ZRPhotoEditBaseViewController>(vc)) screen->waitForPreviewUpdates();
    sstest::ScreenTest::TearDown();
    kit::GPUContext::shared().runSync([] {});
    ZRImageFromURL::setAssetsLibrary(nullptr);
    if (oldConfig)
      ::setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  kit::NavigationController& nav() { return *AppDelegate::appDelegate()->rootViewController(); }
  // Opens the picker over the presenter and picks the newest photo.
  void pickNewest() {
    ZRAlbumEditViewController::presentAlbumPicker(presenter);
    kit::Automation::advance(0.6);
    ASSERT_TRUE(tapId("photo:0"));
  }
  ZRAlbumEditViewController* editScreen() {
    return dynamic_cast<ZRAlbumEditViewController*>(nav().topViewController().get());
  }

  fs::path pictures;
  std::optional<std::string> oldConfig;
  std::shared_ptr<AppearanceCountingScreen> presenter;
  int shares = 0;
};

// The edit screen is pushed while the picker still covers the screen, the busy indicator
// shows until the picker's dismissal has ended, and the screen below never reappears; done
// saves the edited photo to the album and leaves the Pictures file byte for byte as it was.
TEST_F(AlbumRoadTest, APicturesPhotoIsUncoveredByThePickersDismissalAndSavedToTheAlbum) {
  const fs::path photo = pictures / "Beach day.jpg";
  ASSERT_TRUE(kit::Image::filled(320, 240, 40, 120, 200)->writeJPEG(photo, 0.9));
  const std::string before = fileBytes(photo);
  const int appearances = presenter->appearances;

  pickNewest();
  ASSERT_TRUE(pumpUntil([&] { return editScreen() != nullptr; }));
  EXPECT_NE(nav().presentedViewController(), nullptr) << "the picker went before the push";
  int frames = 0, framesWithoutIndicator = 0;
  for (; frames < 120 && nav().presentedViewController(); ++frames) {
    if (!visibleById("progress")) ++framesWithoutIndicator;
    kit::Automation::advance(1.0 / 60);
  }
  EXPECT_GT(frames, 1) << "the picker was not dismissed animated";
  EXPECT_EQ(framesWithoutIndicator, 0) << "the indicator stopped while the picker showed";
  EXPECT_EQ(nav().presentedViewController(), nullptr);
  EXPECT_EQ(visibleById("progress"), nullptr);
  EXPECT_EQ(presenter->appearances, appearances) << "the screen below flashed";
  ASSERT_NE(editScreen(), nullptr);
  EXPECT_EQ(editScreen()->sourceImage()->width(), 320);

  kit::Automation::advance(0.5);
  ASSERT_TRUE(tapId("done"));
  EXPECT_EQ(shares, 1);
  ASSERT_TRUE(pumpUntil([] { return !albumFiles().empty(); }));
  kit::Automation::advance(1.0);
  EXPECT_EQ(albumFiles().size(), 1u);
  EXPECT_EQ(fileBytes(photo), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1);
}

// A sliver of a picture has nothing to filter or save once bounded to 2048: it is refused at
// the pick with the alert, and nothing is pushed.
TEST_F(AlbumRoadTest, APictureTooThinToEditIsRefusedAtThePick) {
  struct Case {
    int w, h;
  } cases[] = {{1, 4000}, {16000, 2}, {4000, 3}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    for (auto& e : fs::directory_iterator(pictures)) fs::remove(e.path());
    ASSERT_TRUE(kit::Image::filled(c.w, c.h, 200, 30, 30)->writePNG(pictures / "thin.png")) << what;
    pickNewest();
    ASSERT_TRUE(pumpUntil([] { return !kit::Automation::findByClass("AlertView").empty(); })) << what;
    kit::Automation::advance(0.6);
    EXPECT_EQ(nav().presentedViewController(), nullptr) << what;
    EXPECT_EQ(nav().topViewController(), presenter) << what;
    EXPECT_EQ(visibleById("progress"), nullptr) << what;
    kit::View* ok = kit::Automation::findByText("OK");
    ASSERT_NE(ok, nullptr) << what;
    kit::Automation::tap(ok);
    kit::Automation::advance(0.6);
  }
  // What is thin but still a picture once bounded opens as usual.
  EXPECT_FALSE(ZRAlbumEditViewController::canEdit(kit::Image::filled(2048, 1, 1, 1, 1)));
  EXPECT_TRUE(ZRAlbumEditViewController::canEdit(kit::Image::filled(2048, 60, 1, 1, 1)));
}

// An album photo whose look-up throws is refused with the alert at once; the picker no longer
// stays under the busy indicator waiting for an answer that cannot come.
TEST_F(AlbumRoadTest, AnAlbumPhotoWhoseLookUpFailsIsRefusedAtThePick) {
  ASSERT_TRUE(kit::PhotoLibrary::shared().saveImageNow(kit::Image::filled(320, 240, 40, 120, 200)).ok());
  ZRImageFromURL::setAssetsLibrary(
      std::make_shared<edittest::FailingAssetsLibrary>(edittest::FailingAssetsLibrary::Where::BeforeTheAlbumAnswers));
  pickNewest();
  ASSERT_TRUE(pumpUntil([] { return !kit::Automation::findByClass("AlertView").empty(); }, 5));
  kit::Automation::advance(0.6);
  EXPECT_EQ(nav().presentedViewController(), nullptr);
  EXPECT_EQ(nav().topViewController(), presenter);
  EXPECT_EQ(visibleById("progress"), nullptr);
}

}  // namespace
