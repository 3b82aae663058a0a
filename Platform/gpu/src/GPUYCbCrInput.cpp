#include "kit/gpu/GPUYCbCrInput.h"

#include "YCbCrToRGBA.h"
#include "kit/Log.h"

namespace kit {

namespace {

// Texture coordinates of the output's top-left, top-right and bottom-left corners per
// rotation (output u,v -> input u,v).
const float kCorners[6][6] = {
    {0, 0, 1, 0, 0, 1},  // None
    {1, 0, 1, 1, 0, 0},  // Left
    {0, 1, 0, 0, 1, 1},  // Right
    {1, 1, 0, 1, 1, 0},  // Rotate180
    {1, 0, 0, 0, 1, 1},  // FlipHorizontal
    {0, 0, 0, 1, 1, 0},  // RightFlipHorizontal
};

bool turns(GPUYCbCrInput::Rotation r) {
  using R = GPUYCbCrInput::Rotation;
  return r == R::Left || r == R::Right || r == R::RightFlipHorizontal;
}

}  // namespace

std::shared_ptr<GPUYCbCrInput> GPUYCbCrInput::create() {
  if (!GPUContext::shared().isAvailable()) return nullptr;
  return std::shared_ptr<GPUYCbCrInput>(new GPUYCbCrInput());
}

GPUYCbCrInput::~GPUYCbCrInput() = default;

GPUSize GPUYCbCrInput::outputSize(GPUSize s) const { return turns(rotation_) ? GPUSize{s.height, s.width} : s; }

bool GPUYCbCrInput::processFrame(const std::uint8_t* luma, std::size_t lumaPitch, const std::uint8_t* chroma,
                                 std::size_t chromaPitch, GPUSize size, Range range, double time) {
  const int cw = (size.width + 1) / 2;
  if (!luma || !chroma || size.empty() || lumaPitch < std::size_t(size.width) || chromaPitch < std::size_t(cw) * 2) {
    KLOG_WARN("GPU: YCbCr frame refused (bad planes or size)");
    return false;
  }
  GPUContext& ctx = GPUContext::shared();
  bool ok = false;
  ctx.runSync([&] {
    const Rotation rot = rotation_;
    const GPUSize upright = turns(rot) ? GPUSize{size.height, size.width} : size;
    // Converted straight at the size the targets need (a view smaller than the frame, say):
    // every later pass then touches only those pixels.
    const GPUSize out = scalesToTargets_ ? sizeTargetsNeed(upright) : upright;
    // Converted on the CPU into the target's texture: on a software renderer a conversion
    // pass costs several times as much (two filtered texture reads per pixel, plus the pass).
    ycbcr::convert({luma, lumaPitch, chroma, chromaPitch, size, range == Range::Video}, kCorners[int(rot)], turns(rot),
                   out, rgba_);
    GPUTextureOptions options = outputTextureOptions_;  // filtering and wrapping as asked; RGBA bytes
    options.internalFormat = options.format = GL_RGBA;
    options.type = GL_UNSIGNED_BYTE;
    GPUFramebufferPtr target = ctx.framebufferCache().fetch(out, options);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, target->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    ok = gpuCheckError("YCbCr upload");
    target->setOpaque(true);
    target->setLivePreview(marksLivePreview_ && !targetsKeepNextFrame());
    // Stages that work on the CPU may read the converted bytes while the frame is handed on.
    informTargets(target, out, time, {rgba_.data(), std::size_t(out.width) * 4});
  });
  return ok;
}

}  // namespace kit
