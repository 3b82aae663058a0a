/*
 * Turns a still image or caller bytes into a cached texture-only framebuffer and sends it to
 * targets. Each owner keeps one lock for as long as it holds the framebuffer and releases it on
 * the processing queue when destroyed. Each send adds one more lock, which informTargets drops.
 * GPUPicture uploads once and can be sent again and again, with inFlight_ stopping overlapping
 * runs. GPURawDataInput uploads again on every updateData call.
 */
#include "kit/gpu/GPUPicture.h"

#include "kit/Log.h"

namespace kit {

namespace {

// Processing queue: a texture-only render target holding `bytes` (row 0 first).
GPUFramebufferPtr uploadTexture(GPUSize size, const std::uint8_t* bytes, GLenum format) {
  GPUFramebufferPtr fb = GPUContext::shared().framebufferCache().fetch(size, GPUTextureOptions{}, /*onlyTexture=*/true);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, fb->texture());
  // Storage is set anew at this size, with the bytes given in the caller's format.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width, size.height, 0, format, GL_UNSIGNED_BYTE, bytes);
  glBindTexture(GL_TEXTURE_2D, 0);
  // A failed upload gives its framebuffer back to the cache and returns null.
  if (!gpuCheckError("texture upload")) {
    fb->unlock();
    return nullptr;
  }
  return fb;
}

}  // namespace

std::shared_ptr<GPUPicture> GPUPicture::create(const ImagePtr& image) {
  GPUContext& ctx = GPUContext::shared();
  if (!image || !ctx.isAvailable()) return nullptr;
  // Images larger than the GPU texture limit on either side are refused.
  if (image->width() > ctx.maxTextureSize() || image->height() > ctx.maxTextureSize()) {
    KLOG_ERROR("GPU: picture %dx%d exceeds the texture limit %d", image->width(), image->height(),
               ctx.maxTextureSize());
    return nullptr;
  }
  std::shared_ptr<GPUPicture> pic(new GPUPicture());
  pic->size_ = {image->width(), image->height()};
  pic->scale_ = image->scale();
  // runSync keeps image and its bytes valid during the upload.
  ctx.runSync([&] { pic->framebuffer_ = uploadTexture(pic->size_, image->bytes(), GL_RGBA); });
  if (!pic->framebuffer_) return nullptr;
  return pic;
}

GPUPicture::~GPUPicture() {
  if (GPUFramebufferPtr fb = std::move(framebuffer_)) GPUContext::shared().runSync([&] { fb->unlock(); });
}

void GPUPicture::sendFrame() {
  // The picture keeps its own lock for its whole life; this run's hold is released by
  // informTargets once every target has taken its own.
  framebuffer_->lock();
  informTargets(framebuffer_, size_, 0);
}

bool GPUPicture::processImage(std::function<void()> completion) {
  bool expected = false;
  // Only one run at a time: a second call while one is in flight returns false and sends nothing.
  if (!inFlight_.compare_exchange_strong(expected, true)) return false;
  // shared_from_this keeps the picture alive until the task ends. create makes sure a shared_ptr
  // owns it.
  GPUContext::shared().runAsync([self = shared_from_this(), completion = std::move(completion)] {
    self->sendFrame();
    // Cleared before completion runs, so completion may start the next run.
    self->inFlight_ = false;
    if (completion) completion();
  });
  return true;
}

bool GPUPicture::processImageSynchronously() {
  bool expected = false;
  if (!inFlight_.compare_exchange_strong(expected, true)) return false;
  GPUContext::shared().runSync([this] { sendFrame(); });
  inFlight_ = false;
  return true;
}

ImagePtr GPUPicture::processImageUpToFilter(const GPUFilterPtr& filter) {
  if (!filter) return nullptr;
  filter->useNextFrameForImageCapture();
  // On the processing queue an asynchronous run could only start after this task: run inline.
  const bool started = GPUContext::shared().isOnProcessingQueue() ? processImageSynchronously() : processImage();
  if (!started) {
    // A run is in flight: it may still feed the capture.
    KLOG_WARN("GPU: picture busy, capturing the frame in flight");
  }
  // Waits for the captured frame, whether it comes from this run or from one already in flight.
  return filter->imageFromCurrentFramebuffer();
}

// ---------------------------------------------------------------------------------------

std::shared_ptr<GPURawDataInput> GPURawDataInput::create(Format format) {
  GPUContext& ctx = GPUContext::shared();
  if (!ctx.isAvailable()) return nullptr;
  // BGRA uploads need the extension named below.
  if (format == Format::BGRA && !ctx.supportsBGRA()) {
    KLOG_ERROR("GPU: BGRA uploads need GL_EXT_texture_format_BGRA8888");
    return nullptr;
  }
  std::shared_ptr<GPURawDataInput> in(new GPURawDataInput());
  in->format_ = format;
  return in;
}

GPURawDataInput::~GPURawDataInput() {
  if (GPUFramebufferPtr fb = std::move(framebuffer_)) GPUContext::shared().runSync([&] { fb->unlock(); });
}

bool GPURawDataInput::updateData(const std::uint8_t* bytes, GPUSize size) {
  if (!bytes || size.empty()) return false;
  bool ok = false;
  GPUContext::shared().runSync([&] {
    // The old texture is released first. If the upload fails, size_ is reset and processData sends
    // nothing.
    if (framebuffer_) framebuffer_->unlock();
    framebuffer_ = uploadTexture(size, bytes, format_ == Format::BGRA ? GLenum(GL_BGRA_EXT) : GLenum(GL_RGBA));
    size_ = framebuffer_ ? size : GPUSize{};
    ok = framebuffer_ != nullptr;
  });
  return ok;
}

void GPURawDataInput::processData(double time) {
  GPUContext::shared().runSync([&] {
    // Nothing is sent before a successful updateData.
    if (!framebuffer_) return;
    framebuffer_->lock();
    informTargets(framebuffer_, size_, time);
  });
}

}  // namespace kit
