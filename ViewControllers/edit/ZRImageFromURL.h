// Loading a picked photo by its URL at a bounded size, with its orientation applied: an
// album reference URL ("assets-library://..."), whose photo, when the album no longer has
// it, is searched by its file name in the Pictures group; or a file URL.
//
// imageFromAssetURL blocks its caller until the library has answered (at most 10 s; a look-up
// that fails answers nullptr at once): call it off the main thread (the camera's album road
// runs it on a background queue). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kit/AssetsLibrary.h>
#include <kit/Image.h>

struct ZRImageFromURL {
  // The picture with its longest side at most maxPixelSize, or nullptr.
  static kit::ImagePtr imageWithURL(const std::string& url, double maxPixelSize);
  static kit::ImagePtr imageFromAssetURL(const std::string& url, double maxPixelSize);
  static kit::ImagePtr thumbnailForAsset(const kit::PhotoAsset& asset, std::uint64_t maxPixelSize);
  static kit::ImagePtr maxSizeImageWithURL(const std::string& url) { return imageWithURL(url, 4800); }
  static kit::ImagePtr fullScreenImageWithURL(const std::string& url) { return imageWithURL(url, 2000); }

  // The library the look-ups use (tests give one of their own; nullptr: the default groups).
  static void setAssetsLibrary(std::shared_ptr<kit::AssetsLibrary> library);
  // The one given, else the default groups' library, made once and shared by every pick.
  static std::shared_ptr<kit::AssetsLibrary> assetsLibrary();
};
