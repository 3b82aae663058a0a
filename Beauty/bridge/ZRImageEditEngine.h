// The still-photo edit engine: a picture fed into a filter chain for an on-screen view, the
// preview with the face reshaped (eyes, face width) and the skin smoothed at a beauty level, and
// the picture to save, rendered through a fresh chain.
//
// The processor-side steps (beautyImageFrom, resultImageWithParam, the face steps) belong to
// one thread at a time; updateToParam may run on another (a screen's operation queue) while
// setSourceImage runs on the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "VKOffscreen.h"
#include "ZREditParam.h"
#include "ZREngineBase.h"
#include "kit/GPU.h"
#include "kit/Image.h"

class ZRImageEditEngine : public std::enable_shared_from_this<ZRImageEditEngine> {
 public:
  // An engine over `param` itself (never copied: the chain follows that object). `view`
  // (optional) becomes a target of the chain's output. Nothing is rendered yet.
  static std::shared_ptr<ZRImageEditEngine> engineWithImage(const kit::ImagePtr& image, const ZREditParamPtr& param,
                                                            const kit::GPUInputPtr& view);
  ~ZRImageEditEngine();
  ZRImageEditEngine(const ZRImageEditEngine&) = delete;
  ZRImageEditEngine& operator=(const ZRImageEditEngine&) = delete;

  kit::ImagePtr sourceImage() const { return sourceImage_.load(); }
  // A different picture object replaces the still-picture source feeding the chain (no render).
  void setSourceImage(const kit::ImagePtr& image);
  const ZREngineBasePtr& engineBase() const { return engineBase_; }
  kit::GPUPicturePtr picture() const { return picture_.load(); }

  // The chain takes over the filter, strength, brightness, blur and vignette of `param`, then
  // the picture is rendered into the view.
  void updateToParam(const ZREditParamPtr& param);

  // The picture with the face warped and the skin smoothed for the level. The picture is
  // decoded and searched for a face once per picture object; a level change reuses both.
  // Level 5 (no beautification) gives the picture itself. nullptr, with a log line, for no
  // picture or one that cannot be decoded.
  kit::ImagePtr beautyImageFrom(const kit::ImagePtr& image, std::uint64_t level);

  // The picture with only the face warp of beautyImageFrom at the level (eyes, face width), no
  // smoothing: what the save road starts from, so the saved face has the preview's shape. The
  // picture itself at level 5, without a face, or when it cannot be decoded (logged).
  kit::ImagePtr faceWarpedImageFrom(const kit::ImagePtr& image, std::uint64_t level);

  // The picture to save: `source` smoothed at param's beauty level (not at level 5), then,
  // unless the settings are neutral, rendered through a fresh chain on a copy of them.
  // nullptr, with the log line "error", when the render gives nothing within 3 s.
  kit::ImagePtr resultImageWithParam(const ZREditParamPtr& param, const kit::ImagePtr& source);
  // The picture to save from the unedited `photo`: the face warp and smoothing of
  // beautyImageFrom at param's level (the preview's own picture when this engine made it for
  // the same photo object and level, else made afresh), then resultImageWithParam's chain step.
  // nullptr as resultImageWithParam.
  kit::ImagePtr savedImageFrom(const ZREditParamPtr& param, const kit::ImagePtr& photo);
  // The held picture rendered through the chain; nullptr (logged "error") on time-out.
  kit::ImagePtr resultImage();
  // `image` rendered once through `filter`.
  static kit::ImagePtr image(const kit::ImagePtr& image, const kit::GPUFilterPtr& addedFilter);
  // True when the two differ by at most 0.01.
  static bool floatVal1(double a, double equalTo);

  // Face steps.
  void detectFaceIfNeeded();
  void doFaceWarp(VK_OFFSCREEN* record, int eyeLevel, int faceLevel, const FacePoint* facekp);
  void freeCData();

  // State of the last decode and detection.
  const VK_OFFSCREEN* offscreen() const { return offscreen_; }
  const FeatMask* featMask() const { return pFeatMask_; }
  const FaceRect* faceRect() const { return pFaceRect_; }
  const FacePoint* faceMarks3() const { return faceMarks3_; }
  const FacePoint* faceMarks77() const { return faceMarks77_; }
  // Pictures decoded so far (one per new picture object of beautyImageFrom).
  std::size_t decodeCount() const { return decodeCount_; }

  ZRImageEditEngine() = default;

 private:
  void initWithImage(const kit::ImagePtr& image, const ZREditParamPtr& param, const kit::GPUInputPtr& view);
  static kit::ImagePtr renderAndCapture(const kit::GPUPicturePtr& source, const ZREngineBasePtr& chain);
  // The chain step of the picture to save, on a snapshot `p` of the settings.
  static kit::ImagePtr filteredImageWithParam(const ZREditParamPtr& p, const kit::ImagePtr& smoothed);

  ZREngineBasePtr engineBase_;
  // Written on the main thread, read from the screen's operation queue.
  std::atomic<kit::ImagePtr> sourceImage_;
  std::atomic<kit::GPUPicturePtr> picture_;

  VK_OFFSCREEN* offscreen_ = nullptr;
  std::weak_ptr<const kit::Image> backUpOffscreenImage_;
  FeatMask* pFeatMask_ = nullptr;
  FaceRect* pFaceRect_ = nullptr;
  FacePoint faceMarks3_[3] = {};
  FacePoint faceMarks77_[77] = {};
  std::size_t decodeCount_ = 0;
  // The last picture of beautyImageFrom, with the picture and level it was made from.
  struct BeautyMemo {
    std::weak_ptr<const kit::Image> from, made;
    std::uint64_t level = 0;
  } lastBeauty_;
};
using ZRImageEditEnginePtr = std::shared_ptr<ZRImageEditEngine>;
