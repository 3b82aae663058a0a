/*
 * Builds and registers ten three-texture looks. Slots 0 and 1 hold a global and a per-channel tone
 * curve. Slot 2 holds either a picture screened over the frame or a colour map. Each shader is the
 * shared head, the sampler lines and the shared steps, then the hue blend steps where asked. The
 * screen and map helpers for slot 2 come next, and the look's main() last. Each main ends with
 * mix(c, w, fpercent).
 */
#include "l3/ZRCurveBlendLooks.h"

#include <string>

#include "base/ZRLookRegistry.h"
#include "l1/ZRLookShaderSteps.h"

namespace {

// Screen blend of the picture in slot 2, stretched over the frame, on all four channels.
const char* const kScreenStep = R"(
vec4 screenStep(vec4 w)
{
    vec4 pic = texture2D(inputImageTexture4, textureCoordinate);
    return vec4(1.0) - (vec4(1.0) - pic) * (vec4(1.0) - w);
}

vec4 mapStep4(vec3 w)
{
    return vec4(mapStep(inputImageTexture4, w), 1.0);
}
)";

// Darken overlay of (237, 193, 137) with alpha 168/255.
const char* const kSunriseMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 w = c;
    w.rgb = globalCurveStep(inputImageTexture2, w.rgb);
    w.rgb = channelCurvesStep(inputImageTexture3, w.rgb);
    lowp vec3 o = vec3(237.0 / 255.0, 193.0 / 255.0, 137.0 / 255.0);
    lowp float a = 168.0 / 255.0;
    w = vec4(min(o * w.a, w.rgb * a) + o * (1.0 - w.a) + w.rgb * (1.0 - a), 1.0);
    w = screenStep(w);
    gl_FragColor = mix(c, w, fpercent);
}
)";

// Saturation 0.234375 keeps under a quarter of the colour's distance from grey. The screen blend
// also covers alpha, so an alpha of 1 stays 1.
const char* const kSaharaMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 w = c;
    w.rgb = globalCurveStep(inputImageTexture2, w.rgb);
    w.rgb = channelCurvesStep(inputImageTexture3, w.rgb);
    w.rgb = saturationStep(w.rgb, 0.234375);
    w = screenStep(w);
    gl_FragColor = mix(c, w, fpercent);
}
)";

// mapStep4 sets alpha to 1, so fpercent also mixes the input's alpha towards 1.
const char* const kEchoMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 w = mapStep4(c.rgb);
    w.rgb = saturationStep(w.rgb, 0.890625);
    w.rgb = globalCurveStep(inputImageTexture2, w.rgb);
    w.rgb = channelCurvesStep(inputImageTexture3, w.rgb);
    gl_FragColor = mix(c, w, fpercent);
}
)";

// Here the map comes last, the reverse of Echo's order, and its alpha of 1 is mixed in with the
// colour.
const char* const kFriendMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 w = globalCurveStep(inputImageTexture2, c.rgb);
    w = channelCurvesStep(inputImageTexture3, w);
    w = saturationStep(w, 0.759375);
    gl_FragColor = mix(c, mapStep4(w), fpercent);
}
)";

// Colour burn with (1, 164, 167, 255)/255, then a hue overlay of (255, 164, 167)/255 at
// 195/255: SetSat of that colour is (s, 0, s x 3/91).
const char* const kFlowerMain = R"(
void main()
{
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec4 w = c;
    w.rgb = globalCurveStep(inputImageTexture2, w.rgb);
    w.rgb = channelCurvesStep(inputImageTexture3, w.rgb);
    vec4 k = vec4(1.0, 164.0 / 255.0, 167.0 / 255.0, 1.0);
    w = vec4(1.0) - (vec4(1.0) - w) / k;
    float s = blendSat(w.rgb);
    vec3 hue = setLum(vec3(s, 0.0, s * 3.0 / 91.0), blendLum(w.rgb));
    w.rgb = w.rgb * (1.0 - 195.0 / 255.0) + hue * (195.0 / 255.0);
    w.rgb = saturationStep(w.rgb, 1.00096875);
    gl_FragColor = mix(c, mapStep4(w.rgb), fpercent);
}
)";

// Head, the slots' samplers, the shared steps (with the hue blend where asked), the screen and
// map steps of the last slot, main.
ZRLookComposer threeSlotText(const char* main, bool hue = false) {
  // [=] copies main and hue into the composer, so it can still run after threeSlotText has
  // returned.
  return [=](const std::vector<ZRLookSlot>& slots) {
    std::string s = zrlook::kLookShaderHead + zrlook::samplerLines(slots) + "\n" + zrlook::kLookShaderSteps;
    // Without these steps, Flower's calls to blendSat and setLum would not compile.
    if (hue) s += zrlook::kHueBlendSteps;
    // kScreenStep must follow the shared steps, because mapStep4 calls mapStep and both helpers
    // sample inputImageTexture4.
    return s + kScreenStep + main;
  };
}

// This is the size of the screen pictures in slot 2; each is stretched over the frame, being read
// at textureCoordinate.
constexpr int kBlendW = 320, kBlendH = 427;
// This is the side of the colour maps in slot 2.
constexpr int kMapSize = 256;

}  // namespace

// Slot 0 is 256 x 1, slot 1 256 x 3, slot 2 the blend picture or map; one channel order for all.
#define ZR_L3_LOOK(Name, compose, global, channels, last, lastW, lastH, order)                             \
  const ZRLookSpec& Name::lookSpec() {                                                                     \
    static const ZRLookSpec spec = ZRComposedLookSpec(#Name,                                               \
                                                      {{"inputImageTexture2", global, 256, 1, order},      \
                                                       {"inputImageTexture3", channels, 256, 3, order},    \
                                                       {"inputImageTexture4", last, lastW, lastH, order}}, \
                                                      compose);                                            \
    return spec;                                                                                           \
  }                                                                                                        \
  ZR_REGISTER_LOOK(Name)

// For white, the darken overlay gives red min(237/255, 168/255) + 87/255 = 1 but blue 137/255 +
// 87/255, about 0.878, before the screen blend.
ZR_L3_LOOK(SunriseFilter, threeSlotText(kSunriseMain), "sunrise_curve_global.png", "sunrise_curve.png",
           "sunrise_blend.jpg", kBlendW, kBlendH, GL_RGBA);
// This look uses Sunrise's main with its own three images.
ZR_L3_LOOK(SunriseSeabedFilter, threeSlotText(kSunriseMain), "sunrise_curve_global_seabed.png",
           "sunrise_curve_seabed.png", "sunrise_blend_seabed.jpg", kBlendW, kBlendH, GL_RGBA);
// SaharaMyth alone among the five kSaharaMain looks takes GL_BGRA_EXT; otherwise they differ only
// in their images.
ZR_L3_LOOK(SaharaMythFilter, threeSlotText(kSaharaMain), "sahara_curve_global_myth.png", "sahara_curve_myth.png",
           "sahara_blend_myth.jpg", kBlendW, kBlendH, GL_BGRA_EXT);
ZR_L3_LOOK(SaharaAncientFilter, threeSlotText(kSaharaMain), "sahara_curve_global_ancient.png",
           "sahara_curve_ancient.png", "sahara_blend_ancient.jpg", kBlendW, kBlendH, GL_RGBA);
ZR_L3_LOOK(SaharaGobiFilter, threeSlotText(kSaharaMain), "sahara_curve_global_gobi.png", "sahara_curve_gobi.png",
           "sahara_blend_gobi.jpg", kBlendW, kBlendH, GL_RGBA);
ZR_L3_LOOK(StrangeBrilliantFilter, threeSlotText(kSaharaMain), "strange_curve_global.png", "strange_curve.png",
           "strange_blend.jpg", kBlendW, kBlendH, GL_RGBA);
ZR_L3_LOOK(StrangeHaloFilter, threeSlotText(kSaharaMain), "strange_curve_global_halo.png", "strange_curve_halo.png",
           "strange_blend_halo.jpg", kBlendW, kBlendH, GL_RGBA);
// Echo and Friend read their 256 x 256 map through mapStep4, at the pixel's colour rather than its
// position.
ZR_L3_LOOK(EchoFilter, threeSlotText(kEchoMain), "echo_curve_global.png", "echo_curve.png", "echo_map.jpg", kMapSize,
           kMapSize, GL_RGBA);
ZR_L3_LOOK(FriendFilter, threeSlotText(kFriendMain), "friend_curve_global.png", "friend_curve.png", "friend_map.jpg",
           kMapSize, kMapSize, GL_RGBA);
// Colour burn with k.r = 1 leaves red as it is, while green 0.8 becomes 1 - 0.2 / (164/255), about
// 0.689. The true flag adds the hue blend steps this main calls.
ZR_L3_LOOK(FlowerFilter, threeSlotText(kFlowerMain, true), "peach_curve_global.png", "peach_curve.png",
           "flower_map.jpg", kMapSize, kMapSize, GL_BGRA_EXT);
