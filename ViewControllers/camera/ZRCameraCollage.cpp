/*
 * Tracks which collage cell the camera is shooting for the template selected in the shared collage
 * data source, and derives that cell's preview ratio, mask, emoji and icon. Each query reads the
 * selected template again, so a new selection shows on the next call without any notice. The shots
 * and the current cell index live in shots_. addCellIcon must run before updateCellIcon does
 * anything.
 */
#include "camera/ZRCameraCollage.h"

#include "ZRCollage.h"

namespace {

// Height over width used when no template is selected.
constexpr double kSinglePhotoRatio = 4.0 / 3;

std::shared_ptr<ZRCollage> selectedCollage() { return ZRCollageDataSource::sharedInstance()->selectedCollage(); }

}  // namespace

std::shared_ptr<ZRCollage> ZRCameraCollage::collageBeingShot() {
  const auto collage = selectedCollage();
  // A template marked ignoreCollage is treated like no template, so every shot is a single photo.
  return collage && !collage->ignoreCollage() ? collage : nullptr;
}

bool ZRCameraCollage::setImageData(ZRCollageShot shot, const ZRCollage& collage) {
  // The template's image count tells shots_ how many cells there are, and shots_ decides when they
  // are all filled.
  return shots_.setImageData(std::move(shot), collage.imageCount());
}

double ZRCameraCollage::currentRatio() const {
  const auto collage = selectedCollage();
  if (!collage) return kSinglePhotoRatio;
  const kit::Rect cell = collage->frameForImageAt(shots_.collageIndex());
  // A cell with no positive width and height falls back to the template's own ratio, which also
  // avoids dividing by a zero width.
  if (!(cell.width() > 0 && cell.height() > 0)) return collage->ratio();
  // Scales the template ratio by the cell's height over width: ratio 1.5 and a cell 200 wide by
  // 100 high give 1.5 × 0.5 = 0.75.
  return collage->ratio() * (cell.height() / cell.width());
}

kit::ImagePtr ZRCameraCollage::previewMaskImage() const {
  const auto collage = selectedCollage();
  return collage ? collage->maskImageAtIndex(shots_.collageIndex()) : nullptr;
}

std::optional<kit::ImagePtr> ZRCameraCollage::emojiForCell() const {
  const auto collage = selectedCollage();
  if (!collage || !collage->emojiEmbeded()) return std::nullopt;
  const ZRCollageShot* shot = shots_.shotAtIndex();
  // A cell that already has a shot with an emoji keeps it; otherwise a random emoji is drawn on
  // each call.
  return shot && shot->emoji ? shot->emoji : ZRCollageDataSource::sharedInstance()->randomEmoji();
}

void ZRCameraCollage::addCellIcon(const kit::ViewPtr& host, const kit::Rect& frame) {
  // Each call creates a new view and replaces the member.
  currentCollageThumb_ = std::make_shared<kit::ImageView>();
  currentCollageThumb_->setContentMode(kit::ContentMode::Center);
  host->addSubview(currentCollageThumb_);
  currentCollageThumb_->setFrame(frame);
}

void ZRCameraCollage::updateCellIcon() {
  if (!currentCollageThumb_) return;
  const auto collage = selectedCollage();
  currentCollageThumb_->setImage(collage ? collage->iconForImageAt(shots_.collageIndex()) : nullptr);
  // Without a template, or with an ignored one, the icon is hidden rather than removed, so a later
  // selection only needs this call.
  currentCollageThumb_->setHidden(!collage || collage->ignoreCollage());
}
