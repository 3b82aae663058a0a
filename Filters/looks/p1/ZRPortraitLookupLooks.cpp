/*
 * Registers ten one-texture portrait looks: five colour cubes, three tone-curve looks, a colour
 * transfer from a picture and a grey curve. Each main reads the input colour c and works out a new
 * colour. It outputs that colour mixed with c by fpercent, at alpha 1. The cube looks also set
 * their spec's preview to bakedCubePreview, which bakes slot 0 into one table, so the cube has to
 * be the first slot.
 */
#include "p1/ZRPortraitLookupLooks.h"

#include "base/ZRLookRegistry.h"
#include "p1/ZRPortraitCubePreview.h"
#include "p1/ZRPortraitShaderSteps.h"

using zrportrait::shaderText;
using zrportrait::slot;

namespace {

const char* const kCubeMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 p = portraitCube(resourceTexture, c);
    gl_FragColor = vec4(p * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

// The first curveAt result feeds the second, which is called with 0.0 and then 1.0 as its last
// argument, for the 256 x 2 curve images below.
const char* const kTwoRowCurveMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c1 = curveAt(resourceTexture, c, 0.0);
    vec3 c2 = curveAt(resourceTexture, c1, 1.0);
    gl_FragColor = vec4(c2 * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

const char* const kFirstRowCurveMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c1 = curveAt(resourceTexture, c, 0.05);
    gl_FragColor = vec4(c1 * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

// The output keeps the input's luminance and takes U and V from the picture, read as .bgr so that
// k.r is its blue byte. A grey picture texel gives u = v = 0, so the output is (y, y, y).
const char* const kColourTransferMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 k = texture2D(resourceTexture, textureCoordinate).bgr;
    float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    float u = -0.147 * k.r - 0.289 * k.g + 0.436 * k.b;
    float v = 0.615 * k.r - 0.515 * k.g - 0.100 * k.b;
    vec3 t = vec3(y + 1.14 * v, y - 0.39 * u - 0.58 * v, y + 2.03 * u);
    gl_FragColor = vec4(t * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

// The output is grey. The curve is read in its blue channel at the centre of the first of three
// rows, and fpercent mixes from the plain grey, not from c.
const char* const kGreyCurveMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    float grey = 0.3 * c.r + 0.6 * c.g + 0.1 * c.b;
    float w = texture2D(inputImageTexture0, vec2(grey, 0.16666)).b;
    gl_FragColor = vec4(vec3(w * fpercent + grey * (1.0 - fpercent)), 1.0);
}
)";

}  // namespace

// A colour cube look (slot 0 its cube); live preview frames read the cube baked into one table.
#define ZR_PORTRAIT_CUBE_LOOK(Name, cubeSlot)                                            \
  const ZRLookSpec& Name::lookSpec() {                                                   \
    static const ZRLookSpec spec = [] {                                                  \
      ZRLookSpec s = ZRComposedLookSpec(#Name, {cubeSlot}, shaderText(kCubeMain), true); \
      s.preview = zrportrait::bakedCubePreview;                                          \
      return s;                                                                          \
    }();                                                                                 \
    return spec;                                                                         \
  }                                                                                      \
  ZR_REGISTER_LOOK(Name)

// The 512 x 512 size must match the image; otherwise bakedCubePreview logs an error and returns no
// preview pass.
ZR_PORTRAIT_CUBE_LOOK(ZelmoL023Filter, slot("resourceTexture", "FM-XPro_l023.png", 512, 512));
ZR_PORTRAIT_CUBE_LOOK(ZelmoL028Filter, slot("resourceTexture", "IF-Lomo-fi_l028.png", 512, 512));
ZR_PORTRAIT_CUBE_LOOK(ZelmoL041Filter, slot("resourceTexture", "LM-LC-A_l041.jpg", 512, 512));
ZR_PORTRAIT_CUBE_LOOK(ZelmoL058Filter, slot("resourceTexture", "SS-Winter_l058.jpg", 512, 512));
ZR_PORTRAIT_CUBE_LOOK(ZelmoXNaiChaFilter, slot("resourceTexture", "lookup_NaiCha.jpg", 256, 256));
ZR_PORTRAIT_LOOK(ZelmoP016Filter, shaderText(kTwoRowCurveMain), slot("resourceTexture", "curve1016.bmp", 256, 2));
ZR_PORTRAIT_LOOK(ZelmoP020Filter, shaderText(kTwoRowCurveMain), slot("resourceTexture", "curve1020.bmp", 256, 2));
ZR_PORTRAIT_LOOK(ZelmoXZiRanFilter, shaderText(kFirstRowCurveMain),
                 slot("resourceTexture", "res_instagram_lomocolor_ziran.png", 128, 10));
// This 320 x 427 picture is stretched over the frame, since it is read at textureCoordinate.
ZR_PORTRAIT_LOOK(ZelmoBlend001Filter, shaderText(kColourTransferMain),
                 slot("resourceTexture", "blend_blend001.jpg", 320, 427));
// The slot is named inputImageTexture0, the name kGreyCurveMain samples.
ZR_PORTRAIT_LOOK(Zelmo005Filter, shaderText(kGreyCurveMain), slot("inputImageTexture0", "Map_005.png", 256, 3));
