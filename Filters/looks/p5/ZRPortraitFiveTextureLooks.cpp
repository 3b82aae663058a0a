/*
 * Registers three five-image portrait looks. Each is a fixed GLSL main that chains curves, tables
 * and image lookups, then mixes with the saved input c0 by fpercent. The slot order in each
 * registration sets the order of the sampler declarations, while the mains refer to the samplers
 * only by name.
 */
#include "p5/ZRPortraitFiveTextureLooks.h"

#include "base/ZRLookRegistry.h"
#include "p1/ZRPortraitShaderSteps.h"

using zrportrait::shaderText;
using zrportrait::slot;

namespace {

// Each 256 x 1 curve is read at height 0.5, its only row. The weight w is 0 at the centre, where
// the second curve's result c3 is kept, and 1 from the middle of each edge outwards, where the
// saturated c2 skips that curve. The luma of c5 then picks a ramp colour that is mixed in at 50 %.
const char* const k002Main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c0 = c;
    vec3 c1 = curveAt(inputImageTexture0, c, 0.5);
    vec3 c2 = vec3(1.10515 * c1.r - 0.08805 * c1.g - 0.0171 * c1.b,
                   -0.04485 * c1.r + 1.06195 * c1.g - 0.0171 * c1.b,
                   -0.046 * c1.r - 0.0892 * c1.g + 1.1329 * c1.b);
    vec3 c3 = curveAt(inputImageTexture1, c2, 0.5);
    float w = smoothstep(0.0, 1.0, radialValue(textureCoordinate));
    vec3 c4 = (1.0 - w) * c3 + w * c2;
    vec3 c5 = curveAt(inputImageTexture2, c4, 0.5);
    float l = 0.3 * c5.r + 0.59 * c5.g + 0.11 * c5.b;
    vec3 ramp = texture2D(inputImageTexture3, vec2(l, 0.5)).bgr;
    vec3 c6 = 0.5 * ramp + 0.5 * c5;
    vec3 c7 = curveAt(inputImageTexture4, c6, 0.5);
    gl_FragColor = vec4(c7 * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

// Tint example: a grey of 0.5 gives m = 0.46942, so c2 is about (0.523, 0.490, 0.490). That is 32
// % of a slightly darker grey with red lifted by 0.1019, mixed with 68 % of c1.
const char* const k010Main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c0 = c;
    highp float d = radialValue(textureCoordinate);
    vec3 c1 = mapAt(inputImageTexture0, vec3(d), c);
    float m = 0.3 * c1.r + 0.59 * c1.g + 0.11 * c1.b - 0.03058;
    vec3 c2 = 0.68 * c1 + 0.32 * vec3(0.1019 + m, m, m);
    vec3 t = texture2D(inputImageTexture1, textureCoordinate).bgr;
    vec3 c3 = mapAt(inputImageTexture2, t, c2);
    vec3 c4 = c3 * texture2D(inputImageTexture3, textureCoordinate).bgr;
    vec3 c5 = curveRows(inputImageTexture4, c4, vec3(0.16666, 0.5, 0.83333));
    gl_FragColor = vec4(c5 * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

// The background image gives each channel's column in the first table and the input gives its row.
// Three-row curves come before and after the radial table, and 20 % of the final luma is mixed
// back in.
const char* const k011Main = R"(
void main()
{
    lowp vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    lowp vec3 c0 = c;
    lowp vec3 k = texture2D(inputImageTexture0, textureCoordinate).bgr;
    lowp vec3 c1 = mapAt(inputImageTexture1, k, c);
    lowp vec3 c2 = curveRows(inputImageTexture2, c1, vec3(0.16666, 0.5, 0.833333));
    highp float d = radialValue(textureCoordinate);
    lowp vec3 c3 = mapAt(inputImageTexture3, vec3(d), c2);
    lowp vec3 c4 = curveRows(inputImageTexture4, c3, vec3(0.16666, 0.5, 0.833333));
    lowp float grey = 0.3 * c4.r + 0.59 * c4.g + 0.11 * c4.b;
    lowp vec3 c5 = 0.8 * c4 + 0.2 * vec3(grey);
    gl_FragColor = vec4(c5 * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

// The samplers stand between blank lines.
ZRLookComposer text(const char* main) { return shaderText(std::string("\n") + main); }

}  // namespace

// The five slots become inputImageTexture0 to 4 in this order, matching the five lookups in
// k002Main.
ZR_PORTRAIT_LOOK(Zelmo002Filter, text(k002Main), slot("inputImageTexture0", "res_multires_brannan0_002.PNG", 256, 1),
                 slot("inputImageTexture1", "res_multires_brannan1_002.PNG", 256, 1),
                 slot("inputImageTexture2", "res_multires_brannan2_002.PNG", 256, 1),
                 slot("inputImageTexture3", "res_multires_brannan3_002.PNG", 256, 1),
                 slot("inputImageTexture4", "res_multires_brannan4_002.PNG", 256, 1));
ZR_PORTRAIT_LOOK(Zelmo010Filter, text(k010Main), slot("inputImageTexture0", "vignette_010.jpg", 255, 255),
                 slot("inputImageTexture1", "Metal_010.jpg", 256, 256),
                 slot("inputImageTexture2", "softLight_010.jpg", 256, 256),
                 slot("inputImageTexture3", "EdgeBurn_010.jpg", 256, 256),
                 slot("inputImageTexture4", "Curves_010.png", 256, 3));
ZR_PORTRAIT_LOOK(Zelmo011Filter, text(k011Main), slot("inputImageTexture0", "res_filter_toaster0_011.jpg", 256, 256),
                 slot("inputImageTexture1", "res_filter_toaster1_011.jpg", 256, 256),
                 slot("inputImageTexture2", "res_filter_toaster2_011.PNG", 256, 1),
                 slot("inputImageTexture3", "res_filter_toaster3_011.jpg", 255, 255),
                 slot("inputImageTexture4", "res_filter_toaster4_011.PNG", 256, 1));
