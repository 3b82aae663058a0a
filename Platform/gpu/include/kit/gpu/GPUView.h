// The pipeline's on-screen target, rendered offscreen: each frame is drawn into the view's own
// render target (its pixel size, fill mode, clear colour) whose pixels the view layer reads.
#pragma once

#include <functional>

#include "kit/gpu/GPUFilter.h"

namespace kit {

class GPUView : public GPUInput {
 public:
  enum class FillMode { Stretch, PreserveAspectRatio, PreserveAspectRatioAndFill };
  // nullptr without a context or for an empty size.
  static std::shared_ptr<GPUView> create(GPUSize pixelSize);
  ~GPUView() override;

  void setFillMode(FillMode mode) { fillMode_ = mode; }
  FillMode fillMode() const { return fillMode_; }
  void setBackgroundColor(float r, float g, float b, float a);
  // Any thread; a new size draws the last picture again at that size.
  void setSize(GPUSize pixelSize);
  GPUSize size() const { return size_; }

  // Called on the processing queue after every drawn frame.
  void setFrameHandler(std::function<void()> handler);
  // The last drawn frame (any thread); nullptr before the first frame.
  ImagePtr snapshot();
  // Processing queue: the last drawn frame's pixels into `out` as GPUFramebuffer::readPixelsInto
  // gives them (storage of the same size reused, so a frame handler reads back without an
  // allocation). Its size, or an empty size before the first frame; *opaque (when given) tells
  // whether every pixel's alpha is 255.
  GPUSize readLastFrame(std::vector<std::uint8_t>& out, bool bgra, bool* opaque = nullptr);
  long frameCount() const { return frames_; }

  // GPUInput
  void setInputFramebuffer(GPUFramebufferPtr framebuffer, int index) override;
  void setInputSize(GPUSize size, int index) override;
  void newFrameReady(double time, int index) override;
  // The size at which the view shows a picture of `offered` size, by its fill mode (never
  // larger); `offered` until setSize gave the view its size.
  GPUSize sizeNeededFor(GPUSize offered) const override;

 private:
  GPUView() = default;
  void draw();  // processing queue: input_ into target_
  void finishFrame();
  GPUProgramPtr program_;
  GLint inputUniform_ = -1;
  GPUFramebufferPtr input_;
  bool inputDrawn_ = false;
  GPUFramebufferPtr target_;
  GPUSize inputSize_;
  GPUSize size_;
  bool sized_ = false;  // setSize was called
  std::atomic<FillMode> fillMode_{FillMode::PreserveAspectRatio};
  std::array<float, 4> background_{0, 0, 0, 1};
  std::function<void()> frameHandler_;
  std::atomic<long> frames_{0};
};

}  // namespace kit
