// The camera screen's bottom bar: the shutter in the middle (its picture shows the self-timer's
// seconds), the collage and filter buttons to its right, the album thumbnail and the beauty
// button (its picture shows the beauty level) to its left. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <kit/ui/Controls.h>

#include "Services/ZREditBaseViewController.h"

class ZRCameraBottomBar : public std::enable_shared_from_this<ZRCameraBottomBar> {
 public:
  struct Actions {
    std::function<void()> takePhoto;                    // the shutter
    std::function<void(ZREditStatus)> enterEditStatus;  // the panel buttons open or close theirs
    std::function<void()> openAlbum;                    // the thumbnail, when there may be photos
  };
  // Adds the bar to `root` below `topBar`: on a small screen a fixed strip along the foot, a
  // little clear, over the preview; else white from the foot of `preview` down. The beauty
  // picture follows `param`'s level.
  static std::shared_ptr<ZRCameraBottomBar> create(const kit::ViewPtr& root, const kit::ViewPtr& topBar,
                                                   const kit::ViewPtr& preview, bool smallScreen,
                                                   const ZREditParamPtr& param, Actions actions);

  const kit::ViewPtr& view() const { return bar_; }

  const std::shared_ptr<kit::Button>& shutter() const { return shutter_; }
  const std::shared_ptr<kit::Button>& filterBtn() const { return filter_; }
  const std::shared_ptr<kit::Button>& collageBtn() const { return collage_; }
  const std::shared_ptr<kit::Button>& beautyBtn() const { return beauty_; }
  // The buttons a tap on the top bar's overlay passes to.
  std::vector<std::shared_ptr<kit::Button>> funtionbtns() const { return {beauty_, shutter_, collage_, filter_}; }

  // Loads the newest picture of the library that decodes into the thumbnail off the main thread
  // (none without access to the photos; the thumbnail's accessibility label is "album-photo"
  // while it shows one), and learns whether the library holds any photo. The newest refresh
  // started wins over an older one that answers later.
  void refreshAlbumThumb();

 private:
  explicit ZRCameraBottomBar(Actions actions) : actions_(std::move(actions)) {}
  void addButtons(const kit::ViewPtr& bar, const ZREditParamPtr& param);
  // A tap on the thumbnail opens the picker (logged) whenever the library may hold a photo.
  void onAlbum();
  // False only without access to the photos, or when the newest refresh found the library
  // empty and the album folder has not changed since (a save by the application changes it).
  // Before any refresh has answered: true, as the picker says when there are no photos.
  bool albumMayHoldPhotos() const;
  // A tap on `button` logs `event` and opens `status`'s panel, or closes the panel it shows.
  void togglesPanel(const std::shared_ptr<kit::Button>& button, ZREditStatus status, const char* event);

  Actions actions_;
  kit::ViewPtr bar_;
  std::shared_ptr<kit::Button> shutter_, filter_, collage_, beauty_;
  std::shared_ptr<kit::ImageView> albumImgView_;
  // What the newest refresh to answer learned: nullopt before any has; else whether the
  // library held a photo, and the album folder's modification time taken before it looked.
  std::optional<bool> libraryHoldsPhotos_;
  std::optional<std::filesystem::file_time_type> albumStamp_;
  std::uint64_t refreshesStarted_ = 0, refreshShown_ = 0;
};
