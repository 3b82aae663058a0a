// The photos a person can pick, in groups: the application's album (<data>/Album) and the
// user's Pictures folder (`xdg-user-dir PICTURES`, its JPEG and PNG files, not its
// sub-folders). Groups are listed afresh on every fetch; nothing is cached.
//
// Threads: fetches and the look-ups below may be called from any thread. The asynchronous
// look-ups answer on the library's own serial queue, never on the main queue, so a caller may
// block a background thread on them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Dispatch.h"
#include "kit/PhotoLibrary.h"

namespace kit {

enum class PhotoGroupType {
  SavedPhotos,  // the application's album: its photos have assets-library reference URLs
  PhotoStream,  // a folder of outside pictures (Pictures): its photos have file URLs
};

// Where a group's photos live.
struct PhotoGroupSource {
  std::string name;  // shown as the group's title (a string-table key)
  PhotoGroupType type = PhotoGroupType::PhotoStream;
  std::filesystem::path dir;
};

// One group as fetched: its photos oldest first, as a phone's asset group holds them.
struct PhotoGroup {
  PhotoGroupSource source;
  std::vector<PhotoAsset> assets;
  // The URL a pick hands back: the reference URL in the album, a file URL elsewhere.
  std::string urlForAsset(const PhotoAsset& asset) const;
  // Visits the photos, the last (newest) first when `reverse`; `stop` ends the walk. The
  // block is called once more with nullptr after the last photo or a stop, as the end.
  void enumerateAssets(bool reverse, const std::function<void(const PhotoAsset* asset, bool& stop)>& block) const;
};

class AssetsLibrary {
 public:
  // The album and the Pictures folder, in that order.
  AssetsLibrary();
  explicit AssetsLibrary(std::vector<PhotoGroupSource> sources);

  // The user's Pictures folder: `xdg-user-dir PICTURES`, else $HOME/Pictures.
  static std::filesystem::path picturesDirectory();
  // "file://" URLs with the path percent-encoded, and back (nullopt for other URLs).
  static std::string fileURLForPath(const std::filesystem::path& path);
  static std::optional<std::filesystem::path> pathForFileURL(const std::string& url);

  const std::vector<PhotoGroupSource>& sources() const { return sources_; }
  // Every group with its photos; an unreadable folder gives an empty group.
  std::vector<PhotoGroup> fetchGroups() const;
  // Every photo over all groups, newest first (modification time, then path); the newest
  // photo; and the side x side aspect-fill thumbnail of the newest that decodes
  // (PhotoLibrary::thumbnailOfFirstReadable; nullptr when there is none).
  std::vector<PhotoAsset> fetchNewestFirst() const;
  std::optional<PhotoAsset> newestAsset() const;
  ImagePtr newestThumbnail(int side = 100) const;

  // The album photo a reference URL names, or nullopt (malformed, not in the album, deleted).
  // Answers on the library's queue.
  void assetForURL(const std::string& url, std::function<void(std::optional<PhotoAsset> asset)> result) const;
  // Visits the groups of one type on the library's queue, then calls the block once more
  // with nullptr as the end. `stop` ends the walk (the end call still follows).
  void enumerateGroups(PhotoGroupType type, std::function<void(const PhotoGroup* group, bool& stop)> block) const;

 private:
  std::vector<PhotoGroupSource> sources_;
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace kit
