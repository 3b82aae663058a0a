#include "kit/gpu/GPUYCbCrInput.h"

#include <cstring>

#include "kit/Log.h"

namespace kit {

namespace {

const char* const kConversionShader = R"(
varying highp vec2 textureCoordinate;
uniform sampler2D luminanceTexture;
uniform sampler2D chrominanceTexture;
uniform mediump mat3 colorConversionMatrix;
uniform mediump float lumaOffset;
void main()
{
    mediump vec3 yuv;
    yuv.x = texture2D(luminanceTexture, textureCoordinate).r - lumaOffset;
    yuv.yz = texture2D(chrominanceTexture, textureCoordinate).ra - vec2(128.0 / 255.0);
    gl_FragColor = vec4(colorConversionMatrix * yuv, 1.0);
}
)";

// Column-major, as glUniformMatrix3fv takes them (BT.601).
const GLfloat kFullRange[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.343f, 1.765f, 1.4f, -0.711f, 0.0f};
const GLfloat kVideoRange[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f};

// Texture coordinates of the strip's four vertices per rotation (output u,v -> input u,v).
const GLfloat kCoordinates[6][8] = {
    {0, 0, 1, 0, 0, 1, 1, 1},  // None
    {1, 0, 1, 1, 0, 0, 0, 1},  // Left
    {0, 1, 0, 0, 1, 1, 1, 0},  // Right
    {1, 1, 0, 1, 1, 0, 0, 0},  // Rotate180
    {1, 0, 0, 0, 1, 1, 0, 1},  // FlipHorizontal
    {0, 0, 0, 1, 1, 0, 1, 1},  // RightFlipHorizontal
};

bool turns(GPUYCbCrInput::Rotation r) {
  using R = GPUYCbCrInput::Rotation;
  return r == R::Left || r == R::Right || r == R::RightFlipHorizontal;
}

// Uploads rows of `rowBytes` from a plane with `pitch` into the bound texture, whose storage
// is `allocated` (reused when the size is the same, made anew otherwise).
void uploadPlane(GLenum format, int w, int h, int bytesPerPixel, const std::uint8_t* data, std::size_t pitch,
                 std::vector<std::uint8_t>& scratch, GPUSize& allocated) {
  const std::size_t rowBytes = std::size_t(w) * bytesPerPixel;
  const std::uint8_t* src = data;
  if (pitch != rowBytes) {
    scratch.resize(rowBytes * h);
    for (int y = 0; y < h; ++y) std::memcpy(&scratch[rowBytes * y], data + pitch * y, rowBytes);
    src = scratch.data();
  }
  if (allocated == GPUSize{w, h}) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, src);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, src);
    allocated = {w, h};
  }
}

}  // namespace

std::shared_ptr<GPUYCbCrInput> GPUYCbCrInput::create() {
  if (!GPUContext::shared().isAvailable()) return nullptr;
  std::shared_ptr<GPUYCbCrInput> in(new GPUYCbCrInput());
  in->program_ = GPUProgram::create(GPUFilter::kVertexShader, kConversionShader);
  if (!in->program_) return nullptr;
  in->lumaUniform_ = in->program_->uniform("luminanceTexture");
  in->chromaUniform_ = in->program_->uniform("chrominanceTexture");
  in->matrixUniform_ = in->program_->uniform("colorConversionMatrix");
  in->offsetUniform_ = in->program_->uniform("lumaOffset");
  return in;
}

GPUYCbCrInput::~GPUYCbCrInput() {
  GLuint l = lumaTexture_, c = chromaTexture_;
  if (l || c)
    GPUContext::shared().runSync([&] {
      if (l) glDeleteTextures(1, &l);
      if (c) glDeleteTextures(1, &c);
    });
}

GPUSize GPUYCbCrInput::outputSize(GPUSize s) const { return turns(rotation_) ? GPUSize{s.height, s.width} : s; }

bool GPUYCbCrInput::processFrame(const std::uint8_t* luma, std::size_t lumaPitch, const std::uint8_t* chroma,
                                 std::size_t chromaPitch, GPUSize size, Range range, double time) {
  const int cw = (size.width + 1) / 2, ch = (size.height + 1) / 2;
  if (!luma || !chroma || size.empty() || lumaPitch < std::size_t(size.width) || chromaPitch < std::size_t(cw) * 2) {
    KLOG_WARN("GPU: YCbCr frame refused (bad planes or size)");
    return false;
  }
  GPUContext& ctx = GPUContext::shared();
  bool ok = false;
  ctx.runSync([&] {
    const Rotation rot = rotation_;
    const GPUSize upright = turns(rot) ? GPUSize{size.height, size.width} : size;
    // Drawn straight at the size the targets need (a view smaller than the frame, say): every
    // later pass then touches only those pixels.
    const GPUSize out = scalesToTargets_ ? sizeTargetsNeed(upright) : upright;
    ctx.useProgram(*program_);
    glActiveTexture(GL_TEXTURE4);
    if (!lumaTexture_) lumaTexture_ = gpuCreateTexture();
    glBindTexture(GL_TEXTURE_2D, lumaTexture_);
    uploadPlane(GL_LUMINANCE, size.width, size.height, 1, luma, lumaPitch, repack_, lumaAllocated_);
    glActiveTexture(GL_TEXTURE5);
    if (!chromaTexture_) chromaTexture_ = gpuCreateTexture();
    glBindTexture(GL_TEXTURE_2D, chromaTexture_);
    uploadPlane(GL_LUMINANCE_ALPHA, cw, ch, 2, chroma, chromaPitch, repack_, chromaAllocated_);

    GPUFramebufferPtr target = ctx.framebufferCache().fetch(out, outputTextureOptions_);
    target->activate();
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, lumaTexture_);
    glUniform1i(lumaUniform_, 4);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, chromaTexture_);
    glUniform1i(chromaUniform_, 5);
    glUniformMatrix3fv(matrixUniform_, 1, GL_FALSE, range == Range::Full ? kFullRange : kVideoRange);
    glUniform1f(offsetUniform_, range == Range::Full ? 0.0f : 16.0f / 255.0f);
    glEnableVertexAttribArray(GPUProgram::kPositionAttribute);
    glEnableVertexAttribArray(GPUProgram::kTextureCoordinateAttribute);
    glVertexAttribPointer(GPUProgram::kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, GPUFilter::kSquareVertices);
    glVertexAttribPointer(GPUProgram::kTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, kCoordinates[int(rot)]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ok = gpuCheckError("YCbCr conversion");
    informTargets(target, out, time);
  });
  return ok;
}

}  // namespace kit
