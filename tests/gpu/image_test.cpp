/*
 * Tests Image from construction to files: size and buffer checks, premultiplied alpha, PNG, JPEG
 * and BMP coding, decoding reduced by a denominator, the refusal of JPEG headers claiming huge
 * sizes, logging of broken input, resource lookup by name, and writing files. Local helpers build
 * the inputs: a BMP writer, a libpng writer for chosen sample layouts, and a byte reader over a
 * vector. A box-mean function gives the exact reference that reduced PNG decodes are compared
 * against.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "TestSupport.h"
#include "kit/Image.h"

using gputest::LogCapture;
using gputest::TempDir;
using kit::Image;
using kit::ImagePtr;

namespace {

// Sizes are checked first, so the byte loop never indexes past the shorter buffer. An ASSERT
// inside this void helper only returns from the helper, and the calling test goes on.
void expectSamePixels(const Image& a, const Image& b, int tolerance = 0) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (std::size_t i = 0; i < a.data().size(); ++i)
    ASSERT_LE(std::abs(int(a.data()[i]) - int(b.data()[i])), tolerance) << "byte " << i;
}

// Little-endian BMP of `bpp` bits from rows given top-down as B,G,R(,A) or palette indices.
std::vector<std::uint8_t> makeBMP(int w, int h, int bpp, bool topDown, const std::vector<std::uint8_t>& rowsTopDown,
                                  const std::vector<std::uint8_t>& palette = {}) {
  // Each BMP row is padded to a multiple of 4 bytes. At 24 bits, 3 pixels are 72 bits, and (72 +
  // 31) / 32 = 3 words, so 12 bytes with 3 of padding. At 8 bits, 3 bytes round up to 4.
  const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
  // Pixels start after the 14-byte file header, the 40-byte info header and a palette of 4 bytes
  // per colour.
  const std::size_t offset = 54 + palette.size();
  // Zero-filled, so the row padding and every header field not written below read as zero.
  std::vector<std::uint8_t> out(offset + stride * h, 0);
  // Writes v little-endian into n bytes starting at offset o.
  auto put = [&](std::size_t o, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out[o + i] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, std::uint32_t(out.size()), 4);
  put(10, std::uint32_t(offset), 4);
  put(14, 40, 4);
  put(18, std::uint32_t(w), 4);
  // A negative height marks top-down rows, stored in two's complement through the unsigned cast.
  put(22, std::uint32_t(topDown ? -h : h), 4);
  put(26, 1, 2);
  put(28, std::uint32_t(bpp), 2);
  // The number of colours used is the palette's bytes divided by 4, so it is zero without a
  // palette.
  put(46, std::uint32_t(palette.size() / 4), 4);
  if (!palette.empty()) std::memcpy(out.data() + 54, palette.data(), palette.size());
  // Assumes bpp is a multiple of 8; every caller here passes 8, 24 or 32.
  const std::size_t rowBytes = std::size_t(w) * bpp / 8;
  for (int y = 0; y < h; ++y) {
    // Bottom-up files store the top row last: in a 2-row picture, y = 0 goes to file row 1.
    const int fileRow = topDown ? y : h - 1 - y;
    std::memcpy(out.data() + offset + stride * fileRow, rowsTopDown.data() + rowBytes * y, rowBytes);
  }
  return out;
}

}  // namespace

TEST(ImageTest, CreateRejectsBadSizesAndBuffers) {
  EXPECT_EQ(Image::create(0, 3, {}), nullptr);
  // A 2 x 2 picture needs 16 bytes, so a buffer one short is refused.
  EXPECT_EQ(Image::create(2, 2, std::vector<std::uint8_t>(15)), nullptr);
  EXPECT_EQ(Image::filled(-1, 1, 0, 0, 0), nullptr);
  // The last argument is the scale: 2 pixels at scale 3 are 2/3 of a point wide.
  auto img = Image::create(2, 1, {1, 2, 3, 255, 4, 5, 6, 255}, 3.0);
  ASSERT_TRUE(img);
  EXPECT_DOUBLE_EQ(img->pointWidth(), 2.0 / 3.0);
  EXPECT_EQ(img->pixel(1, 0)[2], 6);
}

TEST(ImageTest, StraightAlphaIsPremultipliedAndBackAgain) {
  const std::uint8_t straight[8] = {200, 100, 50, 128, 255, 255, 255, 0};
  auto img = Image::createFromStraightRGBA(2, 1, straight);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixel(0, 0)[0], 100);  // 200 * 128 / 255 rounded
  EXPECT_EQ(img->pixel(0, 0)[1], 50);
  EXPECT_EQ(img->pixel(0, 0)[3], 128);
  EXPECT_EQ(img->pixel(1, 0)[0], 0);  // fully transparent: colour gone
  auto back = img->straightRGBA();
  // Premultiplying and undoing it rounds twice. Red 200 is stored as 100, and 100 x 255 / 128 is
  // about 199.2, so the round trip allows a unit or two.
  EXPECT_NEAR(back[0], 200, 1);
  EXPECT_NEAR(back[2], 50, 2);
  EXPECT_TRUE(img->hasAlpha());
}

TEST(ImageTest, PngRoundTripKeepsRowsAndAlpha) {
  auto opaque = gputest::gradient(7, 5);
  auto decoded = Image::decodeData(opaque->encodePNG());
  ASSERT_TRUE(decoded);
  expectSamePixels(*opaque, *decoded);

  std::vector<std::uint8_t> straight;
  // Nine pixels whose red rises 0, 25, ..., 200 and alpha 0, 30, ..., 240. The tolerance of 1
  // covers rounding premultiplied values through the straight samples a PNG stores.
  for (int i = 0; i < 9; ++i) straight.insert(straight.end(), {std::uint8_t(i * 25), 90, 255, std::uint8_t(i * 30)});
  auto translucent = Image::createFromStraightRGBA(3, 3, straight.data());
  auto again = Image::decodeData(translucent->encodePNG());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->hasAlpha());
  expectSamePixels(*translucent, *again, 1);
}

TEST(ImageTest, JpegQualityAndFlatColours) {
  auto flat = Image::filled(33, 17, 200, 120, 40);
  auto best = flat->encodeJPEG(1.0);
  auto worst = flat->encodeJPEG(0.05);
  ASSERT_FALSE(best.empty());
  ASSERT_FALSE(worst.empty());
  auto decoded = Image::decodeData(best);
  ASSERT_TRUE(decoded);
  // At quality 1.0 a flat colour comes back within 2 per channel, despite lossy coding.
  expectSamePixels(*flat, *decoded, 2);
  // A busier picture shows the quality in the size.
  auto busy = gputest::gradient(64, 48);
  EXPECT_LT(busy->encodeJPEG(0.1).size(), busy->encodeJPEG(1.0).size());
  // Out-of-range qualities are clamped, not refused.
  EXPECT_FALSE(flat->encodeJPEG(7.0).empty());
  EXPECT_FALSE(flat->encodeJPEG(-1.0).empty());
}

TEST(ImageTest, JpegExifOrientationIsKeptWithoutTurningPixels) {
  auto img = gputest::gradient(8, 8);
  auto jpeg = img->encodeJPEG(1.0);
  // APP1 "Exif" with a little-endian TIFF block holding orientation 6 (turned right).
  const std::uint8_t exif[] = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                               0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
  // Splices the APP1 segment right after the two-byte start-of-image marker. Its length field
  // counts its own two bytes plus the payload, hence sizeof exif + 2.
  std::vector<std::uint8_t> marked(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t len = sizeof exif + 2;
  marked.insert(marked.end(), {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len & 0xFF)});
  marked.insert(marked.end(), exif, exif + sizeof exif);
  marked.insert(marked.end(), jpeg.begin() + 2, jpeg.end());
  auto decoded = Image::decodeData(marked);
  ASSERT_TRUE(decoded);
  // The orientation is reported, but the pixels stay as stored.
  EXPECT_EQ(decoded->orientation(), kit::ImageOrientation::Right);
  EXPECT_EQ(decoded->width(), 8);
  // Without the segment the orientation is Up.
  EXPECT_EQ(Image::decodeData(jpeg)->orientation(), kit::ImageOrientation::Up);
}

TEST(ImageTest, JpegDecodesReducedByTheDenominatorAskedFor) {
  auto jpeg = gputest::gradient(64, 48)->encodeJPEG(0.9);
  struct Case {
    int denominator, width, height;
  };
  // Only 1, 2, 4 and 8 reduce the picture; 3 and 16 give the full 64 x 48.
  const Case cases[] = {{1, 64, 48}, {2, 32, 24}, {4, 16, 12}, {8, 8, 6}, {3, 64, 48}, {16, 64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.denominator);
    int seenW = 0, seenH = 0;
    // The callback receives the stored size before decoding and returns the denominator to use.
    auto img = Image::decodeJPEGReduced(jpeg.data(), jpeg.size(), [&](int w, int h) {
      seenW = w;
      seenH = h;
      return c.denominator;
    });
    ASSERT_TRUE(img);
    EXPECT_EQ(seenW, 64);
    EXPECT_EQ(seenH, 48);
    EXPECT_EQ(img->width(), c.width);
    EXPECT_EQ(img->height(), c.height);
  }
  // The colours survive the reduction: the gradient's corners stay apart.
  auto quarter = Image::decodeJPEGReduced(jpeg.data(), jpeg.size(), [](int, int) { return 4; });
  auto full = Image::decodeData(jpeg);
  ASSERT_TRUE(quarter && full);
  // Pixel (15, 11) of the quarter picture covers corner (63, 47) of the full one; 24 levels absorb
  // the JPEG and averaging error.
  EXPECT_NEAR(quarter->pixel(15, 11)[0], full->pixel(63, 47)[0], 24);
  EXPECT_NEAR(quarter->pixel(0, 0)[0], full->pixel(0, 0)[0], 24);

  // Other kinds and damaged files give nothing and a reason.
  const auto png = gputest::gradient(8, 8)->encodePNG();
  const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
  // A PNG is not a JPEG, and half a JPEG is truncated, so both must fail and leave a reason in
  // why.
  for (const auto* bytes : {&png, &cut}) {
    std::string why;
    EXPECT_EQ(Image::decodeJPEGReduced(
                  bytes->data(), bytes->size(), [](int, int) { return 2; }, &why),
              nullptr);
    EXPECT_FALSE(why.empty());
  }
}

namespace {

// A PNG of straight RGBA samples stored as `colorType` (RGBA, RGB or grey with alpha: the
// samples' first channel), interlaced or not.
std::vector<std::uint8_t> encodePNGAs(const std::vector<std::uint8_t>& rgba, int w, int h, int colorType,
                                      bool interlaced) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes through a write callback that appends to out, reached again through libpng's io
  // pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // RGBA has 4 channels and RGB 3; anything else, grey with alpha here, has 2.
  const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 2;
  std::vector<std::uint8_t> samples;
  // Repacks each RGBA pixel: grey with alpha keeps R and A, RGB drops A, and RGBA keeps all four.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (channels == 2) samples.insert(samples.end(), {rgba[i], rgba[i + 3]});
    if (channels >= 3) samples.insert(samples.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    if (channels == 4) samples.push_back(rgba[i + 3]);
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  // Row y starts w x channels bytes into the packed samples.
  for (int y = 0; y < h; ++y) rows[std::size_t(y)] = samples.data() + std::size_t(y) * w * channels;
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The means of a picture's d x d boxes of stored bytes (smaller boxes at the right and bottom
// edges), rounded to nearest.
std::vector<std::uint8_t> boxMeans(const Image& img, int d) {
  // Output sizes round up so that partial boxes at the edges still give a pixel. For example,
  // width 37 at d = 4 gives 10 columns, the last covering x = 36 only.
  const int w = img.width(), h = img.height(), ow = (w + d - 1) / d, oh = (h + d - 1) / d;
  std::vector<std::uint8_t> out(std::size_t(ow) * oh * 4);
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox)
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0, n = 0;
        for (int y = oy * d; y < std::min(h, oy * d + d); ++y)
          for (int x = ox * d; x < std::min(w, ox * d + d); ++x, ++n) sum += img.pixel(x, y)[c];
        // Adding n / 2 before dividing rounds to nearest: bytes 10 and 11 give (21 + 1) / 2 = 11.
        // n is at least 1 because every box starts inside the picture.
        out[(std::size_t(oy) * ow + ox) * 4 + std::size_t(c)] = std::uint8_t((sum + n / 2) / n);
      }
  return out;
}

// A reader over bytes, from their start.
Image::ByteReader readerOver(const std::vector<std::uint8_t>& bytes) {
  // The read position lives in a shared_ptr, so copies of the reader advance one position. bytes
  // is held by reference and must outlive the reader.
  auto served = std::make_shared<std::size_t>(0);
  return [&bytes, served](std::uint8_t* out, std::size_t n) {
    // Near the end the reader serves fewer bytes, and 0 once all have been served.
    n = std::min(n, bytes.size() - *served);
    std::memcpy(out, bytes.data() + *served, n);
    *served += n;
    return long(n);
  };
}

}  // namespace

// A PNG wanted at 1/2, 1/4 or 1/8 is read row by row into a picture of that size whose every
// pixel is the mean of the stored box it covers, the same as the full picture averaged, for
// every layout of samples, interlaced (read pass by pass) or not, transparency kept or
// composed over white. The reduced picture is all that is held.
TEST(ImageTest, PngDecodedReducedIsTheBoxMeansOfTheFullPicture) {
  struct Size {
    int w, h;
  };
  // The sizes include ones not divisible by 8, a single pixel and thin strips, so partial edge
  // boxes are exercised.
  const Size sizes[] = {{37, 29}, {16, 16}, {1, 1}, {5, 3}, {3, 17}, {64, 2}};
  const int colorTypes[] = {PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY_ALPHA};
  for (const Size& size : sizes) {
    std::vector<std::uint8_t> rgba(std::size_t(size.w) * size.h * 4);
    unsigned seed = 7;
    // Pseudo-random bytes from a fixed seed, so every run decodes the same picture.
    for (auto& b : rgba) b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    // Every fourth pixel gets a forced alpha, alternating between clear and opaque. Pixels 0 and 8
    // are clear and pixel 4 is opaque, so the random alphas include both extremes.
    for (std::size_t i = 3; i < rgba.size(); i += 16) rgba[i] = i % 32 == 3 ? 0 : 255;  // clear and opaque
    for (const int colorType : colorTypes)
      for (const bool interlaced : {false, true}) {
        const auto png = encodePNGAs(rgba, size.w, size.h, colorType, interlaced);
        for (const auto alpha : {kit::ImageAlpha::Keep, kit::ImageAlpha::OverWhite}) {
          std::string why;
          // The full decode is the reference: no reduction callback, scale 1.0 and the same alpha
          // mode.
          const auto full = Image::decodeReader(readerOver(png), {}, &why, 1.0, alpha);
          ASSERT_TRUE(full) << why;
          for (const int d : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " type " + std::to_string(colorType) +
                         (interlaced ? " interlaced" : "") + " 1/" + std::to_string(d) +
                         (alpha == kit::ImageAlpha::Keep ? " alpha kept" : " over white"));
            int seenW = 0, seenH = 0;
            const auto reduced = Image::decodeReader(
                readerOver(png),
                [&](int w, int h) {
                  seenW = w, seenH = h;
                  return d;
                },
                &why, 1.0, alpha);
            ASSERT_TRUE(reduced) << why;
            EXPECT_EQ(seenW, size.w);
            EXPECT_EQ(seenH, size.h);
            ASSERT_EQ(reduced->width(), (size.w + d - 1) / d);
            ASSERT_EQ(reduced->height(), (size.h + d - 1) / d);
            // Exact equality: the reduced decoder must average the decoded bytes just as boxMeans
            // does, rounding included.
            EXPECT_EQ(reduced->data(), boxMeans(*full, d));
          }
        }
      }
  }
  // A damaged file read reduced gives nothing and a reason, interlaced or not.
  for (const bool interlaced : {false, true}) {
    auto png = encodePNGAs(std::vector<std::uint8_t>(64 * 64 * 4, 90), 64, 64, PNG_COLOR_TYPE_RGBA, interlaced);
    // Halving the file truncates it, and the reason must name PNG.
    png.resize(png.size() / 2);
    std::string why;
    EXPECT_EQ(Image::decodeReader(
                  readerOver(png), [](int, int) { return 4; }, &why),
              nullptr);
    EXPECT_NE(why.find("PNG"), std::string::npos) << why;
  }
}

// A progressive grayscale JPEG of 9 x 7 pixels; its frame header (SOF2) starts at byte 89.
const std::uint8_t kProgressiveGray9x7[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x0d, 0x09, 0x0a, 0x0b, 0x0a, 0x08, 0x0d, 0x0b, 0x0a, 0x0b, 0x0e, 0x0e, 0x0d,
    0x0f, 0x13, 0x20, 0x15, 0x13, 0x12, 0x12, 0x13, 0x27, 0x1c, 0x1e, 0x17, 0x20, 0x2e, 0x29, 0x31, 0x30, 0x2e, 0x29,
    0x2d, 0x2c, 0x33, 0x3a, 0x4a, 0x3e, 0x33, 0x36, 0x46, 0x37, 0x2c, 0x2d, 0x40, 0x57, 0x41, 0x46, 0x4c, 0x4e, 0x52,
    0x53, 0x52, 0x32, 0x3e, 0x5a, 0x61, 0x5a, 0x50, 0x60, 0x4a, 0x51, 0x52, 0x4f, 0xff, 0xc2, 0x00, 0x0b, 0x08, 0x00,
    0x07, 0x00, 0x09, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x05, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00,
    0x00, 0x01, 0x98, 0xaf, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x13, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05,
    0x02, 0x85, 0x4c, 0x9f, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3f, 0x02, 0x3f, 0xff,
    0xc4, 0x00, 0x16, 0x10, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x11, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x21, 0x9b, 0x2f, 0xff, 0xda, 0x00,
    0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0xff, 0x00, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x00, 0x03, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x21, 0x61, 0xff, 0xda, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x01, 0x3f, 0x10, 0x82, 0x23, 0x04, 0x7f, 0xff, 0xd9};

TEST(ImageTest, JpegClaimingAHugePictureIsRefusedBeforeTheLibraryReservesIt) {
  const std::vector<std::uint8_t> small(std::begin(kProgressiveGray9x7), std::end(kProgressiveGray9x7));
  // The frame header marker must be where the size edits below expect it.
  ASSERT_EQ(small[89], 0xFF);
  ASSERT_EQ(small[90], 0xC2);
  auto img = Image::decodeData(small);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 9);
  EXPECT_EQ(img->height(), 7);

  // The same file with another size in its frame header: the stream itself stays a few hundred
  // bytes. A progressive file keeps every coefficient of the stored size, even decoded at 1/8.
  auto claiming = [&](int w, int h) {
    auto bytes = small;
    // In the frame header the marker is followed by a 2-byte length and a 1-byte precision. Height
    // therefore sits at bytes 94-95 and width at 96-97, both big-endian.
    bytes[94] = std::uint8_t(h >> 8), bytes[95] = std::uint8_t(h);
    bytes[96] = std::uint8_t(w >> 8), bytes[97] = std::uint8_t(w);
    return bytes;
  };
  const auto tooManyPixels = claiming(65000, 65000);        // over the pixel cap at full size
  const auto tooManyCoefficients = claiming(20000, 20000);  // 800 MB of coefficients
  LogCapture log;
  // The full-size refusal is logged, while the reduced one reports its reason through why.
  EXPECT_EQ(Image::decodeData(tooManyPixels), nullptr);
  EXPECT_GE(log.count(), 1u);
  std::string why;
  EXPECT_EQ(Image::decodeJPEGReduced(
                tooManyCoefficients.data(), tooManyCoefficients.size(), [](int, int) { return 8; }, &why),
            nullptr);
  EXPECT_EQ(why, "JPEG: the picture needs more memory to decode than allowed");
}

TEST(ImageTest, BmpVariantsDecodeTopRowFirst) {
  // 3 x 2: top row red, green, blue; bottom row white, black, grey.
  const std::vector<std::uint8_t> bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  const std::uint8_t expectTop[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  std::vector<std::uint8_t> bgra;
  // 32-bit rows get a fourth byte of 0 per pixel, yet the check below still expects alpha 255.
  for (std::size_t i = 0; i < bgr.size(); i += 3) bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 0});
  // Palette entries are B, G, R and a reserved byte; indices 0 to 5 name the same six colours as
  // the rows above.
  const std::vector<std::uint8_t> palette = {0,   0,   255, 0, 0, 255, 0, 0, 255, 0,   0,   0,
                                             255, 255, 255, 0, 0, 0,   0, 0, 128, 128, 128, 0};
  const Case cases[] = {
      {"24-bit bottom-up", makeBMP(3, 2, 24, false, bgr)},
      {"24-bit top-down", makeBMP(3, 2, 24, true, bgr)},
      {"32-bit bottom-up", makeBMP(3, 2, 32, false, bgra)},
      {"8-bit palette", makeBMP(3, 2, 8, false, {0, 1, 2, 3, 4, 5}, palette)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = Image::decodeData(c.file);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width(), 3);
    ASSERT_EQ(img->height(), 2);
    for (int x = 0; x < 3; ++x)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(img->pixel(x, 0)[ch], expectTop[x][ch]);
    // Grey in the bottom-right pixel checks the row order: a flipped decode would put blue there.
    EXPECT_EQ(img->pixel(2, 1)[0], 128);
    EXPECT_EQ(img->pixel(2, 1)[3], 255);
  }
}

TEST(ImageTest, BrokenFilesGiveNoPictureAndALogLine) {
  TempDir dir;
  auto png = gputest::gradient(40, 30)->encodePNG();
  auto jpeg = gputest::gradient(40, 30)->encodeJPEG(0.9);
  auto bmp = makeBMP(3, 2, 24, false, std::vector<std::uint8_t>(18, 9));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"not a picture", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"png cut in half", {png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)}},
      {"png signature only", {png.begin(), png.begin() + 8}},
      {"jpeg cut in half", {jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)}},
      {"jpeg header only", {jpeg.begin(), jpeg.begin() + 20}},
      {"bmp without pixels", {bmp.begin(), bmp.begin() + 56}},
  };
  auto corruptPng = png;
  // Flipping bits in every seventh byte from byte 40 scrambles the contents, while the first 40
  // bytes and the closing 12 stay intact.
  for (std::size_t i = 40; i < corruptPng.size() - 12; i += 7) corruptPng[i] ^= 0x5A;
  cases.push_back({"png with corrupt data", corruptPng});
  auto hugeBmp = bmp;
  hugeBmp[18] = 0xFF;  // width 255 with only 6 pixels of data
  cases.push_back({"bmp claiming more pixels", hugeBmp});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(Image::decodeData(c.bytes), nullptr);
    EXPECT_GE(log.count(), 1u);
    const auto path = dir.path() / "broken.bin";
    // The same bytes written to disk must also fail through decodeFile.
    gputest::writeFile(path, c.bytes);
    EXPECT_EQ(Image::decodeFile(path), nullptr);
  }
  LogCapture log;
  EXPECT_EQ(Image::decodeFile(dir.path() / "missing.png"), nullptr);
  // A missing file is logged with its name.
  EXPECT_TRUE(log.contains("missing.png"));
}

TEST(ImageTest, ResourcePicturesAndScaleTwo) {
  TempDir dir;
  gputest::ResourceDirOverride res(dir.path());
  auto img = gputest::gradient(6, 4);
  gputest::writeFile(dir.path() / "sub" / "pic.png", img->encodePNG());
  gputest::writeFile(dir.path() / "top.jpg", img->encodeJPEG(1.0));

  auto fromSub = Image::imageNamedNoCache("sub/pic.png");
  ASSERT_TRUE(fromSub);
  expectSamePixels(*img, *fromSub);
  EXPECT_DOUBLE_EQ(fromSub->scale(), 1.0);
  EXPECT_TRUE(Image::imageNamedNoCache("top.jpg"));
  EXPECT_EQ(Image::imageNamedNoCache("nothing.png"), nullptr);
  // Names are relative to the resource folder, so a name climbing out with .. and an absolute path
  // are both refused.
  EXPECT_EQ(Image::imageNamedNoCache("../outside.png"), nullptr);
  EXPECT_EQ(Image::imageNamedNoCache((dir.path() / "top.jpg").string()), nullptr);

  // No cache: a file replaced on disk is seen at once.
  gputest::writeFile(dir.path() / "sub" / "pic.png", Image::filled(2, 2, 1, 2, 3)->encodePNG());
  EXPECT_EQ(Image::imageNamedNoCache("sub/pic.png")->width(), 2);

  // Unlike imageNamedNoCache, this takes a full path and marks the picture scale 2, so 6 pixels
  // are 3 points wide.
  auto two = Image::scale2ImageAtPath((dir.path() / "top.jpg").string());
  ASSERT_TRUE(two);
  EXPECT_DOUBLE_EQ(two->scale(), 2.0);
  EXPECT_DOUBLE_EQ(two->pointWidth(), 3.0);
  EXPECT_EQ(Image::scale2ImageAtPath((dir.path() / "none.jpg").string()), nullptr);
}

TEST(ImageTest, WritesFilesThatDecode) {
  TempDir dir;
  auto img = gputest::gradient(9, 3);
  ASSERT_TRUE(img->writePNG(dir.path() / "a.png"));
  ASSERT_TRUE(img->writeJPEG(dir.path() / "a.jpg", 0.8));
  // Writing into a folder that does not exist fails rather than creating it.
  EXPECT_FALSE(img->writePNG(dir.path() / "no-such-folder" / "a.png"));
  expectSamePixels(*img, *Image::decodeFile(dir.path() / "a.png"));
  // JPEG is lossy, so only the size is checked.
  EXPECT_EQ(Image::decodeFile(dir.path() / "a.jpg")->height(), 3);
}
