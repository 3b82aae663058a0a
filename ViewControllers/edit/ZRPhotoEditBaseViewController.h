// The base of the two still-photo screens (the photo screen after a shot and the album edit
// screen): one still picture shown through the still-photo edit engine, kept in step with the
// screen's settings by a serial queue of preview updates, and the save road.
//
// Threads: everything here runs on the main thread except the preview operations, which run
// on the screen's serial queue. An operation holds the engine and a settings slot, never the
// screen: each change puts a copy of the settings into the slot, and an operation renders the
// copy it finds when it starts (so the newest settings win and nothing reads the screen's
// settings off the main thread). Picture swaps run on the same queue and are never cancelled.
// Leaving the screen cancels the updates that have not started.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <kit/OperationQueue.h>

#include "Services/ZREditBaseViewController.h"
#include "ZRImageEditEngine.h"

// The newest settings copy for the next preview update; taken once.
class ZRPreviewSettingsSlot {
 public:
  void put(ZREditParamPtr p) {
    std::lock_guard<std::mutex> lock(mu_);
    latest_ = std::move(p);
  }
  ZREditParamPtr take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::move(latest_);
  }

 private:
  std::mutex mu_;
  ZREditParamPtr latest_;
};

class ZRPhotoEditBaseViewController : public ZREditBaseViewController {
 public:
  ZRPhotoEditBaseViewController();
  ~ZRPhotoEditBaseViewController() override;

  // The unedited photo: the cropped capture or the picked album photo; set before load.
  kit::ImagePtr sourceImage() const { return sourceImage_.load(); }
  void setSourceImage(kit::ImagePtr image) { sourceImage_.store(std::move(image)); }

  bool share() const { return share_; }
  // The unedited photo has been (or is being) written by this screen, or never must be.
  bool originalSaved() const { return originalSaved_->load(); }
  void setOriginalSaved(bool v) { originalSaved_->store(v); }

  const ZRImageEditEnginePtr& engine() const { return engine_; }
  std::shared_ptr<kit::GPUImageView> imageView() const { return imageView_.load(); }
  const std::shared_ptr<kit::OperationQueue>& queue() const { return processQueue_; }
  // The filter-strength slider: the album edit screen makes one, elsewhere nullptr.
  const std::shared_ptr<kit::Slider>& intensitySlider() const { return intensitySlider_; }

  void viewDidLoad() override;
  void createImageView();
  void observeChanges();
  // Queues one preview update with the current settings; cancels the waiting ones.
  void updateResult();
  // Queues the engine's switch to another picture (never cancelled, in order with updates);
  // the preview renders it at most at the screen's pixel size.
  void setEngineSourceImage(const kit::ImagePtr& image);
  // The save road: the picture to keep, stamped when it applies, written to the album (and
  // the unedited photo once, when the setting asks for it), the event, then the share screen
  // at once (share; it tells how the write fared) or, once the album has answered, the camera
  // screen. A picture that cannot be made or written shows an alert and keeps the person on
  // this screen with the photo; a plain save in flight ignores further calls.
  void completeEdit(bool share);
  // A plain save waits for the album.
  bool isSaving() const { return saving_; }
  // The watermark hook; nothing happens.
  virtual void showWaterMark() {}
  // Whether a save stamps the watermark (when the setting is on): the photo screen only.
  virtual bool stampsWatermark() const { return false; }

  // Number of preview renders that ran (tests and benchmarks).
  int renderedUpdates() const { return renderCount_->load(); }
  // Blocks until the queued operations have run (tests and benchmarks; main thread).
  void waitForPreviewUpdates();

 protected:
  void setIntensitySlider(std::shared_ptr<kit::Slider> s) { intensitySlider_ = std::move(s); }

 private:
  std::shared_ptr<kit::Slider> intensitySlider_;
  std::atomic<kit::ImagePtr> sourceImage_;
  std::atomic<std::shared_ptr<kit::GPUImageView>> imageView_;
  bool share_ = false;
  bool saving_ = false;
  std::shared_ptr<std::atomic<bool>> originalSaved_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<kit::OperationQueue> processQueue_;
  std::shared_ptr<kit::Observer> observe_;
  ZRImageEditEnginePtr engine_;
  std::shared_ptr<ZRPreviewSettingsSlot> slot_ = std::make_shared<ZRPreviewSettingsSlot>();
  std::vector<std::weak_ptr<kit::Operation>> pendingUpdates_;
  std::shared_ptr<std::atomic<int>> renderCount_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> latestSwap_ = std::make_shared<std::atomic<int>>(0);
};
