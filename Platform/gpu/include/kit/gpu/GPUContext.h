// The GPU pipeline's shared OpenGL ES 2 context, its render targets and shader programs.
// The context (EGL, surfaceless Mesa) is current only on one serial processing queue; every GL
// call of the pipeline runs there.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/Dispatch.h"
#include "kit/Image.h"

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

namespace kit {

struct GPUSize {
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const GPUSize&) const = default;
};

// Texture parameters of a render target; part of the framebuffer cache's key.
struct GPUTextureOptions {
  GLenum minFilter = GL_LINEAR;
  GLenum magFilter = GL_LINEAR;
  GLenum wrapS = GL_CLAMP_TO_EDGE;
  GLenum wrapT = GL_CLAMP_TO_EDGE;
  GLenum internalFormat = GL_RGBA;
  GLenum format = GL_RGBA;
  GLenum type = GL_UNSIGNED_BYTE;
  bool operator==(const GPUTextureOptions&) const = default;
};

class GPUFramebufferCache;

// A read-only view of a frame's pixels in host memory: RGBA bytes, row 0 first, `pitch` bytes
// from one row to the next. Empty (no data) when there is none.
struct GPUHostPixels {
  const std::uint8_t* data = nullptr;
  std::size_t pitch = 0;
  explicit operator bool() const { return data != nullptr; }
};

// A texture, with a framebuffer object around it unless made "texture only". Handed out by the
// cache with a lock count of 1; returns to the cache when unlock() brings the count to 0.
class GPUFramebuffer {
 public:
  GPUFramebuffer(GPUSize size, const GPUTextureOptions& options, bool onlyTexture);
  ~GPUFramebuffer();
  GPUFramebuffer(const GPUFramebuffer&) = delete;
  GPUFramebuffer& operator=(const GPUFramebuffer&) = delete;

  GPUSize size() const { return size_; }
  const GPUTextureOptions& options() const { return options_; }
  bool onlyTexture() const { return onlyTexture_; }
  GLuint texture() const { return texture_; }
  GLuint framebuffer() const { return framebuffer_; }
  bool valid() const { return texture_ != 0 && (onlyTexture_ || framebuffer_ != 0); }

  // Processing queue: bind as the draw target, viewport over the whole size.
  void activate();
  void lock();
  void unlock();
  int lockCount() const { return locks_.load(); }

  // What the producer of the pixels tells the stages after it (processing queue); a target
  // fresh from the cache has neither mark.
  // A frame of a live preview (no one keeps it): a stage may draw it within a level or two of
  // its exact drawing, more cheaply.
  bool livePreview() const { return livePreview_; }
  void setLivePreview(bool on) { livePreview_ = on; }
  // Every pixel's alpha is 1.
  bool opaque() const { return opaque_; }
  void setOpaque(bool on) { opaque_ = on; }
  // The very pixels of the texture, still in host memory where the producer uploaded them from,
  // for a stage that works on the CPU: present only while the producer hands the frame on
  // (GPUOutput::informTargets with host pixels), so never a stale view. A stage that changes
  // the texture in place clears it.
  const GPUHostPixels& hostPixels() const { return hostPixels_; }
  void setHostPixels(GPUHostPixels pixels) { hostPixels_ = pixels; }

  // Processing queue: the pixels as RGBA bytes, row 0 of the texture first (no flip), colour
  // never above alpha.
  std::vector<std::uint8_t> readPixels();
  // Processing queue: the pixels into `out` (resized to width x height x 4; storage of the
  // same size is reused), row 0 first, as R,G,B,A bytes or, with `bgra`, as B,G,R,A (a
  // premultiplied Cairo ARGB32 bitmap on a little-endian machine). Colour never above alpha.
  // True when every pixel's alpha is 255.
  bool readPixelsInto(std::vector<std::uint8_t>& out, bool bgra);
  // Any thread (runs on the processing queue): the pixels as a picture.
  ImagePtr image(double scale = 1.0, ImageOrientation orientation = ImageOrientation::Up);

 private:
  friend class GPUFramebufferCache;
  GPUSize size_;
  GPUTextureOptions options_;
  bool onlyTexture_;
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
  std::atomic<int> locks_{0};
  bool livePreview_ = false;
  bool opaque_ = false;
  GPUHostPixels hostPixels_;
  GPUFramebufferCache* cache_ = nullptr;
};
using GPUFramebufferPtr = std::shared_ptr<GPUFramebuffer>;

// Render targets by size, texture options and kind; counted by lock and unlock.
class GPUFramebufferCache {
 public:
  // Processing queue. A free render target of that key or a new one, locked once.
  GPUFramebufferPtr fetch(GPUSize size, const GPUTextureOptions& options = {}, bool onlyTexture = false);
  // Deletes the idle render targets (processing queue or any thread).
  void purge();
  // Counts for tests and diagnostics.
  std::size_t inUseCount() const;  // handed out, lock count above 0
  std::size_t idleCount() const;
  // Idle render targets beyond the limit (bytes of pixels) are deleted as others return.
  static constexpr std::size_t kDefaultIdleLimit = std::size_t(256) << 20;
  void setIdleLimit(std::size_t bytes);
  std::size_t idleBytes() const;
  ~GPUFramebufferCache();

 private:
  friend class GPUFramebuffer;
  void returnToCache(GPUFramebuffer* fb);
  static std::string keyOf(GPUSize size, const GPUTextureOptions& o, bool onlyTexture);
  mutable std::mutex mu_;
  std::multimap<std::string, GPUFramebufferPtr> idle_;
  std::map<GPUFramebuffer*, GPUFramebufferPtr> inUse_;
  std::size_t idleBytes_ = 0;
  std::size_t idleLimit_ = kDefaultIdleLimit;
};

// A linked vertex + fragment shader program. Attribute 0 is "position", 1 "inputTextureCoordinate".
class GPUProgram {
 public:
  // Processing queue or any thread. nullptr when a shader does not compile or the program does
  // not link; the compiler's log is written to the log and to *log.
  static std::shared_ptr<GPUProgram> create(const std::string& vertexShader, const std::string& fragmentShader,
                                            std::string* log = nullptr);
  ~GPUProgram();
  GLuint id() const { return program_; }
  GLint uniform(const std::string& name) const;    // -1 when missing
  GLint attribute(const std::string& name) const;  // -1 when missing
  static constexpr GLuint kPositionAttribute = 0;
  static constexpr GLuint kTextureCoordinateAttribute = 1;

 private:
  GPUProgram() = default;
  GLuint program_ = 0;
};
using GPUProgramPtr = std::shared_ptr<GPUProgram>;

class GPUContext {
 public:
  // The one shared context, made on first use. Never destroyed.
  static GPUContext& shared();
  // close() on the shared context if one was made. For a program's end, before its statics
  // go: the atexit close runs after the statics made later than the context are destroyed.
  static void closeShared(double waitSeconds);
  // False when no GL ES 2 context could be made (then filters refuse to be created).
  bool isAvailable() const { return available_; }

  // Runs on the processing queue and waits; inline when already on it.
  void runSync(const std::function<void()>& task);
  // Queues on the processing queue (in order with everything else queued there).
  void runAsync(std::function<void()> task);
  bool isOnProcessingQueue() const;
  std::shared_ptr<DispatchQueue> processingQueue() const { return queue_; }

  // Processing queue: make the context current (no-op when it already is).
  void makeCurrent();
  // Processing queue: make the program the active one.
  void useProgram(const GPUProgram& program);
  void useProgram(GLuint program);

  GPUFramebufferCache& framebufferCache() { return cache_; }

  bool hasExtension(const std::string& name) const;
  bool supportsBGRA() const { return hasExtension("GL_EXT_texture_format_BGRA8888"); }
  GLint maxTextureSize() const { return maxTextureSize_; }
  const std::string& renderer() const { return renderer_; }

  // Waits for every queued task and for the GPU (glFinish).
  void finish();

  // Ends GL work for good: the task in flight finishes (waited for up to `waitSeconds`), tasks
  // queued or asked for later are dropped (runSync returns without running them). Called at
  // process exit, before the GL driver tears itself down under a still-rendering queue.
  void close(double waitSeconds = 2.0);
  bool isClosed() const { return closed_.load(); }

 private:
  GPUContext();
  bool initEGL();
  std::shared_ptr<DispatchQueue> queue_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  bool available_ = false;
  std::atomic<bool> closed_{false};
  GLuint currentProgram_ = 0;
  GLint maxTextureSize_ = 0;
  std::string extensions_;
  std::string renderer_;
  GPUFramebufferCache cache_;
};

// Logs and clears pending GL errors; true when there was none. Processing queue.
bool gpuCheckError(const char* where);

// A new texture, bound to GL_TEXTURE_2D of the active unit, with the filters and wrapping of
// `o` (no storage yet). Processing queue.
GLuint gpuCreateTexture(const GPUTextureOptions& o = {});

}  // namespace kit
