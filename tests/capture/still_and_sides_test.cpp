// Every still request ends exactly once; the scene camera's two sides; a lone webcam.
#include <gtest/gtest.h>

#include "WaitFor.h"
#include "kit/Capture.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;

namespace {

using kit::test::waitFor;

// Counts the answers of one still request and where they came from.
struct Answers {
  // Completions can run on other threads, so every field is read and written under mu.
  std::mutex mu;
  // One entry per completion whatever its outcome; count() is its size.
  std::vector<std::string> errors;
  int pictures = 0;
  bool onProcessingQueue = false;
  StillImageOutput::Completion completion() {
    return [this](const SampleBufferPtr& s, const std::string& e) {
      std::lock_guard<std::mutex> g(mu);
      errors.push_back(e);
      if (s) ++pictures;
      // Sticky: once any completion has run on the GPU processing queue, a later one cannot clear
      // the flag.
      onProcessingQueue = onProcessingQueue || GPUContext::shared().isOnProcessingQueue();
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> g(mu);
    return errors.size();
  }
};

// A webcam that streams nothing: only its place in the device list matters.
class LoneWebcam : public CaptureDevice {
 public:
  LoneWebcam() : CaptureDevice("test:webcam", "Webcam") {}
  GPUSize frameSize(CaptureSessionPreset) const override { return {640, 480}; }
  GPUSize stillSize(CaptureSessionPreset) const override { return {640, 480}; }
  double frameRate() const override { return 30; }
  // Stores and returns true; the handler is dropped, so no frame is ever delivered.
  bool startStreaming(CaptureSessionPreset, FrameHandler) override { return streaming_ = true; }
  void stopStreaming() override { streaming_ = false; }
  bool isStreaming() const override { return streaming_; }
  // This device never produces a still picture.
  PixelBufferPtr captureStill(CaptureSessionPreset) override { return nullptr; }

 private:
  std::atomic<bool> streaming_{false};
};

class StillRequests : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(GPUContext::shared().isAvailable());
    SceneCameraOptions o;
    // A 60-frame scene camera installed as the only device, so VideoCamera::create has to pick it.
    o.framesPerSecond = 60;
    device = CaptureDevice::makeSceneCamera(o);
    CaptureDevice::setDevicesForTesting({device});
    camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Front);
    ASSERT_TRUE(camera);
    output = StillImageOutput::create();
    ASSERT_TRUE(camera->captureSession()->addOutput(output));
  }
  void TearDown() override {
    // The camera is released first, then the GPU work is finished, and only after that is the
    // device list emptied.
    camera.reset();
    GPUContext::shared().finish();
    CaptureDevice::setDevicesForTesting({});
  }
  void request(Answers& a) {
    output->captureStillImageAsynchronously(output->connectionWithMediaType("video"), a.completion());
  }
  test::TempDataDir data;
  CaptureDevicePtr device;
  VideoCameraPtr camera;
  StillImageOutputPtr output;
};

}  // namespace

TEST_F(StillRequests, EachRequestEndsOnceWhateverStopsIt) {
  struct Case {
    const char* what;
    std::function<void(StillRequests&)> interrupt;  // while the still is in work
    const char* error;
  } cases[] = {
      {"stop", [](StillRequests& t) { t.camera->stopCameraCapture(); }, "session stopped"},
      {"pause", [](StillRequests& t) { t.camera->pauseCameraCapture(); }, "session paused"},
      {"unplug", [](StillRequests& t) { t.device->disconnectForTesting(); }, "camera disconnected"},
      {"time-out", [](StillRequests& t) { t.output->setCaptureTimeout(0.1); }, "timed out"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case calls SetUp and TearDown itself; gtest has already run SetUp once, and its own
    // TearDown after the loop finds camera already reset.
    SetUp();
    camera->startCameraCapture();
    // The still is delayed so the interruption arrives while it is in work: 0.4 for the
    // interruptions, 0.6 against a timeout of 0.1.
    device->setStillDelayForTesting(c.error == std::string("timed out") ? 0.6 : 0.4);
    // The timeout has to be set before the request, while the other interruptions come after it,
    // once the request is pending.
    if (c.error == std::string("timed out")) c.interrupt(*this);
    Answers a;
    request(a);
    if (c.error != std::string("timed out")) c.interrupt(*this);
    ASSERT_TRUE(waitFor([&] { return a.count() >= 1; }));
    // The device's late picture is dropped: still one answer once it has come, that is once the
    // capture thread has let go of the device (a fixed wait could end first on a busy machine).
    camera.reset();
    CaptureDevice::setDevicesForTesting({});
    // Waits until the test holds the only reference to device; the capture thread has let go of it
    // by then.
    ASSERT_TRUE(waitFor([&] { return device.use_count() == 1; }));
    std::lock_guard<std::mutex> g(a.mu);
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0], c.error);
    EXPECT_EQ(a.pictures, 0);
    EXPECT_FALSE(a.onProcessingQueue);
    // After its request failed, the output no longer reports a still in work.
    EXPECT_FALSE(output->isCapturingStillImage());
    TearDown();
  }
}

// A null connection gives "no connection" and a paused session gives "session paused", both
// without waiting for a picture; waitFor is given 2 here.
TEST_F(StillRequests, RefusedAtOnceWithoutAConnectionOrWhilePaused) {
  Answers none;
  output->captureStillImageAsynchronously(nullptr, none.completion());
  camera->startCameraCapture();
  camera->pauseCameraCapture();
  Answers paused;
  request(paused);
  ASSERT_TRUE(waitFor([&] { return none.count() == 1 && paused.count() == 1; }, 2));
  EXPECT_EQ(none.errors[0], "no connection");
  EXPECT_EQ(paused.errors[0], "session paused");
  // Resume is not start: the stream ran on while paused and takes stills again.
  EXPECT_TRUE(device->isStreaming());
  // Resuming after a pause: the still that follows is expected to bring a picture.
  camera->resumeCameraCapture();
  Answers again;
  request(again);
  ASSERT_TRUE(waitFor([&] { return again.count() == 1; }));
  EXPECT_EQ(again.pictures, 1);
}

TEST_F(StillRequests, UnplugTellsTheMainQueue) {
  // The test clock is on for this test only and is switched off at its end.
  Clock::useTestClock(true);
  bool told = false;
  camera->setInterruptionHandler([&] {
    EXPECT_TRUE(isMainThread());
    told = true;
  });
  camera->startCameraCapture();
  // Unplugging stops the camera at once, but the interruption handler is queued for the main run
  // loop instead of being called on this thread.
  device->disconnectForTesting();
  EXPECT_FALSE(camera->isRunning());
  EXPECT_FALSE(told);  // not on the device's thread
  // Runs the queued main-thread work, so the handler fires now.
  RunLoop::main().pumpUntilIdle();
  EXPECT_TRUE(told);
  Clock::useTestClock(false);
}

TEST_F(StillRequests, SceneCameraFacesBothWaysWithAFlashOnTheBack) {
  // A single device serves both positions, so rotateCamera changes sides and inputCamera stays the
  // same.
  ASSERT_TRUE(device->servesBothPositions());
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  EXPECT_FALSE(device->isFlashModeSupported(CaptureFlashMode::On));
  ASSERT_TRUE(camera->rotateCamera());
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Back);
  EXPECT_EQ(camera->inputCamera(), device);
  EXPECT_TRUE(device->isFlashModeSupported(CaptureFlashMode::On));
  ASSERT_TRUE(device->lockForConfiguration());
  EXPECT_TRUE(device->setFlashMode(CaptureFlashMode::On));
  device->unlockForConfiguration();
  // Facing the user again: no flash there, so the mode is off.
  ASSERT_TRUE(camera->rotateCamera());
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  // The flash mode was set to On at the back and reads Off after turning to the front.
  EXPECT_EQ(device->flashMode(), CaptureFlashMode::Off);
}

TEST(LoneWebcamTest, RefusesTheSwitchAndFacesTheUser) {
  ASSERT_TRUE(GPUContext::shared().isAvailable());
  auto webcam = std::make_shared<LoneWebcam>();
  CaptureDevice::setDevicesForTesting({webcam});
  // Back is asked for, but the only device faces the user, so the camera is created facing Front.
  auto camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  // There is no other side to switch to, and the position stays Front.
  EXPECT_FALSE(camera->rotateCamera());
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  EXPECT_EQ(camera->inputCamera(), webcam);
  EXPECT_FALSE(webcam->isFlashModeSupported(CaptureFlashMode::On));
  // The camera is released before the device list is emptied, in the same order as the fixture's
  // TearDown.
  camera.reset();
  CaptureDevice::setDevicesForTesting({});
}
