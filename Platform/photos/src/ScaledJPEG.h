// Decoding of outside picture files (a person's photos) with a pixel cap read from the file's
// header first, and JPEGs and PNGs decoded at 1/1, 1/2, 1/4 or 1/8 of the stored size (a
// JPEG by the library's DCT scaling, a PNG by box means of its rows as they are read) when
// they are wanted smaller than they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "kit/Image.h"

namespace kit::photos_detail {

// The most pixels one decode may produce (256 MiB of RGBA), and the largest file read.
constexpr std::size_t kMaxDecodedPixels = std::size_t(64) << 20;
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t(256) << 20;

struct StoredSize {
  int width = 0, height = 0;
  ImageFileType type = ImageFileType::Unknown;
  bool interlaced = false;  // a PNG stored in passes
};
// The stored size from the header of a JPEG (its frame marker), PNG (IHDR) or BMP; nullopt
// for anything else or a header that cannot be read.
std::optional<StoredSize> pictureHeaderSize(const std::uint8_t* data, std::size_t size);

// Decodes a picture file; for a JPEG or a PNG `denominatorFor(width, height)` gets the stored
// size and answers 1, 2, 4 or 8. The EXIF orientation is kept as the picture's orientation; a
// picture with transparency comes out composed over white, opaque. The header is read first:
// anything but a regular file, a file larger than kMaxFileBytes, a file that is no picture or
// a picture that would decode to more than kMaxDecodedPixels (an interlaced PNG decoded
// reduced counts its box sums as two pixels more each) is refused after a few bytes, before
// any pixel memory is taken; a picture streams through the decoder, never read whole. nullptr
// (logged) when the file cannot be loaded; *stored gets the stored size when the header was
// read.
ImagePtr decodeCapped(const std::filesystem::path& path,
                      const std::function<int(int width, int height)>& denominatorFor, StoredSize* stored = nullptr);

// The largest of 8, 4, 2 that keeps the short side at least needShort and the long side at
// least needLong pixels; else 1.
int reductionFor(int width, int height, double needShort, double needLong);

}  // namespace kit::photos_detail
