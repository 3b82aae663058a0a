// Picture files as the application reads them: the decoder of pictures (PNG, JPEG with its
// EXIF orientation, BMP) and the album's bounded decoding (JPEGs decoded at a reduced size,
// area-averaged down, turned upright), for both the fit and the fill thumbnails.
#include <cstdint>

#include "FuzzSupport.h"
#include "kit/Image.h"
#include "kit/PhotoLibrary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (kit::ImagePtr img = kit::Image::decodeData(data, size)) {
    (void)img->hasAlpha();
    (void)kit::PhotoLibrary::applyOrientation(img);
  }

  static const std::filesystem::path file = zr_fuzz::scratchDir() / "picture";
  zr_fuzz::writeFile(file, data, size);
  (void)kit::PhotoLibrary::decodeFile(file, 48);
  kit::PhotoAsset asset;
  asset.path = file;
  (void)kit::PhotoLibrary::imageForAsset(asset, 40, 25, kit::ImageContentMode::AspectFill);
  (void)kit::PhotoLibrary::imageForAsset(asset, 30, 30, kit::ImageContentMode::AspectFit);
  return 0;
}
