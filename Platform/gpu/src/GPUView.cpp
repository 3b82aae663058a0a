#include "kit/gpu/GPUView.h"

#include <algorithm>
#include <cmath>

#include "kit/Log.h"

namespace kit {

std::shared_ptr<GPUView> GPUView::create(GPUSize pixelSize) {
  if (pixelSize.empty() || !GPUContext::shared().isAvailable()) return nullptr;
  std::shared_ptr<GPUView> v(new GPUView());
  v->program_ = GPUProgram::create(GPUFilter::kVertexShader, GPUFilter::kPassthroughFragmentShader);
  if (!v->program_) return nullptr;
  v->inputUniform_ = v->program_->uniform("inputImageTexture");
  v->size_ = pixelSize;
  return v;
}

GPUView::~GPUView() {
  GPUFramebufferPtr in = std::move(input_), target = std::move(target_);
  if (in || target)
    GPUContext::shared().runSync([&] {
      if (in) in->unlock();
      if (target) target->unlock();
    });
}

void GPUView::setBackgroundColor(float r, float g, float b, float a) {
  GPUContext::shared().runSync([&] { background_ = {r, g, b, a}; });
}

void GPUView::setSize(GPUSize pixelSize) {
  if (pixelSize.empty()) return;
  GPUContext::shared().runSync([&] {
    sized_ = true;
    if (size_ == pixelSize) return;
    size_ = pixelSize;
    // A still picture may have been drawn before the view was laid out: draw it again.
    if (input_ && inputDrawn_) draw();
  });
}

void GPUView::setFrameHandler(std::function<void()> handler) {
  GPUContext::shared().runSync([&] { frameHandler_ = std::move(handler); });
}

void GPUView::setInputFramebuffer(GPUFramebufferPtr framebuffer, int) {
  if (input_) input_->unlock();
  input_ = std::move(framebuffer);
  inputDrawn_ = false;
  if (input_) input_->lock();
}

void GPUView::setInputSize(GPUSize size, int) { inputSize_ = size; }

void GPUView::newFrameReady(double, int) {
  if (input_) draw();
}

GPUSize GPUView::sizeNeededFor(GPUSize offered) const {
  if (!sized_ || offered.empty()) return offered;
  const double sx = double(size_.width) / offered.width, sy = double(size_.height) / offered.height;
  double scale = std::max(sx, sy);  // fill and stretch show the larger scale on one side
  if (fillMode_ == FillMode::PreserveAspectRatio) scale = std::min(sx, sy);
  if (scale >= 1) return offered;
  // Rounded up, so the side the view shows in full keeps at least the view's pixels.
  const int w = std::min(offered.width, std::max(1, int(std::ceil(offered.width * scale - 1e-6))));
  const int h = std::min(offered.height, std::max(1, int(std::ceil(offered.height * scale - 1e-6))));
  return {w, h};
}

void GPUView::draw() {
  GPUContext& ctx = GPUContext::shared();
  const GPUTextureOptions& in = input_->options();
  if (input_->size() == size_ && inputSize_ == size_ && in.format == GL_RGBA && in.type == GL_UNSIGNED_BYTE) {
    // The picture fills the view pixel for pixel, in the view's own pixel format: the draw
    // would copy it (no blending), so the input itself is the view's frame.
    input_->lock();
    if (target_) target_->unlock();
    target_ = input_;
    finishFrame();
    return;
  }
  if (!target_ || !(target_->size() == size_)) {
    if (target_) target_->unlock();
    target_ = ctx.framebufferCache().fetch(size_);
  }
  // Vertex extent of the picture inside the view, by fill mode.
  float sx = 1.f, sy = 1.f;
  if (fillMode_ != FillMode::Stretch && !inputSize_.empty()) {
    const double viewAspect = double(size_.width) / size_.height;
    const double picAspect = double(inputSize_.width) / inputSize_.height;
    const bool fit = fillMode_ == FillMode::PreserveAspectRatio;
    if ((picAspect > viewAspect) == fit) {
      sy = float(viewAspect / picAspect);
    } else {
      sx = float(picAspect / viewAspect);
    }
  }
  const GLfloat vertices[8] = {-sx, -sy, sx, -sy, -sx, sy, sx, sy};
  ctx.useProgram(*program_);
  target_->activate();
  glClearColor(background_[0], background_[1], background_[2], background_[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0 + GPUFilter::kInputTextureUnit);
  glBindTexture(GL_TEXTURE_2D, input_->texture());
  glUniform1i(inputUniform_, GPUFilter::kInputTextureUnit);
  glEnableVertexAttribArray(GPUProgram::kPositionAttribute);
  glEnableVertexAttribArray(GPUProgram::kTextureCoordinateAttribute);
  glVertexAttribPointer(GPUProgram::kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  glVertexAttribPointer(GPUProgram::kTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                        GPUFilter::kTextureCoordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gpuCheckError("view draw");
  finishFrame();
}

void GPUView::finishFrame() {
  inputDrawn_ = true;  // kept until the next input, to draw again at a new size
  ++frames_;
  if (frameHandler_) frameHandler_();
}

ImagePtr GPUView::snapshot() {
  ImagePtr img;
  GPUContext::shared().runSync([&] {
    if (target_ && frames_ > 0) img = target_->image();
  });
  return img;
}

GPUSize GPUView::readLastFrame(std::vector<std::uint8_t>& out, bool bgra, bool* opaque) {
  if (!target_ || frames_ == 0) return {};
  const bool allOpaque = target_->readPixelsInto(out, bgra);
  if (opaque) *opaque = allOpaque;
  return target_->size();
}

}  // namespace kit
