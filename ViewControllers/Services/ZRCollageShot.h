// The shots of a collage being filled by the camera screen, in cell order, and the delegate
// through which the collage result screen asks for one cell to be shot again. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <kit/Image.h>

#include "ZREditParam.h"

// One stored shot.
struct ZRCollageShot {
  std::shared_ptr<const std::vector<std::uint8_t>> imgData;  // the JPEG as delivered, uncropped
  kit::ImagePtr emoji;    // the emoji shown when shot; emoji templates only, may be null
  ZREditParamPtr param;   // a private copy of the settings at the time of the shot
  double ratio = 1;       // height / width of the cell in output pixels
  bool mirrored = false;  // a front-camera shot with mirroring on
};

// `collageImages` and `collageIndex` of the camera screen.
class ZRCollageShots {
 public:
  const std::vector<ZRCollageShot>& collageImages() const { return shots_; }
  std::size_t collageIndex() const { return index_; }
  void setCollageIndex(std::size_t i) { index_ = i; }
  // No shots, index 0.
  void reset();
  // Stores the shot at collageIndex (replacing a shot taken there before, else appended).
  // True when there are now `imageCount` shots; otherwise the index moves to the next cell.
  bool setImageData(ZRCollageShot shot, std::size_t imageCount);
  // The stored shot of the cell being shot, or null when it has none yet.
  const ZRCollageShot* shotAtIndex() const;

 private:
  std::vector<ZRCollageShot> shots_;
  std::size_t index_ = 0;
};

// Sent by the collage result screen: shoot cell `index` again.
class ZRCollageViewControllerDelegate {
 public:
  virtual ~ZRCollageViewControllerDelegate() = default;
  virtual void shouldRetakePhotoAtIndex(std::size_t index) = 0;
};
