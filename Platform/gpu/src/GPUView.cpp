#include "kit/gpu/GPUView.h"

#include <algorithm>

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

void GPUView::draw() {
  GPUContext& ctx = GPUContext::shared();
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
  inputDrawn_ = true;  // kept until the next input, to draw again at a new size
  gpuCheckError("view draw");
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

}  // namespace kit
