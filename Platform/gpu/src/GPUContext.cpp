/*
 * Sets up one surfaceless OpenGL ES 2 context on a serial processing queue and builds the GL
 * resources that live on it: render targets (a texture with a framebuffer, or a bare texture), a
 * cache that recycles them, and shader programs. GPUContext::shared() makes the context once;
 * runSync and runAsync run work on its queue with the context current, and do nothing once close()
 * has run. A render target counts locks: fetch hands it out with one lock, and the last unlock
 * moves it to the cache's idle pool, which drops other idle targets once their bytes pass the
 * limit. Dropped targets and deleted programs release their GL objects inside runSync.
 */
#include "kit/gpu/GPUContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/Log.h"

namespace kit {

// glGetError reports one flag per call, so this loops until every pending error is drained and
// logged; false if any was found.
bool gpuCheckError(const char* where) {
  bool ok = true;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    KLOG_ERROR("GL error 0x%04x in %s", e, where);
    ok = false;
  }
  return ok;
}

// The texture is left bound to GL_TEXTURE_2D on the active unit with no storage; callers allocate
// it, as the framebuffer constructor does with glTexImage2D.
GLuint gpuCreateTexture(const GPUTextureOptions& o) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(o.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(o.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(o.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(o.wrapT));
  return t;
}

// ---------------------------------------------------------------------------------------
// GPUContext

namespace {
// Set only once shared() has really built a context, so closeShared() can act without creating
// one.
std::atomic<GPUContext*> gMadeContext{nullptr};
}

GPUContext& GPUContext::shared() {
  static GPUContext* ctx = [] {  // never destroyed: the queue may outlive statics
    auto* made = new GPUContext();
    gMadeContext = made;
    return made;
  }();
  return *ctx;
}

// Does nothing when shared() was never called.
void GPUContext::closeShared(double waitSeconds) {
  if (GPUContext* ctx = gMadeContext.load()) ctx->close(waitSeconds);
}

GPUContext::GPUContext() {
  queue_ = DispatchQueue::create("com.zorvi.gpu.processing", DispatchQueue::Kind::Serial);
  // initEGL runs on the queue so the context becomes current on the thread that later runs every
  // task; without it available_ stays false and no exit handler is registered.
  queue_->sync([this] { available_ = initEGL(); });
  // Registered after the driver's own exit handlers, so it runs before them.
  if (available_) std::atexit([] { GPUContext::shared().close(); });
}

// Each failed step logs and returns false; display_ and context_ are only assigned after
// eglMakeCurrent succeeds.
bool GPUContext::initEGL() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    KLOG_ERROR("GPU: eglGetPlatformDisplayEXT is missing");
    return false;
  }
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
    KLOG_ERROR("GPU: no surfaceless EGL display (0x%x)", eglGetError());
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    KLOG_ERROR("GPU: OpenGL ES API unavailable");
    return false;
  }
  const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Asks for at most one ES2-renderable config.
  if (!eglChooseConfig(dpy, configAttrs, &config, 1, &count) || count == 0)
    config = EGL_NO_CONFIG_KHR;  // surfaceless Mesa offers configless contexts
  const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttrs);
  if (ctx == EGL_NO_CONTEXT) {
    KLOG_ERROR("GPU: eglCreateContext failed (0x%x)", eglGetError());
    return false;
  }
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    KLOG_ERROR("GPU: eglMakeCurrent failed (0x%x)", eglGetError());
    eglDestroyContext(dpy, ctx);
    return false;
  }
  display_ = dpy;
  context_ = ctx;
  // Padding with spaces lets hasExtension match whole names only: a search for " GL_EXT_foo "
  // cannot hit a longer name such as GL_EXT_foo_bar.
  if (const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
    extensions_ = std::string(" ") + ext + " ";
  if (const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer_ = r;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  // Alignment 1 means rows carry no padding, matching the width x height x 4 buffers used for
  // uploads and reads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With blending off, every draw overwrites the target's pixels.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  KLOG_INFO("GPU: EGL %d.%d, %s, max texture %d, BGRA8888 %s", major, minor, renderer_.c_str(), maxTextureSize_,
            supportsBGRA() ? "yes" : "no");
  return true;
}

bool GPUContext::hasExtension(const std::string& name) const {
  return extensions_.find(" " + name + " ") != std::string::npos;
}

bool GPUContext::isOnProcessingQueue() const { return queue_->isCurrent(); }

// Rebinds only when the calling thread's current context differs, so repeated calls on the queue
// cost one query.
void GPUContext::makeCurrent() {
  if (!available_) return;
  if (eglGetCurrentContext() != static_cast<EGLContext>(context_))
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(context_));
}

// Runs inline when already on the queue, since a sync onto the serial queue from itself would
// never start; closed_ is checked again inside because close() may run while the caller waits.
void GPUContext::runSync(const std::function<void()>& task) {
  if (closed_) return;
  if (queue_->isCurrent()) {
    makeCurrent();
    task();
    return;
  }
  queue_->sync([&] {
    if (closed_) return;
    makeCurrent();
    task();
  });
}

// A task queued before close() is skipped if close() has happened by the time it runs.
void GPUContext::runAsync(std::function<void()> task) {
  if (closed_) return;
  queue_->async([this, t = std::move(task)] {
    if (closed_) return;
    makeCurrent();
    t();
  });
}

// The exchange makes only the first call wait. From the queue itself it only marks closed, as
// waiting for its own queue would deadlock. The marker task signals once everything queued before
// it has run or been skipped, so the wait covers at most the task running now; a timeout only
// logs.
void GPUContext::close(double waitSeconds) {
  if (closed_.exchange(true) || queue_->isCurrent()) return;
  auto drained = std::make_shared<Semaphore>(0);
  queue_->async([drained] { drained->signal(); });
  if (!drained->wait(waitSeconds)) KLOG_WARN("GPU: a task still runs as GL work ends");
}

void GPUContext::useProgram(const GPUProgram& program) { useProgram(program.id()); }

// currentProgram_ mirrors GL state to skip redundant glUseProgram calls, so program switches must
// go through here.
void GPUContext::useProgram(GLuint program) {
  makeCurrent();
  if (currentProgram_ != program) {
    glUseProgram(program);
    currentProgram_ = program;
  }
}

// Blocks the caller until all GL work issued so far has completed.
void GPUContext::finish() {
  runSync([this] {
    if (available_) glFinish();
  });
}

// ---------------------------------------------------------------------------------------
// GPUFramebuffer

GPUFramebuffer::GPUFramebuffer(GPUSize size, const GPUTextureOptions& o, bool onlyTexture)
    : size_(size), options_(o), onlyTexture_(onlyTexture) {
  // Creating on unit 1 keeps this binding off the other units, such as a filter's input unit.
  glActiveTexture(GL_TEXTURE1);
  texture_ = gpuCreateTexture(o);
  // A bare texture gets no storage and no framebuffer here; its contents come from a later upload.
  if (!onlyTexture) {
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(o.internalFormat), size.width, size.height, 0, o.format, o.type, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // An incomplete target keeps its texture but has framebuffer_ 0, so activate() then binds the
    // default framebuffer.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      KLOG_ERROR("GPU: incomplete framebuffer %dx%d (0x%x)", size.width, size.height, status);
      glDeleteFramebuffers(1, &framebuffer_);
      framebuffer_ = 0;
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gpuCheckError("framebuffer creation");
}

GPUFramebuffer::~GPUFramebuffer() {
  // Always destroyed on the processing queue (by the cache).
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
}

// The viewport covers the whole target, so normalised coordinates map onto its full size.
void GPUFramebuffer::activate() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, size_.width, size_.height);
}

void GPUFramebuffer::lock() { ++locks_; }

// A count below zero is logged and reset to 0 without returning the target; reaching exactly 0
// returns it, but only if a cache made it.
void GPUFramebuffer::unlock() {
  int now = --locks_;
  if (now < 0) {
    KLOG_ERROR("GPU: render target unlocked more often than locked");
    locks_ = 0;
    return;
  }
  if (now == 0 && cache_) cache_->returnToCache(this);
}

namespace {

// Keeps the premultiplied invariant (colour <= alpha) for shaders that broke it; the alpha is
// byte 3 of each pixel in either byte order. Two opaque pixels (the usual case) are passed
// over with one test. True when every pixel is opaque.
bool clampColourToAlpha(std::vector<std::uint8_t>& px) {
  // On a little-endian host this mask covers bytes 3 and 7 of the eight-byte load, the alphas of
  // two adjacent pixels.
  constexpr std::uint64_t kAlphas = 0xFF000000FF000000ull;
  bool opaque = true;
  // A skipped pair adds 4 here and 4 in the loop; a trailing single pixel is tested alone.
  // Example: alpha 128 with red 200 makes red 128.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (i + 8 <= px.size()) {
      std::uint64_t two;
      std::memcpy(&two, &px[i], 8);
      if ((two & kAlphas) == kAlphas) {
        i += 4;
        continue;
      }
    }
    const std::uint8_t a = px[i + 3];
    if (a == 255) continue;
    opaque = false;
    for (int c = 0; c < 3; ++c)
      if (px[i + c] > a) px[i + c] = a;
  }
  return opaque;
}

}  // namespace

// out is resized to width x height x 4 bytes; a bare texture is read through a temporary
// framebuffer deleted afterwards. The result is clampColourToAlpha's opaque flag.
bool GPUFramebuffer::readPixelsInto(std::vector<std::uint8_t>& out, bool bgra) {
  out.resize(std::size_t(size_.width) * size_.height * 4);
  GLuint fbo = framebuffer_;
  GLuint temp = 0;
  if (!fbo) {  // a bare texture: attach it to a temporary framebuffer to read it
    glGenFramebuffers(1, &temp);
    glBindFramebuffer(GL_FRAMEBUFFER, temp);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    fbo = temp;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // The extension is queried once per process.
  static const bool readsBGRA = GPUContext::shared().hasExtension("GL_EXT_read_format_bgra");
  // When BGRA is wanted but the driver cannot read it, RGBA is read and bytes 0 and 2 of each
  // pixel are swapped.
  const bool swap = bgra && !readsBGRA;
  glReadPixels(0, 0, size_.width, size_.height, bgra && !swap ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  if (temp) glDeleteFramebuffers(1, &temp);
  gpuCheckError("readPixels");
  if (swap)
    for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return clampColourToAlpha(out);
}

std::vector<std::uint8_t> GPUFramebuffer::readPixels() {
  std::vector<std::uint8_t> out;
  readPixelsInto(out, false);
  return out;
}

// The read runs on the processing queue through runSync, so any thread may call this.
ImagePtr GPUFramebuffer::image(double scale, ImageOrientation orientation) {
  std::vector<std::uint8_t> px;
  GPUContext::shared().runSync([&] { px = readPixels(); });
  return Image::create(size_.width, size_.height, std::move(px), scale, orientation);
}

// ---------------------------------------------------------------------------------------
// GPUFramebufferCache

namespace {
std::size_t bytesOf(const GPUFramebuffer& fb) {
  return std::size_t(fb.size().width) * std::size_t(fb.size().height) * 4;
}
}  // namespace

// Every texture option and the onlyTexture flag are in the key, so only identical requests share
// targets; idle_ is a multimap, so several identical targets can wait under one key.
std::string GPUFramebufferCache::keyOf(GPUSize s, const GPUTextureOptions& o, bool onlyTexture) {
  return format("%dx%d-%x-%x-%x-%x-%x-%x-%x-%d", s.width, s.height, o.minFilter, o.magFilter, o.wrapS, o.wrapT,
                o.internalFormat, o.format, o.type, onlyTexture ? 1 : 0);
}

// A new target issues GL calls in its constructor, which needs the context current on the calling
// thread.
GPUFramebufferPtr GPUFramebufferCache::fetch(GPUSize size, const GPUTextureOptions& options, bool onlyTexture) {
  const std::string key = keyOf(size, options, onlyTexture);
  GPUFramebufferPtr fb;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = idle_.find(key);
    if (it != idle_.end()) {
      fb = it->second;
      idleBytes_ -= bytesOf(*fb);
      idle_.erase(it);
    }
  }
  if (!fb) {
    fb = std::make_shared<GPUFramebuffer>(size, options, onlyTexture);
    fb->cache_ = this;
  }
  // Each handout starts with one lock and cleared per-frame flags and host pixels, whether reused
  // or new.
  fb->locks_ = 1;
  fb->livePreview_ = fb->opaque_ = false;
  fb->hostPixels_ = {};
  std::lock_guard<std::mutex> lk(mu_);
  // inUse_ owns a reference, keeping a locked target alive even when no caller holds it.
  inUse_[fb.get()] = fb;
  return fb;
}

// An unknown pointer is ignored. Example with a limit of 8 MB: 6 MB idle plus a returned 4 MB
// target gives 10 MB, so other idle targets go in key order until the total is at most 8 MB; the
// returned one stays even if it alone passes the limit.
void GPUFramebufferCache::returnToCache(GPUFramebuffer* raw) {
  std::vector<GPUFramebufferPtr> victims;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = inUse_.find(raw);
    if (it == inUse_.end()) return;
    idle_.emplace(keyOf(raw->size_, raw->options_, raw->onlyTexture_), it->second);
    idleBytes_ += bytesOf(*raw);
    inUse_.erase(it);
    // Keep the idle pool bounded: drop other idle targets first, the one just returned last.
    for (auto i = idle_.begin(); idleBytes_ > idleLimit_ && i != idle_.end();) {
      if (i->second.get() == raw) {
        ++i;
        continue;
      }
      idleBytes_ -= bytesOf(*i->second);
      victims.push_back(std::move(i->second));
      i = idle_.erase(i);
    }
  }
  // Victims are released outside the mutex and inside runSync, so their GL deletes run on the
  // queue.
  if (!victims.empty()) GPUContext::shared().runSync([&] { victims.clear(); });
}

// Only idle targets are dropped; targets in use are untouched.
void GPUFramebufferCache::purge() {
  std::multimap<std::string, GPUFramebufferPtr> dead;
  {
    std::lock_guard<std::mutex> lk(mu_);
    dead.swap(idle_);
    idleBytes_ = 0;
  }
  GPUContext::shared().runSync([&] { dead.clear(); });
}

std::size_t GPUFramebufferCache::inUseCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return inUse_.size();
}

void GPUFramebufferCache::setIdleLimit(std::size_t bytes) {
  std::lock_guard<std::mutex> lk(mu_);
  idleLimit_ = bytes;
}

std::size_t GPUFramebufferCache::idleBytes() const {
  std::lock_guard<std::mutex> lk(mu_);
  return idleBytes_;
}

std::size_t GPUFramebufferCache::idleCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return idle_.size();
}

GPUFramebufferCache::~GPUFramebufferCache() = default;

// ---------------------------------------------------------------------------------------
// GPUProgram

namespace {

// The info log of a shader or program (getiv/getLog: the glGetShader* or glGetProgram* pair).
template <class GetIv, class GetLog>
std::string infoLog(GLuint id, GetIv getiv, GetLog getLog) {
  // GL_INFO_LOG_LENGTH counts the terminating NUL, which stays at the end of the returned string.
  GLint len = 0;
  getiv(id, GL_INFO_LOG_LENGTH, &len);
  std::string text(len > 0 ? std::size_t(len) : 0, '\0');
  if (len > 0) getLog(id, len, nullptr, text.data());
  return text;
}

// On failure the shader is deleted, its log appended to `log`, and 0 returned.
GLuint compileShader(GLenum type, const std::string& source, std::string& log) {
  GLuint shader = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    log += (type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") +
           infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Both shaders are compiled even when the first fails, so the log holds both reports; null when
// there is no context or compiling or linking fails.
std::shared_ptr<GPUProgram> GPUProgram::create(const std::string& vs, const std::string& fs, std::string* logOut) {
  std::shared_ptr<GPUProgram> result;
  std::string log;
  GPUContext& ctx = GPUContext::shared();
  if (!ctx.isAvailable()) {
    log = "no GPU context";
  } else {
    ctx.runSync([&] {
      GLuint v = compileShader(GL_VERTEX_SHADER, vs, log);
      GLuint f = compileShader(GL_FRAGMENT_SHADER, fs, log);
      if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return;
      }
      GLuint p = glCreateProgram();
      glAttachShader(p, v);
      glAttachShader(p, f);
      // Attribute locations are bound before linking, so every program takes position and texture
      // coordinates at the same fixed indices.
      glBindAttribLocation(p, kPositionAttribute, "position");
      glBindAttribLocation(p, kTextureCoordinateAttribute, "inputTextureCoordinate");
      glLinkProgram(p);
      // The linked program keeps what it needs, so the shader objects can go right after linking.
      glDeleteShader(v);
      glDeleteShader(f);
      GLint ok = GL_FALSE;
      glGetProgramiv(p, GL_LINK_STATUS, &ok);
      if (ok != GL_TRUE) {
        log += "link: " + infoLog(p, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(p);
        return;
      }
      result.reset(new GPUProgram());
      result->program_ = p;
    });
  }
  if (!result) {
    KLOG_ERROR("GPU: shader program refused: %s", log.c_str());
    if (logOut) *logOut = log;
  }
  return result;
}

// Resetting the cached program to 0 makes a later program that reuses this id get a real
// glUseProgram.
GPUProgram::~GPUProgram() {
  const GLuint p = program_;
  if (!p) return;
  GPUContext& ctx = GPUContext::shared();
  ctx.runSync([&] {
    glDeleteProgram(p);
    ctx.useProgram(0);
  });
}

// -1 when the name is not an active uniform or the task did not run.
GLint GPUProgram::uniform(const std::string& name) const {
  GLint loc = -1;
  GPUContext::shared().runSync([&] { loc = glGetUniformLocation(program_, name.c_str()); });
  return loc;
}

GLint GPUProgram::attribute(const std::string& name) const {
  GLint loc = -1;
  GPUContext::shared().runSync([&] { loc = glGetAttribLocation(program_, name.c_str()); });
  return loc;
}

}  // namespace kit
