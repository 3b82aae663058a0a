// JPEG decoding at 1/1, 1/2, 1/4 or 1/8 of the stored size (the library's DCT scaling), for
// pictures that are wanted smaller than they are stored.
#pragma once

#include <filesystem>
#include <functional>

#include "kit/Image.h"

namespace kit::photos_detail {

// Decodes a JPEG file; `denominatorFor(width, height)` gets the stored size and answers 1, 2,
// 4 or 8. The EXIF orientation is kept as the picture's orientation. nullptr when the file is
// no readable JPEG; *notJPEG tells a file of another kind (or none) from a damaged JPEG.
ImagePtr decodeJPEGScaled(const std::filesystem::path& path,
                          const std::function<int(int width, int height)>& denominatorFor,
                          bool* notJPEG);

// The largest of 8, 4, 2 that keeps the short side at least needShort and the long side at
// least needLong pixels; else 1.
int reductionFor(int width, int height, double needShort, double needLong);

}  // namespace kit::photos_detail
