// The photo album: a folder of ordinary picture files under the data folder (Album/), written
// without ever replacing a file, read newest first, with bounded-size decoding that applies
// the EXIF orientation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/Image.h"

namespace kit {

struct PhotoAsset {
  std::string localIdentifier;  // the file name without its extension
  std::filesystem::path path;
  double creationDate = 0;  // seconds since 1970 (the file's modification time)
  // "assets-library://asset/asset.JPG?id=<localIdentifier>&ext=JPG", the values
  // percent-encoded; a file whose extension is not in lower case ("photo.JPG") also gets
  // "&name=<file name>". Every file name round-trips through assetForReferenceURL.
  std::string referenceURL() const;
};

enum class ImageContentMode { AspectFit, AspectFill };

class PhotoLibrary {
 public:
  struct SaveResult {
    std::optional<PhotoAsset> asset;
    std::string error;  // empty on success
    bool ok() const { return asset.has_value(); }
  };
  using SaveCompletion = std::function<void(const SaveResult& result)>;

  // The album of the current data folder.
  static PhotoLibrary& shared();
  // <data>/Album, created (0700) on demand.
  std::filesystem::path albumDir() const;

  // Writes a new JPEG file (quality 0..1) under a fresh unique name. A file is first written
  // and flushed under a hidden temporary name, then published under its final name without
  // ever replacing an existing file (DataFile::publishNoReplace: a hard link, else on file
  // systems without them a reserved name that the finished file is moved over); a failed write
  // (disk full, ...) removes the partial file and reports the error. Safe from any thread, also
  // from several processes at once.
  SaveResult saveImageNow(const ImagePtr& image, double quality = 0.95);
  SaveResult saveJPEGDataNow(const std::vector<std::uint8_t>& jpeg);
  // The same on the album's own queue; the completion (optional) runs on the main queue.
  void saveImage(ImagePtr image, SaveCompletion completion = {});
  // The end of the program: waits until every save handed to saveImage has been written and its
  // completion posted to the main queue, at most timeoutSeconds of real time. True when none is
  // left.
  static bool waitForSaves(double timeoutSeconds);
  // At start: what saves killed before they ended left behind, each removal logged. A hidden
  // temporary file that is already a second name of a photo in the album (killed after
  // publishing) is removed; one that holds a whole JPEG (it ends with the end marker and decodes
  // without a warning) is published under a fresh name; any other is removed. Beside such
  // files, an empty file under a saved photo's name (a name reserved on a file system without
  // hard links) is removed too. Files changed in the last minute are left alone (another
  // instance may be writing them). The number published.
  std::size_t finishInterruptedSaves();

  // Every picture of the album, newest first (modification time, then name).
  std::vector<PhotoAsset> fetchAssets() const;
  std::optional<PhotoAsset> newestAsset() const;
  // The asset that a reference URL names; nullopt for a malformed URL, a name that leaves the
  // album (a "/", a leading "."), a name that is no picture's, a symbolic link or a missing
  // file.
  std::optional<PhotoAsset> assetForReferenceURL(const std::string& url) const;
  // The file name that a reference URL's query names, escapes decoded: "name" when given,
  // else "id" + "." + "ext" in lower case; empty when they are missing or an escape is broken.
  // Says nothing of whether the name is safe.
  static std::string referencedFileName(const std::string& url);

  // An asset's picture made for a target size (orientation applied): AspectFill gives exactly
  // width x height, centred and cropped; AspectFit fits inside it. nullptr when unreadable.
  static ImagePtr imageForAsset(const PhotoAsset& asset, int width, int height, ImageContentMode mode);
  // The same on a background queue; the handler runs once on the main queue (nullptr when
  // there is no picture).
  void requestImage(const PhotoAsset& asset, int width, int height, ImageContentMode mode,
                    std::function<void(ImagePtr)> handler) const;
  // The newest photo that decodes as a side x side thumbnail (aspect fill), or nullptr.
  ImagePtr newestThumbnail(int side = 100) const;
  // The thumbnail of the first of `newestFirst` that decodes; an empty, damaged or oversized
  // file is passed over (one that is no picture costs its first bytes). The search stops after
  // kThumbnailTries files, or at the first file after kThumbnailSeconds of searching, so a
  // folder of junk costs a bounded time; nullptr when no file tried decodes.
  static constexpr std::size_t kThumbnailTries = 100;
  static constexpr double kThumbnailSeconds = 2;
  static ImagePtr thumbnailOfFirstReadable(const std::vector<PhotoAsset>& newestFirst, int side);

  // A picture file ("assets-library://" reference, percent-encoded "file://" URL or a plain path) decoded with
  // its orientation applied and its longest side at most maxPixelSize (never enlarged).
  // nullptr when there is no readable picture.
  static ImagePtr imageWithURL(const std::string& url, double maxPixelSize);
  static ImagePtr decodeFile(const std::filesystem::path& path, double maxPixelSize);

  // Picture helpers: the stored pixels turned as the orientation says (the result is Up);
  // an area-averaged (down) or bilinear (up) resize.
  static ImagePtr applyOrientation(const ImagePtr& image);
  static ImagePtr resize(const ImagePtr& image, int width, int height);

 private:
  PhotoLibrary() = default;
  SaveResult writeFile(const std::uint8_t* data, std::size_t size, const std::string& ext);
};

}  // namespace kit
