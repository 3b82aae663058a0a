/*
 * Builds look filters from a ZRLookSpec and draws them. createLook compiles the spec's shader,
 * looks up "fpercent" and each slot's sampler, then decodes each slot's image, checks its size and
 * uploads it through generateInputImageTexture onto unit 3 + k. setIntensity_insta keeps the
 * strength both in an atomic and in the uniform. renderToTexture then picks one of three roads per
 * frame: the host map, the preview pass's program, or the look's own shader with its slot
 * textures. Slot textures and the lazily made preview pass are released through the shared GPU
 * context's runSync.
 */
#include "base/ZRLookFilter.h"

#include <optional>

#include "kit/Image.h"
#include "kit/Log.h"
#include "kit/gpu/FrameBands.h"

using kit::GPUContext;

ZRLookSpec ZRComposedLookSpec(const char* className, std::vector<ZRLookSlot> slots, const ZRLookComposer& compose,
                              bool portrait) {
  // compose reads slots before they are moved into the spec on the next line; swapping the two
  // would hand it a moved-from vector. The portrait flag sets both declaresAdjustable and
  // hasLookupImage, and no preview maker is set.
  std::string text = compose(slots);
  return ZRLookSpec{className, std::move(text), std::move(slots), portrait, portrait};
}

std::string zrlook::samplerLines(const std::vector<ZRLookSlot>& slots) {
  std::string lines;
  for (const ZRLookSlot& slot : slots) lines += std::string("\nuniform sampler2D ") + slot.sampler + ";";
  return lines;
}

std::string zrlook::fillIn(std::string text,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // The next search starts past the inserted value, so a value that contains its key is not
  // replaced again: key "A" with value "AA" on "xA" gives "xAA", and the search resumes at 1 + 2 =
  // 3, finding nothing.
  for (const auto& [key, value] : values)
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

bool ZRLookFilter::createLook() {
  // Checked first because slotUniforms_ and slotTextures_ hold kMaxSlots entries and are indexed
  // by slot below.
  if (spec_.slots.size() > std::size_t(kMaxSlots)) {
    KLOG_ERROR("%s: too many texture slots", spec_.className);
    return false;
  }
  if (!initWithFragmentShader(spec_.fragmentShader)) {
    KLOG_ERROR("%s: shader refused", spec_.className);
    return false;
  }
  lookUpUniformsBefore();
  intensityInstaUniform_ = uniformIndex("fpercent");
  for (std::size_t k = 0; k < spec_.slots.size(); ++k) slotUniforms_[k] = uniformIndex(spec_.slots[k].sampler);
  lookUpUniformsAfter();

  // Decode every slot's image afresh; the copies live only until the upload is done.
  std::vector<std::vector<std::uint8_t>> copies;
  copies.reserve(spec_.slots.size());
  for (const ZRLookSlot& slot : spec_.slots) {
    kit::ImagePtr img = kit::Image::imageNamedNoCache(slot.imageName);
    if (!img) {
      KLOG_ERROR("%s: look image %s is missing or unreadable", spec_.className, slot.imageName);
      return false;
    }
    if (img->width() != slot.width || img->height() != slot.height) {
      KLOG_ERROR("%s: look image %s is %dx%d, expected %dx%d", spec_.className, slot.imageName, img->width(),
                 img->height(), slot.width, slot.height);
      return false;
    }
    copies.push_back(img->copyData());
  }
  // These point into copies, which stay alive until the upload below returns; entries past the
  // slot count stay null and are ignored.
  std::array<const std::uint8_t*, kMaxSlots> data{};
  for (std::size_t k = 0; k < copies.size(); ++k) data[k] = copies[k].data();
  generateInputImageTexture(data);
  // A slot skipped during upload (null pixels, or BGRA bytes without the extension) leaves its
  // texture 0, and that fails creation; make() then drops the filter, whose destructor deletes any
  // textures already made.
  for (int k = 0; k < slotCount(); ++k)
    if (!slotTextures_[std::size_t(k)]) return false;
  return true;
}

void ZRLookFilter::generateInputImageTexture(const std::uint8_t* d1) {
  // Unused slots are padded with nullptr; the array overload reads only the first slotCount()
  // entries.
  generateInputImageTexture({d1, nullptr, nullptr, nullptr, nullptr});
}

void ZRLookFilter::generateInputImageTexture(const std::uint8_t* d1, const std::uint8_t* d2) {
  generateInputImageTexture({d1, d2, nullptr, nullptr, nullptr});
}

void ZRLookFilter::generateInputImageTexture(const std::uint8_t* d1, const std::uint8_t* d2, const std::uint8_t* d3,
                                             const std::uint8_t* d4) {
  generateInputImageTexture({d1, d2, d3, d4, nullptr});
}

void ZRLookFilter::generateInputImageTexture(const std::array<const std::uint8_t*, kMaxSlots>& data) {
  GPUContext& ctx = GPUContext::shared();
  for (std::size_t k = 0; k < spec_.slots.size(); ++k) {
    const ZRLookSlot& slot = spec_.slots[k];
    const std::uint8_t* bytes = data[k];
    // A skipped slot keeps whatever texture it had, so a re-upload with a null pointer leaves the
    // old pixels in place.
    if (!bytes) {
      KLOG_ERROR("%s: no pixels for slot %zu", spec_.className, k);
      continue;
    }
    if (slot.sourceFormat == GL_BGRA_EXT && !ctx.supportsBGRA()) {
      KLOG_ERROR("%s: BGRA slot without GL_EXT_texture_format_BGRA8888", spec_.className);
      continue;
    }
    ctx.runSync([&] {
      glActiveTexture(GL_TEXTURE0 + kFirstSlotUnit + GLenum(k));
      GLuint& tex = slotTextures_[k];
      // An existing texture is rebound and refilled, so a re-upload keeps the slot's GL name; only
      // the first upload creates one, on the same unit 3 + k that renderToTexture binds it to.
      if (tex)
        glBindTexture(GL_TEXTURE_2D, tex);
      else
        tex = kit::gpuCreateTexture();
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, slot.width, slot.height, 0, slot.sourceFormat, GL_UNSIGNED_BYTE, bytes);
      kit::gpuCheckError(spec_.className);
    });
  }
}

void ZRLookFilter::setIntensity_insta(double strength) {
  // The atomic copy is what the preview and host roads read when drawing; the uniform serves the
  // look's own shader.
  intensity_insta_ = strength;
  setFloat(float(strength), intensityInstaUniform_);
}

ZRLookPreviewPass::~ZRLookPreviewPass() {
  // The pass owns its table textures; zero entries are skipped.
  for (auto& [uniform, texture] : tables)
    if (texture) glDeleteTextures(1, &texture);
}

const ZRLookPreviewPass* ZRLookFilter::previewPassForInput() {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  // Captures, non-live frames and looks without a preview maker always take the full shader.
  if (!spec_.preview || !in || !in->livePreview() || capturePending() || preventRendering()) return nullptr;
  // previewTried_ makes the maker run once: when it returns nullptr, every later live frame falls
  // back to the look's shader without calling it again.
  if (!previewTried_) {
    previewTried_ = true;
    preview_ = spec_.preview(spec_);
    if (!preview_) KLOG_WARN("%s: no preview pass; live frames get the look's shader", spec_.className);
  }
  return preview_.get();
}

void ZRLookFilter::renderPreview(const ZRLookPreviewPass& pass, const GLfloat* vertices,
                                 const GLfloat* textureCoordinates) {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  if (!beginRender(*pass.program)) return;
  bindInputTexture(pass.input);
  // Drawn at the frame's own size, each pixel reads its own texel: nearest gives that texel
  // with a quarter of the work.
  const bool texelForTexel = in->size() == outputFrameSize();
  if (texelForTexel) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // The pass's program has its own strength location, so the strength is set here from the stored
  // value on every draw.
  glUniform1f(pass.strength, float(intensity_insta_.load()));
  for (std::size_t k = 0; k < pass.tables.size(); ++k) {
    glActiveTexture(GL_TEXTURE0 + kFirstSlotUnit + GLenum(k));
    glBindTexture(GL_TEXTURE_2D, pass.tables[k].second);
    glUniform1i(pass.tables[k].first, kFirstSlotUnit + GLint(k));
  }
  drawQuad(vertices, textureCoordinates);
  if (texelForTexel) {  // the render target goes back to the cache with its own filters
    glActiveTexture(GL_TEXTURE0 + kInputTextureUnit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(in->options().minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(in->options().magFilter));
  }
  // The pass writes alpha 1, so the output is marked opaque.
  outputFramebuffer()->setOpaque(true);
  endRender();
}

bool ZRLookFilter::canMapOnHost(const ZRLookPreviewPass& pass) const {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  const kit::GPUTextureOptions out = outputTextureOptions();  // the upload gives RGBA bytes
  // The host road does no scaling and writes packed RGBA bytes, so it needs host pixels, equal
  // input and output sizes, and an RGBA, unsigned-byte output.
  return pass.mapOnHost && in->hostPixels() && in->size() == outputFrameSize() && out.format == GL_RGBA &&
         out.type == GL_UNSIGNED_BYTE;
}

void ZRLookFilter::renderPreviewOnHost(const ZRLookPreviewPass& pass) {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  const kit::GPUHostPixels pixels = in->hostPixels();
  if (!beginOutput()) return;
  const kit::GPUSize size = outputFrameSize();
  // Output rows are packed: a 1280 x 720 frame gives a pitch of 5120 bytes and a buffer of
  // 3,686,400 bytes; hostFrame_ is reused, so later frames of the same size do not reallocate.
  const std::size_t pitch = std::size_t(size.width) * 4;
  hostFrame_.resize(pitch * std::size_t(size.height));
  const float strength = float(intensity_insta_.load());
  // Each band covers rows [begin, end) and writes only those rows of hostFrame_, so bands never
  // overlap; input rows step by the source's own pitch, which may differ from width x 4.
  kit::forRowBands(size.height, size.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      pass.mapOnHost(pixels.data + pixels.pitch * std::size_t(y), hostFrame_.data() + pitch * std::size_t(y),
                     size.width, strength);
  });
  const kit::GPUFramebufferPtr out = outputFramebuffer();
  // No program is drawn here: the mapped frame is copied straight into the output texture, which
  // is bound on the input unit for the upload.
  glActiveTexture(GL_TEXTURE0 + kInputTextureUnit);
  glBindTexture(GL_TEXTURE_2D, out->texture());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, hostFrame_.data());
  out->setOpaque(true);
  endRender();
}

void ZRLookFilter::renderToTexture(const GLfloat* vertices, const GLfloat* textureCoordinates) {
  // The host road is tried before the pass's program, and both come before the look's own shader.
  if (const ZRLookPreviewPass* pass = previewPassForInput()) {
    if (canMapOnHost(*pass)) return renderPreviewOnHost(*pass);
    return renderPreview(*pass, vertices, textureCoordinates);
  }
  if (!beginRender()) return;
  bindInputTexture();
  // fpercent was already set by setIntensity_insta, so only the slot samplers are bound here.
  for (std::size_t k = 0; k < spec_.slots.size(); ++k) {
    glActiveTexture(GL_TEXTURE0 + kFirstSlotUnit + GLenum(k));
    glBindTexture(GL_TEXTURE_2D, slotTextures_[k]);
    glUniform1i(slotUniforms_[k], kFirstSlotUnit + GLint(k));
  }
  drawQuad(vertices, textureCoordinates);
  endRender();
}

void ZRLookFilter::deleteTextures() {
  GPUContext& ctx = GPUContext::shared();
  for (std::size_t k = 0; k < spec_.slots.size(); ++k) {
    ctx.runSync([&] {
      // Zeroing the name makes a second call, or a later upload, start from an empty slot.
      if (slotTextures_[k]) {
        glDeleteTextures(1, &slotTextures_[k]);
        slotTextures_[k] = 0;
      }
    });
  }
}

ZRLookFilter::~ZRLookFilter() {
  deleteTextures();
  // The pass's destructor deletes GL textures, so it is released inside runSync on the shared
  // context, like the slot textures.
  if (preview_) GPUContext::shared().runSync([&] { preview_.reset(); });
}
