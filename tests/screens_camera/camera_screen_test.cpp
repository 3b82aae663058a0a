// The camera screen as a person uses it, on the test clock with the scene camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <kit/Capture.h>
#include <kit/Permissions.h>
#include <kit/PhotoLibrary.h>
#include <kit/Router.h>
#include <kit/UI.h>
#include <kit/Value.h>
#include <kit/services/Analytics.h>
#include <kit/testing/TempDataDir.h>

#include "CameraScreenWindow.h"
#include "Driving.h"
#include "FakeShell.h"
#include "RootViewController.h"
#include "Services/DataTracking.h"
#include "Services/ZRCameraGeometry.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "ZRCameraHelper.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "camera/ZRCameraViewController.h"

using namespace kit;

namespace {

// Walks the shared data source's collages in their stored order and returns the first non-null
// template with exactly n image cells and no embedded emoji. If none matches it returns nullptr,
// so callers either skip the test or assert on it. For n = 1 this gives the single-cell template
// that SetUp selects.
ZRCollagePtr collageWithCells(std::size_t n) {
  for (const auto& c : *ZRCollageDataSource::sharedInstance()->allCollages())
    if (c && c->imageCount() == n && !c->emojiEmbeded()) return c;
  return nullptr;
}

// Each test starts from the same screen. Both permissions are authorized, the fixture's camera is
// the only device, and the shared settings are set to no delay, no touch shooting, the front
// camera and flash off. A one-cell collage is selected, and then the screen is shown. The window,
// screen and nav fields keep the shown objects alive so tests can read them, and TearDown releases
// them in a fixed order.
class CameraScreen : public ::testing::Test, protected uitest::Driving {
 protected:
  // The album button's refresh has answered: its work on the shared queues is done and its
  // answer taken on the main queue.
  static void letTheAlbumRefreshAnswer() {
    // The order matters. The refresh first has to finish on the shared queues, and only the pump
    // after that runs its answer on the main queue. Pumping first would find nothing to deliver. A
    // wait that exceeds its limit of 30 fails the calling test.
    ASSERT_TRUE(DispatchQueue::waitForGlobalQueues(30));
    Automation::pump();
  }
  // Closes the picker a tap opened, once its presentation has run to the end.
  void closeThePicker() {
    // The first advance and pump let the presentation finish before it is dismissed without
    // animation. The second pair lets the dismissal settle, so the next case starts with nothing
    // presented. When the tap presented nothing, only the clock moves.
    clock.advance(1.0);
    Automation::pump();
    if (nav->presentedViewController()) nav->dismissViewController(false);
    clock.advance(1.0);
    Automation::pump();
  }
  void SetUp() override {
    // Without a GPU the test stops here, instead of failing in every later assertion.
    ASSERT_TRUE(GPUContext::shared().isAvailable());
    Application::resetForTesting();
    // Both permissions are granted so that the screen builds its camera and the album can be read;
    // DeniedCameraLeavesTheRestUsable changes the camera status and shows the screen again.
    Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Authorized);
    Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Authorized);
    // The device comes from the virtual makeCamera, so a subclass can swap it. It is also kept in
    // a field so tests can reach its own controls: the still delay, disconnecting and the flash
    // mode.
    device = makeCamera();
    CaptureDevice::setDevicesForTesting({device});
    // These settings live in a shared instance that outlives each test in the program. They are
    // therefore put back to the defaults before show, because the screen reads them while it
    // loads.
    auto& s = ZRCameraSetting::sharedInstance();
    s.setDelayMode(0);
    s.setTouchMode(false);
    s.setUsingBackCamera(false);
    s.setFlashMode(0);
    // With a one-cell template, a shot goes straight on to the photo screen instead of being
    // stored as a collage cell, as TwoCellCollageStoresShotsThenCompletes shows by contrast.
    ZRCollageDataSource::sharedInstance()->setSelectedCollage(collageWithCells(1));
    show();
  }
  // The one camera of the machine: the scene camera, which faces either way.
  virtual CaptureDevicePtr makeCamera() {
    // At 60 frames per second, the tests that step the clock by 1/60 s see one frame per step.
    SceneCameraOptions o;
    o.framesPerSecond = 60;
    return CaptureDevice::makeSceneCamera(o);
  }
  void show() {
    // The helper returns the window, the screen and its navigation root together; the pump lets
    // the work queued by loading run before the test begins.
    auto shown = zrtest::CameraScreenWindow::show();
    window = shown.window;
    screen = shown.screen;
    nav = shown.nav;
    Automation::pump();
  }
  void TearDown() override {
    // Capture is stopped before anything is released, and the GPU queue is finished, so no frame
    // is being drawn while the views go away. The pump afterwards runs whatever main-queue work
    // that stopping queued.
    if (screen && screen->videoCamera()) screen->videoCamera()->stopCameraCapture();
    GPUContext::shared().finish();
    Automation::pump();
    // The nav, screen and window are released in that order, and the pump after them runs the
    // main-queue work their release leaves behind.
    nav.reset();
    screen.reset();
    window.reset();
    Automation::pump();
    // A shot's photo screen leaves work on the shared queues; none may run into the next test
    // or into the program's exit.
    DispatchQueue::waitForGlobalQueues(30);
    GPUContext::shared().finish();
    Automation::pump();
    // The device list is emptied and the application reset, so the next test installs its own
    // camera on a fresh state.
    CaptureDevice::setDevicesForTesting({});
    Application::resetForTesting();
  }
  // The manual clock moves only when a test advances it, so every timer, animation and countdown
  // here runs at the test's pace. The temporary data directory holds this test's files.
  test::ManualClock clock;
  test::TempDataDir data;
  CaptureDevicePtr device;
  std::shared_ptr<Window> window;
  std::shared_ptr<ZRCameraViewController> screen;
  std::shared_ptr<RootViewController> nav;
};

}  // namespace

namespace {

// A webcam that faces one way only: the scene camera's picture, without its second side.
class LoneWebcam : public CaptureDevice {
 public:
  // Every capture call is handed to an inner scene camera built at 60 frames per second. The
  // wrapper itself is a separate device with its own id and name, and it is the only device the
  // screen sees.
  LoneWebcam() : CaptureDevice("lone:webcam", "Lone Webcam"), scene_(makeSceneCamera(sceneOptions())) {}
  GPUSize frameSize(CaptureSessionPreset p) const override { return scene_->frameSize(p); }
  GPUSize stillSize(CaptureSessionPreset p) const override { return scene_->stillSize(p); }
  double frameRate() const override { return scene_->frameRate(); }
  // The frame handler is moved into the inner camera, which from then on calls it with each frame.
  bool startStreaming(CaptureSessionPreset p, FrameHandler h) override {
    return scene_->startStreaming(p, std::move(h));
  }
  void stopStreaming() override { scene_->stopStreaming(); }
  bool isStreaming() const override { return scene_->isStreaming(); }
  PixelBufferPtr captureStill(CaptureSessionPreset p) override { return scene_->captureStill(p); }

 private:
  // Uses the same 60 frames per second as the fixture's own camera, so frame timing in the tests
  // stays the same for both fixtures.
  static SceneCameraOptions sceneOptions() {
    SceneCameraOptions o;
    o.framesPerSecond = 60;
    return o;
  }
  CaptureDevicePtr scene_;
};

class LoneWebcamCameraScreen : public CameraScreen {
 protected:
  // The override takes effect in SetUp, before the screen is shown, so the screen is built with
  // the lone webcam from the start.
  CaptureDevicePtr makeCamera() override { return std::make_shared<LoneWebcam>(); }
};

}  // namespace

// A lone webcam cannot turn: the refused switch flips the preview once, says why, and the
// setting put back follows the device without a second flip. Registered first: a camera screen
// that an earlier test of this program leaves alive would answer the shared setting too (ctest
// runs each test alone).
TEST_F(LoneWebcamCameraScreen, RefusesTheSwitchWithOneFlip) {
  ASSERT_TRUE(screen->videoCamera());
  ASSERT_EQ(screen->videoCamera()->cameraPosition(), CaptureDevicePosition::Front);
  auto* flash = dynamic_cast<Button*>(visibleById("flash"));
  ASSERT_TRUE(flash);
  // Kept so the test can later show that the button never took on the back camera's picture during
  // the refused switch.
  const ImagePtr frontFlashPicture = flash->imageForState(StateNormal);

  View* switcher = visibleById("switch-camera");
  ASSERT_TRUE(switcher);
  Automation::tap(switcher);
  // The animation pointers go into a set, so one flip seen on many frames counts once, while a
  // second flip would make the count 2. Each of the 90 steps is 1/60 s, which covers 1.5 s in all.
  std::set<Animation*> flips;
  for (int frame = 0; frame < 90; ++frame) {  // 1.5 s: both flips would have started by then
    if (auto flip = screen->previewView()->layer().animationForKey("transition")) flips.insert(flip.get());
    clock.advance(1.0 / 60);
    Automation::pump();
  }
  EXPECT_EQ(flips.size(), 1u);
  // After the refusal, the setting is back on the front camera, the device has stayed in front,
  // the flash picture is unchanged, and the tip shows the localized single-camera text.
  EXPECT_FALSE(ZRCameraSetting::sharedInstance().usingBackCamera());
  EXPECT_EQ(screen->videoCamera()->cameraPosition(), CaptureDevicePosition::Front);
  EXPECT_EQ(flash->imageForState(StateNormal), frontFlashPicture);
  ASSERT_TRUE(screen->tipLabel());
  EXPECT_EQ(screen->tipLabel()->text(), Bundle::localizedString("camera_single_tip"));
  // The blur cover goes with the flip.
  EXPECT_EQ(std::count_if(screen->previewView()->subviews().begin(), screen->previewView()->subviews().end(),
                          [](const ViewPtr& v) { return v->className() == "VisualEffectView"; }),
            0);
}

TEST_F(CameraScreen, LayoutOfATallScreen) {
  // The preview's bounds are converted to window coordinates. At 375 points wide, a 4:3 picture is
  // 375 × 4 / 3 = 500 points high, and it starts 44 points down.
  const Rect preview = screen->previewView()->convertRectTo(screen->previewView()->bounds(), nullptr);
  EXPECT_EQ(preview, (Rect{0, 44, 375, 500}));
  View* shutter = visibleById("shutter");
  ASSERT_TRUE(shutter);
  const Rect s = shutter->convertRectTo(shutter->bounds(), nullptr);
  // The shutter is 123 × 0.82 ≈ 100.9 points high. It is expected to be square and centred on 375
  // / 2 = 187.5, each within half a point.
  EXPECT_NEAR(s.height(), 123 * 0.82, 0.5);
  EXPECT_NEAR(s.width(), s.height(), 0.5);
  EXPECT_NEAR(s.x() + s.width() / 2, 187.5, 0.5);
  // Left to right: album, beauty, shutter, collage, filter.
  double lastX = -1;
  for (const char* id : {"album", "beauty", "shutter", "collages", "filters"}) {
    View* v = visibleById(id);
    ASSERT_TRUE(v) << id;
    const double x = v->convertRectTo(v->bounds(), nullptr).x();
    EXPECT_GT(x, lastX) << id;
    lastX = x;
  }
  // The controls along the top only need to be visible; their order is not checked.
  for (const char* id : {"flash", "switch-camera", "shop", "more"}) EXPECT_TRUE(visibleById(id)) << id;
}

TEST_F(CameraScreen, AsksForTheFirstUseHintTwoSecondsAfterLoading) {
  std::vector<std::string> asked;
  // The fake shell records each hint the screen asks for. After 1.9 s there is none, and by 2.1 s
  // there is exactly the camera helper's hint. No pump is used, so the expectation relies on the
  // clock advance alone running the timer.
  uitest::FakeShell::over(*nav)->onShowHint = [&](const std::string& name) { asked.push_back(name); };
  clock.advance(1.9);
  EXPECT_TRUE(asked.empty());
  clock.advance(0.2);
  EXPECT_EQ(asked, std::vector<std::string>{"ZRUserHelperCamera"});
}

TEST_F(CameraScreen, LiveFramesReachThePreviewWithTheBeautyHook) {
  // Waits for the first frame to reach the preview. It is 750 pixels wide, twice the preview's 375
  // points.
  ASSERT_TRUE(pumpUntil([&] { return screen->previewView()->currentFrame() != nullptr; }));
  EXPECT_TRUE(screen->videoCamera()->isRunning());
  EXPECT_EQ(screen->previewView()->currentFrame()->width(), 750);
}

// Mean of (max - min) over R, G, B of the frame: 0 for a grey picture.
static double meanChroma(const ImagePtr& frame) {
  // Samples every 8th pixel along each axis and averages, for each sample, the spread between the
  // largest and smallest of its first three bytes. A grey pixel gives 0 and a pure red one gives
  // 255. An empty frame gives n = 0, and the function returns 0 instead of dividing by zero.
  double sum = 0;
  long n = 0;
  for (int y = 0; y < frame->height(); y += 8)
    for (int x = 0; x < frame->width(); x += 8) {
      const std::uint8_t* p = frame->pixel(x, y);
      sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      ++n;
    }
  return n ? sum / n : 0;
}

TEST_F(CameraScreen, AFilterChosenByRouteReachesTheLivePicture) {
  ASSERT_TRUE(pumpUntil([&] { return screen->previewView()->currentFrame() != nullptr; }));
  const double before = meanChroma(screen->previewView()->currentFrame());
  EXPECT_GT(before, 10);  // the portrait in colour
  // The route sets the filter synchronously: the next lines check it with no pump.
  Router::shared().open(ZRRouterHelper::useFilterURLWithID("mono"));
  ASSERT_TRUE(screen->param()->filter());
  EXPECT_EQ(screen->param()->filter()->identifier(), "mono");
  ImagePtr old = screen->previewView()->currentFrame();
  // Counts the frames that differ from the last one seen. Three fresh frames get past any frame
  // that was already on its way through the chain with the old filter.
  int fresh = 0;  // a frame already in the chain may still come out in colour
  ASSERT_TRUE(pumpUntil([&] {
    if (screen->previewView()->currentFrame() != old) ++fresh, old = screen->previewView()->currentFrame();
    return fresh >= 3;
  }));
  // A picture that has gone grey must keep less than a quarter of its colour. For example, a mean
  // chroma of 40 before has to drop below 10.
  EXPECT_LT(meanChroma(screen->previewView()->currentFrame()), before / 4);
}

TEST_F(CameraScreen, CountdownShowsEachSecondAndASecondPressShootsAtOnce) {
  // Delay mode 2 gives five labels, one read before each of five one-second steps. Until the fifth
  // second has passed the screen is not capturing; after it, the countdown is over and the shot is
  // in work.
  ZRCameraSetting::sharedInstance().setDelayMode(2);  // 5 s
  screen->takePhoto();
  std::vector<std::string> shown;
  auto label = [&]() -> std::string {
    View* v = byIdEvenIfHidden("countdown");
    return v ? v->displayedText() : "";
  };
  for (int t = 0; t < 5; ++t) {
    shown.push_back(label());
    EXPECT_FALSE(screen->isCapturing()) << t;
    clock.advance(1.0);
    Automation::pump();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_TRUE(screen->isCapturing());
  EXPECT_FALSE(screen->isCountingDown());
  // Waits for the first shot to end before the second part starts.
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));

  // Pressed again while counting: the shot is taken at once.
  ZRCameraSetting::sharedInstance().setDelayMode(1);
  // The first shot pushed the photo screen, so the test pops back to the camera. Delay mode 1
  // gives a 3-second countdown, which is still running after one second.
  nav->popToViewController(screen.get(), false);
  Automation::pump();
  screen->takePhoto();
  clock.advance(1.0);
  Automation::pump();
  EXPECT_TRUE(screen->isCountingDown());
  // A second press during the countdown ends it and starts the shot at once, with no clock advance
  // in between.
  screen->takePhoto();
  EXPECT_FALSE(screen->isCountingDown());
  EXPECT_TRUE(screen->isCapturing());
  // The shared delay setting is put back so that later tests start without a timer.
  ZRCameraSetting::sharedInstance().setDelayMode(0);
}

TEST_F(CameraScreen, FrontFlashIsAWhiteScreenBeforeTheShot) {
  ZRCameraSetting::sharedInstance().setFlashMode(1);
  // With flash mode 1 on the front camera, the white view is fully opaque at the moment of the
  // press. The preview has at most one subview, which means no frozen snapshot covers it yet.
  screen->takePhoto();
  View* white = visibleById("front-flash");
  ASSERT_TRUE(white);
  EXPECT_NEAR(white->alpha(), 1, 1e-9);
  EXPECT_FALSE(screen->previewView()->subviews().size() > 1) << "not frozen yet: the shot comes at 0.5 s";
  // At 0.5 s the white view still exists, even if hidden; by 1.1 s it has been removed.
  clock.advance(0.5);
  Automation::pump();
  EXPECT_TRUE(byIdEvenIfHidden("front-flash"));
  clock.advance(0.6);
  Automation::pump();
  EXPECT_FALSE(byIdEvenIfHidden("front-flash"));
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  ZRCameraSetting::sharedInstance().setFlashMode(0);
}

TEST_F(CameraScreen, BackCameraFlashIsTheDevicesOwn) {
  // The 0.2 s advance lets the switch to the back camera finish before its position is checked.
  ZRCameraSetting::sharedInstance().setUsingBackCamera(true);
  clock.advance(0.2);
  Automation::pump();
  ASSERT_EQ(screen->videoCamera()->cameraPosition(), CaptureDevicePosition::Back);
  // On the back camera, the flash setting goes straight to the device as On, and the shot uses no
  // white view.
  ZRCameraSetting::sharedInstance().setFlashMode(1);
  EXPECT_EQ(device->flashMode(), CaptureFlashMode::On);
  screen->takePhoto();
  EXPECT_FALSE(byIdEvenIfHidden("front-flash"));
  EXPECT_TRUE(screen->isCapturing());
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  // Back to the front camera: no flash there; and back again: applied to the device anew.
  ZRCameraSetting::sharedInstance().setUsingBackCamera(false);
  clock.advance(0.2);
  Automation::pump();
  EXPECT_EQ(device->flashMode(), CaptureFlashMode::Off);
  ZRCameraSetting::sharedInstance().setUsingBackCamera(true);
  clock.advance(0.2);
  Automation::pump();
  EXPECT_EQ(device->flashMode(), CaptureFlashMode::On);
  // Restores the shared defaults and lets the switch back settle, so TearDown and later tests find
  // the front camera.
  ZRCameraSetting::sharedInstance().setFlashMode(0);
  ZRCameraSetting::sharedInstance().setUsingBackCamera(false);
  clock.advance(0.2);
  Automation::pump();
}

TEST_F(CameraScreen, SwitchingTwiceQuicklyEndsOnTheLastWantedSide) {
  const auto start = screen->videoCamera()->cameraPosition();
  // Two toggles 0.05 s apart: after one second the camera is on the side the second toggle asked
  // for, which is the side it started on.
  ZRCameraSetting::sharedInstance().toggleCameraMode();
  clock.advance(0.05);
  Automation::pump();
  ZRCameraSetting::sharedInstance().toggleCameraMode();
  clock.advance(1.0);
  Automation::pump();
  EXPECT_EQ(screen->videoCamera()->cameraPosition(), start);
  // A third toggle, with time to finish, leaves the starting side. The device's position then
  // agrees with the setting.
  ZRCameraSetting::sharedInstance().toggleCameraMode();
  clock.advance(1.0);
  Automation::pump();
  EXPECT_NE(screen->videoCamera()->cameraPosition(), start);
  EXPECT_EQ(screen->videoCamera()->cameraPosition() == CaptureDevicePosition::Back,
            ZRCameraSetting::sharedInstance().usingBackCamera());
  ZRCameraSetting::sharedInstance().setUsingBackCamera(false);
  clock.advance(1.0);
  Automation::pump();
}

TEST_F(CameraScreen, TouchModeDecidesWhatATapOnThePreviewDoes) {
  View* preview = screen->previewView().get();
  // With touch mode off, a tap on the preview takes no shot; once touch mode is on, the same tap
  // starts one.
  Automation::tap(preview);
  EXPECT_FALSE(screen->isCapturing());
  ZRCameraSetting::sharedInstance().setTouchMode(true);
  Automation::tap(preview);
  EXPECT_TRUE(screen->isCapturing());
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  ZRCameraSetting::sharedInstance().setTouchMode(false);
}

TEST_F(CameraScreen, CaptureEventParametersWithTheDefaults) {
  // The parameters are copied into a map so that a key the list lacks reads as an empty string.
  // With the defaults, the front camera gives camera_id "1"; the back camera gives "0" in
  // EachControlLogsItsEventWithItsParameters.
  auto part2 = ZRCameraViewController::capturePart2Parameters();
  std::map<std::string, std::string> p(part2.begin(), part2.end());
  EXPECT_EQ(p["camera_id"], "1");
  EXPECT_EQ(p["flash"], "off");
  EXPECT_EQ(p["touch_capture"], "off");
  EXPECT_EQ(p["delay_time"], DataTracking::valueForDelayMode(0));
  // A fresh edit parameter set with only blur turned on gives blur "1.0" and vignette "0.0". Its
  // beauty strength is the tracking value for level 3. The filter name is empty when there is no
  // filter.
  auto param = ZREditParam::create();
  param->setBlur(true);
  auto part1 = ZRCameraViewController::capturePart1Parameters(*param);
  std::map<std::string, std::string> q(part1.begin(), part1.end());
  EXPECT_EQ(q["blur"], "1.0");
  EXPECT_EQ(q["vignette"], "0.0");
  EXPECT_EQ(q["beauty_strength"], DataTracking::valueFroBeautyLevel(3));
  EXPECT_EQ(q["filter_name"], param->filter() ? param->filter()->dtTitle() : "");
}

TEST_F(CameraScreen, ShutterPushesThePhotoScreenWithACroppedCopy) {
  screen->takePhoto();
  // Touches are off while the shot is in work. They are on again by the time the photo screen
  // makes the stack two screens deep.
  EXPECT_FALSE(screen->view()->isUserInteractionEnabled());
  ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
  EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
  EXPECT_EQ(nav->topViewController()->className(), "ZRPhotoViewController");
}

// While the frozen snapshot covers the preview the live frames stop at the camera; the chain
// is linked again, once, when the shot ends (also when it fails).
TEST_F(CameraScreen, LiveFramesAreHeldOnlyWhileTheShotIsInWork) {
  // links counts how many times the engine's input appears among the camera's targets. It is 1
  // while the preview is live and 0 while a shot holds the frames.
  const kit::GPUInputPtr chain = screen->engine()->input();
  auto links = [&] {
    auto t = screen->videoCamera()->targets();
    return std::count(t.begin(), t.end(), chain);
  };
  ASSERT_EQ(links(), 1);
  // A 0.3 s still delay keeps the shot in work long enough to look at the links. Disconnecting the
  // device makes the shot fail, and afterwards the chain must be linked exactly once, not twice.
  device->setStillDelayForTesting(0.3);
  screen->takePhoto();
  ASSERT_TRUE(screen->isCapturing());
  EXPECT_EQ(links(), 0);
  device->disconnectForTesting();  // the shot fails
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  EXPECT_EQ(links(), 1);
}

TEST_F(CameraScreen, AShotWithoutAPictureRestoresTheScreenAndSaysSo) {
  // The session loses its camera while the still is in work.
  device->setStillDelayForTesting(0.3);
  screen->takePhoto();
  device->disconnectForTesting();
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
  ASSERT_TRUE(screen->noCameraView());
  EXPECT_TRUE(visibleById("camera-privacy"));
}

// A still that ends without a picture, however it ends, gives the screen back with a short
// alert and pushes nothing.
TEST_F(CameraScreen, AFailedStillRestoresTheScreenAndSaysSo) {
  struct Case {
    const char* name;
    bool frontFlash;
    std::function<void(ZRCameraViewController&)> interrupt;
  };
  // The first two cases interrupt a still delayed by 0.5 s. The third turns on the front flash
  // with no still delay, so the pause lands during the flash wait before the shot.
  const Case cases[] = {
      {"stopped mid-shot", false, [](ZRCameraViewController& s) { s.videoCamera()->stopCameraCapture(); }},
      {"paused mid-shot", false, [](ZRCameraViewController& s) { s.videoCamera()->pauseCameraCapture(); }},
      {"paused in the flash delay", true, [](ZRCameraViewController& s) { s.videoCamera()->pauseCameraCapture(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resumes and starts capture first, because the case before it left the camera
    // stopped or paused.
    screen->videoCamera()->resumeCameraCapture();
    screen->videoCamera()->startCameraCapture();
    ZRCameraSetting::sharedInstance().setFlashMode(c.frontFlash ? 1 : 0);
    device->setStillDelayForTesting(c.frontFlash ? 0 : 0.5);
    screen->takePhoto();
    c.interrupt(*screen);
    // Advancing 0.6 s passes both the 0.5 s still delay and the 0.5 s flash wait, whichever the
    // case uses.
    clock.advance(0.6);
    Automation::pump();
    ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
    // The failure shows an alert with an OK button. Tapping it and advancing one second clears it,
    // so the next case cannot find the old button.
    View* ok = Automation::findByText("OK");
    ASSERT_TRUE(ok);
    Automation::tap(ok);
    clock.advance(1);
    Automation::pump();
  }
  device->setStillDelayForTesting(0);
  ZRCameraSetting::sharedInstance().setFlashMode(0);
}

TEST(CameraPaths, ImagePathWithNameRefusesNamesThatLeaveTheFolder) {
  // With HOME unset, the expected path starts at an empty string. A plain name maps to
  // HOME/Documents/<name>.jpg.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  EXPECT_EQ(ZRCameraViewController::imagePathWithName("shot"), home + "/Documents/shot.jpg");
  // Each of these gives an empty path: an empty name, a slash, a parent reference, an absolute
  // path, and even two dots inside an otherwise plain name.
  for (const char* bad : {"", "a/b", "../x", "..", "/etc/passwd", "x..y"})
    EXPECT_EQ(ZRCameraViewController::imagePathWithName(bad), "") << bad;
}

TEST_F(CameraScreen, TwoCellCollageStoresShotsThenCompletes) {
  auto two = collageWithCells(2);
  // The test is skipped when the data source has no two-cell template without emoji.
  if (!two) GTEST_SKIP() << "no two-cell template";
  ZRCollageDataSource::sharedInstance()->setSelectedCollage(two);
  Automation::pump();
  // The cell index starts at 0. One shot stores one image and moves the index to 1, and the image
  // is marked mirrored because it came from the front camera.
  EXPECT_EQ(screen->collageShots().collageIndex(), 0u);
  screen->takePhoto();
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  ASSERT_EQ(screen->collageShots().collageImages().size(), 1u);
  EXPECT_EQ(screen->collageShots().collageIndex(), 1u);
  EXPECT_TRUE(screen->collageShots().collageImages()[0].mirrored);  // front camera
  // The filter changed between shots stays with each shot.
  screen->param()->nextFilter();
  screen->takePhoto();
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  const auto& shots = screen->collageShots().collageImages();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].param->filter(), shots[1].param->filter());
  // After the last cell, the camera is stopped before the result screen.
  EXPECT_FALSE(screen->videoCamera()->isRunning());  // stopped before the result screen
  // Another template discards them.
  ZRCollageDataSource::sharedInstance()->setSelectedCollage(collageWithCells(1));
  EXPECT_TRUE(screen->collageShots().collageImages().empty());
}

TEST_F(CameraScreen, RatioMaskFollowsTheCell) {
  auto one = collageWithCells(1);
  ASSERT_TRUE(one);
  // The mask frame must match the helper's frame for the current ratio on the 375 × 500 preview.
  // The ratio is the template's ratio times the first cell's height over its width: a ratio of 1
  // with a cell 300 wide and 400 high gives 1 × 400 / 300 ≈ 1.33.
  EXPECT_EQ(screen->previewMaskFrame(), zr_camera::previewMaskFrame(screen->currentRatio(), {375, 500}));
  EXPECT_NEAR(screen->currentRatio(), one->ratio() * one->frameForImageAt(0).height() / one->frameForImageAt(0).width(),
              1e-9);
}

TEST_F(CameraScreen, CameraRouteSelectsAFilterOrATemplate) {
  auto source = ZRFilterDataSource::sharedInstance();
  ZRFilterPtr other;
  // Picks the first local filter that is not the current one, so that selecting it shows a change.
  for (const auto& f : *source->localFilters())
    if (f != screen->param()->filter()) {
      other = f;
      break;
    }
  ASSERT_TRUE(other);
  const auto before = screen->param()->filter();
  // An unknown filter id leaves the current filter as it was. A known id selects that filter
  // immediately.
  Router::shared().open(ZRRouterHelper::useFilterURLWithID("no-such-filter"));
  EXPECT_EQ(screen->param()->filter(), before);
  Router::shared().open(ZRRouterHelper::useFilterURLWithID(other->identifier()));
  EXPECT_EQ(screen->param()->filter(), other);
  auto two = collageWithCells(2);
  // When a two-cell template exists, its route selects it and starts the collage at its first
  // cell.
  if (two) {
    Router::shared().open(ZRRouterHelper::useCollageURLWithID(two->identifier()));
    EXPECT_EQ(ZRCollageDataSource::sharedInstance()->selectedCollage(), two);
    EXPECT_EQ(screen->collageShots().collageIndex(), 0u);
  }
  // Anything else only comes back to the camera.
  auto pushed = std::make_shared<ViewController>();
  nav->pushViewController(pushed, false);
  Router::shared().open("zararuzuro://camera/other?id=1");
  clock.advance(1.0);
  Automation::pump();
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(CameraScreen, PausedWhileInactiveAndTheTimerNeverShootsInTheBackground) {
  ZRCameraSetting::sharedInstance().setDelayMode(1);
  // A 3-second countdown is running when the application resigns and goes to the background. The
  // camera pauses and the countdown stops.
  screen->takePhoto();
  ASSERT_TRUE(screen->isCountingDown());
  Application::shared().resignActive();
  Application::shared().enterBackground();
  EXPECT_TRUE(screen->videoCamera()->isPaused());
  EXPECT_FALSE(screen->isCountingDown());
  // Four seconds is more than the 3-second countdown, so a timer that had survived would have
  // fired by now. No shot is in work.
  clock.advance(4);
  Automation::pump();
  EXPECT_FALSE(screen->isCapturing());
  // Coming back to the foreground and becoming active resumes the camera, which is running again.
  Application::shared().enterForeground();
  Application::shared().becomeActive();
  EXPECT_FALSE(screen->videoCamera()->isPaused());
  EXPECT_TRUE(screen->videoCamera()->isRunning());
  ZRCameraSetting::sharedInstance().setDelayMode(0);
}

TEST_F(CameraScreen, DeniedCameraLeavesTheRestUsable) {
  // The screen built by SetUp had camera access. TearDown drops it so that the screen shown next
  // is built with the camera denied; the fixture still calls TearDown again after the test.
  TearDown();
  Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Denied);
  show();
  EXPECT_FALSE(screen->videoCamera());
  EXPECT_TRUE(visibleById("camera-privacy"));
  // With no camera, takePhoto ends at once. Nothing is pushed and touches stay on.
  screen->takePhoto();  // nothing to shoot with: ends at once, nothing pushed
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
}

TEST_F(CameraScreen, OverlayButtonsAndTheirTaps) {
  screen->showCamSetting(true, false);
  Automation::pump();
  View* timer = visibleById("timer");
  ASSERT_TRUE(timer);
  // Four taps on the timer cycle through 3, 5, 10 and off, back to mode 0. The overlay stays open
  // after the control's taps.
  for (int i = 0; i < 4; ++i) Automation::tap(timer);
  EXPECT_EQ(ZRCameraSetting::sharedInstance().delayMode(), 0u);  // 3, 5, 10, off
  EXPECT_TRUE(screen->camSettingOverlayView(false)) << "a control's tap is not the overlay's";
  // A tap on the overlay over the shutter closes it and shoots.
  View* shutter = visibleById("shutter");
  const Rect s = shutter->convertRectTo(shutter->bounds(), nullptr);
  // A tap at the shutter's centre, in window coordinates, lands on the overlay. The overlay closes
  // and a shot starts; half a second after the shot, the overlay is gone.
  Automation::tapAt({s.x() + s.width() / 2, s.y() + s.height() / 2});
  EXPECT_TRUE(screen->isCapturing());
  ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
  clock.advance(0.5);
  Automation::pump();
  EXPECT_FALSE(screen->camSettingOverlayView(false));
}

TEST_F(CameraScreen, ButtonPicturesFollowTheSettings) {
  auto& settings = ZRCameraSetting::sharedInstance();
  auto* flash = dynamic_cast<Button*>(visibleById("flash"));
  auto* shutter = dynamic_cast<Button*>(visibleById("shutter"));
  auto* beauty = dynamic_cast<Button*>(visibleById("beauty"));
  ASSERT_TRUE(flash && shutter && beauty);
  struct FlashCase {
    bool back;
    std::uint64_t mode;
    const char* normal;
  };
  // Each case sets the mode first and then the side, and expects the named picture for that
  // combination, without any clock advance between the two settings.
  for (const FlashCase& c : {FlashCase{false, 1, "补光－on－pressed"}, FlashCase{true, 1, "摄像头打开－pressd"},
                             FlashCase{true, 0, "摄像头关闭－normal"}, FlashCase{false, 0, "补光－normal"}}) {
    settings.setFlashMode(c.mode);
    settings.setUsingBackCamera(c.back);
    EXPECT_EQ(flash->imageForState(StateNormal), imageNamed(c.normal)) << c.normal;
  }
  // The one-second advance lets the last camera switch settle before the shutter pictures are
  // checked.
  clock.advance(1);
  Automation::pump();
  // Delay mode 0 shows no picture on the shutter; modes 1 to 3 each show their own named picture.
  const char* const shutterPictures[] = {nullptr, "3S", "5S", "10S"};
  for (std::uint64_t mode = 0; mode < 4; ++mode) {
    settings.setDelayMode(mode);
    EXPECT_EQ(shutter->imageForState(StateNormal), shutterPictures[mode] ? imageNamed(shutterPictures[mode]) : nullptr)
        << mode;
  }
  settings.setDelayMode(0);
  // Beauty levels 0 to 4 each have a named picture and level 5 has none. Level 3 is restored
  // afterwards.
  const char* const beautyPictures[] = {"qiangdu－1", "qiangdu－2", "qiangdu－3", "qiangdu－4", "qiangdu－5", nullptr};
  for (std::uint64_t level = 0; level < 6; ++level) {
    screen->param()->setBeautyLevel(level);
    EXPECT_EQ(beauty->imageForState(StateNormal), beautyPictures[level] ? imageNamed(beautyPictures[level]) : nullptr)
        << level;
  }
  screen->param()->setBeautyLevel(3);
}

// Vertical drags change the brightness by the share of the preview's height; sideways swipes
// change the filter.
TEST_F(CameraScreen, PreviewDragsAndSwipes) {
  auto param = screen->param();
  const double b0 = param->brightness();
  // Half the 500-point preview upwards: up to +0.5 (the pan starts a few points into the drag).
  Automation::drag({187, 450}, {187, 200}, 1.0, 25);
  const double up = param->brightness() - b0;
  EXPECT_GT(up, 0.4);
  EXPECT_LE(up, 0.5 + 1e-9);
  // A new pan continues from its own start: 100 points down lowers it by at most 0.2, no jump.
  Automation::drag({187, 200}, {187, 300}, 0.5, 10);
  const double down = up - (param->brightness() - b0);
  EXPECT_GT(down, 0.05);
  EXPECT_LE(down, 0.2 + 1e-9);
  const auto before = param->filter();
  // A swipe to the left changes the filter, and a swipe back to the right returns to the same one,
  // so the two directions step opposite ways.
  Automation::swipe({300, 300}, {60, 300});
  const auto next = param->filter();
  EXPECT_NE(next, before);
  Automation::swipe({60, 300}, {300, 300});
  EXPECT_EQ(param->filter(), before);
}

// A brightness drag shows its tip over the preview: the brightness icon, then "Lum" and the new
// value, white at 22 points in the tips' font, with no character drawn as a missing-glyph box.
TEST_F(CameraScreen, ABrightnessDragShowsItsTipWithTheIcon) {
  // A 150-point drag upwards. The tip's text must be the helper's message for whatever brightness
  // the drag left.
  Automation::drag({187, 450}, {187, 300}, 0.5, 10);
  auto tip = screen->tipLabel();
  ASSERT_TRUE(tip);
  EXPECT_FALSE(tip->isHidden());
  EXPECT_EQ(tip->text(), ZRCameraHelper::messageForBrightness(screen->param()->brightness()));
  ASSERT_TRUE(tip->font());
  EXPECT_EQ(tip->font()->familyName(), "lum");
  EXPECT_EQ(tip->font()->pointSize(), 22);
  EXPECT_EQ(tip->textColor(), (Color{1, 1, 1, 1}));
  TextStyle style;
  style.font = tip->font();
  // No character of the text may fall back to the missing-glyph box in the tip's font.
  EXPECT_EQ(missingGlyphCount(tip->text(), style), 0) << tip->text();
  // The screenshot is written to the working directory so the tip can be looked at.
  Automation::screenshotPNG(std::filesystem::current_path() / "camera-brightness-tip.png");
}

TEST(CameraSmallScreen, PreviewRunsUnderTranslucentBars) {
  // This test uses its own clock and data directory instead of the fixture's. With the camera
  // denied, no device has to be installed.
  test::ManualClock clock;
  test::TempDataDir data;
  Application::resetForTesting();
  Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Denied);
  // The screen is set to 320 × 480, and the window and navigation are built by hand at that size
  // before being laid out once.
  Application::shared().setScreenSize({320, 480});
  auto window = Window::create({0, 0, 320, 480});
  Application::shared().setKeyWindow(window);
  auto screen = std::make_shared<ZRCameraViewController>();
  auto nav = RootViewController::create(screen);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  const Rect preview = screen->previewView()->convertRectTo(screen->previewView()->bounds(), nullptr);
  // The preview is 320 wide and 320 × 4 / 3 ≈ 426.7 high, starting at -9, so it reaches about
  // 417.7. That is under the bar, which starts at 480 - 116 = 364, and the bar's alpha of 0.9 lets
  // the preview show through.
  EXPECT_NEAR(preview.y(), -9, 0.01);
  EXPECT_NEAR(preview.width(), 320, 0.01);
  EXPECT_NEAR(preview.height(), 320 * 4.0 / 3, 0.01);
  const Rect bar = screen->bottomBarView()->convertRectTo(screen->bottomBarView()->bounds(), nullptr);
  EXPECT_EQ(bar, (Rect{0, 480 - 116, 320, 116}));
  ASSERT_TRUE(screen->bottomBarView()->backgroundColor());
  EXPECT_NEAR(screen->bottomBarView()->backgroundColor()->a, 0.9, 1e-6);
  nav.reset();
  screen.reset();
  window.reset();
  // Restores the 375 × 667 screen and resets the application for the tests that follow in the same
  // program.
  Application::shared().setScreenSize({375, 667});
  Application::resetForTesting();
}

TEST_F(CameraScreen, AlbumButtonShowsTheNewestPhotoOnEveryAppearance) {
  auto* album = dynamic_cast<ImageView*>(visibleById("album"));
  ASSERT_TRUE(album);
  // Waits for the first refresh. With an empty album, the button is blank and a tap presents
  // nothing.
  letTheAlbumRefreshAnswer();
  EXPECT_FALSE(album->image()) << "an empty album leaves it blank";
  Automation::tap(album);  // nothing to pick from: no picker
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  // 4 × 4 pixels at 4 bytes each is 64 bytes, all 200. Saving the photo and then pushing and
  // popping a screen makes the camera appear again, and that appearance refreshes the thumbnail.
  auto photo = Image::createFromStraightRGBA(4, 4, std::vector<std::uint8_t>(64, 200).data());
  ASSERT_TRUE(PhotoLibrary::shared().saveImageNow(photo).ok());
  auto other = std::make_shared<ViewController>();
  nav->pushViewController(other, false);
  nav->popToViewController(screen.get(), false);
  Automation::pump();
  ASSERT_TRUE(pumpUntil([&] { return album->image() != nullptr; }));
}

TEST_F(CameraScreen, LeavingDuringTheCountdownCancelsTheShot) {
  ZRCameraSetting::sharedInstance().setDelayMode(1);  // 3 s
  screen->takePhoto();
  ASSERT_TRUE(screen->isCountingDown());
  // Pushing a screen during the 3-second countdown ends it. After 4 s no shot has started, and the
  // stack is still just the two screens.
  nav->pushViewController(std::make_shared<ViewController>(), false);
  Automation::pump();
  EXPECT_FALSE(screen->isCountingDown());
  clock.advance(4);
  Automation::pump();
  EXPECT_FALSE(screen->isCapturing());
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  ZRCameraSetting::sharedInstance().setDelayMode(0);
}

namespace {

// params stays empty (nullopt) when the line had no params key, which is not the same as an empty
// map. The defaulted == compares both the name and the params.
struct LoggedEvent {
  std::string name;
  std::optional<std::map<std::string, std::string>> params;
  bool operator==(const LoggedEvent&) const = default;
};

// Lets gtest print an event as its name followed by its parameters when a comparison fails.
void PrintTo(const LoggedEvent& e, std::ostream* os) {
  *os << e.name;
  if (!e.params) return;
  *os << " {";
  for (const auto& [k, v] : *e.params) *os << k << ": " << v << ", ";
  *os << "}";
}

// The camera screen's events as the analytics file holds them, in order.
std::vector<LoggedEvent> cameraEventsLogged() {
  std::vector<LoggedEvent> events;
  // A missing file gives an empty list, because the stream then reads no lines.
  std::ifstream in(EventAnalytics::eventsFile());
  for (std::string line; std::getline(in, line);) {
    // A line that does not parse into an object with an event key is skipped. rfind at position 0
    // keeps only names that begin with camera_.
    const Value v = Value::parse(line, nullptr, false);
    if (!v.is_object() || !v.contains("event")) continue;
    LoggedEvent e{v["event"].get<std::string>(), std::nullopt};
    if (e.name.rfind("camera_", 0) != 0) continue;  // other screens' events (the photo screen)
    if (v.contains("params")) e.params = v["params"].get<std::map<std::string, std::string>>();
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

// Every control of the camera screen, tapped as a person taps it, and the events that reach
// the analytics file with their parameters.
TEST_F(CameraScreen, EachControlLogsItsEventWithItsParameters) {
  using Params = std::map<std::string, std::string>;
  auto& settings = ZRCameraSetting::sharedInstance();
  auto openOverlay = [&] {
    screen->showCamSetting(true, false);
    Automation::pump();
  };
  // The look the shots are taken with: X-Pro at 0.35, blur on, beauty level 1.
  ZRFilterPtr xpro;
  for (const auto& f : *ZRFilterDataSource::sharedInstance()->localFilters())
    if (f->identifier() == "xpro") xpro = f;
  ASSERT_TRUE(xpro);
  auto shootWithTheLook = [&] {
    screen->param()->setFilter(xpro);
    screen->param()->setFilterIntensity(0.35);
    screen->param()->setBlur(true);
    screen->param()->setBeautyLevel(1);
  };
  // The look set above, beauty level 1, X-Pro at 0.35 with blur on, is expected to log beauty
  // strength "0.50", blur "1.0", vignette "0.0", filter name "X-Pro" and strength "0.35".
  const LoggedEvent part1{"camera_click_capture_part1", Params{{"beauty_strength", "0.50"},
                                                               {"blur", "1.0"},
                                                               {"vignette", "0.0"},
                                                               {"filter_name", "X-Pro"},
                                                               {"filter_strength", "0.35"}}};
  // Builds the second capture event from its six values in the order the arguments list them.
  auto part2 = [](const char* camera, const char* delay, const char* flash, const char* saveOrigin, const char* touch,
                  const char* waterMark) {
    return LoggedEvent{"camera_click_capture_part2", Params{{"camera_id", camera},
                                                            {"delay_time", delay},
                                                            {"flash", flash},
                                                            {"save_origin", saveOrigin},
                                                            {"touch_capture", touch},
                                                            {"water_mark", waterMark}}};
  };
  // An event without parameters, matching a line that has no params key.
  auto plain = [](const char* name) { return LoggedEvent{name, std::nullopt}; };

  // prepare runs before the events file is removed, so events it causes are not counted. act is
  // the one tap under test, and expected is the exact list of camera events it logs, in order.
  struct Row {
    const char* control;
    std::function<void()> prepare;  // before the file is cleared
    std::function<void()> act;
    std::vector<LoggedEvent> expected;
  };
  // The touch-shot button logs nothing. The shutter logs both capture parts. A touch shot logs its
  // own tap first and then both parts.
  const Row rows[] = {
      {"flash", nullptr, [&] { ASSERT_TRUE(tapId("flash")); }, {plain("camera_click_flash")}},
      {"switch", nullptr, [&] { ASSERT_TRUE(tapId("switch-camera")); }, {plain("camera_click_switchcamera")}},
      {"more", nullptr, [&] { ASSERT_TRUE(tapId("more")); }, {plain("camera_click_more")}},
      {"shop", nullptr, [&] { ASSERT_TRUE(tapId("shop")); }, {plain("camera_click_shop")}},
      {"delay", openOverlay, [&] { ASSERT_TRUE(tapId("timer")); }, {plain("camera_click_delaytime")}},
      {"touch-shot button", openOverlay, [&] { ASSERT_TRUE(tapId("touch-shot")); }, {}},
      {"setting", openOverlay, [&] { ASSERT_TRUE(tapId("settings")); }, {plain("camera_click_setting")}},
      {"filter", nullptr, [&] { ASSERT_TRUE(tapId("filters")); }, {plain("camera_click_filter")}},
      {"collage", nullptr, [&] { ASSERT_TRUE(tapId("collages")); }, {plain("camera_click_collage")}},
      {"beautify", nullptr, [&] { ASSERT_TRUE(tapId("beauty")); }, {plain("camera_click_beautify")}},
      {"shuffle", nullptr, [&] { ASSERT_TRUE(tapId("shuffle")); }, {plain("camera_click_shuffle")}},
      {"gallery",
       [&] {
         // Saves a photo and waits for the thumbnail, so that the album tap has something to open
         // and is logged.
         auto photo = Image::createFromStraightRGBA(4, 4, std::vector<std::uint8_t>(64, 200).data());
         ASSERT_TRUE(PhotoLibrary::shared().saveImageNow(photo).ok());
         screen->refreshAlbumThumb();
         auto* album = dynamic_cast<ImageView*>(visibleById("album"));
         ASSERT_TRUE(album && pumpUntil([&] { return album->image() != nullptr; }));
       },
       [&] { ASSERT_TRUE(tapId("album")); },
       {plain("camera_click_gallery")}},
      {"capture with the defaults",
       shootWithTheLook,
       [&] { ASSERT_TRUE(tapId("shutter")); },
       {part1, part2("1", "0", "off", "false", "off", "true")}},
      {"capture, back camera, flash, timer, unedited copy, no watermark",
       [&] {
         // Delay mode 1 gives a 3-second timer, so the 3.1 s advance after the tap lets the
         // countdown end. The settings here give camera id "0", delay "3", flash "on", save_origin
         // "true" and water_mark "false".
         shootWithTheLook();
         settings.setUsingBackCamera(true);
         settings.setFlashMode(1);
         settings.setDelayMode(1);
         settings.setAutoSaveOriginal(true);
         settings.setAddWatermark(false);
       },
       [&] {
         ASSERT_TRUE(tapId("shutter"));
         clock.advance(3.1);
         Automation::pump();
       },
       {part1, part2("0", "3", "on", "true", "off", "false")}},
      {"touch",
       [&] {
         shootWithTheLook();
         settings.setTouchMode(true);
       },
       [&] { Automation::tap(screen->previewView().get()); },
       {plain("camera_click_touchscreen"), part1, part2("1", "0", "off", "false", "on", "true")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    // Back to the bare camera screen with the default settings.
    if (nav->presentedViewController()) nav->dismissViewController(false);
    nav->popToViewController(screen.get(), false);
    screen->showCamSetting(false, false);
    screen->enterEditStatus(ZREditStatus::None);
    settings.setUsingBackCamera(false);
    settings.setFlashMode(0);
    settings.setDelayMode(0);
    settings.setTouchMode(false);
    settings.setAutoSaveOriginal(false);
    settings.setAddWatermark(true);
    clock.advance(1.0);
    Automation::pump();
    ASSERT_TRUE(pumpUntil([&] { return !screen->isCapturing(); }));
    if (row.prepare) row.prepare();
    // The file is removed after prepare, so only the act's events are read.
    std::filesystem::remove(EventAnalytics::eventsFile());
    row.act();
    // Waits until at least the expected number of events has arrived and no shot is in work. The
    // extra 0.2 s with a predicate that never holds gives a late extra event time to appear and
    // fail the comparison.
    pumpUntil([&] { return cameraEventsLogged().size() >= row.expected.size() && !screen->isCapturing(); });
    pumpUntil([] { return false; }, 0.2);  // an extra event would come now
    EXPECT_EQ(cameraEventsLogged(), row.expected);
  }
  // Leaves the front camera selected and lets the switch settle for TearDown.
  ZRCameraSetting::sharedInstance().setUsingBackCamera(false);
  clock.advance(1.0);
  Automation::pump();
}

namespace {

namespace fs = std::filesystem;

// Sets the file's modification time that many seconds before now, so a larger number makes an
// older file.
void setAge(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// A WebP file's first bytes, under a picture's name: no decoder of the album reads it.
void writeWebPAsJPEG(const fs::path& file) {
  // The counted constructor keeps the embedded zero bytes of the 20-byte header. The string is
  // padded to 64 bytes with a fill byte and written in binary mode.
  std::string bytes = std::string("RIFF\x38\0\0\0WEBPVP8 \x2c\0\0\0", 20);
  bytes.resize(64, '\x11');
  std::ofstream(file, std::ios::binary) << bytes;
}

// True when any camera event logged so far is the gallery tap.
bool logsTheGalleryTap() {
  const auto events = cameraEventsLogged();
  return std::any_of(events.begin(), events.end(),
                     [](const LoggedEvent& e) { return e.name == "camera_click_gallery"; });
}

}  // namespace

// The album button opens the picker (and logs the tap) whenever the library holds a photo,
// whether or not a photo decodes into its thumbnail; only an empty library leaves the tap
// unanswered. The thumbnail is the newest photo that decodes, however many newer files do not.
TEST_F(CameraScreen, AlbumButtonOpensThePickerWheneverTheLibraryHoldsAPhoto) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& album)> fill;
    bool thumbnail;  // green: the newest photo that decodes
    bool opens;
  };
  // In the first case, photo0 is green and 100 s old, which makes it the newest photo that
  // decodes. photos 1 to 19 are grey and older, and the five fake files, 10 to 14 s old, are all
  // newer. The second case has a file that cannot be decoded, and the third leaves the folder
  // empty.
  const Case cases[] = {
      {"20 photos behind 5 newer WebP files named .jpg",
       [](const fs::path& album) {
         for (int i = 0; i < 20; ++i) {
           const fs::path photo = album / ("photo" + std::to_string(i) + ".jpg");
           ASSERT_TRUE((i == 0 ? Image::filled(64, 48, 20, 200, 20) : Image::filled(64, 48, 90, 90, 90))
                           ->writeJPEG(photo, 0.9));
           setAge(photo, 100 + i);
         }
         for (int i = 0; i < 5; ++i) {
           const fs::path junk = album / ("newer" + std::to_string(i) + ".jpg");
           writeWebPAsJPEG(junk);
           setAge(junk, 10 + i);
         }
       },
       true, true},
      {"one photo, too large to decode",
       [](const fs::path& album) {
         // A PNG whose header claims 60000 x 60000 pixels.
         const std::uint8_t bomb[] = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                                      'R',  0,   0,   0xEA, 0x60, 0,    0,    0xEA, 0x60, 8, 6, 0,  0,   0};
         std::ofstream(album / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(bomb), sizeof bomb);
       },
       false, true},
      {"an empty library", [](const fs::path&) {}, false, false},
  };
  auto* album = dynamic_cast<ImageView*>(visibleById("album"));
  ASSERT_TRUE(album);
  const fs::path folder = PhotoLibrary::shared().albumDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The album folder is emptied before each case fills it.
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    c.fill(folder);
    screen->refreshAlbumThumb();
    letTheAlbumRefreshAnswer();
    EXPECT_EQ(album->image() != nullptr, c.thumbnail);
    // The label is "album-photo" only when a thumbnail shows, and empty otherwise.
    EXPECT_EQ(album->accessibilityLabel, c.thumbnail ? "album-photo" : "") << "flows tell a photo from a blank";
    if (c.thumbnail && album->image()) {
      // Allows 12 per channel around green (20, 200, 20) for the thumbnail's compression.
      const std::uint8_t* px = album->image()->pixel(50, 50);
      EXPECT_NEAR(px[0], 20, 12);
      EXPECT_NEAR(px[1], 200, 12);
      EXPECT_NEAR(px[2], 20, 12);
    }
    // The events file is removed just before the tap, so the check counts only this tap.
    fs::remove(EventAnalytics::eventsFile());
    ASSERT_TRUE(tapId("album"));
    EXPECT_EQ(nav->presentedViewController() != nullptr, c.opens);
    EXPECT_EQ(logsTheGalleryTap(), c.opens);
    // Closes the picker when the tap opened one, so the next case starts with nothing presented.
    closeThePicker();
  }
}

// A tap that comes after a save but before the thumbnail shows the saved photo (a fresh album
// on a busy machine) opens the picker: the photo counts though the refresh has not seen it.
TEST_F(CameraScreen, AlbumButtonOpensThePickerForAPhotoJustSaved) {
  // After the first refresh, the album is empty and the thumbnail is blank.
  letTheAlbumRefreshAnswer();
  auto* album = dynamic_cast<ImageView*>(visibleById("album"));
  ASSERT_TRUE(album);
  ASSERT_FALSE(album->image()) << "the album is empty";
  // The photo is saved, and the thumbnail is checked again at once, before any refresh has run,
  // and it is still blank. The tap must open the picker and log the gallery event anyway.
  ASSERT_TRUE(PhotoLibrary::shared().saveImageNow(Image::filled(64, 48, 200, 20, 20)).ok());
  ASSERT_FALSE(album->image());
  ASSERT_TRUE(tapId("album"));
  EXPECT_NE(nav->presentedViewController(), nullptr);
  EXPECT_TRUE(logsTheGalleryTap());
  closeThePicker();
}
