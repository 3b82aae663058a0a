// The camera screen's capture: the live camera feeding the screen's filter chain, the still
// output, the device's flash following the flash setting, the frame hook that beautifies each
// live frame, holding live frames back while a shot is in work, and the device going away.
// It has no views.
//
// Threads: made and told what to do on the main thread, where the flash setting changes too.
// willOutputSampleBuffer runs on the GPU processing queue and reads only two atomics (the beauty
// level and whether frames are held); setBeautyLevel may be called from any thread. A still's
// answer arrives on the output's own queue and only its data crosses to the main queue, where
// `done` runs. `onLost` runs on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kit/Capture.h>
#include <kit/Observable.h>

class ZRCameraCapture : public kit::VideoCameraDelegate, public std::enable_shared_from_this<ZRCameraCapture> {
 public:
  // The camera at the position asked for (a lone webcam: whichever it has), portrait, the front
  // camera mirrored, its frames linked into `chain`; null when there is no camera. Not running.
  static std::shared_ptr<ZRCameraCapture> open(bool usingBackCamera, kit::GPUInputPtr chain);

  const kit::VideoCameraPtr& videoCamera() const { return videoCamera_; }
  bool usingBackCamera() const;

  // Runs the stream, adds the still output, makes the device's flash follow the flash setting
  // and hooks the frames. `onLost` runs when the camera goes away while running.
  void begin(std::function<void()> onLost);
  // Ends the stream for good and drops `onLost`.
  void close();
  // The stream as the screen comes and goes. While paused, frames are dropped before the hook
  // and stills are refused.
  void start() { videoCamera_->startCameraCapture(); }
  void stop() { videoCamera_->stopCameraCapture(); }
  void pause() { videoCamera_->pauseCameraCapture(); }
  void resume() { videoCamera_->resumeCameraCapture(); }

  // The level the hook beautifies with (0...4).
  void setBeautyLevel(std::uint64_t level) { liveBeautyLevel_ = level; }
  // Frames skip the hook and the chain while held; the chain is unlinked from the camera, so
  // the still does not queue behind live frames on the GPU queue.
  void holdLiveFrames(bool hold);

  // Whether the device has a flash it can fire for a still.
  bool hasFlash() const;
  // Turns the camera to the position asked for. False, and nothing changes, when there is no
  // camera there (a lone webcam).
  bool switchTo(bool usingBackCamera);

  // Takes a still: `done` gets the JPEG as delivered, or null and the error. Without a still
  // output `done` runs at once, else later on the main queue; it may outlive this object.
  using JPEG = std::shared_ptr<const std::vector<std::uint8_t>>;
  using StillDone = std::function<void(JPEG jpeg, const std::string& error)>;
  void captureStill(StillDone done);

  void willOutputSampleBuffer(const kit::SampleBuffer& sample) override;

 private:
  void addImageOutput();
  void updateDeviceFlashMode();

  kit::VideoCameraPtr videoCamera_;
  kit::GPUInputPtr chain_;
  kit::StillImageOutputPtr imageOutput_;
  std::unique_ptr<kit::Observer> flashObserver_;
  std::atomic<std::uint64_t> liveBeautyLevel_{3};
  std::atomic<bool> liveFramesHeld_{false};
};
