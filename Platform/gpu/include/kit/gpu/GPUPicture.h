// A still picture as a pipeline source.
#pragma once

#include <atomic>
#include <functional>

#include "kit/gpu/GPUFilter.h"

namespace kit {

class GPUPicture : public GPUOutput, public std::enable_shared_from_this<GPUPicture> {
 public:
  // Uploads the picture (row 0 stays row 0). nullptr without a context, for no picture, or for
  // one larger than the GPU's texture size.
  static std::shared_ptr<GPUPicture> create(const ImagePtr& image);
  ~GPUPicture() override;

  // Sends the picture through the targets on the processing queue; completion (optional) runs
  // there afterwards. False, and nothing queued, while an earlier run is still in flight.
  bool processImage(std::function<void()> completion = {});
  // The same, waiting for the run to end.
  bool processImageSynchronously();
  // Runs the picture through and captures `filter`'s frame (waits at most 3 s). From the
  // processing queue itself the run is made inline.
  ImagePtr processImageUpToFilter(const GPUFilterPtr& filter);

  GPUSize outputImageSize() const { return size_; }
  double scale() const { return scale_; }
  bool isProcessing() const { return inFlight_; }

 private:
  GPUPicture() = default;
  void sendFrame();
  GPUFramebufferPtr framebuffer_;
  GPUSize size_;
  double scale_ = 1.0;
  std::atomic<bool> inFlight_{false};
};
using GPUPicturePtr = std::shared_ptr<GPUPicture>;

// Raw frames uploaded from memory (RGBA or BGRA bytes, tightly packed), a source like a
// picture. Other layouts (e.g. bi-planar YCbCr) can get their own upload on the same basis.
class GPURawDataInput : public GPUOutput {
 public:
  enum class Format { RGBA, BGRA };
  static std::shared_ptr<GPURawDataInput> create(Format format = Format::RGBA);
  ~GPURawDataInput() override;
  // Uploads width x height x 4 bytes (any thread; runs on the processing queue and waits).
  bool updateData(const std::uint8_t* bytes, GPUSize size);
  // Sends the uploaded frame to the targets (waits).
  void processData(double time = 0);
  GPUSize size() const { return size_; }

 private:
  GPURawDataInput() = default;
  Format format_ = Format::RGBA;
  GPUFramebufferPtr framebuffer_;
  GPUSize size_;
};

}  // namespace kit
