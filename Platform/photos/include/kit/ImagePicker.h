// The album picker: a full-screen grid of the photos a person can pick, newest first, in the
// groups of an AssetsLibrary (the application's album, then Pictures), with a Cancel button.
// Thumbnails are made on a background queue and set on the main queue. The picker keeps the
// kKeptThumbnails it used last (the cells on screen and a few screens around them) and makes
// the others again when they are scrolled back; a cell given another photo before its
// thumbnail's job has started drops that job undecoded. Identifiers: each
// cell "photo:N" (N counts the grid in display order, 0 the newest of the first group that
// has photos), the Cancel button "picker-cancel".
//
// The picker never dismisses itself on a pick: its presenter does (as the phone's picker
// leaves it to its delegate). Without a cancel handler, Cancel dismisses the picker.
// Main thread only.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/AssetsLibrary.h"
#include "kit/UI.h"

namespace kit {

// What a pick hands back.
struct ImagePickerInfo {
  std::string mediaType = "public.image";
  // The photo's URL: "assets-library://asset/asset.JPG?id=...&ext=JPG" for an album photo,
  // "file:///..." for a picture of the Pictures folder.
  std::string referenceURL;
};

class ImagePickerController : public ViewController {
 public:
  explicit ImagePickerController(std::shared_ptr<AssetsLibrary> library = nullptr);
  ~ImagePickerController() override;

  std::function<void(ImagePickerController& picker, const ImagePickerInfo& info)> didFinishPicking;
  std::function<void(ImagePickerController& picker)> didCancel;

  // Side of one thumbnail cell in points, and the thumbnails' pixel side.
  static constexpr int kColumns = 4;
  static constexpr double kSpacing = 2;
  static constexpr double kHeaderHeight = 32;
  // Thumbnails kept while the picker is open: about four screens of the grid.
  static constexpr int kKeptThumbnails = 120;

  const std::vector<PhotoGroup>& groups() const { return groups_; }
  const std::shared_ptr<CollectionView>& collectionView() const { return grid_; }
  // Lists the groups again and redraws the grid.
  void reload();
  // Thumbnails that are still being made (or dropped, their jobs not yet ended).
  int pendingThumbnails() const { return pending_; }
  // Thumbnails kept now, at most kKeptThumbnails.
  int keptThumbnails() const { return int(thumbnails_.size()); }

  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return true; }

  // Internal to the grid's cells and data source.
  const PhotoAsset* assetAt(const IndexPath& ip) const;
  int displayIndex(const IndexPath& ip) const;
  // A cell's ask for its photo's thumbnail; the cell sets `cancelled` when it is given another
  // photo, and a job that has not started then ends without decoding.
  struct ThumbnailRequest {
    std::atomic<bool> cancelled{false};
  };
  // Sets a kept thumbnail at once and answers nullptr; else queues a job and answers its request.
  std::shared_ptr<ThumbnailRequest> requestThumbnail(const IndexPath& ip, const std::shared_ptr<ImageView>& target);
  void pick(const IndexPath& ip);
  void cancel();

 private:
  std::shared_ptr<AssetsLibrary> library_;
  std::vector<PhotoGroup> groups_;
  std::vector<int> shownGroups_;  // indexes of non-empty groups, one section each
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<CollectionView> grid_;
  std::vector<std::shared_ptr<Label>> headers_;
  std::shared_ptr<Label> emptyLabel_;
  std::shared_ptr<void> gridSource_;
  // The kept thumbnail, now the last used (itself nullptr for a photo that does not decode), or
  // nullopt.
  std::optional<ImagePtr> keptThumbnail(const std::string& path);
  void keepThumbnail(const std::string& path, ImagePtr thumbnail);

  using KeptThumbnails = std::list<std::pair<std::string, ImagePtr>>;  // by path, last used first
  KeptThumbnails thumbnails_;
  std::unordered_map<std::string, KeptThumbnails::iterator> thumbnailIndex_;
  std::shared_ptr<DispatchQueue> thumbQueue_;
  int pending_ = 0;
  int thumbPixels_ = 0;
};

}  // namespace kit
