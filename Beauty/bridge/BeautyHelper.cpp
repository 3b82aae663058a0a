/*
 * Converts pictures between RGBA bitmaps and two-plane YCbCr records (luma plane, then one plane
 * of interleaved Cb,Cr pairs) and runs the smoothing filters on them. offscreenFromImage and
 * offscreenFromNV12 return calloc'd records over a single malloc'd buffer that freeOffscreen
 * releases, while imageFromOffscreen and smoothedImageFromNV12 fill a vector that
 * ImageHelper::imageWithBits turns into an image. Preview frames are smoothed in place through a
 * handle kept per thread while the frame size stays the same. Edit pictures go through a
 * FaceBeautify context made and freed on each call. Both paths take middleRegion, the middle half
 * of the picture, as the face area.
 */
#include "BeautyHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "FaceBeautify.h"
#include "ImageHelper.h"
#include "ZRCameraHelper.h"
#include "beauty_live.h"
#include "kit/Log.h"

namespace {

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Full-range BT.601 in 16.16 fixed point, in 2x2 blocks. The output planes have pitch = width.
void convertRGBAToNV12(const uint8_t* rgba, std::size_t rgbaPitch, uint8_t* luma, uint8_t* chroma, int width,
                       int height) {
  // Only whole 2x2 blocks are converted: with 5 rows the loop covers rows 0 to 3 and leaves row 4
  // unwritten, so callers pass even sizes.
  for (int y = 0; y + 1 < height; y += 2) {
    const uint8_t* src[2] = {rgba + static_cast<std::size_t>(y) * rgbaPitch,
                             rgba + static_cast<std::size_t>(y + 1) * rgbaPitch};
    uint8_t* dst[2] = {luma + static_cast<std::size_t>(y) * width, luma + static_cast<std::size_t>(y + 1) * width};
    // Chroma row y/2 holds width bytes: one Cb,Cr pair for each 2x2 block, at c[x] and c[x + 1].
    uint8_t* c = chroma + static_cast<std::size_t>(y / 2) * width;
    for (int x = 0; x + 1 < width; x += 2) {
      int cb = 0, cr = 0;
      for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 2; ++i) {
          const uint8_t* p = src[r] + 4 * (x + i);
          const int R = p[0], G = p[1], B = p[2];
          // The three weights sum to 65536, so white (255,255,255) gives (65536 * 255 + 32768) >>
          // 16 = 255, and the Cb and Cr weights each sum to 0, so a grey pixel gives no chroma.
          dst[r][x + i] = clamp255((19595 * R + 38470 * G + 7471 * B + 32768) >> 16);
          cb += (-11059 * R - 21709 * G + 32768 * B + 32768) >> 16;
          cr += (32768 * R - 27439 * G - 5329 * B + 32768) >> 16;
        }
      }
      // The four per-pixel values are summed and then averaged by >> 2: four pixels of Cb -20 give
      // -80 >> 2 = -20, stored as 108.
      c[x] = clamp255((cb >> 2) + 128);
      c[x + 1] = clamp255((cr >> 2) + 128);
    }
  }
}

// The inverse, one chroma pair for each 2x2 block; alpha 255.
void convertNV12ToRGBA(const uint8_t* luma, std::size_t lumaPitch, const uint8_t* chroma, std::size_t chromaPitch,
                       uint8_t* rgba, std::size_t rgbaPitch, int width, int height) {
  for (int y = 0; y + 1 < height; y += 2) {
    const uint8_t* c = chroma + static_cast<std::size_t>(y / 2) * chromaPitch;
    for (int r = 0; r < 2; ++r) {
      const uint8_t* l = luma + static_cast<std::size_t>(y + r) * lumaPitch;
      uint8_t* out = rgba + static_cast<std::size_t>(y + r) * rgbaPitch;
      for (int x = 0; x + 1 < width; x += 2) {
        const int cb = c[x] - 128, cr = c[x + 1] - 128;
        // Each offset is shared by the block's four pixels; for example Cr 100 gives dr = (9188100
        // + 32768) >> 16 = 140.
        const int dr = (91881 * cr + 32768) >> 16;
        const int dg = (22554 * cb + 46802 * cr + 32768) >> 16;
        const int db = (116130 * cb + 32768) >> 16;
        for (int i = 0; i < 2; ++i) {
          const int Y = l[x + i];
          uint8_t* p = out + 4 * (x + i);
          p[0] = clamp255(Y + dr);
          p[1] = clamp255(Y - dg);
          p[2] = clamp255(Y + db);
          p[3] = 255;
        }
      }
    }
  }
}

// A Cb-first two-plane record the converters can read: even positive size, both planes set,
// pitches at least the width.
bool readableNV12(const VK_OFFSCREEN* r) {
  // Even sizes keep the 2x2 loops from skipping an edge, and pitch[1] >= width because each chroma
  // row carries width bytes of pairs.
  return r && (r->format == VK_FMT_NV12_ONEBUF || r->format == VK_FMT_NV12) && r->width > 0 && r->height > 0 &&
         r->width % 2 == 0 && r->height % 2 == 0 && r->plane[0] && r->plane[1] && r->pitch[0] >= r->width &&
         r->pitch[1] >= r->width;
}

bool readableRGBA(const VK_OFFSCREEN* r) {
  // The product is computed in 64 bits so that 4 * width cannot overflow an int.
  return r && r->format == VK_FMT_RGBA32 && r->width > 0 && r->height > 0 && r->plane[0] &&
         static_cast<int64_t>(r->pitch[0]) >= 4 * static_cast<int64_t>(r->width);
}

int32_t strengthOf(std::uint64_t level) { return static_cast<int32_t>(ZRCameraHelper::valueForBeautyValue(level)); }

}  // namespace

FaceRect BeautyHelper::middleRegion(int32_t width, int32_t height) {
  // A 640 x 480 picture gives {160, 120, 480, 360}.
  return FaceRect{width / 4, height / 4, 3 * (width / 4), 3 * (height / 4)};
}

VK_OFFSCREEN* BeautyHelper::offscreenFromImage(const kit::ImagePtr& image) {
  if (!image) {
    KLOG_ERROR("BeautyHelper: no picture to convert");
    return nullptr;
  }
  // The bitmap's rows hold the truncated point width. A picture of scale 1 is its own bitmap.
  const int fullWidth = static_cast<int>(image->pointWidth());
  const int fullHeight = static_cast<int>(image->pointHeight());
  // When the point size equals the pixel size, the image's own bytes are read; otherwise
  // ImageHelper renders a bitmap whose rows are fullWidth * 4 bytes.
  const bool ownBitmap = fullWidth == image->width() && fullHeight == image->height();
  std::vector<uint8_t> bitmap;
  if (!ownBitmap) bitmap = ImageHelper::bitmapFromImage(image);
  const uint8_t* rgba = ownBitmap ? image->bytes() : bitmap.data();
  const std::size_t rgbaBytes = ownBitmap ? image->data().size() : bitmap.size();
  // An odd size is rounded down to even (641 x 481 becomes 640 x 480), while rgbaPitch keeps 641 *
  // 4, so each row is still found at its real stride.
  const int width = fullWidth & ~1, height = fullHeight & ~1;
  const std::size_t rgbaPitch = static_cast<std::size_t>(fullWidth) * 4;
  // This rejects a picture narrower or shorter than 2 points, and a bitmap that is too small for
  // the rows the conversion reads.
  if (width <= 0 || height <= 0 || rgbaBytes < rgbaPitch * static_cast<std::size_t>(height)) {
    KLOG_ERROR("BeautyHelper: picture of %d x %d points cannot be converted", fullWidth, fullHeight);
    return nullptr;
  }
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  auto* rec = static_cast<VK_OFFSCREEN*>(std::calloc(1, sizeof(VK_OFFSCREEN)));
  // The buffer holds the luma plane plus a chroma plane half its size: 640 x 480 takes 307200 +
  // 153600 = 460800 bytes.
  auto* buf = static_cast<uint8_t*>(std::malloc(lumaBytes * 3 / 2));
  if (!rec || !buf) {
    std::free(rec);
    std::free(buf);
    KLOG_ERROR("BeautyHelper: no memory for a %d x %d picture", width, height);
    return nullptr;
  }
  rec->format = VK_FMT_NV12_ONEBUF;
  rec->width = width;
  rec->height = height;
  rec->plane[0] = buf;
  rec->plane[1] = buf + lumaBytes;
  // Both planes are tightly packed, so the result has pitch width for luma and for chroma.
  rec->pitch[0] = rec->pitch[1] = width;
  convertRGBAToNV12(rgba, rgbaPitch, rec->plane[0], rec->plane[1], width, height);
  return rec;
}

VK_OFFSCREEN* BeautyHelper::offscreenFromNV12(const VK_OFFSCREEN* nv12) {
  if (!readableNV12(nv12)) {
    KLOG_ERROR("BeautyHelper: record is not a two-plane YCbCr picture");
    return nullptr;
  }
  const int w = nv12->width, h = nv12->height;
  auto* rec = static_cast<VK_OFFSCREEN*>(std::calloc(1, sizeof(VK_OFFSCREEN)));
  auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
  if (!rec || !buf) {
    std::free(rec);
    std::free(buf);
    KLOG_ERROR("BeautyHelper: no memory for a %d x %d picture", w, h);
    return nullptr;
  }
  convertNV12ToRGBA(nv12->plane[0], nv12->pitch[0], nv12->plane[1], nv12->pitch[1], buf,
                    static_cast<std::size_t>(w) * 4, w, h);
  rec->format = VK_FMT_RGBA32;
  rec->width = w;
  rec->height = h;
  rec->plane[0] = buf;
  rec->pitch[0] = 4 * w;
  return rec;
}

kit::ImagePtr BeautyHelper::imageFromOffscreen(const VK_OFFSCREEN* off) {
  const bool rgba = readableRGBA(off);
  if (!rgba && !readableNV12(off)) {
    KLOG_ERROR("BeautyHelper: cannot make a picture of record format 0x%x",
               off ? static_cast<unsigned>(off->format) : 0u);
    return nullptr;
  }
  const int w = off->width, h = off->height;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  std::vector<uint8_t> bits;
  // A tightly packed RGBA source is copied in one piece; any other pitch is copied row by row,
  // dropping the padding.
  if (rgba && static_cast<std::size_t>(off->pitch[0]) == rowBytes) {
    bits.assign(off->plane[0], off->plane[0] + rowBytes * h);
  } else if (rgba) {
    bits.resize(rowBytes * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(bits.data() + y * rowBytes, off->plane[0] + static_cast<std::size_t>(y) * off->pitch[0], rowBytes);
  } else {
    bits.resize(rowBytes * h);
    convertNV12ToRGBA(off->plane[0], off->pitch[0], off->plane[1], off->pitch[1], bits.data(), rowBytes, w, h);
  }
  return ImageHelper::imageWithBits(std::move(bits), kit::Size{double(w), double(h)});
}

kit::ImagePtr BeautyHelper::smoothedImageFromNV12(const VK_OFFSCREEN* nv12, std::uint64_t level,
                                                  const FaceRect* faceRect) {
  if (!readableNV12(nv12)) {
    KLOG_ERROR("BeautyHelper: record is not a two-plane YCbCr picture");
    return nullptr;
  }
  const int w = nv12->width, h = nv12->height;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  std::vector<uint8_t> bits;
  // resize throws bad_alloc when memory runs out, so that case is caught and turned into a null
  // image, matching the other functions here.
  try {
    bits.resize(rowBytes * h);
  } catch (const std::bad_alloc&) {
    KLOG_ERROR("BeautyHelper: no memory for a %d x %d picture", w, h);
    return nullptr;
  }
  convertNV12ToRGBA(nv12->plane[0], nv12->pitch[0], nv12->plane[1], nv12->pitch[1], bits.data(), rowBytes, w, h);
  // Smoothing runs on an RGBA record made over bits, and those same bits are then handed on to
  // become the returned image.
  VK_OFFSCREEN rgba = offscreenRecord(VK_FMT_RGBA32, w, h, bits.data(), static_cast<int32_t>(rowBytes));
  doFaceBeautifulEditMode(&rgba, level, faceRect);
  return ImageHelper::imageWithBits(std::move(bits), kit::Size{double(w), double(h)});
}

void BeautyHelper::freeOffscreen(VK_OFFSCREEN* off) {
  if (!off) return;
  // plane[1] of a record made here points into the plane[0] buffer, so one free releases both
  // planes.
  std::free(off->plane[0]);
  std::free(off);
}

namespace {

// A calling thread's handle, kept from frame to frame while the size stays: the handle carries
// nothing of one frame into the next but its tables, its helper thread and working memory.
struct PreviewScratch {
  BeautyHandle* handle = nullptr;
  int32_t width = 0, height = 0;
  ~PreviewScratch() { beauty_destroy(handle); }
  // A change in size destroys the handle and creates a new one; if creation fails, handle stays
  // null and the next frame tries again.
  bool fit(int32_t w, int32_t h) {
    if (handle && w == width && h == height) return true;
    beauty_destroy(handle);
    handle = nullptr;
    if (beauty_create(&handle, w, h) != BEAUTY_OK) return false;
    width = w;
    height = h;
    return true;
  }
};

}  // namespace

void BeautyHelper::doFaceBeautifulPreviewMode(VK_OFFSCREEN* frame, std::uint64_t level) {
  // Only a Cb-first two-plane frame is handed on; its layout is that of format 3.
  if (!frame || (frame->format != VK_FMT_NV12 && frame->format != VK_FMT_NV12_ONEBUF)) return;
  // The record is relabelled as the one-buffer format before the remaining checks, even when those
  // checks then leave the frame untouched.
  frame->format = VK_FMT_NV12_ONEBUF;
  const int32_t w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || !frame->plane[0] || !frame->plane[1] || frame->pitch[0] < w || frame->pitch[1] < w) return;
  const int32_t strength = strengthOf(level);
  if (strength == 0) return;  // neither smoothing nor whitening: the frame as it is
  // Whitening is a quarter of the strength, so strength 40 gives 10.
  const int32_t whitening = strength / 4;
  const FaceRect region = middleRegion(w, h);

  // The library reads every luma row it needs before it writes the frame, so no copy is made.
  thread_local PreviewScratch scratch;
  if (!scratch.fit(w, h)) return;
  beauty_process_in_place(scratch.handle, frame, nullptr, FacePoint{region.x0, region.y0},
                          FacePoint{region.x1, region.y1}, strength, whitening, 0, nullptr);
}

void BeautyHelper::doFaceBeautifulEditMode(VK_OFFSCREEN* picture, std::uint64_t level, const FaceRect* /*faceRect*/) {
  if (!readableRGBA(picture)) {
    KLOG_ERROR("BeautyHelper: smoothing needs an RGBA picture");
    return;
  }
  const int32_t strength = strengthOf(level);
  // The faceRect argument is not read here; the middle region is always used as the face area.
  const FaceRect rect = middleRegion(picture->width, picture->height);

  // The context keeps its own working copies, so the picture itself can be its source.
  FaceBeautifyContext* ctx = nullptr;
  int32_t rc = Init_FaceBeautify(&ctx, picture, &rect);
  if (rc != 0) std::printf("Init_FaceBeautify error : %d\n", rc);
  rc = Do_FaceBeautify(ctx, picture, strength, 100, 1);
  if (rc != 0) std::printf("Do_FaceBeautify error : %d\n", rc);
  Free_FaceBeautify(ctx);
}
