// Collage templates (folders of the "collage" resource folder), collage packs and the
// process-wide collage catalogue.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZRCameraHelper.h"
#include "ZRShopItem.h"
#include "kit/Observable.h"
#include "kit/ui/Geometry.h"

inline constexpr const char* ZRCollageDataSourceChangedNotification = "ZRCollageDataSourceChangedNotification";

class ZRCollage {
 public:
  // Reads `folder`/config.json. Null (with a log line) when the file is unreadable, its
  // "aspect_ratio" is missing or not positive, or a "cells" entry is not four numbers.
  static std::shared_ptr<ZRCollage> initWithPath(const std::filesystem::path& folder, const std::string& identifier);

  const std::vector<kit::Rect>& cells() const { return cells_; }
  const std::vector<std::string>& covers() const { return covers_; }
  bool emoji() const { return emoji_; }
  bool emojiEmbeded() const { return emoji_; }
  // Height over width (1 / the stored width-over-height aspect ratio).
  double ratio() const { return 1.0 / aspectRatio_; }
  const std::filesystem::path& path() const { return path_; }
  bool supportBorder() const { return supportBorder_; }
  const std::string& identifier() const { return identifier_; }

  std::size_t imageCount() const { return cells_.size(); }
  bool ignoreCollage() const { return cells_.size() < 2; }
  kit::ImagePtr iconForState(bool pressed) const;
  // The per-cell pictures; out-of-range indexes give null / an empty rectangle and a log line.
  kit::ImagePtr iconForImageAt(std::size_t index) const;
  kit::Rect frameForImageAt(std::size_t index) const;
  kit::Rect frameForImageAt(std::size_t index, kit::Size size) const;
  kit::ImagePtr maskImageAtIndex(std::size_t index) const;
  kit::ImagePtr shopThumb() const;

 private:
  bool _convertFromJson(const kit::Value& json);
  // A scale-2 picture of a file of the template folder; null for names that leave it.
  kit::ImagePtr imageInFolder(const std::string& name) const;

  std::vector<kit::Rect> cells_;
  std::vector<std::string> covers_;
  bool emoji_ = false;
  double aspectRatio_ = 0;
  std::filesystem::path path_;
  bool supportBorder_ = true;
  std::string identifier_;
};
using ZRCollagePtr = std::shared_ptr<ZRCollage>;

class ZRCollageGroup : public ZRShopItem, public std::enable_shared_from_this<ZRCollageGroup> {
 public:
  // A pack object; its templates are read from `collageRoot`/<name>. Templates that cannot
  // be read, or whose name leaves the collage folder, are left out with a log line.
  static std::shared_ptr<ZRCollageGroup> initWithInfo(const kit::Value& info, const std::filesystem::path& collageRoot);

  const std::string& identifier() const { return identifier_; }
  std::string title() const override { return title_; }
  std::string subTitle() const override { return subTitle_; }
  const std::string& imagePath() const { return imagePath_; }
  const std::string& previewPath() const { return previewPath_; }
  const std::vector<ZRCollagePtr>& collages() const { return collages_; }
  ZRContentType groupType() const { return groupType_; }

  kit::ImagePtr image() const override;
  kit::ImagePtr previewImage() const;
  bool downloaded() const;
  // False when the flags could not be stored: the pack is then not downloaded, here or on disk.
  bool markDownloaded();
  std::string actionTitle() const override;
  void onClickedAtViewController(const std::shared_ptr<kit::ViewController>& controller) override;

 private:
  std::string identifier_;
  std::string title_;
  std::string subTitle_;
  std::string imagePath_;
  std::string previewPath_;
  std::vector<ZRCollagePtr> collages_;
  ZRContentType groupType_ = ZRContentTypeOther;
};
using ZRCollageGroupPtr = std::shared_ptr<ZRCollageGroup>;

// Used from the main thread; only the shared instance's creation is thread-safe.
// "selectedCollage" is observable.
class ZRCollageDataSource : public kit::Observable {
 public:
  using CollageList = std::vector<ZRCollagePtr>;

  static std::shared_ptr<ZRCollageDataSource> sharedInstance();
  static void setSharedInstanceForTesting(std::shared_ptr<ZRCollageDataSource> source);
  // The resource folder's "collage" folder.
  static std::filesystem::path collagePath();

  ZRCollageDataSource();
  // A catalogue over another collage folder (tests).
  explicit ZRCollageDataSource(std::filesystem::path collageRoot);

  std::filesystem::path jsonPath() const { return root_ / "config.json"; }
  const std::filesystem::path& root() const { return root_; }
  void _loadData();
  void reloadContent();

  // The live list of available templates (emptied and refilled in place).
  const std::shared_ptr<CollageList>& allCollages() const { return allItems_; }
  const std::vector<ZRCollageGroupPtr>& allCollageGroups() const { return allCollageGroups_; }
  // A sticker at random from "emojis/config.json" (read at every call); null when the list
  // is missing or empty or the picture cannot be read.
  kit::ImagePtr randomEmoji() const;
  std::vector<ZRCollageGroupPtr> shopCollageGroups() const;
  CollageList downloadedCollages() const;
  void deleteCollages(const CollageList& collages);
  // False (nothing changed, nothing posted) when the flags could not be stored.
  bool markDownloadGroup(const ZRCollageGroupPtr& group);

  const ZRCollagePtr& selectedCollage() const { return selectedCollage_; }
  void setSelectedCollage(const ZRCollagePtr& collage);

  std::any valueForKey(const std::string& key) const override;

 private:
  std::filesystem::path root_;
  std::shared_ptr<CollageList> allItems_ = std::make_shared<CollageList>();
  std::vector<ZRCollageGroupPtr> allCollageGroups_;
  ZRCollagePtr selectedCollage_;
};
