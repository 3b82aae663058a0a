// A shot of the camera screen in work, from the shutter to the picture. It keeps the screen's
// touches off, fires the front flash first where the device has no flash of its own, covers the
// preview with a still of it while the live frames are held, shows the busy indicator, asks the
// capture for the still and hands a good JPEG to the screen, which stores it or has the single
// photo made here. A still that does not come ends the shot with an alert, unless the no-camera
// message already says why. Main thread; the single photo is cropped and scaled on a background
// queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kit/Image.h>
#include <kit/ui/Controls.h>

#include "camera/ZRCameraCapture.h"
#include "camera/ZRCameraPreview.h"

class ZRCameraShot : public std::enable_shared_from_this<ZRCameraShot> {
 public:
  using JPEG = ZRCameraCapture::JPEG;
  struct Hooks {
    std::function<void()> showFrontFlash;  // lights the screen white in place of a flash
    std::function<void(JPEG)> picture;     // the still came; the shot is still in work
  };
  // Without a capture every shot ends as a still that did not come.
  ZRCameraShot(std::weak_ptr<kit::View> screenView, std::shared_ptr<ZRCameraPreview> preview,
               std::shared_ptr<ZRCameraCapture> capture, Hooks hooks);

  bool isCapturing() const { return capturing_; }
  // Starts a shot; nothing while one is in work.
  void doCapture();
  // Makes the single photo of `jpeg` (cropped centred to `ratio`, mirrored when asked) and gives
  // it to `show` on the main thread, then ends the shot; a JPEG that is no picture ends it with
  // an alert.
  void singlePhoto(JPEG jpeg, double ratio, bool mirrored, std::function<void(const kit::ImagePtr&)> show);
  // Gives the screen back its touches and live picture.
  void finishCapture();
  // The front camera's flash: `window` white for a moment, fading as the still is taken.
  static void flashWhite(const kit::ViewPtr& window);

 private:
  void stillCaptureCompletion(JPEG jpeg, const std::string& error);

  std::weak_ptr<kit::View> screenView_;
  std::shared_ptr<ZRCameraPreview> preview_;
  std::shared_ptr<ZRCameraCapture> capture_;
  Hooks hooks_;
  bool capturing_ = false;
};
