// The collage the camera screen fills: the template selected in the collage strip, the shots so
// far with the cell the next one fills, and that cell's ratio, mask, icon and emoji. The cell's
// icon lies over the preview. Main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <kit/ui/Controls.h>

#include "Services/ZRCollageShot.h"

class ZRCollage;

class ZRCameraCollage {
 public:
  // The selected template when its shots fill cells; null when every shot is a single photo.
  static std::shared_ptr<ZRCollage> collageBeingShot();

  const ZRCollageShots& shots() const { return shots_; }
  void resetCollageImages() { shots_.reset(); }
  void setCollageIndex(std::size_t index) { shots_.setCollageIndex(index); }
  // Stores the shot of the cell being shot; true when every cell of `collage` has one, else the
  // next cell is the one being shot.
  bool setImageData(ZRCollageShot shot, const ZRCollage& collage);

  // Height / width of the cell being shot, in output pixels; 4:3 without a template.
  double currentRatio() const;
  // The template's mask picture of the cell being shot; null without a template.
  kit::ImagePtr previewMaskImage() const;
  // The emoji over the cell being shot: its shot's, else a random one (which may be null); none
  // for a template without emoji.
  std::optional<kit::ImagePtr> emojiForCell() const;

  // Adds the icon of the cell being shot to `host` at `frame`.
  void addCellIcon(const kit::ViewPtr& host, const kit::Rect& frame);
  // Shows the icon of the cell being shot; hidden when shots are single photos.
  void updateCellIcon();

 private:
  ZRCollageShots shots_;
  std::shared_ptr<kit::ImageView> currentCollageThumb_;
};
