/*
 * Tests the kit capture layer with a synthetic scene camera installed through
 * CaptureDevice::setDevicesForTesting, so frames come from a drawn portrait rather than hardware.
 * A Recorder attached as the camera's delegate counts hook calls and their overlap and records
 * each frame's size, plane pitches and format. GPU views and passthrough filters receive the
 * processed frames; their snapshots are compared with a portrait rendered locally, using
 * block-luma correlation, so orientation and mirroring are checked without exact pixels. The
 * fixture needs a GPU context and tears down by releasing the camera, draining the shared GPU
 * queue and clearing the test devices. Later tests drive device streaming, frame demand, still
 * capture and the configuration lock directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "WaitFor.h"
#include "kit/Capture.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;

namespace {

using kit::test::waitFor;

// Used where the test must show that nothing happens, which waitFor cannot show.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Records what the hook sees; optionally slow.
struct Recorder : VideoCameraDelegate {
  // Atomics because the hook runs on the processing queue while the test thread reads them.
  // concurrent counts hooks currently inside, maxConcurrent the highest such count seen, offQueue
  // calls made off the processing queue.
  std::atomic<int> calls{0}, concurrent{0}, maxConcurrent{0}, offQueue{0};
  std::atomic<int> sleepMs{0};
  // Guards the plain fields below; readers on the test thread take it as well.
  std::mutex mu;
  int width = 0, height = 0;
  std::size_t lumaPitch = 0, chromaPitch = 0;
  std::uint32_t format = 0;
  bool lockable = false;
  void willOutputSampleBuffer(const SampleBuffer& sample) override {
    // Raises maxConcurrent to now only if now is larger. A failed compare_exchange_weak reloads m,
    // so the loop ends once some thread has stored a value of at least now.
    const int now = ++concurrent;
    int m = maxConcurrent;
    while (now > m && !maxConcurrent.compare_exchange_weak(m, now)) {
    }
    if (!GPUContext::shared().isOnProcessingQueue()) ++offQueue;
    const PixelBufferPtr& b = sample.imageBuffer();
    {
      std::lock_guard<std::mutex> g(mu);
      width = b->width();
      height = b->height();
      lumaPitch = b->bytesPerRowOfPlane(0);
      chromaPitch = b->bytesPerRowOfPlane(1);
      format = b->pixelFormatCode();
      // Whether the buffer could be locked is recorded, and a successful lock is released at once
      // so the buffer is not held past the hook.
      lockable = b->lock();
      if (lockable) b->unlock();
    }
    // The sleep comes after mu is released, so a slow hook does not block the test from reading
    // the fields, and concurrent stays raised for the whole sleep.
    if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs.load()));
    // concurrent falls before calls rises, so a wait for calls >= n together with concurrent == 1
    // sees a later frame still inside the hook.
    --concurrent;
    ++calls;
  }
};

// Luma of a picture averaged over cols x rows blocks.
std::vector<double> blockLuma(const Image& img, int cols, int rows) {
  // n counts the pixels in each block; a 480 x 640 picture in 12 x 16 blocks gives 40 x 40 pixels
  // per block.
  std::vector<double> out(std::size_t(cols) * rows, 0), n(out.size(), 0);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.pixel(x, y);
      // Integer scaling picks the block: with width 480 and 12 columns, x = 39 falls in column 0
      // and x = 40 in column 1.
      const std::size_t i = std::size_t(y * rows / img.height()) * cols + x * cols / img.width();
      // Rec. 601 luma weights applied to the first three bytes of the pixel.
      out[i] += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      n[i] += 1;
    }
  for (std::size_t i = 0; i < out.size(); ++i) out[i] /= n[i];
  return out;
}

// Correlation of two block pictures: near 1 for the same picture under other light.
double likeness(const std::vector<double>& a, const std::vector<double>& b) {
  // Pearson correlation: means are subtracted and the covariance is divided by the product of the
  // spreads. A uniform brightness offset or contrast gain leaves it unchanged, while a flip
  // rearranges the blocks and lowers it.
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size(), mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// The portrait as the scene camera shows it upright in a w x h picture (cover fit, centred).
ImagePtr expectedPortrait(int w, int h, bool mirrored) {
  // Returns null when the sample portrait is missing; every test that renders it checks for the
  // file first.
  ImagePtr src = Image::imageNamedNoCache("astronaut.png");
  if (!src) return nullptr;
  // Cover fit: the larger ratio makes the source fill both sides and crops the other. For example,
  // a 512 x 512 source in 480 x 640 gets s = 1.25, and only source columns 64 to 447 appear.
  const double s = std::max(double(w) / src->width(), double(h) / src->height());
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Mirroring reads the source column from the opposite side, so x = 0 takes column w - 1.
      const int u = mirrored ? w - 1 - x : x;
      // The pixel centre is measured from the output centre, scaled back by s and added to the
      // source centre; the clamp keeps edge pixels inside the source.
      const int sx = std::clamp(int((u + 0.5 - w / 2.0) / s + src->width() / 2.0), 0, src->width() - 1);
      const int sy = std::clamp(int((y + 0.5 - h / 2.0) / s + src->height() / 2.0), 0, src->height() - 1);
      std::copy_n(src->pixel(sx, sy), 4, &px[(std::size_t(y) * w + x) * 4]);
    }
  return Image::create(w, h, std::move(px));
}

class CameraTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body when no GPU is available.
  void SetUp() override { ASSERT_TRUE(GPUContext::shared().isAvailable()); }
  void TearDown() override {
    // The camera is released first, then the shared queue is drained, then the test devices are
    // cleared, so the next test starts from normal discovery.
    camera.reset();
    GPUContext::shared().finish();
    CaptureDevice::setDevicesForTesting({});
  }
  // One scene camera (both positions), fast for tests.
  CaptureDevicePtr useSceneCamera(SceneCameraOptions o = {}) {
    // Any rate other than 30 stays as given, but an explicit 30 is raised to 120 just like the
    // default.
    if (o.framesPerSecond == 30) o.framesPerSecond = 120;
    auto d = CaptureDevice::makeSceneCamera(o);
    CaptureDevice::setDevicesForTesting({d});
    return d;
  }
  // Counts from the current frame number. It pauses capture so no later frame replaces the view
  // before the snapshot, and drains the GPU queue first; callers must resume afterwards.
  ImagePtr frameAfter(const std::shared_ptr<GPUView>& view, long frames) {
    const long start = view->frameCount();
    EXPECT_TRUE(waitFor([&] { return view->frameCount() >= start + frames; }));
    camera->pauseCameraCapture();
    GPUContext::shared().finish();
    return view->snapshot();
  }
  test::TempDataDir data;
  VideoCameraPtr camera;
};

}  // namespace

TEST_F(CameraTest, DiscoveryFallsBackToTheSceneCamera) {
  auto all = CaptureDevice::devices();
  ASSERT_FALSE(all.empty());
  // Webcams when any are plugged in, else the scene camera alone.
  const bool scene = all.back()->isSceneCamera();
  if (scene) {
    EXPECT_EQ(all.size(), 1u);
  } else {
    GTEST_SKIP() << "a webcam is plugged in";
  }
  EXPECT_FALSE(all.back()->hasFlash());
  EXPECT_EQ(all.back()->frameRate(), 30);
  // Front is the first device, back the second or the first again.
  EXPECT_EQ(CaptureDevice::deviceWithPosition(CaptureDevicePosition::Front), all.front());
  // Back maps to the second device, or to the first when there is only one.
  EXPECT_EQ(CaptureDevice::deviceWithPosition(CaptureDevicePosition::Back), all.size() > 1 ? all[1] : all[0]);
}

TEST_F(CameraTest, FramesReachTheHookOnTheProcessingQueueWithTheirPitches) {
  SceneCameraOptions o;
  // 40 extra bytes at the end of each row.
  o.rowPadding = 40;
  useSceneCamera(o);
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  auto rec = std::make_shared<Recorder>();
  camera->setDelegate(rec);
  camera->setOutputImageOrientation(CaptureOrientation::Portrait);
  auto view = GPUView::create({48, 64});
  view->setFillMode(GPUView::FillMode::Stretch);
  auto pass = GPUFilter::passthrough();
  GPUSize seen;
  view->setFrameHandler([&] {});
  camera->addTarget(pass);
  pass->addTarget(view);
  camera->startCameraCapture();
  ASSERT_TRUE(waitFor([&] { return view->frameCount() >= 5; }));
  camera->stopCameraCapture();
  GPUContext::shared().finish();
  // The size is read only after the stop and the drain, so the last frame has been processed.
  seen = pass->outputFrameSize();

  // Every hook call ran on the processing queue.
  EXPECT_EQ(rec->offQueue, 0);
  // The hook wrote these fields under mu, so they are read under it too.
  std::lock_guard<std::mutex> g(rec->mu);
  EXPECT_EQ(rec->width, 640);
  EXPECT_EQ(rec->height, 480);
  EXPECT_EQ(rec->lumaPitch, 680u);  // 640 aligned to 64, plus the padding
  EXPECT_EQ(rec->chromaPitch, 680u);
  EXPECT_EQ(rec->format, std::uint32_t(PixelFormat::BiPlanar420FullRange));
  EXPECT_TRUE(rec->lockable);
  // The 640 x 480 sensor frame becomes 480 x 640 under Portrait orientation.
  EXPECT_EQ(seen, (GPUSize{480, 640}));  // turned upright for portrait
  EXPECT_GE(camera->framesDelivered(), 5);
}

TEST_F(CameraTest, PictureIsUprightAndMirroredOnlyForTheFrontCamera) {
  if (!Image::imageNamedNoCache("astronaut.png")) GTEST_SKIP() << "no sample portrait";
  SceneCameraOptions o;
  o.rowPadding = 24;  // odd-looking pitches must not shear the picture
  useSceneCamera(o);
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  // Front is mirrored and rear is not, so only the front picture should match the mirror image.
  camera->setHorizontallyMirrorFrontFacingCamera(true);
  camera->setHorizontallyMirrorRearFacingCamera(false);
  auto view = GPUView::create({240, 320});
  view->setFillMode(GPUView::FillMode::Stretch);
  camera->addTarget(view);
  camera->startCameraCapture();
  // frameAfter paused capture, hence the resume after the rotation.
  ImagePtr back = frameAfter(view, 3);
  camera->rotateCamera();
  camera->resumeCameraCapture();
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  ImagePtr front = frameAfter(view, 3);
  ASSERT_TRUE(back && front);

  const auto upright = blockLuma(*expectedPortrait(480, 640, false), 12, 16);
  const auto mirrored = blockLuma(*expectedPortrait(480, 640, true), 12, 16);
  const auto b = blockLuma(*back, 12, 16), f = blockLuma(*front, 12, 16);
  // Drift and light changes keep the likeness high; a wrong turn or mirror does not.
  EXPECT_GT(likeness(b, upright), 0.9);
  // A margin of 0.2 between the right and wrong orientation keeps a nearly symmetric picture from
  // passing by chance.
  EXPECT_LT(likeness(b, mirrored), likeness(b, upright) - 0.2);
  EXPECT_GT(likeness(f, mirrored), 0.9);
  EXPECT_LT(likeness(f, upright), likeness(f, mirrored) - 0.2);
}

TEST_F(CameraTest, APreviewSmallerThanTheFrameGetsFramesOfItsSizeAndACaptureTheWholeFrame) {
  if (!Image::imageNamedNoCache("astronaut.png")) GTEST_SKIP() << "no sample portrait";
  useSceneCamera();
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  auto chain = GPUFilter::passthrough();
  // Created at 1 x 1 and resized afterwards, so the new size must reach the chain.
  auto view = GPUView::create({1, 1});
  view->setFillMode(GPUView::FillMode::PreserveAspectRatioAndFill);
  view->setSize({240, 320});
  camera->addTarget(chain);
  chain->addTarget(view);
  camera->startCameraCapture();
  ImagePtr shown = frameAfter(view, 3);
  ASSERT_TRUE(shown);
  // The filter's frame size is read on the GPU context through runSync.
  GPUContext::shared().runSync([&] { EXPECT_EQ(chain->outputFrameSize(), (GPUSize{240, 320})); });
  EXPECT_GT(likeness(blockLuma(*shown, 12, 16), blockLuma(*expectedPortrait(480, 640, false), 12, 16)), 0.9);

  // The next frame is kept at the full 480 x 640 rather than the preview size; the resume is
  // needed because frameAfter paused capture.
  chain->useNextFrameForImageCapture();
  camera->resumeCameraCapture();
  ImagePtr captured = chain->imageFromCurrentFramebuffer();
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->width(), 480);
  EXPECT_EQ(captured->height(), 640);
}

TEST_F(CameraTest, SlowHookDropsFramesInsteadOfQueueingThem) {
  SceneCameraOptions o;
  // At 200 frames per second with a 60 ms hook, the hook can take at most about 16 frames a
  // second.
  o.framesPerSecond = 200;
  useSceneCamera(o);
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  auto rec = std::make_shared<Recorder>();
  rec->sleepMs = 60;
  camera->setDelegate(rec);
  camera->startCameraCapture();
  ASSERT_TRUE(waitFor([&] { return rec->calls >= 4; }));
  camera->stopCameraCapture();
  const int atStop = rec->calls;
  GPUContext::shared().finish();
  // At most the frame in work finishes after the stop: nothing was queued behind it.
  EXPECT_LE(rec->calls - atStop, 1);
  EXPECT_EQ(rec->maxConcurrent, 1);
  // Most frames must be dropped: more than twice as many as were delivered.
  EXPECT_GT(camera->framesDropped(), 2 * camera->framesDelivered());
  // Each delivered frame reaches the hook exactly once.
  EXPECT_EQ(camera->framesDelivered(), rec->calls);
}

TEST_F(CameraTest, PauseResumeStopAndSwitch) {
  SceneCameraOptions a, b;
  a.name = "Front Scene";
  b.name = "Back Scene";
  a.framesPerSecond = b.framesPerSecond = 120;
  auto front = CaptureDevice::makeSceneCamera(a), back = CaptureDevice::makeSceneCamera(b);
  CaptureDevice::setDevicesForTesting({front, back});
  // The Back position picks the second test device.
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  auto rec = std::make_shared<Recorder>();
  camera->setDelegate(rec);
  EXPECT_FALSE(camera->isRunning());
  camera->startCameraCapture();
  EXPECT_TRUE(camera->isRunning());
  EXPECT_EQ(camera->inputCamera(), back);
  ASSERT_TRUE(waitFor([&] { return rec->calls >= 3; }));

  // Pause, drain, then count; 100 ms later no further hook call may have arrived.
  camera->pauseCameraCapture();
  GPUContext::shared().finish();
  int before = rec->calls;
  sleepMs(100);
  EXPECT_EQ(rec->calls, before);
  EXPECT_TRUE(back->isStreaming());  // paused, not stopped
  camera->resumeCameraCapture();
  ASSERT_TRUE(waitFor([&] { return rec->calls >= before + 3; }));

  // Rotating switches to the front device and stops the back device's stream.
  camera->rotateCamera();
  EXPECT_EQ(camera->cameraPosition(), CaptureDevicePosition::Front);
  EXPECT_EQ(camera->inputCamera(), front);
  EXPECT_TRUE(front->isStreaming());
  EXPECT_FALSE(back->isStreaming());
  before = rec->calls;
  ASSERT_TRUE(waitFor([&] { return rec->calls >= before + 3; }));
  camera->rotateCamera();
  EXPECT_EQ(camera->inputCamera(), back);

  // A preset change while running restarts the stream at the new size.
  camera->setCaptureSessionPreset(CaptureSessionPreset::Preset1280x720);
  before = rec->calls;
  // width and height are written under mu, so the check takes it.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> g(rec->mu);
    return rec->calls > before && rec->width == 1280 && rec->height == 720;
  }));

  // Stopping ends the device stream; after the drain, 80 ms pass with no further call.
  camera->stopCameraCapture();
  EXPECT_FALSE(camera->isRunning());
  EXPECT_FALSE(back->isStreaming());
  GPUContext::shared().finish();
  before = rec->calls;
  sleepMs(80);
  EXPECT_EQ(rec->calls, before);
}

TEST_F(CameraTest, StillCaptureGivesAnUprightJPEGOfTheFullSize) {
  useSceneCamera();
  // The front camera with mirroring on, yet the still picture must not be mirrored.
  camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Front);
  ASSERT_TRUE(camera);
  camera->setHorizontallyMirrorFrontFacingCamera(true);
  auto session = camera->captureSession();
  auto output = StillImageOutput::create();
  // No video connection exists before the output joins a session.
  EXPECT_FALSE(output->connectionWithMediaType("video"));
  // PNG is refused; JPEG is accepted inside the configuration block.
  EXPECT_FALSE(output->setOutputCodec("png"));
  session->beginConfiguration();
  ASSERT_TRUE(output->setOutputCodec("jpeg"));
  EXPECT_FALSE(output->isStillImageStabilizationSupported());
  output->setHighResolutionStillImageOutputEnabled(true);
  ASSERT_TRUE(session->canAddOutput(output));
  ASSERT_TRUE(session->addOutput(output));
  EXPECT_FALSE(session->canAddOutput(output));                   // once only
  EXPECT_FALSE(CaptureSession::create()->canAddOutput(output));  // one session at a time
  session->commitConfiguration();

  // Filled by the completion handler; shared ownership lets the handler outlive a failed wait.
  struct Result {
    Semaphore done;
    SampleBufferPtr sample;
    std::string error;
    bool onOutputQueue = false;
  };
  // Each call waits on the semaphore and returns what the handler saw, including whether it ran on
  // the output's queue.
  auto capture = [&](const CaptureConnectionPtr& c) {
    auto r = std::make_shared<Result>();
    output->captureStillImageAsynchronously(c, [r, output](const SampleBufferPtr& s, const std::string& e) {
      r->sample = s;
      r->error = e;
      r->onOutputQueue = output->queue()->isCurrent();
      r->done.signal();
    });
    EXPECT_TRUE(r->done.wait(20));
    return r;
  };

  // Not running yet: an error, no picture.
  auto r = capture(output->connectionWithMediaType("video"));
  // Capturing before the session runs yields this error and no sample.
  EXPECT_EQ(r->error, "session not running");
  EXPECT_FALSE(r->sample);

  camera->startCameraCapture();
  struct Case {
    CaptureSessionPreset preset;
    int w, h;
  } cases[] = {{CaptureSessionPreset::Preset640x480, 480, 640}, {CaptureSessionPreset::Photo, 1536, 2048}};
  for (const auto& c : cases) {
    camera->setCaptureSessionPreset(c.preset);
    r = capture(output->connectionWithMediaType("video"));
    ASSERT_TRUE(r->sample) << r->error;
    EXPECT_TRUE(r->error.empty());
    EXPECT_TRUE(r->onOutputQueue);
    const auto jpeg = StillImageOutput::jpegStillImageDataRepresentation(*r->sample);
    ASSERT_EQ(Image::sniff(jpeg.data(), jpeg.size()), ImageFileType::JPEG);
    ImagePtr img = Image::decodeData(jpeg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), c.w);
    EXPECT_EQ(img->height(), c.h);
    if (c.preset == CaptureSessionPreset::Preset640x480 && Image::imageNamedNoCache("astronaut.png")) {
      // The sensor's picture: upright and not mirrored, even on the mirrored front camera.
      const auto got = blockLuma(*img, 12, 16);
      EXPECT_GT(likeness(got, blockLuma(*expectedPortrait(480, 640, false), 12, 16)), 0.9);
      // The mirrored likeness only needs to stay below 0.7 here.
      EXPECT_LT(likeness(got, blockLuma(*expectedPortrait(480, 640, true), 12, 16)), 0.7);
    }
  }

  // Taken out of the session: no connection.
  auto connection = output->connectionWithMediaType("video");
  // The connection was fetched before the removal; capturing through it afterwards reports "no
  // connection" and leaves no capture in progress.
  session->removeOutput(output);
  r = capture(connection);
  EXPECT_EQ(r->error, "no connection");
  EXPECT_FALSE(output->isCapturingStillImage());
}

TEST_F(CameraTest, FlashChangesNeedTheConfigurationLock) {
  SceneCameraOptions withFlash;
  withFlash.hasFlash = true;
  struct Case {
    CaptureDevicePtr device;
    bool hasFlash;
  } cases[] = {{CaptureDevice::makeSceneCamera(withFlash), true}, {CaptureDevice::makeSceneCamera(), false}};
  for (auto& c : cases) {
    auto& d = *c.device;
    EXPECT_EQ(d.hasFlash(), c.hasFlash);
    // Off is always supported; On and Auto only on a device with a flash.
    EXPECT_TRUE(d.isFlashModeSupported(CaptureFlashMode::Off));
    EXPECT_EQ(d.isFlashModeSupported(CaptureFlashMode::On), c.hasFlash);
    EXPECT_EQ(d.isFlashModeSupported(CaptureFlashMode::Auto), c.hasFlash);

    EXPECT_FALSE(d.setFlashMode(CaptureFlashMode::On));  // no lock
    EXPECT_EQ(d.flashMode(), CaptureFlashMode::Off);

    ASSERT_TRUE(d.lockForConfiguration());
    EXPECT_EQ(d.setFlashMode(CaptureFlashMode::On), c.hasFlash);
    // A device without a flash stays Off.
    EXPECT_EQ(d.flashMode(), c.hasFlash ? CaptureFlashMode::On : CaptureFlashMode::Off);
    EXPECT_EQ(d.setFlashMode(CaptureFlashMode::Auto), c.hasFlash);
    d.unlockForConfiguration();
    EXPECT_FALSE(d.isLockedForConfiguration());
    EXPECT_FALSE(d.setFlashMode(CaptureFlashMode::Off));  // lock released
    // The mode set under the lock stays after the lock is released.
    EXPECT_EQ(d.flashMode(), c.hasFlash ? CaptureFlashMode::Auto : CaptureFlashMode::Off);

    // A test switch makes lockForConfiguration refuse and fill in a reason.
    d.setRefusesConfigurationLockForTesting(true);
    std::string why;
    EXPECT_FALSE(d.lockForConfiguration(&why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(d.setFlashMode(CaptureFlashMode::Off));
  }
}

TEST_F(CameraTest, AStreamStoppedFromItsOwnHandlerEndsAndANewOneRuns) {
  SceneCameraOptions o;
  o.framesPerSecond = 200;
  auto device = CaptureDevice::makeSceneCamera(o);
  std::atomic<int> first{0}, second{0};
  // The handler stops its own stream from inside a frame callback.
  ASSERT_TRUE(device->startStreaming(CaptureSessionPreset::Preset640x480, [&](const PixelBufferPtr&) {
    ++first;
    device->stopStreaming();
  }));
  ASSERT_TRUE(waitFor([&] { return first >= 1; }));
  // A new stream starts right away on the same device.
  ASSERT_TRUE(device->startStreaming(CaptureSessionPreset::Preset640x480, [&](const PixelBufferPtr&) { ++second; }));
  ASSERT_TRUE(waitFor([&] { return second >= 5; }));
  EXPECT_EQ(first, 1);  // the old stream did not come back with the new one
  EXPECT_TRUE(device->isStreaming());
  device->stopStreaming();
  EXPECT_FALSE(device->isStreaming());
}

namespace {

TEST(SceneCameraDemand, NoFrameIsMadeWhileItsReceiverIsBusy) {
  for (const double fps : {200.0, 0.0}) {  // paced, and as fast as frames can be made
    SCOPED_TRACE(fps);
    SceneCameraOptions o;
    o.framesPerSecond = fps;
    auto device = CaptureDevice::makeSceneCamera(o);
    std::atomic<bool> busy{true};
    std::atomic<int> asked{0}, frames{0};
    // Called before frames are made; it counts each request and refuses while busy is set.
    device->setFrameDemand([&] {
      ++asked;
      return !busy.load();
    });
    ASSERT_TRUE(device->startStreaming(CaptureSessionPreset::Preset640x480, [&](const PixelBufferPtr&) { ++frames; }));
    ASSERT_TRUE(kit::test::waitFor([&] { return asked >= 10; }));
    // Ten requests were refused and no frame was made.
    EXPECT_EQ(frames, 0);
    busy = false;
    // Once frames are accepted, they arrive.
    EXPECT_TRUE(kit::test::waitFor([&] { return frames >= 3; }));
    device->stopStreaming();
  }
}

// Through the camera source: frames the hook is too slow for are counted as dropped, but the
// scene camera never drew them.
TEST(SceneCameraDemand, TheCameraSourceAsksForFramesOnlyWhenNoneIsInWork) {
  test::TempDataDir data;
  SceneCameraOptions o;
  o.framesPerSecond = 200;
  auto device = CaptureDevice::makeSceneCamera(o);
  CaptureDevice::setDevicesForTesting({device});
  auto camera = VideoCamera::create(CaptureSessionPreset::Preset640x480, CaptureDevicePosition::Back);
  ASSERT_TRUE(camera);
  auto rec = std::make_shared<Recorder>();
  // A 40 ms hook, far slower than the 200 fps stream.
  rec->sleepMs = 40;
  camera->setDelegate(rec);
  camera->startCameraCapture();
  // Waits until the hook is inside a frame after at least four calls, so frameWanted is sampled
  // while a frame is in work.
  ASSERT_TRUE(kit::test::waitFor([&] { return rec->calls >= 4 && rec->concurrent == 1; }));
  EXPECT_FALSE(device->frameWanted()) << "asked while a frame is in work (40 ms in the hook)";
  camera->stopCameraCapture();
  GPUContext::shared().finish();
  // After the stop and the drain, the device wants a frame again.
  EXPECT_TRUE(device->frameWanted());
  EXPECT_GT(camera->framesDropped(), 2 * camera->framesDelivered());
  // Released in the same order as the fixture's teardown: camera first, then the test devices.
  camera.reset();
  CaptureDevice::setDevicesForTesting({});
}

}  // namespace
