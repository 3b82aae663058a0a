/*
 * Defines four single-pass looks and the pass-through stage ZROriginalFilter, each with its own
 * draw-skipping rule. A stage skips its draw when skipsNeutralDraws_ is set, the intensity is at
 * the value where its shader changes nothing, and handOnInput succeeds. In every other case the
 * full draw of the base class runs.
 */
#include "stages/ZRChainStageFilters.h"

#include "base/ZRLookRegistry.h"

#include <functional>

namespace {

// fpercent from 0 to 1 adds -0.15 to +0.15 to every channel and keeps alpha. At 0.5 nothing is
// added, which is why the brightness stage skips at that value.
const char* const kBrightnessShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float fpercent;
void main()
{
    vec4 o = texture2D(inputImageTexture, textureCoordinate);
    gl_FragColor = vec4(o.rgb + vec3((fpercent - 0.5) * 0.3), o.a);
}
)";

// This is a 3 x 3 box blur at offsets of 0.005. p is 1 at the centre, which keeps the sharp pixel,
// about 0.58 half-way to a corner, and 0 at the corners. At fpercent 0, s equals o.
const char* const kBlurShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float fpercent;
void main()
{
    vec2 t = textureCoordinate;
    vec3 o = texture2D(inputImageTexture, t).rgb;
    float dy = 5.0 / 1000.0;
    float dx = 5.0 / 1000.0;
    vec3 sum = o;
    sum += texture2D(inputImageTexture, t + vec2(-dx,  dy)).rgb;
    sum += texture2D(inputImageTexture, t + vec2(0.0,  dy)).rgb;
    sum += texture2D(inputImageTexture, t + vec2( dx,  dy)).rgb;
    sum += texture2D(inputImageTexture, t + vec2(-dx, 0.0)).rgb;
    sum += texture2D(inputImageTexture, t + vec2( dx, 0.0)).rgb;
    sum += texture2D(inputImageTexture, t + vec2(-dx, -dy)).rgb;
    sum += texture2D(inputImageTexture, t + vec2(0.0, -dy)).rgb;
    sum += texture2D(inputImageTexture, t + vec2( dx, -dy)).rgb;
    vec3 b = sum * 0.111;
    float d = distance(t, vec2(0.5, 0.5));
    float total = distance(vec2(0.0, 0.0), vec2(0.5, 0.5));
    float p = smoothstep(0.0, 0.9, (total - d) / total);
    vec3 r = p * o + (1.0 - p) * b;
    vec3 s = r * fpercent + (1.0 - fpercent) * o;
    gl_FragColor = vec4(s, 1.0);
}
)";

// The mean of the mask's red, green and blue scales the picture. At fpercent 0 the colour is
// unchanged but alpha is written as 1, so only an opaque input already equals the output.
const char* const kVignetteShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler2D vigneetmask;
uniform float fpercent;
void main()
{
    vec3 o = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 mask = texture2D(vigneetmask, textureCoordinate).rgb;
    float m = (mask.r + mask.g + mask.b) / 3.0;
    vec3 v = o * m;
    vec3 s = v * fpercent + (1.0 - fpercent) * o;
    gl_FragColor = vec4(s, 1.0);
}
)";

const char* const kOriginShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float fpercent;
void main()
{
    gl_FragColor = texture2D(inputImageTexture, textureCoordinate);
}
)";

}  // namespace

void ZelmoBrightnessFilter::newFrameReady(double time, int index) {
  if (skipsNeutralDraws_ && intensity_insta() == 0.5 && handOnInput(time, index)) return;
  ZRLookFilter::newFrameReady(time, index);
}

void ZelmoBlurFilter::newFrameReady(double time, int index) {
  if (skipsNeutralDraws_ && intensity_insta() == 0.0 && handOnInput(time, index)) return;
  ZRLookFilter::newFrameReady(time, index);
}

void ZelmoVignetteFilter::newFrameReady(double time, int index) {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  if (skipsNeutralDraws_ && intensity_insta() == 0.0 && in) {
    // An opaque frame is already what the stage would make of it.
    if (in->opaque() && handOnInput(time, index)) return;
    // Only a render target no one else holds (no capture, no other target) is changed in place.
    if (in->lockCount() == 1 && !in->onlyTexture() && !capturePending() && !preventRendering()) {
      // Clearing only alpha to 1 makes the unshared target equal to this stage's output, so it can
      // be handed on without a draw.
      in->activate();
      // The mask limits the clear to alpha and is restored afterwards so later draws write all
      // channels.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      in->setOpaque(true);
      in->setHostPixels({});  // their alpha is no longer the texture's
      if (handOnInput(time, index)) return;
    }
  }
  ZRLookFilter::newFrameReady(time, index);
}

// Live-preview frames are handed on unchanged; other frames are drawn by kit::GPUFilter directly
// rather than through ZRLookFilter.
void ZROriginalFilter::newFrameReady(double time, int index) {
  const kit::GPUFramebufferPtr in = inputFramebuffer();
  if (in && in->livePreview() && handOnInput(time, index)) return;
  kit::GPUFilter::newFrameReady(time, index);
}

const ZRLookSpec& ZelmoBrightnessFilter::lookSpec() {
  static const ZRLookSpec spec{"ZelmoBrightnessFilter", kBrightnessShader, {}};
  return spec;
}

const ZRLookSpec& ZelmoBlurFilter::lookSpec() {
  static const ZRLookSpec spec{"ZelmoBlurFilter", kBlurShader, {}};
  return spec;
}

const ZRLookSpec& ZelmoVignetteFilter::lookSpec() {
  static const ZRLookSpec spec{
      "ZelmoVignetteFilter", kVignetteShader, {{"vigneetmask", "vignette_vignette.jpg", 512, 512, GL_BGRA_EXT}}};
  return spec;
}

const ZRLookSpec& ZelmoOriginFilter::lookSpec() {
  // The shader declares fpercent but outputs the input texel unchanged, alpha included.
  static const ZRLookSpec spec{"ZelmoOriginFilter", kOriginShader, {}, /*declaresAdjustable=*/true};
  return spec;
}

ZR_REGISTER_LOOK(ZelmoBrightnessFilter);
ZR_REGISTER_LOOK(ZelmoBlurFilter);
ZR_REGISTER_LOOK(ZelmoVignetteFilter);
ZR_REGISTER_LOOK(ZelmoOriginFilter);
ZR_REGISTER_LOOK(ZROriginalFilter);
