// The collage result screen: borders on screen and in the saved picture, the selection and the
// retake taps, the watermark's corner, and the finish (save, share, failures).
#include <gtest/gtest.h>
#include <kit/Bundle.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>
#include <kit/ui/Flow.h>

#include <filesystem>
#include <fstream>

#include "CollageTestSupport.h"
#include "Driving.h"
#include "FakeShell.h"
#include "RootViewController.h"
#include "ScreensTestSupport.h"
#include "Services/ZRCameraSetting.h"
#include "collage/ZRCollageBorderView.h"
#include "collage/ZRCollageComposer.h"
#include "collage/ZRCollageSelectedView.h"
#include "collage/ZRCollageViewController.h"

using namespace collagetest;

namespace {

// Each cell is a rectangle in fractions of the picture given as two corners, and aspect_ratio is
// width over height, so 0.75 gives the 1536 x 2048 saved picture checked below.
const char* kTwoRows = R"({"aspect_ratio": 0.75, "cells": [[0,0,1,0.5],[0,0.5,1,1]]})";
// One wide cell above two narrow ones: flipped borders would split the top half.
const char* kThreeMixed = R"({"aspect_ratio": 0.75, "cells": [[0,0,1,0.5],[0,0.5,0.5,1],[0.5,0.5,1,1]]})";
// Lists cover files, which the border tests expect to turn the border control and lines off;
// make() writes c0.png and c1.png for every template, but this is the only config here that names
// them.
const char* kHearts = R"({"aspect_ratio": 1.0, "cells": [[0,0,0.5,1],[0.5,0,1,1]], "covers": ["c0.png","c1.png"]})";
// Same cells as kTwoRows; only the emoji flag differs, so the watermark test can compare the two.
const char* kEmoji = R"({"aspect_ratio": 0.75, "cells": [[0,0,1,0.5],[0,0.5,1,1]], "emoji": true})";
// Two columns with a gap between them.
const char* kGapped = R"({"aspect_ratio": 1.0, "cells": [[0,0,0.4,1],[0.6,0,1,1]]})";

// Keeps every index the screen asks to retake, in order, so a repeated request shows up as a
// duplicate entry.
class RetakeRecorder : public ZRCollageViewControllerDelegate {
 public:
  void shouldRetakePhotoAtIndex(std::size_t index) override { asked.push_back(index); }
  std::vector<std::size_t> asked;
};

// SetUp launches a plain root controller under the app's navigation controller; each test pushes
// the collage screen over it, and root is where saving is expected to return.
class CollageScreen : public sstest::ScreenTest, protected uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    root = std::make_shared<ZRViewController>();
    launch(root);
  }
  // The two transparent 8 x 8 covers are written for every template, so each test may reuse one
  // helper whatever the config.
  std::shared_ptr<ZRCollage> make(const std::string& name, const std::string& json) {
    auto cover = kit::Image::filled(8, 8, 0, 0, 0, 0);
    return makeTemplate(data.path() / "templates", name, json, {{"c0.png", cover}, {"c1.png", cover}});
  }
  // The screen over the root with a black collage of the template's proportions.
  std::shared_ptr<ZRCollageViewController> show(const std::shared_ptr<ZRCollage>& collage,
                                                kit::ImagePtr picture = nullptr, bool withPicture = true) {
    auto screen = std::make_shared<ZRCollageViewController>();
    screen->setCollage(collage);
    // withPicture false leaves the image null, which the failure test needs; otherwise a black
    // picture of the canvas size for the template's ratio stands in, so any white pixel in the
    // result must come from a border.
    if (withPicture && !picture) {
      const kit::Size k = ZRCollageComposer::canvasSize(collage->ratio());
      picture = kit::Image::filled(int(k.width), int(k.height), 0, 0, 0);
    }
    screen->setImage(picture);
    screen->setCollageDelegate(delegate);
    nav()->pushViewController(screen, false);
    // Lets the push and the first appearance run; that appearance is what selects cell 0.
    kit::Automation::advance(0.5);
    return screen;
  }
  std::shared_ptr<RootViewController> nav() { return AppDelegate::appDelegate()->rootViewController(); }
  // The error_code overload makes a missing or unreadable Album folder give an empty list instead
  // of throwing, which both the no-picture test and the failing-album test rely on.
  std::vector<std::filesystem::path> albumFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(data.path() / "Album", ec))
      if (e.path().extension() == ".jpg") files.push_back(e.path());
    return files;
  }
  // As a flow sees and taps controls: by identifier, visible, and reached by hit testing.
  bool visible(const std::string& id) { return kit::FlowRunner::visibleMatches(id).size() == 1; }
  // runStep returns an empty string when the step succeeds; the tests assert on that.
  std::string tap(const std::string& id) { return kit::FlowRunner().runStep({"tap", id}); }

  std::shared_ptr<ZRViewController> root;
  std::shared_ptr<RetakeRecorder> delegate = std::make_shared<RetakeRecorder>();
};

}  // namespace

// With borders on, the saved picture is a new image with lines drawn in; turning them off makes
// resultImage the very picture passed to setImage.
TEST_F(CollageScreen, BordersOnlyForTemplatesWithoutCovers) {
  auto plain = show(make("two_rows", kTwoRows));
  ASSERT_TRUE(plain->borderBtn());
  EXPECT_TRUE(visible("border"));
  EXPECT_TRUE(plain->borderBtn()->isSelected());
  EXPECT_FALSE(plain->borderView()->isHidden());
  EXPECT_NE(plain->resultImage(), plain->image());
  ASSERT_EQ(tap("border"), "");
  EXPECT_FALSE(plain->borderBtn()->isSelected());
  EXPECT_TRUE(plain->borderView()->isHidden());
  EXPECT_EQ(plain->resultImage(), plain->image());

  nav()->popViewController(false);
  auto covered = show(make("hearts", kHearts));
  EXPECT_FALSE(visible("border"));
  EXPECT_TRUE(covered->borderView()->isHidden());
  EXPECT_EQ(covered->resultImage(), covered->image());
}

// The top cell spans the full width while the bottom row is split, so a vertical line in the top
// half would show the borders were drawn with the cells' axes swapped.
TEST_F(CollageScreen, SavedBordersAreAWidth128thAndKeepTheTemplatesOrientation) {
  auto screen = show(make("three_mixed", kThreeMixed));
  kit::ImagePtr saved = screen->resultImage();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->width(), 1536);
  ASSERT_EQ(saved->height(), 2048);
  // 1536 / 128 = 12 pixels: the outer line lies within the picture.
  EXPECT_TRUE(near(saved, 5, 700, kWhite, 8));
  EXPECT_TRUE(near(saved, 11, 700, kWhite, 8));
  // 11 is white and 13 black: the 12-pixel outer line fills x 0 to 11 inside the picture.
  EXPECT_TRUE(near(saved, 13, 700, kBlack, 8));
  EXPECT_TRUE(near(saved, 1530, 700, kWhite, 8));
  // The line between the rows, and the split of the bottom row only.
  EXPECT_TRUE(near(saved, 400, 1024, kWhite, 8));
  EXPECT_TRUE(near(saved, 768, 1500, kWhite, 8));
  EXPECT_TRUE(near(saved, 768, 500, kBlack, 8));
  // A 12-pixel split centred on 768 covers about 762 to 774, so 756 is still the black picture.
  EXPECT_TRUE(near(saved, 756, 1500, kBlack, 8));
  // The on-screen lines have the same layout.
  kit::ImagePtr onScreen = screen->borderView()->snapshot();
  ASSERT_TRUE(onScreen);
  const int w = onScreen->width(), h = onScreen->height();
  // The on-screen overlay is checked by alpha only: opaque on the bottom row's split, transparent
  // where the top cell has no split.
  EXPECT_GT(alphaAt(onScreen, w / 2, h * 3 / 4), 200);
  EXPECT_EQ(alphaAt(onScreen, w / 2, h / 4), 0);
}

// Selecting a cell and retaking are separate taps: the first tap on a cell only selects it, a tap
// on the already selected cell or the retake button asks the delegate.
TEST_F(CollageScreen, TapsSelectCellsAndTheSelectedOneIsShotAgain) {
  auto screen = show(make("three_mixed", kThreeMixed));
  EXPECT_EQ(screen->selectedIndex(), 0);  // the first appearance selects cell 0
  ASSERT_TRUE(visible("retake"));

  // Through the window, as a person taps.
  ASSERT_EQ(tap("collage-cell:2"), "");
  EXPECT_EQ(screen->selectedIndex(), 2);
  EXPECT_TRUE(delegate->asked.empty());
  ASSERT_EQ(tap("retake"), "");
  EXPECT_EQ(delegate->asked, (std::vector<std::size_t>{2}));
  ASSERT_EQ(tap("collage-cell:2"), "");  // anywhere in the selected cell
  EXPECT_EQ(delegate->asked, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(screen->selectedIndex(), 2);

  const kit::Rect b = screen->imageView()->bounds();
  screen->onTapAt({b.width() / 2, b.height() / 4});
  EXPECT_EQ(screen->selectedIndex(), 0);
  screen->onTapAt({-4, -4});  // outside the picture
  EXPECT_EQ(screen->selectedIndex(), -1);
  EXPECT_FALSE(screen->selectedView());

  // Later appearances keep the selection as it was.
  screen->onTapAt({b.width() * 0.75, b.height() * 0.75});
  // viewDidAppear selects cell 0 only on the first appearance; here it leaves the selection at 2.
  screen->viewDidAppear(false);
  EXPECT_EQ(screen->selectedIndex(), 2);
}

TEST_F(CollageScreen, ATapBetweenCellsClearsAndNoDelegateMeansNoRetake) {
  auto screen = show(make("gapped", kGapped));
  const kit::Rect b = screen->imageView()->bounds();
  // The centre falls in the gap between 0.4 and 0.6 of the width, which clears the selection as a
  // tap outside the picture does.
  screen->onTapAt({b.width() / 2, b.height() / 2});
  EXPECT_EQ(screen->selectedIndex(), -1);
  screen->onTapAt({b.width() * 0.8, 10});
  EXPECT_EQ(screen->selectedIndex(), 1);
  // Resetting the fixture's pointer drops the only strong reference, so the screen's delegate is
  // gone; tapping the selected cell then neither crashes nor changes the selection.
  delegate.reset();  // the camera screen is gone
  screen->onTapAt({b.width() * 0.8, 10});
  EXPECT_EQ(screen->selectedIndex(), 1);
}

TEST_F(CollageScreen, TheWatermarkGoesRightOnlyWhenTheEmojiSitsLeft) {
  auto white = kit::Image::filled(1000, 1000, 255, 255, 255);
  auto mark = kit::Image::filled(100, 25, kRed.r, kRed.g, kRed.b);
  // Mark height 1000/20 + 1000/40 = 75, width 300, margin 37.5.
  struct Case {
    const char* json;
    double markCentreX;
    double emptyX;
  } cases[] = {{kTwoRows, 37.5 + 150, 1000 - 37.5 - 150}, {kEmoji, 1000 - 37.5 - 150, 37.5 + 150}};
  int n = 0;
  for (const Case& c : cases) {
    auto screen = std::make_shared<ZRCollageViewController>();
    screen->setCollage(make("t" + std::to_string(n++), c.json));
    kit::ImagePtr stamped = screen->mergedImageOnMainImage(white, mark);
    EXPECT_TRUE(near(stamped, c.markCentreX, 1000 - 37.5 - 37.5, kRed, 2)) << c.json;
    EXPECT_TRUE(near(stamped, c.emptyX, 1000 - 37.5 - 37.5, kWhite, 2)) << c.json;
  }
}

// Without a picture, finishing shows the failure alert, keeps the screen on top and writes
// nothing.
TEST_F(CollageScreen, WithoutAPictureFinishingAlertsAndSavesNothing) {
  auto screen = show(make("two_rows", kTwoRows), nullptr, false);
  screen->completeEdit(false);
  kit::Automation::advance(0.5);
  EXPECT_TRUE(kit::Automation::findByText(kit::Bundle::localizedString("collage_fail_tip")));
  EXPECT_EQ(nav()->topViewController(), screen);
  EXPECT_TRUE(albumFiles().empty());
}

TEST_F(CollageScreen, SaveWritesOneCollageAndReturnsToTheCamera) {
  auto screen = show(make("two_rows", kTwoRows));
  ASSERT_EQ(tap("save"), "");
  kit::Automation::advance(0.5);
  EXPECT_EQ(nav()->topViewController(), root);
  // The album write finishes after the screen has popped, so the file is polled for rather than
  // read at once.
  ASSERT_TRUE(pumpUntil([&] { return !albumFiles().empty(); }));
  ASSERT_EQ(albumFiles().size(), 1u);
  auto saved = kit::Image::decodeFile(albumFiles()[0]);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width(), 1536);
  EXPECT_EQ(saved->height(), 2048);
}

// Failure is reported on both paths: the share screen's pending save ends in Failed, and a plain
// save returns to the camera and still shows the failure text.
TEST_F(CollageScreen, FailedAlbumWritesAreShown) {
  // The album folder's place is taken by a file: every write fails.
  std::ofstream(data.path() / "Album") << "x";

  std::shared_ptr<ZRPendingSave> pending;
  uitest::FakeShell::over(*nav())->onShareScreen = [&](kit::ImagePtr, std::shared_ptr<ZRPendingSave> save) {
    pending = save;
    return std::make_shared<ZRViewController>();
  };
  auto screen = show(make("two_rows", kTwoRows));
  ASSERT_EQ(tap("share"), "");
  ASSERT_TRUE(pending);
  EXPECT_EQ(nav()->viewControllers().size(), 3u);  // the share screen over this one
  ASSERT_TRUE(pumpUntil([&] { return pending->state() != ZRPendingSave::State::Pending; }));
  EXPECT_EQ(pending->state(), ZRPendingSave::State::Failed);

  nav()->popViewController(false);
  kit::Automation::advance(0.5);
  ASSERT_EQ(tap("save"), "");
  const std::string failed = kit::Bundle::localizedString("save_fail_tip");
  ASSERT_TRUE(pumpUntil([&] { return kit::Automation::findByText(failed) != nullptr; }));
  EXPECT_EQ(nav()->topViewController(), root);
}

// On 320 x 480 the container is a 320 square below the 44-point bar and the 3 : 4 picture fits its
// height, 240 wide and centred at x 40; on 375 x 667 the container is 375 x 500, which the picture
// fills exactly.
TEST_F(CollageScreen, ThePictureAreaIsSquareOnShortScreensAndThreeByFourOnTallOnes) {
  struct Case {
    kit::Size screen;
    kit::Rect area, picture;  // the container, and the picture of a 3 : 4 template in it
  } cases[] = {{{320, 480}, {0, 44, 320, 320}, {40, 0, 240, 320}}, {{375, 667}, {0, 44, 375, 500}, {0, 0, 375, 500}}};
  auto collage = make("two_rows", kTwoRows);
  for (const Case& c : cases) {
    kit::Application::shared().setScreenSize(c.screen);
    auto screen = show(collage);
    EXPECT_EQ(screen->containerView()->frame(), c.area) << c.screen.height;
    EXPECT_EQ(screen->imageView()->frame(), c.picture) << c.screen.height;
    nav()->popViewController(false);
    kit::Automation::advance(0.5);
  }
}
