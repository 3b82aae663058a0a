/*
 * Decodes PNG, JPEG and BMP data into premultiplied RGBA Image objects and encodes them back to
 * PNG or JPEG through libpng and libjpeg. Every public decode entry sniffs the first bytes, picks
 * one decoder and hands it a source: a whole buffer, or a ByteReader fed through a libpng read
 * callback or a libjpeg source manager. Library errors jump back to a setjmp inside each decoder
 * or encoder, which frees the library state and leaves a message; the buffer and file entries log
 * it, while the reader and reduced entries pass it back through *error. Decoders produce straight
 * RGBA, then storeStraight premultiplies it or composes it over white. Reduced decoding uses the
 * JPEG library's DCT scaling, or BoxMeans averaging over PNG rows.
 */
#include "kit/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "kit/Bundle.h"
#include "kit/Log.h"

namespace kit {

namespace {

// 1 << 28 is 268,435,456 pixels (16384 squared); at 4 bytes a pixel a decoded picture stays within
// 1 GiB.
constexpr std::size_t kMaxPixels = std::size_t(1) << 28;  // 16k x 16k
// The JPEG library's working memory: a progressive file keeps every coefficient of the stored
// picture until its last scan (two bytes a sample), whatever size it is decoded at.
constexpr long kMaxJpegWorkBytes = 512L << 20;

// Each side is bounded first, so the product of two values up to 65535 fits in size_t before it is
// compared with kMaxPixels; decoders and factory functions all pass through this check.
bool sizeOk(long w, long h) {
  return w > 0 && h > 0 && w <= 65535 && h <= 65535 &&
         static_cast<std::size_t>(w) * static_cast<std::size_t>(h) <= kMaxPixels;
}

// ---- PNG ----

struct PngReadState {
  // pos never passes size, because pngRead checks the remaining count before it copies.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  // Comparing against the remaining count, not pos + len, keeps the test from wrapping; png_error
  // does not return but ends in pngError's longjmp.
  if (len > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, len);
  s->pos += len;
}

// Reads exactly `len` bytes unless the reader ends or fails first; answers the count.
std::size_t readFully(const Image::ByteReader& read, std::uint8_t* out, std::size_t len) {
  std::size_t done = 0;
  // A reader may answer fewer bytes than asked, so it is called again until `len` arrive or it
  // answers 0 (end) or less (failure); callers judge the shortfall from the count.
  while (done < len) {
    const long n = read(out + done, len - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  return done;
}

void pngReadFromReader(png_structp png, png_bytep out, png_size_t len) {
  auto* read = static_cast<const Image::ByteReader*>(png_get_io_ptr(png));
  // A stream that ends inside a row or chunk becomes a decode failure with the message
  // "truncated".
  if (readFully(*read, out, len) != len) png_error(png, "truncated");
}

// The error pointer is the message string given when the read or write struct was created; the
// handler must not return to libpng, so it jumps to the setjmp in decodePNG or encodePNG.
void pngError(png_structp png, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(png));
  if (err) *err = msg;
  png_longjmp(png, 1);
}
// Warnings are dropped and decoding goes on.
void pngWarning(png_structp, png_const_charp) {}

// Straight RGBA to the stored form, in place: premultiplied, or composed over white (opaque).
void storeStraight(std::uint8_t* p, std::size_t count, ImageAlpha alpha) {
  // Keep: the alpha stays and the colour is premultiplied by it.
  if (alpha == ImageAlpha::Keep) {
    premultiplyRGBA(p, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    // Over white, with rounding: colour 0 at alpha 128 gives (0 + 255*127 + 127) / 255 = 127;
    // fully opaque pixels are skipped unchanged.
    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255);
    p[3] = 255;
  }
}

// The shift s of the reduction 1 << s (0 to 3) that `reduction` answers for the stored size;
// anything but 2, 4 or 8 counts as 1.
unsigned reductionShift(const std::function<int(int, int)>& reduction, png_uint_32 w, png_uint_32 h) {
  // An empty function counts as 1; for example an answer of 4 gives shift 2, and 3 or 16 give
  // shift 0 (no reduction).
  switch (reduction ? reduction(int(w), int(h)) : 1) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      return 0;
  }
}

// Means of the d x d boxes of a stored picture (d = 1 << shift; the boxes at the right and
// bottom edges hold fewer pixels), from stored rows handed in one at a time in any order. The
// sums of `bandRows` rows of boxes are held, 16 bits each: a box sums at most 64 bytes.
class BoxMeans {
 public:
  // outWidth_ is the ceiling of width / d: width 10 with shift 2 gives 3 boxes across. The band
  // holds bandRows rows of boxes, starting at box row first_.
  void start(std::size_t width, std::size_t height, unsigned shift, std::size_t bandRows) {
    width_ = width;
    height_ = height;
    shift_ = shift;
    outWidth_ = (width + (std::size_t(1) << shift) - 1) >> shift;
    first_ = 0;
    sums_.assign(outWidth_ * bandRows * 4, 0);
  }

  // Adds `count` pixels (stored form) of stored row y, at the columns x0, x0 + dx, ...; the
  // row's boxes are in the band.
  void add(std::size_t y, const std::uint8_t* px, std::size_t count, std::size_t x0, std::size_t dx) {
    // y >> shift_ is the box row; subtracting first_ places it in the band, so every row must
    // arrive before emit moves the band past it.
    std::uint16_t* row = sums_.data() + ((y >> shift_) - first_) * outWidth_ * 4;
    for (std::size_t i = 0, x = x0; i < count; ++i, x += dx, px += 4) {
      // x >> shift_ is the box column; with dx = 8, for example, the stored columns 0, 8, 16 fall
      // into boxes 0, 1 and 2 when d is 8.
      std::uint16_t* s = row + (x >> shift_) * 4;
      s[0] = std::uint16_t(s[0] + px[0]);
      s[1] = std::uint16_t(s[1] + px[1]);
      s[2] = std::uint16_t(s[2] + px[2]);
      s[3] = std::uint16_t(s[3] + px[3]);
    }
  }

  // Writes the band's means into their rows of `out` (the reduced picture) and moves the band
  // on to the next rows of boxes.
  void emit(std::uint8_t* out) {
    // The band's row count is recovered from the size of sums_ set in start.
    const std::size_t d = std::size_t(1) << shift_, bandRows = sums_.size() / (outWidth_ * 4);
    // Stops at the picture's last row of boxes, because the interlaced band spans every box row
    // and a band can run past the bottom.
    for (std::size_t r = 0; r < bandRows && (first_ + r) * d < height_; ++r) {
      // Edge boxes are shorter: height 10 with d = 4 gives a last row of boxes holding min(4, 10 -
      // 8) = 2 stored rows.
      const std::size_t oy = first_ + r, boxHeight = std::min(d, height_ - oy * d);
      const std::uint16_t* s = sums_.data() + r * outWidth_ * 4;
      std::uint8_t* o = out + oy * outWidth_ * 4;
      for (std::size_t ox = 0; ox < outWidth_; ++ox, s += 4, o += 4) {
        // n is the number of stored pixels in this box, for example 2 x 2 = 4 in the bottom-right
        // box of a 10 x 10 picture at d = 4; adding n / 2 rounds to the nearest value.
        const unsigned n = unsigned(std::min(d, width_ - ox * d) * boxHeight);
        for (int c = 0; c < 4; ++c) o[c] = std::uint8_t((s[c] + n / 2) / n);
      }
    }
    // The band moves on, and the sums are zeroed for the next rows of boxes.
    first_ += bandRows;
    std::fill(sums_.begin(), sums_.end(), std::uint16_t(0));
  }

 private:
  // first_ is the first box row the band holds; outWidth_ is the reduced width.
  std::size_t width_ = 0, height_ = 0, outWidth_ = 0, first_ = 0;
  unsigned shift_ = 0;
  std::vector<std::uint16_t> sums_;
};

// `setSource` installs the read function. When `reduction` (may be empty) answers 2, 4 or 8
// for the stored size, the rows are read one at a time into the means of d x d boxes and the
// stored picture is never held: one row of boxes is summed at a time, or, for an interlaced
// file (seven passes over the whole picture), every box of the reduced picture.
ImagePtr decodePNG(const std::function<void(png_structp)>& setSource, double scale, ImageAlpha alpha, std::string& err,
                   const std::function<int(int, int)>& reduction = {}) {
  // pngError writes libpng's error text here through the error pointer.
  std::string msg;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &msg, pngError, pngWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> row;
  BoxMeans boxes;
  png_uint_32 w = 0, h = 0;
  // Error path: every png_error and png_longjmp lands here. The vectors are ordinary locals and
  // are freed on return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    err = "PNG: " + msg;
    return nullptr;
  }
  setSource(png);
  png_read_info(png, info);
  int bitDepth = 0, colorType = 0, interlace = PNG_INTERLACE_NONE;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  // The size is checked from the header, before any pixel memory is reserved.
  if (!sizeOk(w, h)) {
    msg = "bad size";
    png_longjmp(png, 1);
  }
  // These steps together turn any bit depth and colour type into 8-bit RGBA: 16 bits are stripped
  // to 8, palette and grey are expanded to RGB, tRNS becomes an alpha channel, and the filler
  // below adds alpha 255 where none exists.
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const unsigned shift = reductionShift(reduction, w, h);
  // Reduced, the passes of an interlaced file come as they are stored (not spread over rows).
  if (shift == 0) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms each row must be exactly 4 bytes a pixel, as the row buffers below
  // assume.
  if (png_get_rowbytes(png, info) != std::size_t(w) * 4) {
    msg = "unexpected row layout";
    png_longjmp(png, 1);
  }
  // The reduced size is the ceiling: a 1001 x 750 picture at shift 2 gives 251 x 188.
  const std::size_t outW = (std::size_t(w) + (1u << shift) - 1) >> shift;
  const std::size_t outH = (std::size_t(h) + (1u << shift) - 1) >> shift;
  pixels.resize(outW * outH * 4);
  if (shift == 0) {
    rows.resize(h);
    // Rows are read straight into the picture buffer; with interlace handling on, png_read_image
    // runs all the passes itself.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + std::size_t(y) * w * 4;
    png_read_image(png, rows.data());
    storeStraight(pixels.data(), std::size_t(w) * h, alpha);
  } else if (interlace == PNG_INTERLACE_NONE) {
    // Non-interlaced and reduced: one stored row at a time, with a band of one row of boxes.
    row.resize(std::size_t(w) * 4);
    boxes.start(w, h, shift, 1);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      storeStraight(row.data(), w, alpha);
      boxes.add(y, row.data(), w, 0, 1);
      // The band is written out when a row of boxes is complete (after y = 3, 7, ... when d = 4)
      // or at the last stored row, which may close a shorter box row.
      if (((y + 1) & ((1u << shift) - 1)) == 0 || y + 1 == h) boxes.emit(pixels.data());
    }
  } else {
    row.resize(std::size_t(w) * 4);
    // Interlaced passes each cross the whole picture, so the band spans all outH rows of boxes and
    // is written once after the seventh pass.
    boxes.start(w, h, shift, outH);
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
      // A pass row holds only the pixels of that pass, so its width and its count of rows come
      // from the Adam7 layout.
      const png_uint_32 passW = PNG_PASS_COLS(w, pass), passH = PNG_PASS_ROWS(h, pass);
      if (passW == 0 || passH == 0) continue;  // the library skips an empty pass
      for (png_uint_32 r = 0; r < passH; ++r) {
        png_read_row(png, row.data(), nullptr);
        storeStraight(row.data(), passW, alpha);
        // Each pass row lands on its stored row, and its pixels on the stored columns the pass
        // covers at its column step; across the seven passes each stored pixel is added once.
        boxes.add(PNG_ROW_FROM_PASS_ROW(r, pass), row.data(), passW, PNG_COL_FROM_PASS_COL(0, pass),
                  std::size_t(1) << PNG_PASS_COL_SHIFT(pass));
      }
    }
    boxes.emit(pixels.data());
  }
  // Reads the remaining chunks after the image data; damage found there still fails the decode
  // through the error path.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::make_shared<Image>(int(outW), int(outH), std::move(pixels), scale, ImageOrientation::Up);
}

ImagePtr decodePNG(const std::uint8_t* data, std::size_t size, double scale, std::string& err) {
  PngReadState st{data, size, 0};
  // The buffer form keeps alpha and never reduces.
  return decodePNG([&](png_structp png) { png_set_read_fn(png, &st, pngRead); }, scale, ImageAlpha::Keep, err);
}

void pngWrite(png_structp png, png_bytep in, png_size_t len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  // libpng's write callback appends each piece to the output vector.
  out->insert(out->end(), in, in + len);
}
void pngFlush(png_structp) {}

// ---- JPEG ----

struct JpegErr {
  // mgr is the first member, so the jpeg_error_mgr pointer the library hands back can be cast to
  // JpegErr.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library's fatal-error hook: the message is formatted into the buffer, then control jumps to
// the setjmp of the running decode or encode.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
// Messages are neither printed nor logged.
void jpegOutput(j_common_ptr) {}

// An APP1 segment is EXIF when its data starts with "Exif" and two zero bytes.
bool isExifSegment(const std::uint8_t* p, std::size_t n) { return n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0; }

// EXIF orientation tag (0x0112) of an APP1 "Exif" segment's data; 1 when absent.
int exifOrientation(const std::uint8_t* p, std::size_t n) {
  // 14 bytes cover the 6-byte EXIF prefix and the 8-byte TIFF header that follows it.
  if (n < 14 || !isExifSegment(p, n)) return 1;
  p += 6;
  n -= 6;
  bool le;
  // The TIFF header's first two bytes give the byte order: "II" for little-endian, "MM" for
  // big-endian.
  if (p[0] == 'I' && p[1] == 'I')
    le = true;
  else if (p[0] == 'M' && p[1] == 'M')
    le = false;
  else
    return 1;
  auto u16 = [&](std::size_t o) -> unsigned { return le ? p[o] | (p[o + 1] << 8) : (p[o] << 8) | p[o + 1]; };
  auto u32 = [&](std::size_t o) -> std::size_t {
    return le ? std::size_t(p[o]) | (std::size_t(p[o + 1]) << 8) | (std::size_t(p[o + 2]) << 16) |
                    (std::size_t(p[o + 3]) << 24)
              : (std::size_t(p[o]) << 24) | (std::size_t(p[o + 1]) << 16) | (std::size_t(p[o + 2]) << 8) |
                    std::size_t(p[o + 3]);
  };
  // Offsets are relative to the TIFF header; the 32-bit value at 4 is the offset of the first
  // directory, whose first two bytes give its entry count.
  std::size_t ifd = u32(4);
  if (ifd + 2 > n) return 1;
  unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    // Each directory entry is 12 bytes (tag, type, count, value); every entry is checked to lie
    // inside the segment before it is read.
    std::size_t e = ifd + 2 + std::size_t(i) * 12;
    if (e + 12 > n) return 1;
    if (u16(e) == 0x0112) {
      // A SHORT value sits in the first two bytes of the entry's value field; values outside 1..8
      // count as 1.
      unsigned v = u16(e + 8);
      return (v >= 1 && v <= 8) ? int(v) : 1;
    }
  }
  return 1;
}

// The EXIF orientation values 1 to 8, mapped to how the stored pixels turn for display; anything
// else is Up.
ImageOrientation orientationFromExif(int v) {
  switch (v) {
    case 2:
      return ImageOrientation::UpMirrored;
    case 3:
      return ImageOrientation::Down;
    case 4:
      return ImageOrientation::DownMirrored;
    case 5:
      return ImageOrientation::LeftMirrored;
    case 6:
      return ImageOrientation::Right;
    case 7:
      return ImageOrientation::RightMirrored;
    case 8:
      return ImageOrientation::Left;
    default:
      return ImageOrientation::Up;
  }
}

// Feeds the JPEG library from a ByteReader, a buffer at a time: only what the decoder asks
// for is ever read.
struct ReaderSource {
  // mgr is the first member, so cinfo->src can be cast back to ReaderSource. failed records a read
  // error, as opposed to a plain end.
  jpeg_source_mgr mgr;
  const Image::ByteReader* read;
  std::vector<std::uint8_t> buffer;
  bool failed;
};

// Nothing to set up or release: the buffer belongs to ReaderSource.
void readerInit(j_decompress_ptr) {}
void readerTerm(j_decompress_ptr) {}

boolean readerFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<ReaderSource*>(cinfo->src);
  // Each refill asks the reader for at most one buffer's worth.
  const long n = (*src->read)(src->buffer.data(), src->buffer.size());
  if (n <= 0) {
    // Only a negative answer counts as a failure; 0 is an early end.
    src->failed = n < 0;
    // The library pads a stream that ends early with an end marker and warns.
    static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
    // This warning reaches jpegWarningIsFatal, so an early end or read error stops the decode at
    // once instead of decoding on through the padded marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = eoi;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
  }
  src->mgr.next_input_byte = src->buffer.data();
  src->mgr.bytes_in_buffer = std::size_t(n);
  return TRUE;
}

void readerSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<ReaderSource*>(cinfo->src);
  while (count > 0) {
    // Skipping past the buffer refills it; a refill at the end jumps out through the fatal warning
    // rather than looping.
    if (src->mgr.bytes_in_buffer == 0) readerFill(cinfo);
    const std::size_t step = std::min(std::size_t(count), src->mgr.bytes_in_buffer);
    src->mgr.next_input_byte += step;
    src->mgr.bytes_in_buffer -= step;
    count -= long(step);
  }
}

// A warning means damaged data (a truncated stream, bytes where a marker belongs): the decode
// stops at once instead of reading on through whatever follows.
void jpegWarningIsFatal(j_common_ptr cinfo, int level) {
  // libjpeg reports warnings at level -1 and trace messages at 0 or above; only warnings are made
  // fatal.
  if (level < 0) cinfo->err->error_exit(cinfo);
}

// CMYK or YCCK samples (as the library gives them after its YCCK -> CMYK step) to RGBA.
// Adobe's files store the inks inverted, which is the common case; others store them plain.
void cmykRowToRGBA(const std::uint8_t* cmyk, std::uint8_t* rgba, std::size_t width, bool inverted) {
  for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    // Plain files are flipped first, so both kinds reach the same formula with values meaning 255
    // minus the ink.
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Each colour is scaled by the black value: c = 255 and k = 255 give 255 (white); k = 0 gives
    // 0 whatever the colour.
    rgba[0] = std::uint8_t((c * k + 127) / 255);
    rgba[1] = std::uint8_t((m * k + 127) / 255);
    rgba[2] = std::uint8_t((y * k + 127) / 255);
    rgba[3] = 255;
  }
}

// `setSource` installs the data source; `reduction` (may be empty) answers the DCT scale
// denominator for the stored size.
ImagePtr decodeJPEG(const std::function<void(j_decompress_ptr)>& setSource, double scale, std::string& err,
                    const std::function<int(int, int)>& reduction = {}) {
  // Decode steps run in library order: create, source, header, output size, start, scanlines,
  // destroy.
  jpeg_decompress_struct cinfo;
  JpegErr jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpegErrorExit;
  jerr.mgr.output_message = jpegOutput;
  jerr.mgr.emit_message = jpegWarningIsFatal;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> cmykRow;
  // Error path for every libjpeg error and fatal warning. The library's message code tells a
  // memory limit apart from damage.
  if (setjmp(jerr.jump)) {
    const bool overMemory = jerr.mgr.msg_code == JERR_NO_BACKING_STORE || jerr.mgr.msg_code == JERR_OUT_OF_MEMORY;
    jpeg_destroy_decompress(&cinfo);
    err = overMemory ? std::string("JPEG: the picture needs more memory to decode than allowed")
                     : std::string("JPEG: ") + jerr.message;
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  // Caps what the library may allocate for the decode; going over it lands on the error path.
  cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;  // over it: an error, no backing store
  setSource(&cinfo);
  // APP1 segments are kept, up to 0xFFFF bytes each, so the EXIF orientation can be read after the
  // header.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // The first EXIF segment alone says how the picture turns; other APP1 segments (XMP, which
  // phones and editors write after it) say nothing of it.
  int orient = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && isExifSegment(m->data, m->data_length)) {
      orient = exifOrientation(m->data, m->data_length);
      break;
    }
  if (reduction) {
    // The denominator scales the output: a 4000 x 3000 JPEG with d = 4 is decoded at 1000 x 750.
    int d = reduction(int(cinfo.image_width), int(cinfo.image_height));
    if (d != 2 && d != 4 && d != 8) d = 1;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(d);
  }
  // Print files are often CMYK (YCCK on disk); the library gives CMYK, turned to RGB here.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // An Adobe marker means the inks are stored inverted.
  const bool inverted = cinfo.saw_Adobe_marker;
  // Both CMYK and JCS_EXT_RGBA give 4 bytes a pixel, which the component check below relies on.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  // The size is checked from the header, before the library reserves anything for the picture.
  jpeg_calc_output_dimensions(&cinfo);
  // Computed before jpeg_start_decompress, so an oversized or unexpected picture is rejected
  // before decoding starts.
  if (!sizeOk(cinfo.output_width, cinfo.output_height) || cinfo.output_components != 4) {
    std::snprintf(jerr.message, sizeof jerr.message, "bad size");
    std::longjmp(jerr.jump, 1);
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t w = cinfo.output_width, h = cinfo.output_height;
  pixels.resize(w * h * 4);
  if (cmyk) cmykRow.resize(w * 4);
  // One scanline at a time; CMYK rows go through a scratch row and are converted into the picture,
  // and RGBA rows are decoded in place.
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = pixels.data() + std::size_t(cinfo.output_scanline) * w * 4;
    JSAMPROW row = cmyk ? cmykRow.data() : out;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) cmykRowToRGBA(cmykRow.data(), out, w, inverted);
  }
  // Every row is in: what follows the picture (stray bytes before the end marker, which
  // cameras leave, or junk without one) is neither read nor judged.
  jpeg_destroy_decompress(&cinfo);
  // The pixels are as stored; the EXIF turn travels only as the orientation.
  return std::make_shared<Image>(int(w), int(h), std::move(pixels), scale, orientationFromExif(orient));
}

ImagePtr decodeJPEG(const std::uint8_t* data, std::size_t size, double scale, std::string& err,
                    const std::function<int(int, int)>& reduction = {}) {
  // The buffer form reads through the library's own memory source.
  return decodeJPEG([&](j_decompress_ptr cinfo) { jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size)); }, scale,
                    err, reduction);
}

// ---- BMP (uncompressed 8, 24 and 32 bits, bottom-up or top-down) ----

ImagePtr decodeBMP(const std::uint8_t* d, std::size_t n, double scale, std::string& err,
                   ImageAlpha alpha = ImageAlpha::Keep) {
  // BMP fields are little-endian.
  auto u16 = [&](std::size_t o) -> std::uint32_t { return d[o] | (d[o + 1] << 8); };
  auto u32 = [&](std::size_t o) -> std::uint32_t {
    return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (std::uint32_t(d[o + 3]) << 24);
  };
  // Every early failure below returns with this message; it is cleared only on success.
  err = "BMP: unsupported or corrupt";
  // 54 bytes cover the 14-byte file header and a 40-byte info header.
  if (n < 54) return nullptr;
  // Offset 10 holds where the pixel rows start, 14 the info header size; width, height, planes,
  // bits per pixel, compression and colour count follow at 18, 22, 26, 28, 30 and 46.
  std::uint32_t offset = u32(10), hdr = u32(14);
  if (hdr < 40 || 14 + std::size_t(hdr) > n) return nullptr;
  std::int32_t w = std::int32_t(u32(18)), hRaw = std::int32_t(u32(22));
  std::uint32_t bpp = u16(28), compression = u32(30), colours = u32(46);
  // A negative height marks rows stored top to bottom; otherwise the last row comes first.
  bool topDown = hRaw < 0;
  long h = topDown ? -long(hRaw) : long(hRaw);
  if (!sizeOk(w, h) || u16(26) != 1) return nullptr;
  // Uncompressed, or 32-bit with bit-field masks; the default masks read 32-bit pixels as B, G, R
  // bytes with no alpha.
  if (!(compression == 0 || (compression == 3 && bpp == 32))) return nullptr;
  if (bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  bool useAlpha = false;
  if (compression == 3) {
    // Headers of 52 bytes or more hold the three colour masks at 54; shorter ones have them right
    // after the header.
    std::size_t mo = hdr >= 52 ? 54 : 14 + hdr;  // masks in the header or right after it
    if (mo + 12 > n) return nullptr;
    masks[0] = u32(mo);
    masks[1] = u32(mo + 4);
    masks[2] = u32(mo + 8);
    if (hdr >= 56) {
      // Headers of 56 bytes or more also hold an alpha mask; a zero mask means the pixels are
      // opaque.
      masks[3] = u32(54 + 12);
      useAlpha = masks[3] != 0;
    }
  }
  std::vector<std::uint8_t> palette;
  if (bpp == 8) {
    // A colour count of 0 means a full 256-entry palette of 4-byte entries, stored right after the
    // info header.
    std::size_t count = colours ? colours : 256;
    std::size_t po = 14 + hdr;
    if (count > 256 || po + count * 4 > n) return nullptr;
    palette.assign(d + po, d + po + count * 4);
  }
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
  const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
  // Dividing the bytes available by the stride, instead of multiplying stride by height, avoids
  // overflow.
  if (offset > n || (n - offset) / stride < std::size_t(h)) {
    err = "BMP: truncated";
    return nullptr;
  }
  // Scales a masked field to 0..255: a 5-bit mask such as 0x1F gives value * 255 / 31, and an
  // 8-bit one passes unchanged.
  auto extract = [](std::uint32_t v, std::uint32_t mask) -> std::uint8_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    std::uint32_t maxv = mask >> shift;
    return std::uint8_t(((v & mask) >> shift) * 255u / maxv);
  };
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (long y = 0; y < h; ++y) {
    // Bottom-up files are read from their last stored row so that output row 0 is the top.
    const std::uint8_t* src = d + offset + stride * std::size_t(topDown ? y : h - 1 - y);
    std::uint8_t* dst = px.data() + std::size_t(y) * w * 4;
    for (long x = 0; x < w; ++x, dst += 4) {
      if (bpp == 8) {
        std::size_t i = src[x];
        // An index beyond the palette fails the whole decode.
        if (i * 4 >= palette.size()) return nullptr;
        // Palette entries and 24-bit pixels are stored as B, G, R.
        dst[0] = palette[i * 4 + 2];
        dst[1] = palette[i * 4 + 1];
        dst[2] = palette[i * 4 + 0];
        dst[3] = 255;
      } else if (bpp == 24) {
        dst[0] = src[x * 3 + 2];
        dst[1] = src[x * 3 + 1];
        dst[2] = src[x * 3 + 0];
        dst[3] = 255;
      } else {
        const std::uint8_t* s = src + x * 4;
        std::uint32_t v = s[0] | (s[1] << 8) | (s[2] << 16) | (std::uint32_t(s[3]) << 24);
        dst[0] = extract(v, masks[0]);
        dst[1] = extract(v, masks[1]);
        dst[2] = extract(v, masks[2]);
        dst[3] = useAlpha ? extract(v, masks[3]) : 255;
      }
    }
  }
  // On success the message is cleared before storeStraight applies the alpha choice.
  err.clear();
  storeStraight(px.data(), std::size_t(w) * h, alpha);
  return std::make_shared<Image>(int(w), int(h), std::move(px), scale, ImageOrientation::Up);
}

bool readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  // The length comes from seeking to the end; an empty file gives an empty buffer and true, which
  // sniffing later rejects.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff len = in.tellg();
  if (len < 0) return false;
  in.seekg(0);
  out.resize(static_cast<std::size_t>(len));
  if (len > 0 && !in.read(reinterpret_cast<char*>(out.data()), len)) return false;
  return true;
}

bool writeWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // An empty buffer means the encode failed, so no file is created or truncated.
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

void premultiplyRGBA(std::uint8_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    // Rounded to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque
    // pixels are skipped.
    p[0] = std::uint8_t((p[0] * a + 127) / 255);
    p[1] = std::uint8_t((p[1] * a + 127) / 255);
    p[2] = std::uint8_t((p[2] * a + 127) / 255);
  }
}

void unpremultiplyRGBA(std::uint8_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    // A fully transparent pixel has no colour to recover, so it becomes 0.
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Rounded and clamped: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a round trip can
      // lose one step.
      unsigned v = (p[c] * 255u + a / 2) / a;
      p[c] = std::uint8_t(v > 255 ? 255 : v);
    }
  }
}

// A zero, negative or NaN scale becomes 1.0, so pointWidth and pointHeight never divide by it.
Image::Image(int width, int height, std::vector<std::uint8_t> pixels, double scale, ImageOrientation orientation)
    : width_(width),
      height_(height),
      scale_(scale > 0 ? scale : 1.0),
      orientation_(orientation),
      pixels_(std::move(pixels)) {}

ImagePtr Image::create(int width, int height, std::vector<std::uint8_t> rgba, double scale,
                       ImageOrientation orientation) {
  // The buffer must hold exactly width * height * 4 bytes.
  if (!sizeOk(width, height) || rgba.size() != std::size_t(width) * height * 4) return nullptr;
  return std::make_shared<Image>(width, height, std::move(rgba), scale, orientation);
}

ImagePtr Image::createFromStraightRGBA(int width, int height, const std::uint8_t* rgba, double scale,
                                       ImageOrientation orientation) {
  if (!rgba || !sizeOk(width, height)) return nullptr;
  // Copies width * height * 4 bytes, so the caller's buffer must hold that many.
  std::vector<std::uint8_t> px(rgba, rgba + std::size_t(width) * height * 4);
  premultiplyRGBA(px.data(), std::size_t(width) * height);
  return std::make_shared<Image>(width, height, std::move(px), scale, orientation);
}

ImagePtr Image::filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                       double scale) {
  if (!sizeOk(width, height)) return nullptr;
  std::uint8_t c[4] = {r, g, b, a};
  // The one colour is premultiplied once and then copied into every pixel.
  premultiplyRGBA(c, 1);
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], c, 4);
  return std::make_shared<Image>(width, height, std::move(px), scale, ImageOrientation::Up);
}

ImageFileType Image::sniff(const std::uint8_t* d, std::size_t n) {
  if (!d) return ImageFileType::Unknown;
  // PNG's 8-byte signature; a JPEG starts with FF D8 followed by the FF of the next marker; a BMP
  // starts with "BM".
  static const std::uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(d, pngSig, 8) == 0) return ImageFileType::PNG;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFileType::JPEG;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFileType::BMP;
  return ImageFileType::Unknown;
}

ImagePtr Image::decodeData(const std::uint8_t* data, std::size_t size, double scale) {
  std::string err;
  ImagePtr img;
  switch (sniff(data, size)) {
    case ImageFileType::PNG:
      img = decodePNG(data, size, scale, err);
      break;
    case ImageFileType::JPEG:
      img = decodeJPEG(data, size, scale, err);
      break;
    case ImageFileType::BMP:
      img = decodeBMP(data, size, scale, err);
      break;
    default:
      err = "not a PNG, JPEG or BMP picture";
      break;
  }
  // The buffer entry logs its failures; the caller gets only nullptr.
  if (!img) KLOG_WARN("image decode failed (%zu bytes): %s", size, err.c_str());
  return img;
}

ImagePtr Image::decodeJPEGReduced(const std::uint8_t* data, std::size_t size,
                                  const std::function<int(int, int)>& reduction, std::string* error, double scale) {
  std::string err;
  ImagePtr img;
  if (sniff(data, size) == ImageFileType::JPEG)
    img = decodeJPEG(data, size, scale, err, reduction);
  else
    err = "not a JPEG picture";
  // Not logged: the message goes only to *error when one is given.
  if (!img && error) *error = err;
  return img;
}

ImagePtr Image::decodeReader(const ByteReader& read, const std::function<int(int, int)>& reduction, std::string* error,
                             double scale, ImageAlpha alpha) {
  // A BMP header is the longest the sniffing and the size need.
  constexpr std::size_t kHeadBytes = 54;
  // A shorter stream leaves head shorter, and sniffing and the BMP check judge that length.
  std::vector<std::uint8_t> head(kHeadBytes);
  head.resize(readFully(read, head.data(), head.size()));
  // rest captures head and served by reference, so it is valid only during this call.
  std::size_t served = 0;
  // The bytes read for sniffing come first, then the rest of the reader.
  const ByteReader rest = [&](std::uint8_t* out, std::size_t size) -> long {
    if (served < head.size()) {
      const std::size_t n = std::min(size, head.size() - served);
      std::memcpy(out, head.data() + served, n);
      served += n;
      return long(n);
    }
    return read(out, size);
  };
  std::string err;
  ImagePtr img;
  switch (sniff(head.data(), head.size())) {
    case ImageFileType::JPEG: {
      // A 64 KiB buffer sits between the reader and the library.
      ReaderSource src{};
      src.read = &rest;
      src.buffer.resize(64 * 1024);
      img = decodeJPEG(
          [&](j_decompress_ptr cinfo) {
            // The library calls these hooks to refill and skip, through the replaying reader.
            src.mgr.init_source = readerInit;
            src.mgr.fill_input_buffer = readerFill;
            src.mgr.skip_input_data = readerSkip;
            src.mgr.resync_to_restart = jpeg_resync_to_restart;
            src.mgr.term_source = readerTerm;
            cinfo->src = &src.mgr;
          },
          scale, err, reduction);
      // A read error replaces the library's message, which only saw an early end.
      if (src.failed) err = "JPEG: the file could not be read";
      break;
    }
    case ImageFileType::PNG:
      // libpng stores its io pointer as a non-const pointer, so the const is cast away;
      // pngReadFromReader only calls the reader.
      img = decodePNG([&](png_structp png) { png_set_read_fn(png, const_cast<ByteReader*>(&rest), pngReadFromReader); },
                      scale, alpha, err, reduction);
      break;
    case ImageFileType::BMP: {
      // Only the pixel rows the header promises are read.
      auto u32 = [&](std::size_t o) {
        return std::uint32_t(head[o]) | (std::uint32_t(head[o + 1]) << 8) | (std::uint32_t(head[o + 2]) << 16) |
               (std::uint32_t(head[o + 3]) << 24);
      };
      // A stream shorter than the header cannot be a BMP whose fields can be read.
      if (head.size() < kHeadBytes) {
        err = "BMP: truncated";
        break;
      }
      // Width, height (sign dropped) and bits per pixel come from the header; decodeBMP checks
      // them all again.
      const long w = std::int32_t(u32(18)), h = std::labs(std::int32_t(u32(22)));
      const std::uint32_t bpp = u32(28) & 0xFFFF;
      if (!sizeOk(w, h) || bpp == 0 || bpp > 32) {
        err = "BMP: unsupported or corrupt";
        break;
      }
      // Bytes needed: the pixel offset plus padded rows; for example offset 54 with 12-byte rows
      // and 2 rows gives 78.
      const std::size_t need = std::size_t(u32(10)) + ((std::size_t(w) * bpp + 31) / 32) * 4 * std::size_t(h);
      // Grown as the bytes arrive, so a header that promises more than the file holds
      // costs no more than the file.
      std::vector<std::uint8_t> bytes;
      while (bytes.size() < need) {
        const std::size_t at = bytes.size();
        // Reserved in steps of at most 1 MiB, then trimmed to what actually arrived.
        bytes.resize(at + std::min<std::size_t>(need - at, 1 << 20));
        const std::size_t got = readFully(rest, bytes.data() + at, bytes.size() - at);
        bytes.resize(at + got);
        // An exhausted reader leaves bytes short, and decodeBMP reports it as truncated.
        if (got == 0) break;
      }
      // bytes starts at file offset 0, because rest replays the sniffed head first.
      img = decodeBMP(bytes.data(), bytes.size(), scale, err, alpha);
      break;
    }
    default:
      err = "not a PNG, JPEG or BMP picture";
      break;
  }
  if (!img && error) *error = err;
  return img;
}

ImagePtr Image::decodeFile(const std::filesystem::path& path, double scale) {
  std::vector<std::uint8_t> bytes;
  // Read failures are logged separately from decode failures.
  if (!readWholeFile(path, bytes)) {
    KLOG_WARN("image file can't be read: %s", path.string().c_str());
    return nullptr;
  }
  std::string err;
  ImagePtr img;
  switch (sniff(bytes.data(), bytes.size())) {
    case ImageFileType::PNG:
      img = decodePNG(bytes.data(), bytes.size(), scale, err);
      break;
    case ImageFileType::JPEG:
      img = decodeJPEG(bytes.data(), bytes.size(), scale, err);
      break;
    case ImageFileType::BMP:
      img = decodeBMP(bytes.data(), bytes.size(), scale, err);
      break;
    default:
      err = "not a PNG, JPEG or BMP picture";
      break;
  }
  if (!img) KLOG_WARN("image decode failed for %s: %s", path.string().c_str(), err.c_str());
  return img;
}

ImagePtr Image::imageNamedNoCache(const std::string& name) {
  // An empty answer is taken as a name outside the resource folder.
  auto path = Bundle::resolveInside(name);
  if (!path) {
    KLOG_WARN("resource picture not allowed: %s", name.c_str());
    return nullptr;
  }
  std::error_code ec;
  // The error_code form reports problems without throwing; a failure counts as missing.
  if (!std::filesystem::is_regular_file(*path, ec)) {
    KLOG_WARN("resource picture missing: %s", name.c_str());
    return nullptr;
  }
  return decodeFile(*path, 1.0);
}

// Decoded at scale 2: one point is two pixels.
ImagePtr Image::scale2ImageAtPath(const std::string& path) { return decodeFile(path, 2.0); }

std::vector<std::uint8_t> Image::straightRGBA() const {
  std::vector<std::uint8_t> out = pixels_;
  // out.size() / 4 is the pixel count.
  unpremultiplyRGBA(out.data(), out.size() / 4);
  return out;
}

bool Image::hasAlpha() const {
  // Only the alpha bytes are read, every fourth from index 3; an empty picture answers false.
  for (std::size_t i = 3; i < pixels_.size(); i += 4)
    if (pixels_[i] != 255) return true;
  return false;
}

ImagePtr Image::withScale(double scale, ImageOrientation orientation) const {
  // The pixels are copied into a new Image, whose display form starts empty.
  return std::make_shared<Image>(width_, height_, pixels_, scale, orientation);
}

std::vector<std::uint8_t> Image::encodePNG() const {
  std::vector<std::uint8_t> out;
  // Opaque pictures are written as 3-channel RGB; pictures with any transparency as straight RGBA.
  const bool alpha = hasAlpha();
  std::vector<std::uint8_t> rows;
  const int channels = alpha ? 4 : 3;
  rows.resize(std::size_t(width_) * height_ * channels);
  if (alpha) {
    rows = straightRGBA();
  } else {
    for (std::size_t i = 0, j = 0; i < pixels_.size(); i += 4, j += 3) {
      rows[j] = pixels_[i];
      rows[j + 1] = pixels_[i + 1];
      rows[j + 2] = pixels_[i + 2];
    }
  }
  std::string msg;
  // Errors land on the setjmp below, with the message in msg.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &msg, pngError, pngWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rowPtrs(height_);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    KLOG_ERROR("PNG encode failed: %s", msg.c_str());
    return {};
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  // Always 8 bits a channel, not interlaced.
  png_set_IHDR(png, info, width_, height_, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // zlib level 6 balances size against speed.
  png_set_compression_level(png, 6);
  for (int y = 0; y < height_; ++y) rowPtrs[y] = rows.data() + std::size_t(y) * width_ * channels;
  png_write_info(png, info);
  png_write_image(png, rowPtrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> Image::encodeJPEG(double quality) const {
  // A NaN fails >= 0, so it too becomes 0.
  if (!(quality >= 0)) quality = 0;  // NaN too
  if (quality > 1) quality = 1;
  // Mapped to 1..100 with rounding: 0.85 gives 85, and 0 gives 1 because of the max.
  const volatile int q = std::max(1, int(quality * 100 + 0.5));
  // At 0.9 and above every component keeps full resolution (4:4:4); below, the library's default
  // chroma subsampling applies.
  const volatile bool fullChroma = quality >= 0.9;
  jpeg_compress_struct cinfo;
  JpegErr jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpegErrorExit;
  jerr.mgr.output_message = jpegOutput;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  std::vector<std::uint8_t> rgb(std::size_t(width_) * 3);
  // Error path: frees the compressor and any output the memory destination already allocated.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    KLOG_ERROR("JPEG encode failed: %s", jerr.message);
    return {};
  }
  jpeg_create_compress(&cinfo);
  // The library allocates and grows the output buffer itself, and it is released with std::free.
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(width_);
  cinfo.image_height = JDIMENSION(height_);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, q, TRUE);
  if (fullChroma) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Premultiplied colour is the colour composed over black.
    const std::uint8_t* src = pixel(0, int(cinfo.next_scanline));
    for (int x = 0; x < width_; ++x) {
      rgb[x * 3] = src[x * 4];
      rgb[x * 3 + 1] = src[x * 4 + 1];
      rgb[x * 3 + 2] = src[x * 4 + 2];
    }
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing writes the end marker and sets memSize to the final length.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The output is copied into a vector, then the library's buffer is freed.
  std::vector<std::uint8_t> out(mem, mem + memSize);
  std::free(mem);
  return out;
}

// An encode failure gives empty bytes, which writeWholeFile refuses, so false comes back and no
// file is written.
bool Image::writePNG(const std::filesystem::path& path) const { return writeWholeFile(path, encodePNG()); }

bool Image::writeJPEG(const std::filesystem::path& path, double quality) const {
  return writeWholeFile(path, encodeJPEG(quality));
}

}  // namespace kit
