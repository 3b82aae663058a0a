// Bi-planar 4:2:0 YCbCr frames (a luma plane and an interleaved Cb,Cr plane, as cameras give
// them) turned into RGBA (as two linearly filtered textures would be sampled), uploaded into a
// render target's texture and sent to the targets.
#pragma once

#include "kit/gpu/GPUFilter.h"

namespace kit {

class GPUYCbCrInput : public GPUOutput {
 public:
  enum class Range { Full, Video };  // luma 0..255, or 16..235 with chroma 16..240 (BT.601)
  // How the picture is turned on its way to the targets (clockwise for Right).
  enum class Rotation { None, Left, Right, Rotate180, FlipHorizontal, RightFlipHorizontal };

  // nullptr without a context.
  static std::shared_ptr<GPUYCbCrInput> create();
  ~GPUYCbCrInput() override;

  void setRotation(Rotation rotation) { rotation_ = rotation; }
  Rotation rotation() const { return rotation_; }

  // Uploads and converts one frame and sends it to the targets; waits for that (runs inline
  // on the processing queue). `size` is the luma size; the chroma plane holds
  // ceil(w/2) x ceil(h/2) Cb,Cr pairs. Pitches are in bytes (at least the row length).
  bool processFrame(const std::uint8_t* luma, std::size_t lumaPitch, const std::uint8_t* chroma,
                    std::size_t chromaPitch, GPUSize size, Range range, double time = 0);

  // With this set, frames are converted at the size the targets need (sizeTargetsNeed) when
  // that is smaller than the frame: a preview gets the pixels it shows, no more. Off by default.
  void setScalesToTargets(bool on) { scalesToTargets_ = on; }
  bool scalesToTargets() const { return scalesToTargets_; }

  // With this set, the frames sent are marked as live preview frames (GPUFramebuffer::
  // livePreview): later stages may draw them a level or two off their exact drawing. For a
  // camera's preview, never for frames someone keeps. Off by default.
  void setMarksLivePreview(bool on) { marksLivePreview_ = on; }
  bool marksLivePreview() const { return marksLivePreview_; }

  // The size sent to the targets (turned by 90 degrees for Left, Right, RightFlipHorizontal)
  // when they take frames at full size.
  GPUSize outputSize(GPUSize lumaSize) const;

 private:
  GPUYCbCrInput() = default;
  std::atomic<Rotation> rotation_{Rotation::None};
  std::atomic<bool> scalesToTargets_{false};
  std::atomic<bool> marksLivePreview_{false};
  std::vector<std::uint8_t> rgba_;  // the converted frame, reused from frame to frame
};

}  // namespace kit
