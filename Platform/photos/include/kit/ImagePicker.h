// The album picker: a full-screen grid of the photos a person can pick, newest first, in the
// groups of an AssetsLibrary (the application's album, then Pictures), with a Cancel button.
// Thumbnails are made on a background queue and set on the main queue. Identifiers: each
// cell "photo:N" (N counts the grid in display order, 0 the newest of the first group that
// has photos), the Cancel button "picker-cancel".
//
// The picker never dismisses itself on a pick: its presenter does (as the phone's picker
// leaves it to its delegate). Without a cancel handler, Cancel dismisses the picker.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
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

  const std::vector<PhotoGroup>& groups() const { return groups_; }
  const std::shared_ptr<CollectionView>& collectionView() const { return grid_; }
  // Lists the groups again and redraws the grid.
  void reload();
  // Thumbnails that are still being made.
  int pendingThumbnails() const { return pending_; }

  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return true; }

  // Internal to the grid's cells and data source.
  const PhotoAsset* assetAt(const IndexPath& ip) const;
  int displayIndex(const IndexPath& ip) const;
  void requestThumbnail(const IndexPath& ip, const std::shared_ptr<ImageView>& target);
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
  std::map<std::string, ImagePtr> thumbnails_;  // by path
  std::shared_ptr<DispatchQueue> thumbQueue_;
  int pending_ = 0;
  int thumbPixels_ = 0;
};

}  // namespace kit
