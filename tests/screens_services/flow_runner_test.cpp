// The flow runner: word splitting, finding controls the way a person sees them, the steps,
// and the exit code and failure picture of a whole run.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <kit/UI.h>

#include "ScreensTestSupport.h"
#include "Services/ZRViewController.h"

namespace {

using kit::FlowRunner;

TEST(FlowWords, SplitsOnBlanksAndKeepsQuotedBlanks) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"tap shutter", {"tap", "shutter"}},
      {"  swipe 1 2\t3 4 ", {"swipe", "1", "2", "3", "4"}},
      {"tap \"Save to album\"", {"tap", "Save to album"}},
      {"open-url \"zararuzuro://camera/collage?id=1_1_2_2 _emoji\"",
       {"open-url", "zararuzuro://camera/collage?id=1_1_2_2 _emoji"}},
      {"expect \"say \\\"hi\\\" \\\\ \"", {"expect", "say \"hi\" \\ "}},
      {"tap \"\"", {"tap", ""}},
  };
  for (const auto& c : cases) {
    auto words = FlowRunner::splitWords(c.line);
    ASSERT_TRUE(words) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  EXPECT_FALSE(FlowRunner::splitWords("tap \"open"));
}

// A screen with a few controls in the situations a flow meets.
class ControlsScreen : public ZRViewController {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto add = [&](const std::string& title, kit::Rect frame) {
      auto b = kit::Button::create();
      b->setTitle(title);
      b->setFrame(frame);
      b->touchUpInside([this, title] { taps.push_back(title); });
      view()->addSubview(b);
      return b;
    };
    byId = add("Shutter", {20, 100, 80, 40});
    byId->accessibilityIdentifier = "shutter";
    byLabel = add("L", {120, 100, 80, 40});
    byLabel->accessibilityLabel = "Album";
    twinA = add("Twin", {20, 160, 80, 40});
    twinB = add("Twin", {120, 160, 80, 40});
    faded = add("Faded", {20, 220, 80, 40});
    faded->setAlpha(0.005);
    hidden = add("Hidden", {120, 220, 80, 40});
    hidden->setHidden(true);
    outside = add("Outside", {400, 220, 80, 40});
    // A clipping box whose button lies wholly outside it, and one half inside.
    auto box = kit::View::create({20, 280, 100, 40});
    box->setClipsToBounds(true);
    view()->addSubview(box);
    clippedAway = kit::Button::create();
    clippedAway->setTitle("Clipped");
    clippedAway->setFrame({0, 50, 80, 40});
    box->addSubview(clippedAway);
    halfShown = kit::Button::create();
    halfShown->setTitle("Half");
    halfShown->setFrame({60, 0, 80, 40});
    halfShown->touchUpInside([this] { taps.push_back("Half"); });
    box->addSubview(halfShown);
    covered = add("Covered", {20, 340, 80, 40});
    auto cover = kit::View::create({0, 330, 375, 60});
    cover->setBackgroundColor(kit::Color::black().withAlpha(0.2));
    view()->addSubview(cover);
    late = add("Late", {20, 400, 80, 40});
    late->setHidden(true);
  }
  std::vector<std::string> taps;
  std::shared_ptr<kit::Button> byId, byLabel, twinA, twinB, faded, hidden, outside, clippedAway, halfShown, covered,
      late;
};

class FlowRunnerTest : public sstest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = std::make_shared<ControlsScreen>();
    launch(screen);
  }
  std::string step(const std::string& line) { return runner.runStep(*FlowRunner::splitWords(line)); }
  std::shared_ptr<ControlsScreen> screen;
  FlowRunner runner{data.path() / "out"};
};

TEST_F(FlowRunnerTest, TapFindsIdentifierThenLabelThenTextAndTouchesTheControl) {
  EXPECT_EQ(step("tap shutter"), "");
  EXPECT_EQ(step("tap Album"), "");
  EXPECT_EQ(step("tap Shutter"), "");  // its text, once no identifier or label matches
  EXPECT_EQ(screen->taps, (std::vector<std::string>{"Shutter", "L", "Shutter"}));
  // An identifier wins over a text that names another control.
  screen->twinA->accessibilityIdentifier = "Twin";
  EXPECT_EQ(step("tap Twin"), "");
  EXPECT_EQ(screen->taps.back(), "Twin");
}

TEST_F(FlowRunnerTest, TapRefusesWhatAPersonCannotTapAndNamesWhy) {
  struct Case {
    std::string line;
    std::string why;
  } cases[] = {
      {"tap Twin", "ambiguous: 2 visible controls are \"Twin\""},
      {"tap Faded", "no visible control \"Faded\""},
      {"tap Hidden", "no visible control \"Hidden\""},
      {"tap Outside", "no visible control \"Outside\""},
      {"tap Clipped", "no visible control \"Clipped\""},
      {"tap Covered", "\"Covered\" is hidden under View"},
      {"tap", "tap takes 1 argument"},
      {"tap-at 1", "tap-at takes 2 arguments"},
      {"wait soon", "not a number: soon"},
      {"wave hello", "unknown step"},
  };
  for (const auto& c : cases) EXPECT_EQ(step(c.line), c.why) << c.line;
  EXPECT_TRUE(screen->taps.empty());
  // Half inside its clipping box: the visible half is touched.
  EXPECT_EQ(step("tap Half"), "");
  EXPECT_EQ(screen->taps, std::vector<std::string>{"Half"});
}

TEST_F(FlowRunnerTest, WaitForRunsTheClockUntilVisibleOrGivesUp) {
  kit::afterOnMain(1.0, [s = screen] { s->late->setHidden(false); });
  EXPECT_EQ(step("expect-not Late"), "");
  EXPECT_EQ(step("wait-for Late 0.5"), "\"Late\" not visible after 0.5 s");
  const double before = kit::Clock::now();
  EXPECT_EQ(step("wait-for Late 2"), "");
  EXPECT_LT(kit::Clock::now() - before, 0.6);
  EXPECT_EQ(step("expect Late"), "");
  EXPECT_EQ(step("wait 1.5"), "");
  EXPECT_NEAR(kit::Clock::now() - before, 2.0, 0.05);
}

// The end of work that another thread finishes: the clock runs until the control is gone,
// however long that thread takes in real time, or the step gives up after S seconds of clock.
TEST_F(FlowRunnerTest, WaitForNotRunsTheClockUntilGoneOrGivesUp) {
  EXPECT_EQ(step("wait-for-not Late"), "") << "not visible at all: passes at once";
  EXPECT_EQ(step("wait-for-not Shutter 0.5"), "\"Shutter\" still visible after 0.5 s");
  std::thread worker([s = screen] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kit::onMain([s] { s->byId->setHidden(true); });
  });
  EXPECT_EQ(step("wait-for-not shutter 600"), "");
  worker.join();
  EXPECT_EQ(step("expect-not shutter"), "");
  for (const char* line : {"wait-for-not", "wait-for-not a b c"})
    EXPECT_EQ(step(line), "wait-for-not takes 1 or 2 arguments") << line;
  EXPECT_EQ(step("wait-for-not shutter soon"), "not a number of seconds: soon");
}

TEST_F(FlowRunnerTest, TouchesWaitForAScreenTransitionToEnd) {
  // A tap right after an animated push lands on the pushed screen once it has settled, as a
  // person's would; during the slide the transition drops touches.
  auto next = std::make_shared<ControlsScreen>();
  AppDelegate::appDelegate()->rootViewController()->pushViewController(next, true);
  kit::Automation::pump();
  ASSERT_TRUE(kit::Application::shared().isIgnoringInteractionEvents());
  EXPECT_EQ(step("tap shutter"), "");
  EXPECT_EQ(next->taps, std::vector<std::string>{"Shutter"});
  EXPECT_TRUE(screen->taps.empty());

  // Touches held for good: every touching step says so instead of touching nothing.
  kit::Application::shared().beginIgnoringInteractionEvents();
  for (const char* line : {"tap shutter", "tap-at 60 120", "swipe 10 10 200 10"})
    EXPECT_EQ(step(line), "touches are still ignored (a screen transition is running)") << line;
  kit::Application::shared().endIgnoringInteractionEvents();
  EXPECT_EQ(next->taps.size(), 1u);
}

TEST_F(FlowRunnerTest, ExpectScreenNamesTheTopOfTheStackOrWhatIsPresented) {
  EXPECT_EQ(step("expect-screen ControlsScreen"), "");
  auto nav = AppDelegate::appDelegate()->rootViewController();
  nav->pushViewController(std::make_shared<ZRViewController>(), false);
  kit::Automation::pump();
  EXPECT_EQ(step("expect-screen ZRViewController"), "");
  EXPECT_EQ(step("expect-screen ControlsScreen"), "the top screen is ZRViewController");
  nav->topViewController()->presentViewController(std::make_shared<ControlsScreen>(), false);
  kit::Automation::pump();
  EXPECT_EQ(step("expect-screen ControlsScreen"), "");
}

TEST_F(FlowRunnerTest, FailingLineIsReportedWithItsNumberAndStep) {
  auto result = runner.runText("# a comment\n\nexpect shutter\n  tap   Twin  \ntap shutter\n");
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.line, 4);
  EXPECT_EQ(result.failureLine(), "flow: line 4: tap   Twin: ambiguous: 2 visible controls are \"Twin\"");
  EXPECT_TRUE(screen->taps.empty());  // stopped there
  EXPECT_TRUE(runner.runText("tap shutter\nscreenshot shots/one.png\n").passed);
  EXPECT_TRUE(std::filesystem::exists(data.path() / "out" / "shots" / "one.png"));
}

TEST_F(FlowRunnerTest, BackgroundAndForegroundDriveTheApplication) {
  auto& app = kit::Application::shared();
  app.becomeActive();
  EXPECT_EQ(step("background"), "");
  EXPECT_EQ(app.state(), kit::Application::State::Background);
  EXPECT_EQ(step("foreground"), "");
  EXPECT_EQ(app.state(), kit::Application::State::Active);
}

// Two colours side by side, as a picture of w x h pixels; `swapped` mirrors it.
kit::ImagePtr twoColours(bool swapped, int w = 60, int h = 40) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool left = (x < w / 2) != swapped;
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = left ? 220 : 30;
      p[1] = 60;
      p[2] = left ? 30 : 220;
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

// Upright stripes two pixels wide, as a picture of w x h pixels: detail as fine as compare's cells.
kit::ImagePtr stripes(int w = 300, int h = 200) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = p[1] = p[2] = (x / 2) % 2 ? 230 : 20;
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

// `compare` judges two of the flow's screenshots over where a control shows: the picture moved
// by a few points (a live picture's drift), even by a part of a cell, is the same, its mirror
// image is different.
TEST_F(FlowRunnerTest, CompareTellsAMovedPictureFromItsMirrorImage) {
  auto picture = std::make_shared<kit::ImageView>();
  picture->accessibilityIdentifier = "picture";
  picture->setImage(twoColours(false));
  picture->setFrame({40, 440, 300, 200});
  screen->view()->addSubview(picture);
  kit::Automation::pump();
  ASSERT_EQ(step("screenshot first.png"), "");
  picture->setFrame({46, 436, 300, 200});
  ASSERT_EQ(step("screenshot moved.png"), "");
  picture->setFrame({40, 440, 300, 200});
  picture->setImage(twoColours(true));
  ASSERT_EQ(step("screenshot mirrored.png"), "");
  picture->setImage(stripes());
  ASSERT_EQ(step("screenshot stripes.png"), "");
  picture->setFrame({41, 440, 300, 200});
  ASSERT_EQ(step("screenshot stripes-moved.png"), "");

  struct Case {
    std::string line;
    std::string why;  // "" passes; else the start of the reason
  } cases[] = {
      {"compare first.png first.png same", ""},
      {"compare first.png moved.png same picture", ""},
      {"compare first.png mirrored.png different picture", ""},
      {"compare first.png mirrored.png same picture", "the pictures differ by "},
      {"compare first.png moved.png different picture", "the pictures differ by only "},
      {"compare stripes.png stripes-moved.png same picture", ""},
      {"compare first.png moved.png same nothing-here", "no visible control \"nothing-here\""},
      {"compare first.png missing.png same", "cannot read the picture "},
      {"compare first.png moved.png alike", "compare wants same or different, not \"alike\""},
      {"compare first.png", "compare takes 3 or 4 arguments"},
  };
  for (const auto& c : cases) {
    const std::string why = step(c.line);
    if (c.why.empty())
      EXPECT_EQ(why, "") << c.line;
    else
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.line << ": " << why;
  }
}

// `wait-frames` counts the frames a live picture shows; anything else, or a picture that
// stays still, fails with the reason.
TEST_F(FlowRunnerTest, WaitFramesNeedsALivePictureThatMoves) {
  auto still = std::make_shared<kit::GPUImageView>();
  still->accessibilityIdentifier = "still";
  still->setFrame({40, 440, 100, 100});
  screen->view()->addSubview(still);
  struct Case {
    std::string line;
    std::string why;
  } cases[] = {
      {"wait-frames still 2 0.5", "\"still\" showed 0 new frames in 0.5 s"},
      {"wait-frames shutter 2", "no single visible live picture \"shutter\""},
      {"wait-frames still none", "not a number of frames: none"},
      {"wait-frames still", "wait-frames takes 2 or 3 arguments"},
  };
  for (const auto& c : cases) EXPECT_EQ(step(c.line), c.why) << c.line;
}

// The application's launch over a plain base screen, whatever screen the product opens with.
class BaseScreenDelegate : public AppDelegate {
 protected:
  kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>&) override {
    return std::make_shared<ZRViewController>();
  }
};

// A whole headless run: exit code, the failure line on stderr, the picture of the screen.
TEST(FlowRun, FailingFlowExitsOneAndLeavesAPictureInTheOutputFolder) {
  kit::test::TempDataDir data;
  const auto flow = data.path() / "check.flow";
  std::ofstream(flow) << "expect-screen ZRViewController\nexpect nothing-here\n";
  kit::RunOptions options;
  options.flow = flow.string();
  options.flowOut = (data.path() / "out").string();
  kit::Application::resetForTesting();
  testing::internal::CaptureStderr();
  const int rc = kit::runApplication(options, [] { return std::make_shared<BaseScreenDelegate>(); });
  const std::string err = testing::internal::GetCapturedStderr();
  kit::Application::resetForTesting();
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("flow: line 2: expect nothing-here: \"nothing-here\" is not visible"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(data.path() / "out" / "check.flow.fail.png"));

  std::ofstream(flow, std::ios::trunc) << "expect-screen ZRViewController\n";
  kit::Application::resetForTesting();
  EXPECT_EQ(kit::runApplication(options, [] { return std::make_shared<BaseScreenDelegate>(); }), 0);
  kit::Application::resetForTesting();
  kit::Clock::useTestClock(false);
}

}  // namespace
