// The camera: capture devices (V4L2 cameras and the built-in scene camera), capture sessions,
// the still-image output and the live camera source of the GPU pipeline.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/Dispatch.h"
#include "kit/GPU.h"
#include "kit/PixelBuffer.h"

namespace kit {

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureFlashMode { Off = 0, On = 1, Auto = 2 };
// Frame sizes are the sensor's (landscape); the photo preset streams 4:3 frames and takes
// stills at the device's full resolution.
enum class CaptureSessionPreset { Preset640x480, Preset1280x720, Preset1920x1080, Photo };
// How pictures are turned for the interface: Portrait turns the landscape sensor frame upright.
enum class CaptureOrientation { Portrait, LandscapeRight };

class CaptureDevice;
class CaptureSession;
using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;
using CaptureSessionPtr = std::shared_ptr<CaptureSession>;

// One frame or one still as delivered by the capture layer.
class SampleBuffer {
 public:
  SampleBuffer(PixelBufferPtr image, double time) : image_(std::move(image)), time_(time) {}
  SampleBuffer(std::vector<std::uint8_t> jpeg, double time)
      : jpeg_(std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg))), time_(time) {}
  const PixelBufferPtr& imageBuffer() const { return image_; }  // nullptr for a still
  double presentationTime() const { return time_; }
  // The encoded still (empty for a video frame).
  const std::vector<std::uint8_t>& jpegData() const;

 private:
  PixelBufferPtr image_;
  std::shared_ptr<const std::vector<std::uint8_t>> jpeg_;
  double time_ = 0;
};
using SampleBufferPtr = std::shared_ptr<const SampleBuffer>;

// What the scene camera is made with; tests raise the rate, add row padding or a flash.
struct SceneCameraOptions {
  double framesPerSecond = 30;  // 0 or less: as fast as frames can be made
  bool hasFlash = false;
  std::size_t rowPadding = 0;  // extra bytes at the end of every plane row
  std::string name = "Scene Camera";
  std::string sourceImage = "astronaut.png";  // a resource; a test pattern when missing
  // The scene camera serves both positions; facing back it has a (simulated) flash.
  bool flashWhenFacingBack = true;
  // Frames of this size whatever the preset asks (a webcam with one size); empty: the preset's.
  GPUSize videoFrameSize;
};

// A camera. Frames arrive on the device's own high-priority thread.
class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
 public:
  using FrameHandler = std::function<void(const PixelBufferPtr&)>;

  // The V4L2 cameras found under /dev (video capture devices); the scene camera when there is
  // none. Looked for once; the list stays for the process (tests may replace it).
  static std::vector<CaptureDevicePtr> devices();
  // Front: the first device; back: the second, or the first when there is only one.
  static CaptureDevicePtr deviceWithPosition(CaptureDevicePosition position);
  // Whether one device can face either way (the scene camera); a lone webcam cannot.
  virtual bool servesBothPositions() const { return false; }
  // The way the device faces now; a two-sided device is turned by the camera source.
  CaptureDevicePosition position() const { return position_; }
  // A side without a flash turns the flash mode off.
  void setActivePosition(CaptureDevicePosition p);
  // Called (on any thread) when the device goes away while streaming; set by its session.
  void setDisconnectHandler(std::function<void()> handler);
  // Asked on the device's thread before a frame is made; false: its receiver would drop it,
  // so a device that draws its frames (the scene camera) does not draw that one. Set by its
  // session; none: every frame is wanted.
  void setFrameDemand(std::function<bool()> wanted);
  bool frameWanted() const;
  // Tests: the device is unplugged; its stream ends and the disconnect handler runs.
  void disconnectForTesting();
  // Tests: the still taken by captureStill waits this long (real seconds) first.
  void setStillDelayForTesting(double seconds) { stillDelay_ = seconds; }
  // Tests: use these devices instead (an empty list goes back to discovery).
  static void setDevicesForTesting(std::vector<CaptureDevicePtr> devices);
  static CaptureDevicePtr makeSceneCamera(const SceneCameraOptions& options = {});

  virtual ~CaptureDevice();
  const std::string& uniqueID() const { return uniqueID_; }
  const std::string& localizedName() const { return name_; }
  virtual bool isSceneCamera() const { return false; }

  // Flash: off is always supported, on and auto only with a flash. Changing the mode needs the
  // configuration lock; without it, or for a mode the device lacks, nothing changes (false).
  virtual bool hasFlash() const { return false; }
  bool isFlashModeSupported(CaptureFlashMode mode) const;
  CaptureFlashMode flashMode() const { return flashMode_; }
  bool setFlashMode(CaptureFlashMode mode);
  // Exclusive per holder count: nests; fails (with a reason) when the device is gone or refuses.
  bool lockForConfiguration(std::string* error = nullptr);
  void unlockForConfiguration();
  bool isLockedForConfiguration() const { return configLocks_ > 0; }
  void setRefusesConfigurationLockForTesting(bool refuse) { refuseLock_ = refuse; }

  // Streaming, used by sessions. frameSize: the landscape frame the device delivers for a
  // preset; stillSize: the still it takes.
  virtual GPUSize frameSize(CaptureSessionPreset preset) const = 0;
  virtual GPUSize stillSize(CaptureSessionPreset preset) const = 0;
  virtual double frameRate() const = 0;
  // Starts frames (replacing an earlier stream); false when the device cannot stream.
  virtual bool startStreaming(CaptureSessionPreset preset, FrameHandler handler) = 0;
  virtual void stopStreaming() = 0;
  virtual bool isStreaming() const = 0;
  // The current picture at the still size (any thread); nullptr on failure.
  virtual PixelBufferPtr captureStill(CaptureSessionPreset preset) = 0;

 protected:
  CaptureDevice(std::string uniqueID, std::string name) : uniqueID_(std::move(uniqueID)), name_(std::move(name)) {}
  virtual bool isConnected() const { return !unplugged_; }
  // Device kinds call this when their stream ends because the device went away.
  void notifyDisconnected();
  double stillDelay() const { return stillDelay_; }

 private:
  std::string uniqueID_, name_;
  std::atomic<CaptureDevicePosition> position_{CaptureDevicePosition::Front};
  std::atomic<bool> unplugged_{false};
  std::atomic<double> stillDelay_{0};
  std::mutex disconnectMu_;
  std::function<void()> disconnectHandler_;
  mutable std::mutex demandMu_;
  std::shared_ptr<const std::function<bool()>> demand_;
  std::atomic<CaptureFlashMode> flashMode_{CaptureFlashMode::Off};
  std::atomic<int> configLocks_{0};
  std::atomic<bool> refuseLock_{false};
};

class CaptureSession;

// The video connection of an output inside a session.
class CaptureConnection {
 public:
  explicit CaptureConnection(std::weak_ptr<CaptureSession> session) : session_(std::move(session)) {}
  CaptureSessionPtr session() const { return session_.lock(); }
  bool isActive() const;
  CaptureOrientation videoOrientation() const;

 private:
  std::weak_ptr<CaptureSession> session_;
};
using CaptureConnectionPtr = std::shared_ptr<CaptureConnection>;

// Something a session feeds: the still-image output.
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
 public:
  virtual ~CaptureOutput() = default;
  CaptureSessionPtr session() const { return session_.lock(); }
  // The video connection while the output is in a session, else nullptr.
  CaptureConnectionPtr connectionWithMediaType(const std::string& mediaType = "video") const;
  // The session stopped, paused or lost its camera: requests in work end with `reason`.
  virtual void sessionInterrupted(const std::string& reason) {}

 private:
  friend class CaptureSession;
  std::weak_ptr<CaptureSession> session_;
};
using CaptureOutputPtr = std::shared_ptr<CaptureOutput>;

// One camera input, its outputs and the running stream. Changes made between
// beginConfiguration and commitConfiguration take effect together at the commit.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  static CaptureSessionPtr create(CaptureSessionPreset preset = CaptureSessionPreset::Photo);
  ~CaptureSession();

  CaptureSessionPreset sessionPreset() const;
  void setSessionPreset(CaptureSessionPreset preset);
  CaptureDevicePtr input() const;
  void setInput(CaptureDevicePtr device);
  CaptureOrientation videoOrientation() const { return orientation_; }
  void setVideoOrientation(CaptureOrientation o) { orientation_ = o; }

  void beginConfiguration();
  void commitConfiguration();
  bool isConfiguring() const;

  // An output belongs to one session at a time.
  bool canAddOutput(const CaptureOutputPtr& output) const;
  bool addOutput(const CaptureOutputPtr& output);
  void removeOutput(const CaptureOutputPtr& output);
  std::vector<CaptureOutputPtr> outputs() const;

  // Video frames, on the device's thread.
  void setFrameHandler(CaptureDevice::FrameHandler handler);
  // Whether the handler would take a frame now (device's thread); handed to the input device.
  void setFrameDemand(std::function<bool()> wanted);
  void startRunning();
  // Ends the stream; still requests in work end with "session stopped".
  void stopRunning();
  bool isRunning() const;
  // Paused: the stream runs on, but still requests in work end with "session paused" and new
  // ones are refused at once.
  void setPaused(bool paused);
  bool isPaused() const { return paused_; }
  // The input went away while running (any thread): still requests end with "camera
  // disconnected", the stream stops, then `handler` runs.
  void setInterruptionHandler(std::function<void()> handler);

 private:
  CaptureSession() = default;
  void applyLocked();  // restarts the stream when the input or preset changed while running
  mutable std::recursive_mutex mu_;
  CaptureSessionPreset preset_ = CaptureSessionPreset::Photo;
  CaptureDevicePtr input_, streamingDevice_;
  CaptureSessionPreset streamingPreset_ = CaptureSessionPreset::Photo;
  std::vector<CaptureOutputPtr> outputs_;
  std::shared_ptr<CaptureDevice::FrameHandler> handler_;
  std::function<bool()> demand_;
  int configuring_ = 0;
  bool running_ = false;
  std::atomic<bool> paused_{false};
  std::function<void()> interruptionHandler_;
  std::atomic<CaptureOrientation> orientation_{CaptureOrientation::Portrait};
  void interruptOutputs(const std::string& reason);
  void inputDisconnected(const CaptureDevicePtr& device);
};

// Real seconds a still may take by default: 5. Sanitizer builds convert and encode the picture
// several times slower, and their watchdog waits that much longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr double kStillCaptureTimeout = 30;
#else
inline constexpr double kStillCaptureTimeout = 5;
#endif

// Takes stills of the session's camera as JPEG files on its own queue.
class StillImageOutput : public CaptureOutput {
 public:
  using Completion = std::function<void(const SampleBufferPtr& sample, const std::string& error)>;
  static std::shared_ptr<StillImageOutput> create();

  // Only the codec "jpeg" is known; others are refused (false).
  bool setOutputCodec(const std::string& codec);
  const std::string& outputCodec() const { return codec_; }
  bool isStillImageStabilizationSupported() const { return false; }
  void setAutomaticallyEnablesStillImageStabilizationWhenAvailable(bool on) { stabilize_ = on; }
  void setHighResolutionStillImageOutputEnabled(bool on) { highResolution_ = on; }
  bool isHighResolutionStillImageOutputEnabled() const { return highResolution_; }
  double jpegQuality() const { return quality_; }
  void setJPEGQuality(double q) { quality_ = q; }

  // Takes the camera's current picture at full resolution, upright for the connection's
  // orientation, unmirrored, without any filter. The completion runs exactly once, on the
  // output's own queue (never the GPU processing queue, never a thread that stopping the
  // camera waits for), with the still or an error text: at once for "no connection",
  // "session not running" or "session paused"; "session stopped", "session paused" or
  // "camera disconnected" when that happens while the still is in work; "timed out" when the
  // device gives nothing within the time-out; "capture failed", "encoding failed".
  void captureStillImageAsynchronously(const CaptureConnectionPtr& connection, Completion completion);
  bool isCapturingStillImage() const { return *capturing_ > 0; }
  std::shared_ptr<DispatchQueue> queue() const { return queue_; }
  static std::vector<std::uint8_t> jpegStillImageDataRepresentation(const SampleBuffer& sample);
  // Real seconds a still may take before it ends with "timed out" (kStillCaptureTimeout by default).
  void setCaptureTimeout(double seconds) { timeout_ = seconds; }
  void sessionInterrupted(const std::string& reason) override;

 private:
  struct Request;
  struct Pending;  // requests in work; shared with their threads, which may outlive the output
  StillImageOutput() = default;
  std::shared_ptr<DispatchQueue> queue_;
  std::atomic<double> timeout_{kStillCaptureTimeout};
  std::shared_ptr<Pending> pending_;
  std::string codec_ = "jpeg";
  bool stabilize_ = false, highResolution_ = false;
  double quality_ = 0.92;
  // Shared with queued captures, which may finish after the output is gone.
  std::shared_ptr<std::atomic<int>> capturing_ = std::make_shared<std::atomic<int>>(0);
};
using StillImageOutputPtr = std::shared_ptr<StillImageOutput>;

// Receives each camera frame on the GPU processing queue before it is uploaded; may change the
// frame's planes in place (lock the buffer read-write for that).
class VideoCameraDelegate {
 public:
  virtual ~VideoCameraDelegate() = default;
  virtual void willOutputSampleBuffer(const SampleBuffer& sample) = 0;
};

// The live camera source of the GPU pipeline. Frames come from the session on the device's
// thread; one frame at a time goes to the processing queue (a frame that arrives while the
// previous one is in work is dropped), where the delegate's hook runs, then the frame is
// converted (turned for the orientation, mirrored per position) and sent to the targets, at
// the size they need (GPUOutput::sizeTargetsNeed): a chain ending in a preview smaller than
// the frame runs at the preview's pixel size, a capture pending anywhere gets the full frame.
class VideoCamera : public GPUOutput, public std::enable_shared_from_this<VideoCamera> {
 public:
  // nullptr without a GPU context or without a device for the position.
  static std::shared_ptr<VideoCamera> create(CaptureSessionPreset preset, CaptureDevicePosition position);
  ~VideoCamera() override;

  void setDelegate(std::weak_ptr<VideoCameraDelegate> delegate);
  void setOutputImageOrientation(CaptureOrientation o);
  CaptureOrientation outputImageOrientation() const { return orientation_; }
  void setHorizontallyMirrorFrontFacingCamera(bool on) { mirrorFront_ = on; }
  void setHorizontallyMirrorRearFacingCamera(bool on) { mirrorBack_ = on; }
  bool horizontallyMirrorFrontFacingCamera() const { return mirrorFront_; }
  bool horizontallyMirrorRearFacingCamera() const { return mirrorBack_; }
  void setCaptureSessionPreset(CaptureSessionPreset preset);
  CaptureSessionPreset captureSessionPreset() const { return session_->sessionPreset(); }

  void startCameraCapture();
  void stopCameraCapture();
  // While paused, frames are dropped before the hook and stills are refused; the device keeps
  // running. Pause and resume never start or stop the stream.
  void pauseCameraCapture();
  void resumeCameraCapture();
  bool isRunning() const { return session_->isRunning(); }
  bool isPaused() const { return paused_; }
  // Switches to the device of the other position; a device that faces either way (the scene
  // camera) is turned. False, and nothing changes, when there is no camera for the other
  // position (a single webcam).
  bool rotateCamera();
  // Runs on the main queue when the camera goes away while running (unplugged).
  void setInterruptionHandler(std::function<void()> handler);
  CaptureDevicePosition cameraPosition() const { return position_; }
  CaptureDevicePtr inputCamera() const { return session_->input(); }
  CaptureSessionPtr captureSession() const { return session_; }

  long framesDelivered() const { return delivered_; }  // reached the targets
  long framesDropped() const { return dropped_; }      // came while one was in work

 private:
  VideoCamera() = default;
  void onFrame(const PixelBufferPtr& frame);
  void process(const PixelBufferPtr& frame);
  GPUYCbCrInput::Rotation rotation() const;
  class Relay;

  CaptureSessionPtr session_;
  std::shared_ptr<GPUYCbCrInput> converter_;
  std::shared_ptr<Relay> relay_;
  std::mutex delegateMu_;
  std::weak_ptr<VideoCameraDelegate> delegate_;
  std::atomic<CaptureDevicePosition> position_{CaptureDevicePosition::Back};
  std::atomic<CaptureOrientation> orientation_{CaptureOrientation::Portrait};
  std::atomic<bool> mirrorFront_{false}, mirrorBack_{false}, paused_{false}, inFlight_{false};
  std::atomic<long> delivered_{0}, dropped_{0};
};
using VideoCameraPtr = std::shared_ptr<VideoCamera>;

}  // namespace kit
