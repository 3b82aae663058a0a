// Sources, filters and targets of the GPU pipeline.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/Dispatch.h"
#include "kit/gpu/GPUContext.h"

namespace kit {

// Something that takes frames: a filter or a view.
class GPUInput {
 public:
  virtual ~GPUInput() = default;
  // Processing queue. The sender hands over its render target; the receiver locks it and
  // unlocks it once it has used it.
  virtual void setInputFramebuffer(GPUFramebufferPtr framebuffer, int index) = 0;
  virtual void setInputSize(GPUSize size, int index) = 0;
  virtual void newFrameReady(double time, int index) = 0;
  virtual int nextAvailableTextureIndex() const { return 0; }
  // Processing queue: the smallest size, of the same shape as `offered`, at which a frame still
  // gives this target all it uses of a frame of `offered` size. `offered` when it uses every
  // pixel (the default).
  virtual GPUSize sizeNeededFor(GPUSize offered) const { return offered; }
  // Processing queue: whether this target, or one after it, keeps its next frame (a capture).
  virtual bool keepsNextFrame() const { return false; }
};
using GPUInputPtr = std::shared_ptr<GPUInput>;

// Something that sends frames to targets: a source or a filter.
class GPUOutput {
 public:
  virtual ~GPUOutput() = default;
  void addTarget(GPUInputPtr target);
  void addTarget(GPUInputPtr target, int index);
  void removeTarget(const GPUInputPtr& target);
  void removeAllTargets();
  std::vector<GPUInputPtr> targets() const;
  // Processing queue: the largest of the targets' sizeNeededFor(offered); `offered` with no
  // target. A source may send frames of this size instead: nothing any target uses is lost.
  GPUSize sizeTargetsNeed(GPUSize offered) const;
  // Processing queue: whether any target keeps its next frame (GPUInput::keepsNextFrame).
  bool targetsKeepNextFrame() const;

  GPUTextureOptions outputTextureOptions() const { return outputTextureOptions_; }
  void setOutputTextureOptions(const GPUTextureOptions& o) { outputTextureOptions_ = o; }

 protected:
  // Processing queue: hands `framebuffer` to every target, drops the sender's own lock on it,
  // then tells every target that a frame is ready.
  void informTargets(const GPUFramebufferPtr& framebuffer, GPUSize size, double time);
  // The same for a frame whose pixels the sender still holds in host memory: the targets find
  // them as the frame's hostPixels while they handle it; they are gone when this returns.
  void informTargets(const GPUFramebufferPtr& framebuffer, GPUSize size, double time, GPUHostPixels host);
  std::vector<std::pair<GPUInputPtr, int>> targetsSnapshot() const;

  GPUTextureOptions outputTextureOptions_;

 private:
  mutable std::mutex targetsMu_;
  std::vector<std::pair<GPUInputPtr, int>> targets_;
};
using GPUOutputPtr = std::shared_ptr<GPUOutput>;

// A one-input filter: draws its input through a fragment shader into a render target of the
// input's size, then passes it on. Subclasses supply their shader and may replace the render
// step (renderToTexture) using the protected building blocks.
class GPUFilter : public GPUOutput, public GPUInput {
 public:
  static const char* const kVertexShader;
  static const char* const kPassthroughFragmentShader;
  static constexpr int kInputTextureUnit = 2;

  // Makes a T (from args) and compiles `fragmentShader` against the standard vertex shader;
  // nullptr when the shader is refused (the compiler log goes to the log).
  template <class T = GPUFilter, class... Args>
  static std::shared_ptr<T> create(const std::string& fragmentShader, Args&&... args) {
    std::shared_ptr<T> f(new T(std::forward<Args>(args)...));
    if (!f->initWithFragmentShader(fragmentShader)) return nullptr;
    return f;
  }
  // The pass-through filter.
  static std::shared_ptr<GPUFilter> passthrough() { return create(kPassthroughFragmentShader); }

  ~GPUFilter() override;

  // Uniforms of this filter's own program. Setters may be called on any thread; they are
  // applied in call order on the processing queue, before any frame queued after them.
  GLint uniformIndex(const std::string& name) const;
  GLint attributeIndex(const std::string& name) const;
  void setFloat(float value, GLint location);
  void setFloat(float value, const std::string& name);
  void setInteger(int value, GLint location);
  void setInteger(int value, const std::string& name);
  void setFloatVec4(const std::array<float, 4>& value, GLint location);
  // Processing queue: the value a uniform holds now (for tests and diagnostics).
  float floatUniformValue(GLint location);

  void setBackgroundColor(float r, float g, float b, float a);
  void setPreventRendering(bool prevent) { preventRendering_ = prevent; }
  bool preventRendering() const { return preventRendering_; }

  // Capture: keep the next frame and give it back as a picture. imageFromCurrentFramebuffer()
  // waits at most kCaptureTimeout seconds for that frame; nullptr after that.
  static constexpr double kCaptureTimeout = 3.0;
  void useNextFrameForImageCapture();
  bool capturePending() const { return captureRequested_; }
  ImagePtr imageFromCurrentFramebuffer(double timeoutSeconds = kCaptureTimeout);

  // GPUInput
  void setInputFramebuffer(GPUFramebufferPtr framebuffer, int index) override;
  void setInputSize(GPUSize size, int index) override;
  void newFrameReady(double time, int index) override;
  // What its targets need: a filter draws at its input's size with normalised coordinates.
  // `offered` while a capture is pending.
  GPUSize sizeNeededFor(GPUSize offered) const override;
  bool keepsNextFrame() const override { return captureRequested_ || targetsKeepNextFrame(); }

  // The render step: called once per frame on the processing queue with the triangle strip's
  // four vertices and four texture coordinates (x, y pairs).
  virtual void renderToTexture(const GLfloat* vertices, const GLfloat* textureCoordinates);

  GPUSize outputFrameSize() const { return inputSize_; }
  GPUFramebufferPtr inputFramebuffer() const { return inputFramebuffer_; }
  GPUFramebufferPtr outputFramebuffer() const { return outputFramebuffer_; }
  const GPUProgramPtr& program() const { return program_; }

  static const GLfloat kSquareVertices[8];
  static const GLfloat kTextureCoordinates[8];

 protected:
  GPUFilter() = default;
  bool initWithFragmentShader(const std::string& fragmentShader);

  // Building blocks of a render step, in order. beginRender() handles the prevent-rendering
  // flag (unlocks the input and answers false), activates the program, fetches and binds the
  // outgoing render target, adds the capture lock and clears.
  bool beginRender();
  // The same with another program of the filter's own (a cheaper drawing of the same picture).
  bool beginRender(const GPUProgram& program);
  // The same for a step that fills the outgoing render target's texture itself (an upload): no
  // program, no binding, no clear.
  bool beginOutput();
  void bindInputTexture();
  void bindInputTexture(GLint samplerUniform);
  void drawQuad(const GLfloat* vertices, const GLfloat* textureCoordinates);
  void endRender();
  // Instead of a render step, for a frame the drawing would not change: gives the input frame
  // to the targets as it came. False, and nothing done, when there is no frame or it must be
  // drawn (kept for a capture, or rendering prevented).
  bool handOnInput(double time, int index);

 private:
  GPUContext& context_ = GPUContext::shared();
  GPUProgramPtr program_;
  GLint inputTextureUniform_ = -1;
  GPUFramebufferPtr inputFramebuffer_;
  GPUFramebufferPtr outputFramebuffer_;
  GPUFramebufferPtr captureFramebuffer_;  // holds the capture's extra lock
  GPUSize inputSize_;
  std::mutex backgroundMu_;
  std::array<float, 4> background_{0, 0, 0, 0};
  std::atomic<bool> preventRendering_{false};
  std::atomic<bool> captureRequested_{false};
  Semaphore captureSignal_{0};
  bool renderedThisFrame_ = false;
};
using GPUFilterPtr = std::shared_ptr<GPUFilter>;

}  // namespace kit
