/*
 * Drives a still-photo edit: a GPU picture of the source feeds the settings chain for the
 * on-screen view, while the beauty steps work on a YCbCr 4:2:0 record decoded from the photo.
 * beautyImageFrom and faceWarpedImageFrom decode the photo and search it for a face once per
 * picture object, keeping the record, mask, rectangle and key points for later levels. The warp
 * reads that record and writes its own work picture, which the smoothing or conversion turns into
 * a picture. Saving smooths the photo, or reuses the preview's picture, and renders it through a
 * fresh chain on a copy of the settings.
 */
#include "ZRImageEditEngine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "BeautyHelper.h"
#include "FaceEngineGlue.h"
#include "FaceWarp.h"
#include "ZRCameraHelper.h"
#include "beauty_live.h"
#include "kit/Log.h"

namespace {
// Level 5 means no beautification: the beauty and save paths pass the picture through, or straight
// to the chain step.
constexpr std::uint64_t kNoBeautyLevel = 5;

// A change of level allocates and frees some tens of megabytes (the preview's pixels, the
// smoothing's working copies). Left to the defaults, the allocator maps and unmaps them each
// time and the kernel faults in and zeroes every page again; kept in the heap they are reused.
// The heap then holds up to 64 MB of freed memory.
void keepPictureBuffersInHeap() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // Allocations below 32 MB (32 << 20 bytes) come from the heap instead of their own mapping,
    // and freed memory goes back to the system only once 64 MB lies unused at the top of the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
#endif
}
}  // namespace

std::shared_ptr<ZRImageEditEngine> ZRImageEditEngine::engineWithImage(const kit::ImagePtr& image,
                                                                      const ZREditParamPtr& param,
                                                                      const kit::GPUInputPtr& view) {
  auto e = std::make_shared<ZRImageEditEngine>();
  e->initWithImage(image, param, view);
  return e;
}

void ZRImageEditEngine::initWithImage(const kit::ImagePtr& image, const ZREditParamPtr& param,
                                      const kit::GPUInputPtr& view) {
  keepPictureBuffersInHeap();
  engineBase_ = ZREngineBase::engineWithParam(param);
  setSourceImage(image);
  if (view && engineBase_->output()) engineBase_->output()->addTarget(view);
}

ZRImageEditEngine::~ZRImageEditEngine() {
  BeautyHelper::freeOffscreen(offscreen_);
  offscreen_ = nullptr;
  freeCData();
}

void ZRImageEditEngine::setSourceImage(const kit::ImagePtr& image) {
  // Compared by pointer, not by content: the same picture object changes nothing.
  if (image == sourceImage_.load()) return;
  sourceImage_.store(image);
  // The old picture stops feeding the chain input before the new one is attached, so the chain
  // never has two sources.
  if (auto old = picture_.load()) old->removeAllTargets();
  kit::GPUPicturePtr fresh = image ? kit::GPUPicture::create(image) : nullptr;
  if (image && !fresh) KLOG_ERROR("edit engine: the picture cannot be uploaded");
  if (fresh && engineBase_ && engineBase_->input()) fresh->addTarget(engineBase_->input());
  picture_.store(fresh);
}

void ZRImageEditEngine::updateToParam(const ZREditParamPtr& param) {
  if (!param) return;
  engineBase_->updateToParam(param);
  // The source renders before the chain, so the chain processes the current picture with the new
  // settings.
  if (auto pic = picture_.load()) pic->processImage();
  engineBase_->processImage();
}

bool ZRImageEditEngine::floatVal1(double a, double equalTo) { return std::fabs(a - equalTo) <= 0.01; }

// ---------------------------------------------------------------------------------------------
// Face data

void ZRImageEditEngine::freeCData() {
  if (pFeatMask_) {
    std::free(pFeatMask_->data);
    delete pFeatMask_;
    pFeatMask_ = nullptr;
  }
  delete pFaceRect_;
  pFaceRect_ = nullptr;
}

void ZRImageEditEngine::detectFaceIfNeeded() {
  // Earlier face data is cleared first, so a picture without a face, or a failed search, leaves no
  // stale mask or rectangle behind.
  freeCData();
  if (!offscreen_) return;
  const int32_t W = offscreen_->width, H = offscreen_->height;
  // The search runs on a quarter-size gray copy of the luma: 1001 x 750 gives 250 x 187, and the
  // last source column and last two rows are not read.
  const int32_t w = W / 4, h = H / 4;
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> gray(static_cast<std::size_t>(w) * h);
  // Allocated with calloc because freeCData releases the mask bytes with std::free. On success,
  // ownership of the bytes passes to pFeatMask_.
  auto* maskBytes = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(w) * h, 1));
  if (!maskBytes) return;
  downsample4x4(offscreen_->plane[0], W, H, offscreen_->pitch[0], gray.data(), w, h, w);

  VK_OFFSCREEN grayRec = offscreenRecord(VK_FMT_GRAY8, w, h, gray.data(), w);
  VK_OFFSCREEN maskRec{};
  maskRec.plane[0] = maskBytes;
  maskRec.pitch[0] = w;

  FaceRect rect{};
  FacePoint keys[3];
  const int32_t status = detectFaceAndLandmarks(&grayRec, &rect, keys, faceMarks77_, &maskRec);
  if (status != 0) {
    std::free(maskBytes);
    return;
  }
  // Detection coordinates are at quarter scale, and multiplying by 4 maps them back to the full
  // picture: x0 = 30 becomes 120.
  rect = FaceRect{rect.x0 * 4, rect.y0 * 4, rect.x1 * 4, rect.y1 * 4};
  for (int i = 0; i < 3; ++i) faceMarks3_[i] = FacePoint{keys[i].x * 4, keys[i].y * 4};
  pFeatMask_ = new FeatMask{maskBytes, w, w, h, rect};
  pFaceRect_ = new FaceRect(rect);
}

void ZRImageEditEngine::doFaceWarp(VK_OFFSCREEN* record, int eyeLevel, int faceLevel, const FacePoint* facekp) {
  if (!record || !facekp || (eyeLevel == 0 && faceLevel == 0)) return;
  // The warp takes the two-plane code; it moves each chroma pair as a whole.
  const uint32_t format = record->format;
  record->format = VK_FMT_NV21;
  FaceWarpContext* ctx = nullptr;
  if (fw_create(&ctx, nullptr, record, facekp) != FW_OK || !ctx) {
    record->format = format;
    return;
  }
  fw_reset(ctx);
  fw_set_source(ctx, record);
  // The levels are scaled by integer division: eyeLevel 40 and faceLevel 40 give 2 and (40+5)/30 =
  // 1.
  const VK_OFFSCREEN work = fw_apply(ctx, eyeLevel / 15, (faceLevel + 5) / 30, FW_FLAG_EYES | FW_FLAG_FACE);
  // The result is copied back row by row with each record's own pitch, W bytes per row: H luma
  // rows and H/2 rows of interleaved chroma pairs. A result with a missing plane or another size
  // is ignored, and the record stays as it was.
  if (work.plane[0] && work.plane[1] && work.width == record->width && work.height == record->height) {
    const int32_t W = record->width, H = record->height;
    for (int32_t y = 0; y < H; ++y)
      std::memcpy(record->plane[0] + static_cast<std::size_t>(y) * record->pitch[0],
                  work.plane[0] + static_cast<std::size_t>(y) * work.pitch[0], W);
    for (int32_t y = 0; y < H / 2; ++y)
      std::memcpy(record->plane[1] + static_cast<std::size_t>(y) * record->pitch[1],
                  work.plane[1] + static_cast<std::size_t>(y) * work.pitch[1], W);
  }
  fw_free(ctx);
  // The caller's format code is restored on every path after it was changed.
  record->format = format;
}

// ---------------------------------------------------------------------------------------------
// Preview

kit::ImagePtr ZRImageEditEngine::beautyImageFrom(const kit::ImagePtr& image, std::uint64_t level) {
  if (!image) {
    KLOG_ERROR("edit engine: no picture to beautify");
    return nullptr;
  }
  if (level == kNoBeautyLevel) return image;

  // The cache is keyed on the picture object through a weak pointer. A released picture locks to
  // null, which forces a fresh decode and face search.
  const kit::ImagePtr held = backUpOffscreenImage_.lock();
  if (!held || held != image) {
    BeautyHelper::freeOffscreen(offscreen_);
    offscreen_ = BeautyHelper::offscreenFromImage(image);
    // Counted even when decoding fails and offscreen_ is null.
    ++decodeCount_;
    backUpOffscreenImage_ = image;
    detectFaceIfNeeded();
  }
  if (!offscreen_) {
    KLOG_ERROR("edit engine: the picture cannot be decoded");
    return nullptr;
  }

  const int s = static_cast<int>(ZRCameraHelper::valueForBeautyValue(level));
  // The warp reads the held record and leaves its result in its own work picture; the
  // smoothing converts straight from whichever of the two applies.
  FaceWarpContext* warp = nullptr;
  VK_OFFSCREEN warped{};
  const VK_OFFSCREEN* source = offscreen_;
  if (pFeatMask_ && s != 0) {
    // A copy of the record is used, so the held record keeps its format for later levels.
    VK_OFFSCREEN rec = *offscreen_;
    rec.format = VK_FMT_NV21;
    if (fw_create(&warp, nullptr, &rec, faceMarks3_) == FW_OK && warp) {
      fw_reset(warp);
      fw_set_source(warp, &rec);
      warped = fw_apply(warp, s / 15, (s + 5) / 30, FW_FLAG_EYES | FW_FLAG_FACE);
      if (warped.plane[0] && warped.plane[1] && warped.width == rec.width && warped.height == rec.height) {
        // The original format code is put back so the smoothing accepts the warped record.
        warped.format = offscreen_->format;
        source = &warped;
      }
    }
  }
  kit::ImagePtr out = BeautyHelper::smoothedImageFromNV12(source, level, pFaceRect_);
  // The warp context is freed only after smoothing, because source may point into its work
  // picture.
  fw_free(warp);
  if (!out)
    KLOG_ERROR("edit engine: the preview picture cannot be made");
  else
    lastBeauty_ = BeautyMemo{image, out, level};
  return out;
}

// ---------------------------------------------------------------------------------------------
// Save

kit::ImagePtr ZRImageEditEngine::faceWarpedImageFrom(const kit::ImagePtr& image, std::uint64_t level) {
  if (!image || level == kNoBeautyLevel) return image;
  const kit::ImagePtr held = backUpOffscreenImage_.lock();
  if (!held || held != image) {
    BeautyHelper::freeOffscreen(offscreen_);
    offscreen_ = BeautyHelper::offscreenFromImage(image);
    ++decodeCount_;
    backUpOffscreenImage_ = image;
    detectFaceIfNeeded();
  }
  const int s = static_cast<int>(ZRCameraHelper::valueForBeautyValue(level));
  if (!offscreen_ || !pFeatMask_ || s == 0) return image;
  VK_OFFSCREEN rec = *offscreen_;
  rec.format = VK_FMT_NV21;
  FaceWarpContext* warp = nullptr;
  // From here on, every failure returns the unchanged picture, since out starts as image.
  kit::ImagePtr out = image;
  if (fw_create(&warp, nullptr, &rec, faceMarks3_) == FW_OK && warp) {
    fw_reset(warp);
    fw_set_source(warp, &rec);
    VK_OFFSCREEN warped = fw_apply(warp, s / 15, (s + 5) / 30, FW_FLAG_EYES | FW_FLAG_FACE);
    if (warped.plane[0] && warped.plane[1] && warped.width == rec.width && warped.height == rec.height) {
      warped.format = offscreen_->format;
      // A warp result that cannot be converted also leaves the original picture.
      if (kit::ImagePtr w = BeautyHelper::imageFromOffscreen(&warped)) out = w;
    }
  }
  fw_free(warp);
  return out;
}

kit::ImagePtr ZRImageEditEngine::renderAndCapture(const kit::GPUPicturePtr& source, const ZREngineBasePtr& chain) {
  kit::GPUFilterPtr output = chain ? chain->output() : nullptr;
  if (!source || !output) {
    KLOG_ERROR("error");
    return nullptr;
  }
  // Capture is armed before the render, so the frame of this render is the one read back.
  output->useNextFrameForImageCapture();
  source->processImage();
  chain->processImage();
  kit::ImagePtr captured = output->imageFromCurrentFramebuffer(kit::GPUFilter::kCaptureTimeout);
  if (!captured) KLOG_ERROR("error");
  return captured;
}

kit::ImagePtr ZRImageEditEngine::resultImageWithParam(const ZREditParamPtr& param, const kit::ImagePtr& source) {
  if (!param || !source) {
    KLOG_ERROR("edit engine: nothing to save (%s)", param ? "no picture" : "no settings");
    return nullptr;
  }
  // One snapshot of the settings: every decision below and the chain read the same values.
  const ZREditParamPtr p = param->copy();

  kit::ImagePtr smoothed;
  if (p->beautyLevel() == kNoBeautyLevel) {
    smoothed = source;
  } else {
    // This path decodes its own record instead of using the held one, and frees it after
    // smoothing. freeOffscreen ignores the null of a failed decode.
    VK_OFFSCREEN* nv12 = BeautyHelper::offscreenFromImage(source);
    if (nv12) smoothed = BeautyHelper::smoothedImageFromNV12(nv12, p->beautyLevel(), pFaceRect_);
    BeautyHelper::freeOffscreen(nv12);
    if (!smoothed) {
      KLOG_ERROR("edit engine: the picture to save cannot be decoded");
      return nullptr;
    }
  }

  return filteredImageWithParam(p, smoothed);
}

kit::ImagePtr ZRImageEditEngine::savedImageFrom(const ZREditParamPtr& param, const kit::ImagePtr& photo) {
  if (!param || !photo) {
    KLOG_ERROR("edit engine: nothing to save (%s)", param ? "no picture" : "no settings");
    return nullptr;
  }
  const ZREditParamPtr p = param->copy();
  const std::uint64_t level = p->beautyLevel();
  if (level == kNoBeautyLevel) return filteredImageWithParam(p, photo);
  // The preview's picture is the warp and smoothing of this very photo at this level: reused,
  // the save neither warps nor smooths the full picture a second time.
  kit::ImagePtr smoothed =
      lastBeauty_.level == level && lastBeauty_.from.lock() == photo ? lastBeauty_.made.lock() : nullptr;
  if (!smoothed) smoothed = beautyImageFrom(photo, level);
  if (!smoothed) {
    KLOG_ERROR("edit engine: the picture to save cannot be decoded");
    return nullptr;
  }
  return filteredImageWithParam(p, smoothed);
}

kit::ImagePtr ZRImageEditEngine::filteredImageWithParam(const ZREditParamPtr& p, const kit::ImagePtr& smoothed) {
  // Settings count as neutral with no blur, no vignette, and brightness and filter strength within
  // 0.01 of 0. The smoothed picture is then returned without a GPU pass.
  if (!p->blur() && !p->vignette() && floatVal1(p->brightness(), 0) && floatVal1(p->filterIntensity(), 0))
    return smoothed;

  auto picture = kit::GPUPicture::create(smoothed);
  // A fresh chain on the snapshot is used, so the on-screen chain and its targets are left alone.
  auto chain = ZREngineBase::engineWithParam(p);
  if (picture && chain->input()) picture->addTarget(chain->input());
  return renderAndCapture(picture, chain);
}

kit::ImagePtr ZRImageEditEngine::resultImage() { return renderAndCapture(picture_.load(), engineBase_); }

kit::ImagePtr ZRImageEditEngine::image(const kit::ImagePtr& image, const kit::GPUFilterPtr& addedFilter) {
  if (!image || !addedFilter) return nullptr;
  auto source = kit::GPUPicture::create(image);
  if (!source) return nullptr;
  source->addTarget(addedFilter);
  // Armed before processImage, as in renderAndCapture.
  addedFilter->useNextFrameForImageCapture();
  source->processImage();
  return addedFilter->imageFromCurrentFramebuffer(kit::GPUFilter::kCaptureTimeout);
}
