/*
 * Defines five portrait looks that take an orientation, plus the two methods each class needs for
 * it. ZR_DEFINE_ORIENTED_LOOK gives every class the same setter and uniform look-up, and each
 * shader decides what rotate does. The love and addblend looks turn their full-frame picture
 * through turned(), the mirror look picks its axis, and the new1 and new3 mains declare no rotate
 * uniform. Every look grades through a background image, an overlay map and three-row curves.
 */
#include "pr/ZRPortraitOrientedLooks.h"

#include "base/ZRLookRegistry.h"
#include "p1/ZRPortraitShaderSteps.h"

using zrportrait::shaderText;
using zrportrait::slot;

namespace {

// Turned coordinate of the full-frame picture: 1, 2, 3 quarter turns; anything else unturned.
const char* const kTurnStep = R"(
uniform int rotate;
highp vec2 turned(highp vec2 st)
{
    if (rotate == 1) return vec2(1.0 - st.y, st.x);
    if (rotate == 2) return vec2(1.0 - st.x, 1.0 - st.y);
    if (rotate == 3) return vec2(st.y, 1.0 - st.x);
    return st;
}
)";

// Corners are darkened from a distance of 0.4 to 1.2 before the curves. The first curve's result m
// and the second curve's result n are then mixed 60 / 40.
const char* const kNew3Main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c0 = c;
    vec3 k = texture2D(inputImageTexture0, textureCoordinate).bgr;
    vec3 c1 = mapAt(inputImageTexture1, k, c);
    c1 *= 1.0 - smoothstep(0.4, 1.2, distance(textureCoordinate, vec2(0.5, 0.5)));
    vec3 m = curveRows(inputImageTexture2, c1, vec3(0.16666, 0.5, 0.83333));
    vec3 n = curveRows(inputImageTexture3, m, vec3(0.16666, 0.5, 0.83333));
    vec3 colour = 0.6 * m + 0.4 * n;
    gl_FragColor = vec4(colour * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

// Here the grey is taken from c1, before either curve, and mixed 10 % into the 70 / 30 curve mix.
const char* const kNew1Main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c0 = c;
    vec3 k = texture2D(inputImageTexture2, textureCoordinate).bgr;
    vec3 c1 = mapAt(inputImageTexture3, k, c);
    vec3 m = curveRows(inputImageTexture4, c1, vec3(0.16666, 0.5, 0.83333));
    vec3 n = curveRows(inputImageTexture1, m, vec3(0.16666, 0.5, 0.83333));
    vec3 colour = 0.7 * m + 0.3 * n;
    float grey = 0.2125 * c1.r + 0.7154 * c1.g + 0.0721 * c1.b;
    colour = 0.9 * colour + 0.1 * vec3(grey);
    gl_FragColor = vec4(colour * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

// This is a screen blend of the turned picture over the curved colour. For example, p = 0.5 and m
// = 0.4 give 1 - 0.5 * 0.6 = 0.7, and the result never falls below m.
const char* const kLoveMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c0 = c;
    vec3 k = texture2D(inputImageTexture0, textureCoordinate).bgr;
    vec3 c1 = mapAt(inputImageTexture1, k, c);
    c1 *= 1.0 - smoothstep(0.4, 1.2, distance(textureCoordinate, vec2(0.5, 0.5)));
    vec3 m = curveRows(inputImageTexture2, c1, vec3(0.16666, 0.5, 0.83333));
    vec3 p = texture2D(inputImageTexture3, turned(textureCoordinate)).bgr;
    vec3 colour = 1.0 - (1.0 - p) * (1.0 - m);
    gl_FragColor = vec4(colour * fpercent + c0 * (1.0 - fpercent), 1.0);
}
)";

const char* const kAddblendMain = R"(
float addChannel(float o, float b, float oa, float ba)
{
    if (o * ba + b * oa >= oa * ba)
        return oa * ba + o * (1.0 - ba) + b * (1.0 - oa);
    return o + b;
}
void main()
{
    vec4 base = texture2D(inputImageTexture, textureCoordinate);
    vec4 o = texture2D(inputImageTexture3, turned(textureCoordinate)).bgra;
    vec3 a = vec3(addChannel(o.r, base.r, o.a, base.a),
                  addChannel(o.g, base.g, o.a, base.a),
                  addChannel(o.b, base.b, o.a, base.a));
    vec3 colour = 0.7 * a + 0.3 * base.rgb;
    vec3 k = texture2D(inputImageTexture0, textureCoordinate).bgr;
    vec3 c2 = mapAt(inputImageTexture1, k, colour);
    vec3 m = curveRows(inputImageTexture2, c2, vec3(0.16666, 0.5, 0.83333));
    gl_FragColor = vec4(m * fpercent + base.rgb * (1.0 - fpercent),
                        fpercent + base.a * (1.0 - fpercent));
}
)";

const char* const kMirrorMain = R"(
uniform int rotate;
void main()
{
    highp vec2 st = textureCoordinate;
    highp float p = max(1.0 - fpercent / 0.7, 0.0);
    highp vec2 m = st;
    if (rotate == 1) {
        m.y = st.y < 0.5 ? 1.0 - st.y - p / 2.0 : st.y - p / 2.0;
    } else if (rotate == 3) {
        m.y = st.y > 0.5 ? 1.0 - st.y + p / 2.0 : st.y + p / 2.0;
    } else {
        m.x = st.x > 0.5 ? 1.0 - st.x + p / 2.0 : st.x + p / 2.0;
    }
    vec3 c = texture2D(inputImageTexture, m).rgb;
    vec3 k = texture2D(inputImageTexture0, st).bgr;
    vec3 c1 = mapAt(inputImageTexture1, k, c);
    c1 *= 1.0 - smoothstep(0.4, 1.0, distance(st, vec2(0.5, 0.5)));
    gl_FragColor = vec4(curveRows(inputImageTexture2, c1, vec3(0.16666, 0.5, 0.83333)), 1.0);
}
)";

// kTurnStep supplies both the rotate uniform and turned(), so only the mains that call turned() go
// through here.
ZRLookComposer turnedText(const char* main) { return shaderText(main, kTurnStep); }

}  // namespace

// lookUpUniformsBefore fetches the index of rotate and resets the orientation to 0, both the
// stored flag and the shader value, each time the uniforms are looked up.
#define ZR_DEFINE_ORIENTED_LOOK(Name)            \
  void Name::setRotate_flag(int value) {         \
    rotate_flag_ = value;                        \
    setInteger(value, rotateFlagUniform_);       \
  }                                              \
  void Name::lookUpUniformsBefore() {            \
    rotateFlagUniform_ = uniformIndex("rotate"); \
    setRotate_flag(0);                           \
  }

ZR_DEFINE_ORIENTED_LOOK(ZelmoNew3Filter)
ZR_DEFINE_ORIENTED_LOOK(ZelmoAddblendFilter)
ZR_DEFINE_ORIENTED_LOOK(ZelmoLoveFilter)
ZR_DEFINE_ORIENTED_LOOK(ZelmoNew1Filter)
ZR_DEFINE_ORIENTED_LOOK(ZelmoMirrorLFilter)

ZR_PORTRAIT_LOOK(ZelmoNew3Filter, shaderText(kNew3Main), slot("inputImageTexture0", "Background_new3.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_new3.png", 256, 256),
                 slot("inputImageTexture2", "Map_new3.png", 256, 3),
                 slot("inputImageTexture3", "curve_new3.bmp", 256, 2));
ZR_PORTRAIT_LOOK(ZelmoAddblendFilter, turnedText(kAddblendMain),
                 slot("inputImageTexture0", "blackboard_addblend.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_addblend.png", 256, 256),
                 slot("inputImageTexture2", "Map_addblend.png", 256, 3),
                 slot("inputImageTexture3", "resource_addblend.jpg", 480, 640));
ZR_PORTRAIT_LOOK(ZelmoLoveFilter, turnedText(kLoveMain), slot("inputImageTexture0", "Background_love.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_love.png", 256, 256),
                 slot("inputImageTexture2", "Map_love.png", 256, 3),
                 slot("inputImageTexture3", "screen_love.jpg", 320, 427));
// The slots start from inputImageTexture1, which kNew1Main uses for its second curve; the main
// reads samplers by name, not by position.
ZR_PORTRAIT_LOOK(ZelmoNew1Filter, shaderText(kNew1Main), slot("inputImageTexture1", "curve_new1.bmp", 256, 2),
                 slot("inputImageTexture2", "blackboard_new1.jpg", 256, 256),
                 slot("inputImageTexture3", "overlay_new1.jpg", 256, 256),
                 slot("inputImageTexture4", "Map_new1.png", 256, 3));
ZR_PORTRAIT_LOOK(ZelmoMirrorLFilter, shaderText(kMirrorMain),
                 slot("inputImageTexture0", "Vignette_mirror.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_mirror.png", 256, 256),
                 slot("inputImageTexture2", "map_mirror.png", 256, 1));
