#include "edit/ZRImageFromURL.h"

#include <algorithm>
#include <mutex>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>

namespace {

// Longest a pick waits for the library: far above a search of a large Pictures folder.
constexpr double kLookupTimeoutSeconds = 10;

std::mutex gLibraryMutex;
std::shared_ptr<kit::AssetsLibrary> gLibrary;  // a test's own; nullptr: the default one

// The default groups, made once for the process (it spawns xdg-user-dir and owns a thread).
// Never destroyed: a pick may still run on its queue at exit.
const std::shared_ptr<kit::AssetsLibrary>& defaultLibrary() {
  static const auto* library = new std::shared_ptr<kit::AssetsLibrary>(std::make_shared<kit::AssetsLibrary>());
  return *library;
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

std::shared_ptr<kit::AssetsLibrary> ZRImageFromURL::assetsLibrary() {
  {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gLibrary) return gLibrary;
  }
  return defaultLibrary();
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
  // The answers arrive on the library's queue. The caller is woken once, when the search's
  // last closure is gone: the photo found, every group searched, or the search dropped by a
  // throw. Its wait is bounded all the same.
  struct Lookup {
    kit::ImagePtr result;  // written before `done` is signalled
    kit::Semaphore done{0};
  };
  struct Search {
    explicit Search(std::shared_ptr<Lookup> l) : lookup(std::move(l)) {}
    ~Search() { lookup->done.signal(); }
    std::shared_ptr<Lookup> lookup;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    auto search = std::make_shared<Search>(lookup);
    auto lib = assetsLibrary();
    const std::string wanted = lowerExtensionName(kit::PhotoLibrary::referencedFileName(url));
    const auto size = std::uint64_t(std::max(0.0, maxPixelSize));
    lib->assetForURL(url, [search, lib, wanted, size](std::optional<kit::PhotoAsset> asset) {
      if (asset) {
        search->lookup->result = thumbnailForAsset(*asset, size);
        return;
      }
      // Not in the album (any more): the photo-stream groups, each group's last photo first.
      lib->enumerateGroups(kit::PhotoGroupType::PhotoStream,
                           [search, lib, wanted, size](const kit::PhotoGroup* group, bool& stop) {
                             if (!group || wanted.empty()) return;
                             group->enumerateAssets(true, [&](const kit::PhotoAsset* a, bool& stopAssets) {
                               if (!a || lowerExtensionName(a->path.filename()) != wanted) return;
                               search->lookup->result = thumbnailForAsset(*a, size);
                               stopAssets = true;
                               stop = true;
                             });
                           });
    });
  } catch (const std::exception& e) {
    KLOG_ERROR("imageFromAssetURL: the look-up failed: %s", e.what());
    return nullptr;
  } catch (...) {
    KLOG_ERROR("imageFromAssetURL: the look-up failed");
    return nullptr;
  }
  if (!lookup->done.wait(kLookupTimeoutSeconds)) {
    KLOG_ERROR("imageFromAssetURL: no answer after %.0f s", kLookupTimeoutSeconds);
    return nullptr;
  }
  return lookup->result;
}
