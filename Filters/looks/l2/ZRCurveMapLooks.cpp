/*
 * Builds and registers six two-texture looks and BrokenFilter. Each lookSpec builds its ZRLookSpec
 * once, as a function-local static, from its slots and a composer. The composer joins the shared
 * shader head, the slots' sampler lines, the shared steps and the look's main(). Every main ends
 * by mixing the input c towards the look's colour w by fpercent. BrokenFilter also owns a float
 * uniform, which is looked up after the base lookup and set at once.
 */
#include "l2/ZRCurveMapLooks.h"

#include <string>

#include "base/ZRLookRegistry.h"
#include "l1/ZRLookShaderSteps.h"

namespace {

// Only the colour is mixed, so output alpha is 1 whatever the input's alpha.
const char* const kAfricaMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = globalCurveStep(inputImageTexture2, c.rgb);
    w = channelCurvesStep(inputImageTexture3, w);
    gl_FragColor = vec4(mix(c.rgb, w, fpercent), 1.0);
}
)";

// Levels sends inputs at or below 0.0852 to 0.0909 and stretches the rest up towards 0.9943; the
// input's alpha is kept.
const char* const kLampMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = saturationStep(c.rgb, 0.925);
    w = globalCurveStep(inputImageTexture2, w);
    w = channelCurvesStep(inputImageTexture3, w);
    w = levelsStep3(w, 0.08522727, 1.203383, 1.0, 0.09090909, 0.9943182);
    gl_FragColor = mix(c, vec4(w, c.a), fpercent);
}
)";

// The second map gets the first map's luminance l in all three channels, so it only ever reads (l,
// l) and (l, 0).
const char* const kUniverseMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = mapStep(inputImageTexture2, c.rgb);
    lowp float l = dot(w, vec3(0.2125, 0.7154, 0.0721));
    w = mapStep(inputImageTexture3, vec3(l));
    gl_FragColor = mix(c, vec4(w, c.a), fpercent);
}
)";

// Multiply overlay of (231, 204, 192) with alpha 217/255.
const char* const kArizonaMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 w = c;
    w.rgb = globalCurveStep(inputImageTexture2, w.rgb);
    w.rgb = channelCurvesStep(inputImageTexture3, w.rgb);
    w.rgb = saturationStep(w.rgb, 0.821875);
    vec3 o = vec3(231.0 / 255.0, 204.0 / 255.0, 192.0 / 255.0);
    float a = 217.0 / 255.0;
    w = vec4(o * w.rgb + o * (1.0 - w.a) + w.rgb * (1.0 - a),
             a * w.a + a * (1.0 - w.a) + w.a * (1.0 - a));
    gl_FragColor = mix(c, w, fpercent);
}
)";

// Saturation 0.58125 keeps 58% of the first map's distance from grey before the second map.
const char* const kFoxMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = mapStep(inputImageTexture2, c.rgb);
    w = saturationStep(w, 0.58125);
    w = mapStep(inputImageTexture3, w);
    gl_FragColor = mix(c, vec4(w, c.a), fpercent);
}
)";

// Contrast is 1.2375 about 0.5, so 0.7 becomes 0.5 + 0.2 x 1.2375 = 0.7475; saturation above 1
// then pushes colours away from grey.
const char* const kFirstMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = globalCurveStep(inputImageTexture2, c.rgb);
    w = channelCurvesStep(inputImageTexture3, w);
    w = (w - vec3(0.5)) * 1.2375 + vec3(0.5);
    w = saturationStep(w, 1.165625);
    gl_FragColor = mix(c, vec4(w, c.a), fpercent);
}
)";

// The cube's blue level picks two tiles of the 8 x 8 grid, mixed by its fraction. Blue 0.5 gives
// level 31.5, so tile 31 (row 3, column 7) and tile 32 (row 4, column 0) count half each. The
// half-texel offset and the 0.125 - 1/512 span keep each read inside its tile.
const char* const kBrokenMain = R"(
uniform float imgwidth;
void main()
{
    highp vec2 t = textureCoordinate;
    vec4 c = texture2D(inputImageTexture, t);
    highp float shift = 16.0 / imgwidth;
    vec4 left = texture2D(inputImageTexture, vec2(t.x - shift, t.y));
    vec4 right = texture2D(inputImageTexture, vec2(t.x + shift, t.y));
    vec4 w = vec4(left.r, c.g, right.b, c.a);
    mediump float blue = w.b * 63.0;
    mediump vec2 lo;
    lo.y = floor(floor(blue) / 8.0);
    lo.x = floor(blue) - lo.y * 8.0;
    mediump vec2 hi;
    hi.y = floor(ceil(blue) / 8.0);
    hi.x = ceil(blue) - hi.y * 8.0;
    highp vec2 p1 = lo * 0.125 + vec2(0.5 / 512.0) + (0.125 - 1.0 / 512.0) * w.rg;
    highp vec2 p2 = hi * 0.125 + vec2(0.5 / 512.0) + (0.125 - 1.0 / 512.0) * w.rg;
    lowp vec4 n1 = texture2D(inputImageTexture0, p1);
    lowp vec4 n2 = texture2D(inputImageTexture0, p2);
    lowp vec4 n = mix(n1, n2, fract(blue));
    w = vec4(n.rgb, c.a);
    gl_FragColor = mix(c, w, fpercent);
}
)";

// Head, the slots' samplers, the shared steps, main.
ZRLookComposer twoSlotText(const char* main) {
  // The lambda keeps only the pointer, which stays valid because each main is a string literal.
  return [main](const std::vector<ZRLookSlot>& slots) {
    return std::string(zrlook::kLookShaderHead) + zrlook::samplerLines(slots) + "\n" + zrlook::kLookShaderSteps + main;
  };
}

}  // namespace

// Slot 0 is named inputImageTexture2 and slot 1 inputImageTexture3, the names the mains sample.
#define ZR_L2_LOOK(Name, main, file0, w0, h0, order0, file1, w1, h1, order1)                                   \
  const ZRLookSpec& Name::lookSpec() {                                                                         \
    static const ZRLookSpec spec = ZRComposedLookSpec(                                                         \
        #Name, {{"inputImageTexture2", file0, w0, h0, order0}, {"inputImageTexture3", file1, w1, h1, order1}}, \
        twoSlotText(main));                                                                                    \
    return spec;                                                                                               \
  }                                                                                                            \
  ZR_REGISTER_LOOK(Name)

// Curve looks pair a 256 x 1 global curve with a 256 x 3 per-channel one.
ZR_L2_LOOK(AfricaFilter, kAfricaMain, "crossprocess_global.png", 256, 1, GL_BGRA_EXT, "crossprocess.png", 256, 3,
           GL_BGRA_EXT);
ZR_L2_LOOK(LampFilter, kLampMain, "lamp_curve_global.png", 256, 1, GL_BGRA_EXT, "lamp_curve.png", 256, 3, GL_BGRA_EXT);
ZR_L2_LOOK(UniverseFilter, kUniverseMain, "universe_first_map.png", 256, 256, GL_BGRA_EXT, "universe_second_map.png",
           256, 256, GL_BGRA_EXT);
ZR_L2_LOOK(ArizonaFilter, kArizonaMain, "arizona_curve_global.png", 256, 1, GL_BGRA_EXT, "arizona_curve.png", 256, 3,
           GL_BGRA_EXT);
// This second map is the only slot of these six looks given GL_RGBA.
ZR_L2_LOOK(FoxFilter, kFoxMain, "fox_map.jpg", 256, 256, GL_BGRA_EXT, "fox_second_map.jpg", 256, 256, GL_RGBA);
ZR_L2_LOOK(FirstFilter, kFirstMain, "first_curve_global.png", 256, 1, GL_BGRA_EXT, "first_curve.png", 256, 3,
           GL_BGRA_EXT);

const ZRLookSpec& BrokenFilter::lookSpec() {
  static const ZRLookSpec spec =
      ZRComposedLookSpec("BrokenFilter", {{"inputImageTexture0", "broken2.png", 512, 512, GL_RGBA}},
                         [](const std::vector<ZRLookSlot>& slots) {
                           // The shared steps are left out, as kBrokenMain calls none of them.
                           return zrlook::kLookShaderHead + zrlook::samplerLines(slots) + kBrokenMain;
                         });
  return spec;
}

void BrokenFilter::lookUpUniformsAfter() {
  // The index is found here, before the first setFloat below; until then it is -1.
  imgwidthUniform_ = uniformIndex("imgwidth");
  // A width of 1000 gives a shift of 0.016 of the texture's width.
  setIntensity_mwidth(1000.0);
}

// Only the uniform changes: 500 would double the shift to 0.032.
void BrokenFilter::setIntensity_mwidth(double width) { setFloat(float(width), imgwidthUniform_); }

ZR_REGISTER_LOOK(BrokenFilter);
