#include "edit/ZRImageFromURL.h"

#include <algorithm>
#include <mutex>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>

namespace {

std::mutex gLibraryMutex;
std::shared_ptr<kit::AssetsLibrary> gLibrary;

std::shared_ptr<kit::AssetsLibrary> library() {
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  return gLibrary ? gLibrary : std::make_shared<kit::AssetsLibrary>();
}

// A file name with its extension in lower case: the album's reference names a photo's
// extension without regard to case.
std::string lowerExtensionName(const std::filesystem::path& name) {
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return name.stem().string() + ext;
}

}  // namespace

void ZRImageFromURL::setAssetsLibrary(std::shared_ptr<kit::AssetsLibrary> lib) {
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  gLibrary = std::move(lib);
}

kit::ImagePtr ZRImageFromURL::imageWithURL(const std::string& url, double maxPixelSize) {
  if (url.rfind("assets-library:", 0) == 0) return imageFromAssetURL(url, maxPixelSize);
  const auto path = kit::AssetsLibrary::pathForFileURL(url);
  if (!path) {
    KLOG_WARN("imageWithURL: not a file URL");
    return nullptr;
  }
  return kit::PhotoLibrary::decodeFile(*path, maxPixelSize);
}

kit::ImagePtr ZRImageFromURL::thumbnailForAsset(const kit::PhotoAsset& asset, std::uint64_t maxPixelSize) {
  return kit::PhotoLibrary::decodeFile(asset.path, double(maxPixelSize));
}

kit::ImagePtr ZRImageFromURL::imageFromAssetURL(const std::string& url, double maxPixelSize) {
  // The answers arrive on the library's queue; the caller waits for exactly one signal, given
  // when the photo is found or when every group has been searched.
  struct Lookup {
    kit::ImagePtr result;
    kit::Semaphore done{0};
  };
  auto lookup = std::make_shared<Lookup>();
  auto lib = library();
  const std::string wanted = lowerExtensionName(kit::PhotoLibrary::referencedFileName(url));
  const auto size = std::uint64_t(std::max(0.0, maxPixelSize));
  lib->assetForURL(url, [lookup, lib, wanted, size](std::optional<kit::PhotoAsset> asset) {
    if (asset) {
      lookup->result = thumbnailForAsset(*asset, size);
      lookup->done.signal();
      return;
    }
    // Not in the album (any more): the photo-stream groups, each group's last photo first.
    lib->enumerateGroups(kit::PhotoGroupType::PhotoStream,
                         [lookup, wanted, size](const kit::PhotoGroup* group, bool& stop) {
                           if (!group) {
                             lookup->done.signal();  // the end of the whole search
                             return;
                           }
                           if (wanted.empty()) return;
                           group->enumerateAssets(true, [&](const kit::PhotoAsset* a, bool& stopAssets) {
                             if (!a || lowerExtensionName(a->path.filename()) != wanted) return;
                             lookup->result = thumbnailForAsset(*a, size);
                             stopAssets = true;
                             stop = true;
                           });
                         });
  });
  lookup->done.wait();
  return lookup->result;
}
