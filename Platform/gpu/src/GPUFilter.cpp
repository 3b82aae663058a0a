/*
 * Keeps a mutex-guarded list of (target, texture index) pairs and hands frames down it, and draws
 * one textured quad per frame as a filter that is both a target and a sender. A send gives every
 * target its size and framebuffer, drops the sender's hold, then calls each target's
 * newFrameReady. A filter locks its input, draws into a framebuffer fetched at the input size, and
 * forwards that to its own targets. The draw steps run in a fixed order: beginOutput, beginRender,
 * bindInputTexture, drawQuad, endRender. A capture keeps an extra lock on the next output drawn
 * and signals a waiter, which reads the pixels back.
 */
#include "kit/gpu/GPUFilter.h"

#include <algorithm>

#include "kit/Log.h"

namespace kit {

// ---------------------------------------------------------------------------------------
// GPUOutput

void GPUOutput::addTarget(GPUInputPtr target) {
  if (!target) return;
  // A null target is ignored; otherwise the target picks its own next free texture index.
  addTarget(target, target->nextAvailableTextureIndex());
}

void GPUOutput::addTarget(GPUInputPtr target, int index) {
  if (!target) return;
  std::lock_guard<std::mutex> lk(targetsMu_);
  // A target already listed keeps its first index, so adding it twice changes nothing.
  for (auto& t : targets_)
    if (t.first == target) return;
  targets_.emplace_back(std::move(target), index);
}

void GPUOutput::removeTarget(const GPUInputPtr& target) {
  std::lock_guard<std::mutex> lk(targetsMu_);
  // Matches by pointer identity; removing a target that is not listed does nothing.
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const auto& t) { return t.first == target; }),
                 targets_.end());
}

void GPUOutput::removeAllTargets() {
  std::vector<std::pair<GPUInputPtr, int>> old;
  {
    std::lock_guard<std::mutex> lk(targetsMu_);
    old.swap(targets_);
  }
  // `old` may hold the last reference of a target: it is released here, outside the lock.
}

std::vector<GPUInputPtr> GPUOutput::targets() const {
  std::lock_guard<std::mutex> lk(targetsMu_);
  std::vector<GPUInputPtr> out;
  // Only the pointers are returned; the texture indices stay internal.
  for (auto& t : targets_) out.push_back(t.first);
  return out;
}

GPUSize GPUOutput::sizeTargetsNeed(GPUSize offered) const {
  // The snapshot lets target calls run without holding targetsMu_.
  auto targets = targetsSnapshot();
  if (targets.empty()) return offered;
  GPUSize need;
  for (auto& [target, index] : targets) {
    const GPUSize s = target->sizeNeededFor(offered);
    // Any target that needs an empty size, or the full width or height, forces the full offered
    // size. Otherwise the largest need by area wins. With 1920x1080 offered and needs of 640x360
    // and 960x540, the result is 960x540.
    if (s.empty() || s.width >= offered.width || s.height >= offered.height) return offered;
    // The area is computed in 64 bits so large sizes do not overflow int.
    if (s.width * std::int64_t(s.height) > need.width * std::int64_t(need.height)) need = s;
  }
  return need;
}

bool GPUOutput::targetsKeepNextFrame() const {
  for (auto& [target, index] : targetsSnapshot())
    if (target->keepsNextFrame()) return true;
  return false;
}

std::vector<std::pair<GPUInputPtr, int>> GPUOutput::targetsSnapshot() const {
  std::lock_guard<std::mutex> lk(targetsMu_);
  return targets_;
}

// The caller must already hold one lock on framebuffer for this send; it is dropped below. Every
// target takes its own hold in setInputFramebuffer before any newFrameReady runs.
void GPUOutput::informTargets(const GPUFramebufferPtr& framebuffer, GPUSize size, double time) {
  auto targets = targetsSnapshot();
  for (auto& [target, index] : targets) {
    target->setInputSize(size, index);
    target->setInputFramebuffer(framebuffer, index);
  }
  // The sender's own hold goes first, so the render target returns to the cache as soon as
  // the last target is done with it.
  framebuffer->unlock();
  for (auto& [target, index] : targets) target->newFrameReady(time, index);
}

// The host pixel view is attached only for the length of this send.
void GPUOutput::informTargets(const GPUFramebufferPtr& framebuffer, GPUSize size, double time, GPUHostPixels host) {
  GPUFramebufferPtr held = framebuffer;  // the view is cleared even if the caller's pointer goes
  held->setHostPixels(host);
  informTargets(held, size, time);
  held->setHostPixels({});
}

// ---------------------------------------------------------------------------------------
// GPUFilter

const char* const GPUFilter::kVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main()
{
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
}
)";

const char* const GPUFilter::kPassthroughFragmentShader = R"(
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
void main()
{
    gl_FragColor = texture2D(inputImageTexture, textureCoordinate);
}
)";

// Texture row 0 is drawn at framebuffer row 0: no flip between upload, passes and read-back.
const GLfloat GPUFilter::kSquareVertices[8] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
// Paired with kSquareVertices as a triangle strip: bottom-left, bottom-right, top-left, top-right.
const GLfloat GPUFilter::kTextureCoordinates[8] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};

// On failure program_ stays null, so the setters and uniformIndex do nothing or give -1.
bool GPUFilter::initWithFragmentShader(const std::string& fragmentShader) {
  program_ = GPUProgram::create(kVertexShader, fragmentShader);
  if (!program_) return false;
  inputTextureUniform_ = program_->uniform("inputImageTexture");
  return true;
}

GPUFilter::~GPUFilter() {
  // Release the render targets still held, on the processing queue.
  GPUFramebufferPtr in = std::move(inputFramebuffer_);
  // Moving the pointers out leaves the members empty before the queued unlock runs.
  GPUFramebufferPtr out = std::move(outputFramebuffer_);
  GPUFramebufferPtr cap = std::move(captureFramebuffer_);
  if (in || out || cap) {
    // runSync blocks until the unlocks are done on the processing queue.
    context_.runSync([&] {
      if (in) in->unlock();
      if (out) out->unlock();
      if (cap) cap->unlock();
    });
  }
  // program_ deletes its GL program on the processing queue when released.
}

// GL ignores uniform calls at location -1, so a missing name or program is harmless.
GLint GPUFilter::uniformIndex(const std::string& name) const { return program_ ? program_->uniform(name) : -1; }

GLint GPUFilter::attributeIndex(const std::string& name) const { return program_ ? program_->attribute(name) : -1; }

void GPUFilter::setFloat(float value, GLint location) {
  if (!program_) return;
  // The task holds its own reference to the program, so it stays alive until the task runs. The
  // value takes effect for renders queued after it.
  context_.runAsync([p = program_, location, value] {
    GPUContext::shared().useProgram(*p);
    glUniform1f(location, value);
  });
}

void GPUFilter::setFloat(float value, const std::string& name) { setFloat(value, uniformIndex(name)); }

void GPUFilter::setInteger(int value, GLint location) {
  if (!program_) return;
  context_.runAsync([p = program_, location, value] {
    GPUContext::shared().useProgram(*p);
    glUniform1i(location, value);
  });
}

void GPUFilter::setInteger(int value, const std::string& name) { setInteger(value, uniformIndex(name)); }

void GPUFilter::setFloatVec4(const std::array<float, 4>& v, GLint location) {
  if (!program_) return;
  context_.runAsync([p = program_, location, v] {
    GPUContext::shared().useProgram(*p);
    glUniform4f(location, v[0], v[1], v[2], v[3]);
  });
}

// Read back on the processing queue. Gives 0 when there is no program or the location is negative.
float GPUFilter::floatUniformValue(GLint location) {
  float v = 0;
  if (!program_ || location < 0) return v;
  context_.runSync([&] { glGetUniformfv(program_->id(), location, &v); });
  return v;
}

void GPUFilter::setBackgroundColor(float r, float g, float b, float a) {
  // beginRender reads the colour under this same mutex.
  std::lock_guard<std::mutex> lk(backgroundMu_);
  background_ = {r, g, b, a};
}

void GPUFilter::setInputFramebuffer(GPUFramebufferPtr framebuffer, int) {
  if (inputFramebuffer_) inputFramebuffer_->unlock();  // a frame that was never drawn
  inputFramebuffer_ = std::move(framebuffer);
  // The filter's own hold keeps the frame out of the cache until endRender, beginOutput or the
  // next input drops it.
  if (inputFramebuffer_) inputFramebuffer_->lock();
}

void GPUFilter::setInputSize(GPUSize size, int) { inputSize_ = size; }

void GPUFilter::newFrameReady(double time, int) {
  // Cleared so that a render that stops early forwards nothing.
  renderedThisFrame_ = false;
  renderToTexture(kSquareVertices, kTextureCoordinates);
  if (!renderedThisFrame_ || !outputFramebuffer_) return;
  // The filter gives up its pointer, and informTargets drops the cache fetch's hold once the
  // targets have taken theirs.
  GPUFramebufferPtr out = std::move(outputFramebuffer_);
  outputFramebuffer_ = nullptr;
  informTargets(out, inputSize_, time);
}

GPUSize GPUFilter::sizeNeededFor(GPUSize offered) const {
  // While capturing or prevented, the filter asks for the full offered size instead of shrinking
  // to its targets' need.
  if (captureRequested_ || preventRendering_) return offered;
  return sizeTargetsNeed(offered);
}

// Passes the input straight on without drawing. This is refused while a capture is pending, while
// rendering is prevented, or when there is no input.
bool GPUFilter::handOnInput(double time, int index) {
  GPUFramebufferPtr in = inputFramebuffer_;
  if (!in || capturePending() || preventRendering()) return false;
  in->lock();                           // the sender's hold, which informTargets drops
  setInputFramebuffer(nullptr, index);  // the filter's own hold goes
  informTargets(in, outputFrameSize(), time);
  return true;
}

bool GPUFilter::beginRender() { return beginRender(*program_); }

// Fails without touching GL state when beginOutput fails. Otherwise the output is activated and
// cleared to the background colour.
bool GPUFilter::beginRender(const GPUProgram& program) {
  if (!beginOutput()) return false;
  context_.useProgram(program);
  outputFramebuffer_->activate();
  std::array<float, 4> bg;
  {
    std::lock_guard<std::mutex> lk(backgroundMu_);
    bg = background_;
  }
  glClearColor(bg[0], bg[1], bg[2], bg[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

bool GPUFilter::beginOutput() {
  if (preventRendering_) {
    // A prevented filter still drops its input, so the frame returns to the cache.
    if (inputFramebuffer_) inputFramebuffer_->unlock();
    inputFramebuffer_ = nullptr;
    return false;
  }
  if (!inputFramebuffer_ || inputSize_.empty()) {
    KLOG_WARN("GPU: filter asked to draw without an input frame");
    return false;
  }
  // An output still held from a frame that was drawn but never forwarded is released before a new
  // one is fetched.
  if (outputFramebuffer_) outputFramebuffer_->unlock();
  outputFramebuffer_ = context_.framebufferCache().fetch(inputSize_, outputTextureOptions_, /*onlyTexture=*/false);
  // Live preview passes on from the input, but never on a frame kept for capture.
  outputFramebuffer_->setLivePreview(inputFramebuffer_->livePreview() && !captureRequested_);
  if (captureRequested_) {
    // The extra hold keeps the captured frame after every target has let it go. A capture frame
    // left from an earlier draw is released.
    outputFramebuffer_->lock();
    if (captureFramebuffer_) captureFramebuffer_->unlock();
    captureFramebuffer_ = outputFramebuffer_;
  }
  return true;
}

void GPUFilter::bindInputTexture() { bindInputTexture(inputTextureUniform_); }

void GPUFilter::bindInputTexture(GLint samplerUniform) {
  glActiveTexture(GL_TEXTURE0 + kInputTextureUnit);
  glBindTexture(GL_TEXTURE_2D, inputFramebuffer_->texture());
  // The sampler uniform is set to the texture unit number, not to the GL texture name.
  glUniform1i(samplerUniform, kInputTextureUnit);
}

void GPUFilter::drawQuad(const GLfloat* vertices, const GLfloat* textureCoordinates) {
  glEnableVertexAttribArray(GPUProgram::kPositionAttribute);
  glEnableVertexAttribArray(GPUProgram::kTextureCoordinateAttribute);
  glVertexAttribPointer(GPUProgram::kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  glVertexAttribPointer(GPUProgram::kTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
  // Four strip vertices cover the whole quad as two triangles.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GPUFilter::endRender() {
  if (inputFramebuffer_) inputFramebuffer_->unlock();
  inputFramebuffer_ = nullptr;
  // newFrameReady forwards the output only once this flag is set.
  renderedThisFrame_ = true;
  // The waiter wakes only when the frame really went to a capture framebuffer.
  if (captureRequested_ && captureFramebuffer_) captureSignal_.signal();
  gpuCheckError("filter render");
}

void GPUFilter::renderToTexture(const GLfloat* vertices, const GLfloat* textureCoordinates) {
  // The default single pass, made of the four steps in order.
  if (!beginRender()) return;
  bindInputTexture();
  drawQuad(vertices, textureCoordinates);
  endRender();
}

// Read by sizeNeededFor and beginOutput, and cleared only in imageFromCurrentFramebuffer.
void GPUFilter::useNextFrameForImageCapture() { captureRequested_ = true; }

ImagePtr GPUFilter::imageFromCurrentFramebuffer(double timeoutSeconds) {
  // On the processing queue no frame can arrive while we wait: take what is there.
  const bool onQueue = context_.isOnProcessingQueue();
  // A timeout of 0 only checks whether a frame has already been signalled.
  const bool got = captureSignal_.wait(onQueue ? 0.0 : timeoutSeconds);
  ImagePtr image;
  context_.runSync([&] {
    // Runs between frames: no render step is half-way. Whatever happened, this capture ends
    // here; a frame drawn for it late must not feed the next capture.
    captureRequested_ = false;
    GPUFramebufferPtr fb = std::move(captureFramebuffer_);
    captureFramebuffer_ = nullptr;
    // Drains signals from further frames drawn while this capture waited.
    while (captureSignal_.wait(0.0)) {
    }
    // No image unless the signal arrived in time, even if a frame was drawn later.
    if (got && fb) image = fb->image();
    // This drops the capture hold taken in beginOutput.
    if (fb) fb->unlock();
  });
  if (!image) KLOG_WARN("GPU: frame capture gave no picture (%s)", got ? "no frame" : "timed out");
  return image;
}

}  // namespace kit
