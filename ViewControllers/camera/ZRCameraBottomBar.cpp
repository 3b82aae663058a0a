/*
 * Builds the camera's bottom bar and wires its buttons. The shutter sits centred, collage and
 * filter are spaced between the shutter and the right edge, and the thumbnail and beauty button
 * between the left edge and the shutter. Taps reach the Actions callbacks through handlers that
 * hold the bar weakly. refreshAlbumThumb loads the thumbnail off the main thread; its result and
 * the album folder's timestamp decide whether a thumbnail tap opens the picker.
 */
#include "camera/ZRCameraBottomBar.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <kit/AssetsLibrary.h>
#include <kit/Dispatch.h>
#include <kit/Permissions.h>
#include <kit/PhotoLibrary.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/DataTracking.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRTopBarButton.h"
#include "camera/ZRButtonPictures.h"
#include "views/ZRDistributeSubView.h"
#include "views/ZRFilterContainerView.h"

namespace {

constexpr double kSmallBarHeight = 116;
constexpr double kBarButtonSide = 40;
constexpr double kShutterShare = 0.82;  // of the bar's height
constexpr int kAlbumThumbSide = 100;    // what the picker lists
// The thumbnail's label while it shows a photo, so flows and screen readers can tell it from
// the blank button.
constexpr const char* kAlbumPhotoLabel = "album-photo";

kit::ImagePtr image(const std::string& name) { return kit::imageNamed(name); }

// The delay mode picks the foreground picture. Mode 0, or any mode above 3, clears it and leaves
// only the background image; mode 2 gives the picture named kNames[2].
zr_camera::StatePictures shutterPictures(const kit::Change& c) {
  static const char* const kNames[] = {"", "3S", "5S", "10S"};
  const auto mode = c.get<std::uint64_t>();
  return {{kit::StateNormal, mode >= 1 && mode <= 3 ? image(kNames[mode]) : nullptr}};
}

zr_camera::StatePictures beautyPictures(const kit::Change& c) {
  const auto level = c.get<std::uint64_t>();
  kit::ImagePtr normal, pressed;
  // Levels 0 to 4 map to stems numbered 1 to 5, so level 2 gives suffix 3. A higher level leaves
  // all three states without a picture.
  if (level <= 4) {
    const std::string stem = "qiangdu－" + std::to_string(level + 1);
    normal = image(stem);
    pressed = image(ZRPressedImageName(stem));
  }
  return {{kit::StateNormal, normal}, {kit::StateHighlighted, pressed}, {kit::StateSelected, pressed}};
}

// The album folder's modification time; it changes whenever a photo is saved to the album.
std::optional<std::filesystem::file_time_type> albumFolderStamp() {
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(kit::PhotoLibrary::shared().albumDir(), ec);
  // An unreadable folder gives nullopt, which albumMayHoldPhotos treats as a possible change.
  if (ec) return std::nullopt;
  return stamp;
}

void placeSquare(const kit::ViewPtr& button, const kit::ViewPtr& bar) {
  button->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerY().equalTo(bar);
    make.size().equalTo(kit::Size{kBarButtonSide, kBarButtonSide});
  });
}

}  // namespace

std::shared_ptr<ZRCameraBottomBar> ZRCameraBottomBar::create(const kit::ViewPtr& root, const kit::ViewPtr& topBar,
                                                             const kit::ViewPtr& preview, bool smallScreen,
                                                             const ZREditParamPtr& param, Actions actions) {
  // Made with new because the constructor is private, and make_shared cannot reach it.
  std::shared_ptr<ZRCameraBottomBar> part(new ZRCameraBottomBar(std::move(actions)));
  auto bar = kit::View::create();
  root->insertSubviewBelow(bar, topBar.get());
  bar->setBackgroundColor(kit::Color{1, 1, 1, smallScreen ? 0.9 : 1});
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    if (smallScreen)
      make.height().equalTo(kSmallBarHeight);
    else
      make.top().equalTo(preview->bottom());
  });
  part->bar_ = bar;
  // addButtons runs only after the shared_ptr exists, because its tap handlers call
  // weak_from_this.
  part->addButtons(bar, param);
  return part;
}

void ZRCameraBottomBar::addButtons(const kit::ViewPtr& bar, const ZREditParamPtr& param) {
  std::weak_ptr<ZRCameraBottomBar> weak = weak_from_this();
  shutter_ = kit::Button::create();
  shutter_->accessibilityIdentifier = "shutter";
  shutter_->touchUpInside([weak] {
    if (auto self = weak.lock()) self->actions_.takePhoto();
  });
  shutter_->setBackgroundImage(image("paizhao－normal"), kit::StateNormal);
  shutter_->setBackgroundImage(image("paizhao－pressed"), kit::StateHighlighted);
  // The shared settings outlive the button, so the reference overload is used. The delay mode sets
  // the foreground picture over the background images set just above.
  zr_camera::bindPicturesToKeys(shutter_, ZRCameraSetting::sharedInstance(), {"delayMode"}, shutterPictures);
  bar->addSubview(shutter_);
  shutter_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.center().equalTo(bar);
    make.height().equalTo(bar->height()).multipliedBy(kShutterShare);
    // The shutter is square: its width follows its height, which is 0.82 of the bar's. A 116-point
    // bar gives a shutter of about 95 points.
    make.width().equalTo(shutter_->height());
  });

  filter_ = ZRFilterBtn::create();
  filter_->accessibilityIdentifier = "filters";
  togglesPanel(filter_, ZREditStatus::Filter, "camera_click_filter");
  bar->addSubview(filter_);

  collage_ = kit::Button::create();
  collage_->accessibilityIdentifier = "collages";
  collage_->setImage(image("collage－normal"), kit::StateNormal);
  collage_->setImage(image("collage－pressed"), kit::StateSelected);
  togglesPanel(collage_, ZREditStatus::Collage, "camera_click_collage");
  bar->addSubview(collage_);
  placeSquare(collage_, bar);
  placeSquare(filter_, bar);
  distributeSpacingHorizontallyWith(bar, {collage_, filter_}, shutter_->right(), bar->right());

  albumImgView_ = std::make_shared<kit::ImageView>();
  albumImgView_->accessibilityIdentifier = "album";
  albumImgView_->layer().setCornerRadius(kBarButtonSide / 2);
  albumImgView_->setClipsToBounds(true);
  albumImgView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  bar->addSubview(albumImgView_);
  // Until this refresh answers, libraryHoldsPhotos_ stays nullopt, and a tap on the thumbnail
  // still opens the picker.
  refreshAlbumThumb();
  albumImgView_->setUserInteractionEnabled(true);
  albumImgView_->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->onAlbum();
  }));

  beauty_ = kit::Button::create();
  beauty_->accessibilityIdentifier = "beauty";
  // The edit param is passed as a shared_ptr, so the observation keeps it alive.
  zr_camera::bindPicturesToKeys(beauty_, param, {"beautyLevel"}, beautyPictures);
  togglesPanel(beauty_, ZREditStatus::Beauty, "camera_click_beautify");
  bar->addSubview(beauty_);
  placeSquare(albumImgView_, bar);
  placeSquare(beauty_, bar);
  distributeSpacingHorizontallyWith(bar, {albumImgView_, beauty_}, bar->left(), shutter_->left());
}

void ZRCameraBottomBar::togglesPanel(const std::shared_ptr<kit::Button>& button, ZREditStatus status,
                                     const char* event) {
  std::weak_ptr<ZRCameraBottomBar> weak = weak_from_this();
  std::weak_ptr<kit::Button> weakButton = button;
  button->touchUpInside([weak, weakButton, status, event] {
    DataTracking::logEvent(event);
    auto self = weak.lock();
    auto pressed = weakButton.lock();
    // The selection is read at tap time. A selected button means its panel is open, so the tap
    // asks for None and the panel closes.
    if (self && pressed) self->actions_.enterEditStatus(pressed->isSelected() ? ZREditStatus::None : status);
  });
}

void ZRCameraBottomBar::refreshAlbumThumb() {
  std::weak_ptr<ZRCameraBottomBar> weak = weak_from_this();
  // Each call gets a higher number, so the main-queue step can drop an answer older than the last
  // one shown.
  const std::uint64_t refresh = ++refreshesStarted_;
  kit::DispatchQueue::global()->async([weak, refresh] {
    // The stamp before the listing: a photo saved after the listing changes it.
    const auto stamp = albumFolderStamp();
    kit::ImagePtr thumb;
    bool holdsPhotos = false;
    if (kit::Permissions::status(kit::MediaAccess::Photos) == kit::AuthorizationStatus::Authorized) {
      const auto newestFirst = kit::AssetsLibrary().fetchNewestFirst();
      holdsPhotos = !newestFirst.empty();
      // holdsPhotos counts any asset, even one that fails to decode, so the thumbnail can be null
      // while the library is not empty.
      thumb = kit::PhotoLibrary::thumbnailOfFirstReadable(newestFirst, kAlbumThumbSide);
    }
    kit::DispatchQueue::main()->async([weak, refresh, stamp, thumb, holdsPhotos] {
      auto self = weak.lock();
      // An answer numbered below the last one shown is dropped, so a slow older listing cannot
      // overwrite a newer result.
      if (!self || refresh < self->refreshShown_) return;
      self->refreshShown_ = refresh;
      self->libraryHoldsPhotos_ = holdsPhotos;
      self->albumStamp_ = stamp;
      self->albumImgView_->setImage(thumb);
      self->albumImgView_->accessibilityLabel = thumb ? kAlbumPhotoLabel : "";
    });
  });
}

bool ZRCameraBottomBar::albumMayHoldPhotos() const {
  if (kit::Permissions::status(kit::MediaAccess::Photos) != kit::AuthorizationStatus::Authorized) return false;
  // Both nullopt (no refresh has answered yet) and a non-empty listing allow the tap.
  if (libraryHoldsPhotos_.value_or(true)) return true;
  const auto stamp = albumFolderStamp();
  // Otherwise the library was last seen empty. The tap is allowed only when the stamp cannot be
  // read or differs from the one taken before that listing, as it does after a save.
  return !stamp || stamp != albumStamp_;
}

void ZRCameraBottomBar::onAlbum() {
  if (!albumMayHoldPhotos()) return;
  DataTracking::logEvent("camera_click_gallery");
  actions_.openAlbum();
}
