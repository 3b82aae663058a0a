// The process-wide camera settings: self-timer, touch shot, camera in use, ratio mode, flash,
// front-camera mirroring, watermark and saving the unedited photo. Held in memory and written,
// all eight together, as one dictionary under "CameraSettingKey" in the user defaults
// (synchronised) on every effective change. Observable under each field's name.
// Threads: setters on the main thread; getters from any thread (the capture completion reads
// them on its own queue), so every field is an atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include <kit/Observable.h>
#include <kit/Value.h>

class ZRCameraSetting : public kit::Observable {
 public:
  static ZRCameraSetting& sharedInstance();
  // Reads the stored dictionary; when there is none (or it is not a dictionary), stores and
  // synchronises the defaults first. Tests make their own over a fresh data folder.
  ZRCameraSetting();

  std::uint64_t delayMode() const { return delayMode_; }  // 0 off, 1: 3 s, 2: 5 s, 3: 10 s
  bool touchMode() const { return touchMode_; }
  bool usingBackCamera() const { return usingBackCamera_; }
  double ratioMode() const { return ratioMode_; }
  std::uint64_t flashMode() const { return flashMode_; }  // 0 off, 1 on
  bool autoMirrorFrontCamera() const { return autoMirrorFrontCamera_; }
  bool addWatermark() const { return addWatermark_; }
  bool autoSaveOriginal() const { return autoSaveOriginal_; }

  // Each stores and saves only a different value; observers hear every call.
  void setDelayMode(std::uint64_t v);
  void setTouchMode(bool v);
  void setUsingBackCamera(bool v);
  void setRatioMode(double v);
  void setFlashMode(std::uint64_t v);
  void setAutoMirrorFrontCamera(bool v);
  void setAddWatermark(bool v);
  void setAutoSaveOriginal(bool v);

  void toggleDelayMode();  // 0, 1, 2, 3, 0 ...
  void toggleTouchMode();
  void toggleCameraMode();
  void toggleFlashMode();  // 0 <-> 1
  void toggleAutoMirrorFrontCamera();

  static kit::Value defaultSettingInfo();
  kit::Value currentSettingInfo() const;
  void saveSettingInfo();

  std::any valueForKey(const std::string& key) const override;

 private:
  template <class T, class U>
  void change(const char* key, std::atomic<T>& field, U value);

  std::atomic<std::uint64_t> delayMode_{0};
  std::atomic<bool> touchMode_{false};
  std::atomic<bool> usingBackCamera_{false};
  std::atomic<double> ratioMode_{1};
  std::atomic<std::uint64_t> flashMode_{0};
  std::atomic<bool> autoMirrorFrontCamera_{true};
  std::atomic<bool> addWatermark_{true};
  std::atomic<bool> autoSaveOriginal_{false};
};
