// Device kinds behind kit::CaptureDevice.
#pragma once

#include <condition_variable>
#include <map>

#include "kit/Capture.h"

namespace kit::capture_detail {

// Sensor sizes of the presets (landscape).
GPUSize presetFrameSize(CaptureSessionPreset preset);

// The V4L2 capture devices under /dev (none when there is no camera).
std::vector<CaptureDevicePtr> discoverV4L2Devices();

// Names the calling thread and raises its priority where the system allows (best effort).
void becomeCaptureThread(const char* name);

// Turns a landscape frame upright (clockwise) into RGBA for a still; mirrored when asked.
ImagePtr imageFromFrame(const PixelBufferPtr& frame, CaptureOrientation orientation);

// Plays a picture with slow drift and changing light as frames of any size.
class SceneCamera : public CaptureDevice {
 public:
  explicit SceneCamera(const SceneCameraOptions& options);
  ~SceneCamera() override;
  bool isSceneCamera() const override { return true; }
  bool hasFlash() const override {
    return options_.hasFlash || (options_.flashWhenFacingBack && position() == CaptureDevicePosition::Back);
  }
  bool servesBothPositions() const override { return true; }
  GPUSize frameSize(CaptureSessionPreset preset) const override;
  GPUSize stillSize(CaptureSessionPreset preset) const override;
  double frameRate() const override { return options_.framesPerSecond; }
  bool startStreaming(CaptureSessionPreset preset, FrameHandler handler) override;
  void stopStreaming() override;
  bool isStreaming() const override;
  PixelBufferPtr captureStill(CaptureSessionPreset preset) override;

  // The scene at time t (seconds) into a buffer of the buffer's size.
  void render(PixelBuffer& out, double t);

 private:
  struct Base;  // the picture, turned into sensor orientation, as Y and CbCr with a margin
  std::shared_ptr<const Base> baseFor(int width, int height);
  PixelBufferPtr nextBuffer(GPUSize size);
  void run(CaptureSessionPreset preset, const FrameHandler& handler, std::shared_ptr<std::atomic<bool>> stop);

  SceneCameraOptions options_;
  ImagePtr source_;
  std::mutex baseMu_, buildMu_;
  std::vector<std::shared_ptr<const Base>> bases_;  // a few sizes, newest last
  std::vector<PixelBufferPtr> pool_;
  mutable std::mutex runMu_;
  std::condition_variable stopCv_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;  // the running stream's own stop flag
  double startTime_ = 0;
  std::atomic<double> lastTime_{0};
};

}  // namespace kit::capture_detail
