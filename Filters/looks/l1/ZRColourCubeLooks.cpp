/*
 * Defines the single-slot looks: each binds one look image as inputImageTexture2 and mixes the
 * input with the looked-up colour by fpercent. The text helper builds each shader from the common
 * head, the shared steps where asked, the hue-blend steps for Diamond, the slot's sampler line and
 * a main. ZR_L1_LOOK turns a name, a composer, an image file, its size and its channel order into
 * a lookSpec() and a start-up registration. The mains are 512 and 64 colour cubes, maps read
 * through mapStep after preparing steps, and Children's per-channel curves.
 */
#include "l1/ZRColourCubeLooks.h"

#include <string>

#include "base/ZRLookRegistry.h"
#include "l1/ZRLookShaderSteps.h"

namespace {

using zrlook::kHueBlendSteps;
using zrlook::kLookShaderHead;
using zrlook::kLookShaderSteps;

// 512 cube: blue picks two tiles (floor and ceil of 63 b), red and green address texel centres
// inside each, and the two samples are mixed by the fraction of the blue level.
const char* const kCube512Main = R"(
void main()
{
    highp vec4 c = texture2D(inputImageTexture, textureCoordinate);
    mediump float blue = c.b * 63.0;
    mediump vec2 lo;
    lo.y = floor(floor(blue) / 8.0);
    lo.x = floor(blue) - lo.y * 8.0;
    mediump vec2 hi;
    hi.y = floor(ceil(blue) / 8.0);
    hi.x = ceil(blue) - hi.y * 8.0;
    highp vec2 p1 = lo * 0.125 + vec2(0.5 / 512.0) + (0.125 - 1.0 / 512.0) * c.rg;
    highp vec2 p2 = hi * 0.125 + vec2(0.5 / 512.0) + (0.125 - 1.0 / 512.0) * c.rg;
    lowp vec4 n1 = texture2D(inputImageTexture2, p1);
    lowp vec4 n2 = texture2D(inputImageTexture2, p2);
    lowp vec4 n = mix(n1, n2, fract(blue));
    vec4 look = vec4(n.rgb, c.a);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// RedFilter's own text: the same steps as the shared 512 cube.
const char* const kRedCubeMain = R"(
void main()
{
    highp vec4 textureColor = texture2D(inputImageTexture, textureCoordinate);
    mediump float blueColor = textureColor.b * 63.0;
    mediump vec2 quad1;
    quad1.y = floor(floor(blueColor) / 8.0);
    quad1.x = floor(blueColor) - (quad1.y * 8.0);
    mediump vec2 quad2;
    quad2.y = floor(ceil(blueColor) / 8.0);
    quad2.x = ceil(blueColor) - (quad2.y * 8.0);
    highp vec2 texPos1;
    texPos1.x = (quad1.x * 0.125) + 0.5 / 512.0 + ((0.125 - 1.0 / 512.0) * textureColor.r);
    texPos1.y = (quad1.y * 0.125) + 0.5 / 512.0 + ((0.125 - 1.0 / 512.0) * textureColor.g);
    highp vec2 texPos2;
    texPos2.x = (quad2.x * 0.125) + 0.5 / 512.0 + ((0.125 - 1.0 / 512.0) * textureColor.r);
    texPos2.y = (quad2.y * 0.125) + 0.5 / 512.0 + ((0.125 - 1.0 / 512.0) * textureColor.g);
    lowp vec4 newColor1 = texture2D(inputImageTexture2, texPos1);
    lowp vec4 newColor2 = texture2D(inputImageTexture2, texPos2);
    lowp vec4 newColor = mix(newColor1, newColor2, fract(blueColor));
    gl_FragColor = mix(textureColor, vec4(newColor.rgb, textureColor.a), fpercent);
}
)";

// 64 cube: 4 x 4 tiles of 16 x 16; all four channels come from the cube.
const char* const kCube64Main = R"(
void main()
{
    highp vec4 c = texture2D(inputImageTexture, textureCoordinate);
    mediump float blue = c.b * 15.0;
    mediump vec2 lo;
    lo.y = floor(floor(blue) / 4.0);
    lo.x = floor(blue) - lo.y * 4.0;
    mediump vec2 hi;
    hi.y = floor(ceil(blue) / 4.0);
    hi.x = ceil(blue) - hi.y * 4.0;
    highp vec2 p1 = lo * 0.25 + vec2(0.5 / 64.0) + (0.25 - 1.0 / 64.0) * c.rg;
    highp vec2 p2 = hi * 0.25 + vec2(0.5 / 64.0) + (0.25 - 1.0 / 64.0) * c.rg;
    lowp vec4 n1 = texture2D(inputImageTexture2, p1);
    lowp vec4 n2 = texture2D(inputImageTexture2, p2);
    vec4 look = mix(n1, n2, fract(blue));
    gl_FragColor = mix(c, look, fpercent);
}
)";

// The whole colour goes through mapStep with the look's map; input alpha is kept, so fpercent 0
// returns the input and 1 the mapped colour.
const char* const kMapMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 look = vec4(mapStep(inputImageTexture2, c.rgb), c.a);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Vignette before the map: k is 0 up to distance 0.48125 from the centre and would reach 1 at
// 0.990625, but a corner lies only about 0.707 away, where k is about 0.42, so corners keep about
// 58% of their brightness. Output alpha is 1.
const char* const kButterflyMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    highp float d = distance(textureCoordinate, vec2(0.5, 0.5));
    float k = smoothstep(0.48125, 0.990625, d) * 1.0;
    vec3 w = c.rgb * (1.0 - k);
    vec4 look = vec4(mapStep(inputImageTexture2, w), 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// A wider, weaker vignette: at a corner (distance about 0.707) smoothstep gives about 0.558, times
// 0.9203125 is about 0.51, so corners keep about half their brightness before the map.
const char* const kBalletMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    highp float d = distance(textureCoordinate, vec2(0.5, 0.5));
    float k = smoothstep(0.38125, 0.9859375, d) * 0.9203125;
    vec3 w = c.rgb * (1.0 - k);
    vec4 look = vec4(mapStep(inputImageTexture2, w), 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Hue overlay of (232, 166, 146) at 51/255: SetSat of that colour is (s, s x 20/86, 0).
const char* const kDiamondMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = c.rgb;
    float s = blendSat(w);
    vec3 hue = setLum(vec3(s, s * 20.0 / 86.0, 0.0), blendLum(w));
    w = w * (1.0 - 51.0 / 255.0) + hue * (51.0 / 255.0);
    w = saturationStep(w, 0.7875);
    vec4 look = vec4(mapStep(inputImageTexture2, w), 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Saturation 0.5125 first, then the map; input alpha is kept.
const char* const kEverydayMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = saturationStep(c.rgb, 0.5125);
    vec4 look = vec4(mapStep(inputImageTexture2, w), c.a);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Here the map comes first, followed by saturation 1.0375 and levels; red and blue get the same
// parameters (0, 1, 1, 0, 1), while green gets its own.
const char* const kWaterMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = mapStep(inputImageTexture2, c.rgb);
    w = saturationStep(w, 1.0375);
    w = vec3(levelsStep(w.r, 0.0, 1.0, 1.0, 0.0, 1.0),
             levelsStep(w.g, 0.0681818, 1.203383, 1.0, 0.244318, 1.0),
             levelsStep(w.b, 0.0, 1.0, 1.0, 0.0, 1.0));
    vec4 look = vec4(w, 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Levels on all three channels with one parameter set, then saturation 0.546875, then the map;
// input alpha is kept.
const char* const kWheatMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = levelsStep3(c.rgb, 0.107955, 1.144411, 0.8863636, 0.227273, 1.0);
    w = saturationStep(w, 0.546875);
    vec4 look = vec4(mapStep(inputImageTexture2, w), c.a);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Darken overlay of (237, 193, 137) with alpha 168/255.
const char* const kWellMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 o = vec3(237.0 / 255.0, 193.0 / 255.0, 137.0 / 255.0);
    float a = 168.0 / 255.0;
    vec3 w = min(o * c.a, c.rgb * a) + o * (1.0 - c.a) + c.rgb * (1.0 - a);
    vec4 look = vec4(mapStep(inputImageTexture2, w), 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Red gets an extra levels step before the shared one for all three channels, then saturation
// 1.18125 and the map.
const char* const kGrassMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = c.rgb;
    w.r = levelsStep(w.r, 0.193182, 0.8863636, 0.8295454, 0.0, 1.0);
    w = levelsStep3(w, 0.105114, 0.9431819, 0.9659091, 0.113636, 1.0);
    w = saturationStep(w, 1.18125);
    vec4 look = vec4(mapStep(inputImageTexture2, w), 1.0);
    gl_FragColor = mix(c, look, fpercent);
}
)";

// Only rgb is mixed by fpercent, and alpha is always written as 1.
const char* const kChildrenMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = channelCurvesStep(inputImageTexture2, c.rgb);
    gl_FragColor = vec4(mix(c.rgb, w, fpercent), 1.0);
}
)";

// Head, steps, the slot's sampler, main.
ZRLookComposer text(const char* main, bool steps, bool hue = false) {
  // main, steps and hue are captured by value; main points at the static texts above, which
  // outlive every composer.
  return [=](const std::vector<ZRLookSlot>& slots) {
    std::string s(kLookShaderHead);
    if (steps) s += kLookShaderSteps;
    if (hue) s += kHueBlendSteps;
    // samplerLines declares exactly this spec's slots, so the sampler name that main reads must
    // match the one given in ZR_L1_LOOK.
    return s + zrlook::samplerLines(slots) + main;
  };
}

}  // namespace

// lookSpec() builds its spec once, as a function-local static that lives for the rest of the
// program, which ZRLookFilter's spec_ reference relies on. Every look here has one slot named
// inputImageTexture2, the name all the mains read, and none is portrait, so none declares
// ZRAdjustableFilter or offers lookupImage.
#define ZR_L1_LOOK(Name, compose, file, w, h, order)                                                                \
  const ZRLookSpec& Name::lookSpec() {                                                                              \
    static const ZRLookSpec spec = ZRComposedLookSpec(#Name, {{"inputImageTexture2", file, w, h, order}}, compose); \
    return spec;                                                                                                    \
  }                                                                                                                 \
  ZR_REGISTER_LOOK(Name)

// In the 512 cube, b = 0.5 gives blue 31.5: floor 31 is tile (7, 3) and ceil 32 is tile (0, 4),
// mixed half and half. Within a tile, r = 0 lands on the first texel centre, 0.5/512 in, and r = 1
// on the last, at 0.125 − 0.5/512. Granite and Dream upload BGRA bytes, so on a context without
// the BGRA extension their slot is skipped and creation fails.
ZR_L1_LOOK(GraniteFilter, text(kCube512Main, false), "granite.jpg", 512, 512, GL_BGRA_EXT);
ZR_L1_LOOK(InvisibleFilter, text(kCube512Main, false), "invisible.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(DesertFilter, text(kCube512Main, false), "desert.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(UniqueFilter, text(kCube512Main, false), "unique.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(EnoughFilter, text(kCube512Main, false), "enough.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(BoaFilter, text(kCube512Main, false), "boa.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(Fairy_taleFilter, text(kCube512Main, false), "fairy_tale.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(EarthFilter, text(kCube512Main, false), "earth.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(RedFilter, text(kRedCubeMain, false), "red.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(DreamFilter, text(kCube512Main, false), "dream.jpg", 512, 512, GL_BGRA_EXT);
ZR_L1_LOOK(GoodbyeFilter, text(kCube512Main, false), "goodbye.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(DesireFilter, text(kCube512Main, false), "desire.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(ChinaFilter, text(kCube512Main, false), "china.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(AppleFilter, text(kCube512Main, false), "apple01.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(ImpressiveFilter, text(kCube512Main, false), "impressive.jpg", 512, 512, GL_RGBA);
ZR_L1_LOOK(CeremonyFilter, text(kCube512Main, false), "ceremony.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(AloneFilter, text(kCube512Main, false), "alone.png", 512, 512, GL_RGBA);
ZR_L1_LOOK(ForestFilter, text(kCube512Main, false), "forest.png", 512, 512, GL_RGBA);
// A 64 x 64 cube: b = 1 gives 15 for both floor and ceil, tile (3, 3), the bottom-right quarter; r
// and g then span 0.5/64 to 0.25 − 0.5/64 inside it, and alpha also comes from the cube.
ZR_L1_LOOK(RuddyFilter, text(kCube64Main, false), "ruddy.png", 64, 64, GL_RGBA);
// The 256 x 256 maps are composed with the shared steps; the slots marked GL_BGRA_EXT here
// (Greeting, Ballet, Diamond, Everyday, and Children below) need the BGRA extension at creation.
ZR_L1_LOOK(GreetingFilter, text(kMapMain, true), "greeting_map.png", 256, 256, GL_BGRA_EXT);
ZR_L1_LOOK(VolcanoFilter, text(kMapMain, true), "volcano_map.png", 256, 256, GL_RGBA);
ZR_L1_LOOK(HunterFilter, text(kMapMain, true), "hunter_map.png", 256, 256, GL_RGBA);
ZR_L1_LOOK(ButterflyFilter, text(kButterflyMain, true), "butterfly_map.jpg", 256, 256, GL_RGBA);
ZR_L1_LOOK(BalletFilter, text(kBalletMain, true), "ballet_map.jpg", 256, 256, GL_BGRA_EXT);
// The hue overlay weighs 51/255 = 0.2, so a pixel keeps 80% of its own colour before saturation
// 0.7875 and the map.
ZR_L1_LOOK(DiamondFilter, text(kDiamondMain, true, true), "diamond_map.jpg", 256, 256, GL_BGRA_EXT);
ZR_L1_LOOK(EverydayFilter, text(kEverydayMain, true), "everyday_map.jpg", 256, 256, GL_BGRA_EXT);
ZR_L1_LOOK(WaterFilter, text(kWaterMain, true), "water_map.png", 256, 256, GL_RGBA);
ZR_L1_LOOK(WheatFilter, text(kWheatMain, true), "wheat_map.png", 256, 256, GL_RGBA);
// For an opaque pixel the darken overlay reduces to min(o, c x a) + c x (1 − a): white gives red
// 0.659 + 0.341 = 1.0, green 1.0 and blue 0.537 + 0.341 = 0.878, so white turns slightly warm
// before the map.
ZR_L1_LOOK(WellFilter, text(kWellMain, true), "well_map.png", 256, 256, GL_RGBA);
ZR_L1_LOOK(GrassFilter, text(kGrassMain, true), "grass_map.png", 256, 256, GL_RGBA);
// Children's look image is 256 x 3 and is read by channelCurvesStep instead of mapStep.
ZR_L1_LOOK(ChildrenFilter, text(kChildrenMain, true), "curve_02.png", 256, 3, GL_BGRA_EXT);
