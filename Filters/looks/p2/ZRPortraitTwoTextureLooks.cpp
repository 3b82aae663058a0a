/*
 * Builds the two-image portrait looks by filling GLSL main bodies into the shared portrait steps
 * and registering each class with its two slots. cubeAndCurve turns four numeric strings into a
 * composer for the cube-then-curve looks, while the other looks pass a fixed main to shaderText.
 * Each main grades the picture through the slot tables and mixes the result with the original by
 * fpercent, so fpercent 0 returns the input colour with alpha 1.
 */
#include "p2/ZRPortraitTwoTextureLooks.h"

#include "base/ZRLookRegistry.h"
#include "p1/ZRPortraitShaderSteps.h"

using zrportrait::shaderText;
using zrportrait::slot;

namespace {

// Cube and curve with the constants a (cube share before the curve), h (curve height), w1
// (cube colour) and w2 (curve colour).
ZRLookComposer cubeAndCurve(const char* a, const char* h, const char* w1, const char* w2) {
  // The four constants are pasted in as GLSL source, so each must be a valid float literal. In
  // every call below, w1 and w2 add up to 1.
  const char* const main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 p = portraitCube(resourceTexture, c);
    p = @A@ * p + (1.0 - @A@) * c;
    vec3 q = curveAt(resourceTexture01, p, @H@);
    vec3 m = @W1@ * p + @W2@ * q;
    gl_FragColor = vec4(m * fpercent + c * (1.0 - fpercent), 1.0);
}
)";
  return shaderText(zrlook::fillIn(main, {{"@W1@", w1}, {"@W2@", w2}, {"@A@", a}, {"@H@", h}}));
}

const char* const kTwoCubesMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 p = portraitCube(resourceTexture, c);
    vec3 q = portraitCube(resourceTexture01, p);
    vec3 m = 0.3 * p + 0.7 * q;
    gl_FragColor = vec4(m * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

// The heights 0.16666, 0.5 and 0.83333 are the centres of the three rows of the 256 x 3 curve, so
// red, green and blue each use their own row. The squared radius then picks the column of the
// radial map, and each curved channel picks its row.
const char* const kCurvesRadialMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c1 = curveRows(inputImageTexture0, c, vec3(0.16666, 0.5, 0.83333));
    highp float d = radialValue(textureCoordinate);
    vec3 c2 = mapAt(inputImageTexture1, vec3(d), c1);
    gl_FragColor = vec4(c2 * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

// The darkening factor is 1 up to a distance of 0.3 from the centre and falls to about 0.57 at the
// corners (distance 0.707, smoothstep about 0.43). It is applied before the curve, so the curve
// shapes the darkened colour.
const char* const kRadialCornersCurvesMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    highp float d = radialValue(textureCoordinate);
    vec3 c1 = mapAt(inputImageTexture1, vec3(d), c);
    highp float dist = distance(textureCoordinate, vec2(0.5, 0.5));
    c1 *= 1.0 - smoothstep(0.3, 1.2, dist);
    vec3 c2 = curveRows(inputImageTexture0, c1, vec3(0.16666, 0.5, 0.83333));
    gl_FragColor = vec4(c2 * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

}  // namespace

ZR_PORTRAIT_LOOK(ZelmoXJueShiFilter, cubeAndCurve("1.0", "0.0", "0.6", "0.4"),
                 slot("resourceTexture", "lookup_jueshi.jpg", 256, 256),
                 slot("resourceTexture01", "color_jueshi.png", 256, 1));
// On a 128 x 10 curve, height 0.05 times 10 rows is 0.5, the centre of the first row. The 256 x 1
// curves use height 0.0 on their single row.
ZR_PORTRAIT_LOOK(ZelmoXDianYaFilter, cubeAndCurve("1.0", "0.05", "0.3", "0.7"),
                 slot("resourceTexture", "look_dianya.png", 512, 512),
                 slot("resourceTexture01", "color_dianya.png", 128, 10));
ZR_PORTRAIT_LOOK(ZelmoXFengYeFilter, cubeAndCurve("1.0", "0.05", "0.3", "0.7"),
                 slot("resourceTexture", "look_fengye.jpg", 512, 512),
                 slot("resourceTexture01", "color_fengye.png", 128, 10));
ZR_PORTRAIT_LOOK(ZelmoXRiXiFilter, cubeAndCurve("0.7", "0.0", "0.5", "0.5"),
                 slot("resourceTexture", "look_rixi.jpg", 512, 512),
                 slot("resourceTexture01", "color_rixi.png", 256, 1));
ZR_PORTRAIT_LOOK(ZelmoXLuoKeKeFilter, cubeAndCurve("0.6", "0.0", "0.7", "0.3"),
                 slot("resourceTexture", "look_luokeke.jpg", 256, 256),
                 slot("resourceTexture01", "color_luokeke.png", 256, 1));
ZR_PORTRAIT_LOOK(ZelmoXTianMeiFilter, shaderText(kTwoCubesMain),
                 slot("resourceTexture", "lookup_01_tianmei.jpg", 256, 256),
                 slot("resourceTexture01", "lookup_02_tianmei.png", 512, 512));
ZR_PORTRAIT_LOOK(Zelmo013Filter, shaderText(kCurvesRadialMain),
                 slot("inputImageTexture0", "res_filter_walden0_013.PNG", 256, 3),
                 slot("inputImageTexture1", "res_filter_walden1_013.jpg", 255, 255));
ZR_PORTRAIT_LOOK(Zelmo015Filter, shaderText(kRadialCornersCurvesMain),
                 slot("inputImageTexture0", "res_filter_xpro0_015.PNG", 256, 1),
                 slot("inputImageTexture1", "res_filter_xpro1_015.jpg", 255, 255));
