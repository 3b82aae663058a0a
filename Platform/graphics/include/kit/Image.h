// Pictures: 8-bit RGBA, premultiplied alpha, rows top-down and tightly packed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

// How the stored pixels are to be turned for display (the stored pixels are never turned).
enum class ImageOrientation {
  Up = 0,
  Down,
  Left,
  Right,
  UpMirrored,
  DownMirrored,
  LeftMirrored,
  RightMirrored,
};

// The file formats the decoder recognises.
enum class ImageFileType { Unknown, PNG, JPEG, BMP };

// What decoding does with a picture's transparency: keeps it (interface artwork), or composes
// the picture over white into an opaque one (a person's photo, as it is shown and saved).
enum class ImageAlpha { Keep, OverWhite };

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// An immutable picture. Pixels are R,G,B,A bytes with the colour premultiplied by alpha; row 0
// is the top row; width and height are in pixels; one point is scale() pixels.
class Image {
 public:
  // Takes premultiplied RGBA bytes (width * height * 4 of them). nullptr for a zero or
  // negative size or a buffer of the wrong length.
  static ImagePtr create(int width, int height, std::vector<std::uint8_t> premultipliedRGBA, double scale = 1.0,
                         ImageOrientation orientation = ImageOrientation::Up);
  // The same from straight (not premultiplied) RGBA bytes; premultiplies them.
  static ImagePtr createFromStraightRGBA(int width, int height, const std::uint8_t* rgba, double scale = 1.0,
                                         ImageOrientation orientation = ImageOrientation::Up);
  // A picture filled with one straight colour (components 0..255).
  static ImagePtr filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255,
                         double scale = 1.0);

  // Decoding of PNG, JPEG and BMP (recognised by content, not by name). Grey, palette and RGB
  // files come out with alpha 255, CMYK JPEGs are turned to RGB (Adobe's inverted inks
  // understood); no colour management and no gamma. The orientation of a
  // JPEG's EXIF block is kept as orientation(); its pixels stay as stored. A missing,
  // truncated or corrupt file gives nullptr and one log line, never a crash.
  static ImagePtr decodeFile(const std::filesystem::path& path, double scale = 1.0);
  static ImagePtr decodeData(const std::uint8_t* data, std::size_t size, double scale = 1.0);
  static ImagePtr decodeData(const std::vector<std::uint8_t>& data, double scale = 1.0) {
    return decodeData(data.data(), data.size(), scale);
  }
  static ImageFileType sniff(const std::uint8_t* data, std::size_t size);
  // A JPEG decoded at 1/d of its stored size by the decoder's DCT scaling, for pictures wanted
  // smaller than they are stored: `reduction(width, height)` gets the stored size and answers
  // d (1, 2, 4 or 8; anything else counts as 1). The EXIF orientation is kept as above.
  // nullptr for data that is no JPEG or a damaged one, with the reason in *error; not logged.
  static ImagePtr decodeJPEGReduced(const std::uint8_t* data, std::size_t size,
                                    const std::function<int(int width, int height)>& reduction,
                                    std::string* error = nullptr, double scale = 1.0);

  // Hands out a picture file's next bytes, in order: copies at most `size` of them to `out`
  // and answers how many, 0 at the end, a negative number on a read error.
  using ByteReader = std::function<long(std::uint8_t* out, std::size_t size)>;
  // decodeData over a reader, which is read only as far as the decoder needs: the first bytes
  // decide the format, a JPEG or PNG streams through the decoder (never held whole) and stops
  // at the first sign of damage, a BMP reads the rows its header promises. `reduction` applies
  // to JPEGs as in decodeJPEGReduced, and to PNGs: each pixel the mean of the d x d box of
  // stored pixels it covers (ceil(width / d) x ceil(height / d) of them), read row by row
  // without ever holding the stored picture (an interlaced PNG: with 8 bytes of sums per
  // reduced pixel). A picture with transparency is handled as `alpha` says. nullptr with the
  // reason in *error; not logged.
  static ImagePtr decodeReader(const ByteReader& read, const std::function<int(int width, int height)>& reduction = {},
                               std::string* error = nullptr, double scale = 1.0, ImageAlpha alpha = ImageAlpha::Keep);

  // A file of the resource folder (a name with its extension, optionally behind sub-folders),
  // decoded afresh on every call; nullptr when missing, outside the folder or no picture.
  static ImagePtr imageNamedNoCache(const std::string& name);
  // A file read whole into memory and decoded as a picture of scale 2; nullptr on failure.
  static ImagePtr scale2ImageAtPath(const std::string& path);

  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  double scale() const { return scale_; }
  double pointWidth() const { return width_ / scale_; }
  double pointHeight() const { return height_ / scale_; }
  ImageOrientation orientation() const { return orientation_; }
  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width_) * 4; }

  // Premultiplied RGBA, bytesPerRow() * height() bytes.
  const std::uint8_t* bytes() const { return pixels_.data(); }
  const std::vector<std::uint8_t>& data() const { return pixels_; }
  // A copy of the pixel bytes (what a look filter uploads).
  std::vector<std::uint8_t> copyData() const { return pixels_; }
  // Straight-alpha RGBA copy.
  std::vector<std::uint8_t> straightRGBA() const;
  // Pixel (x, y) as premultiplied R,G,B,A.
  const std::uint8_t* pixel(int x, int y) const {
    return pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  }
  bool hasAlpha() const;  // any pixel with alpha below 255

  // The same pixels with another scale or orientation.
  ImagePtr withScale(double scale, ImageOrientation orientation) const;

  // Encoding. PNG keeps alpha (written straight); JPEG is composed over black, quality 0..1
  // (mapped to 1..100), no chroma subsampling at 0.9 and above. Empty on failure.
  std::vector<std::uint8_t> encodePNG() const;
  std::vector<std::uint8_t> encodeJPEG(double quality) const;
  bool writePNG(const std::filesystem::path& path) const;
  bool writeJPEG(const std::filesystem::path& path, double quality) const;

  Image(int width, int height, std::vector<std::uint8_t> pixels, double scale, ImageOrientation orientation);

  // A form of the pixels that a drawing back end derives once and keeps with the picture (the
  // pixels never change, so it never goes stale). Empty until set; safe from any thread.
  std::shared_ptr<void> displayForm() const { return displayForm_.value.load(std::memory_order_acquire); }
  void setDisplayForm(std::shared_ptr<void> form) const {
    displayForm_.value.store(std::move(form), std::memory_order_release);
  }

 private:
  // Not copied with the pixels: a copy derives its own.
  struct DisplayForm {
    mutable std::atomic<std::shared_ptr<void>> value;
    DisplayForm() = default;
    DisplayForm(const DisplayForm&) {}
    DisplayForm& operator=(const DisplayForm&) {
      value.store(nullptr);
      return *this;
    }
  };

  int width_;
  int height_;
  double scale_;
  ImageOrientation orientation_;
  std::vector<std::uint8_t> pixels_;
  DisplayForm displayForm_;
};

// Straight <-> premultiplied conversions on RGBA bytes, in place.
void premultiplyRGBA(std::uint8_t* rgba, std::size_t pixelCount);
void unpremultiplyRGBA(std::uint8_t* rgba, std::size_t pixelCount);

}  // namespace kit
