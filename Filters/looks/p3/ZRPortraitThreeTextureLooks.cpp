/*
 * Registers the three-image portrait looks. backgroundGrade returns a composer that assembles its
 * own shader text: the chosen head, the shared steps, the sampler lines, and a main filled with
 * the slot samplers and two optional step strings. Four looks share this composer and differ only
 * in those strings and their images; Zelmo007Filter uses a fixed main through shaderText.
 */
#include "p3/ZRPortraitThreeTextureLooks.h"

#include "base/ZRLookRegistry.h"
#include "p1/ZRPortraitShaderSteps.h"

using zrportrait::kHeadMediumCoordinate;
using zrportrait::kSteps;
using zrportrait::shaderText;
using zrportrait::slot;

namespace {

// Background grade over the three slots (background, overlay map, curve rows); CORNERS and GREY
// are each class's extra steps. Its samplers follow the shared steps directly, with a blank
// line before main.
ZRLookComposer backgroundGrade(const char* corners, const char* grey, bool mediumCoordinate) {
  // The lambda copies the two step pointers and the flag, which point at namespace-scope literals
  // that outlive the composer. It reads slots[0] to slots[2], so it needs at least three slots.
  // Sampler names come from the slots, which is why Zelmo001Filter can use inputImageTexture2 to
  // 4.
  return [=](const std::vector<ZRLookSlot>& slots) {
    const char* const main = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 k = texture2D(@S0@, textureCoordinate).bgr;
    vec3 c1 = mapAt(@S1@, k, c);
@CORNERS@
    vec3 c2 = curveRows(@S2@, c1, vec3(0.16666, 0.5, 0.83333));
@GREY@
    gl_FragColor = vec4(c2 * fpercent + c * (1.0 - fpercent), 1.0);
}
)";
    // The main text begins with a newline, so this appended newline leaves exactly one blank line
    // between the samplers and main.
    const std::string samplers = zrlook::samplerLines(slots).substr(1) + "\n";
    return (mediumCoordinate ? kHeadMediumCoordinate : zrlook::kLookShaderHead) + std::string(kSteps) + samplers +
           zrlook::fillIn(main, {{"@S0@", slots[0].sampler},
                                 {"@S1@", slots[1].sampler},
                                 {"@S2@", slots[2].sampler},
                                 {"@CORNERS@", corners},
                                 {"@GREY@", grey}});
  };
}

const char* const kNoStep = "";
// Within 0.4 of the centre the colour is kept. At a corner (distance about 0.707), kCorners10
// keeps about 48 % of it and kCorners12 about 67 %.
const char* const kCorners10 = "    c1 *= 1.0 - smoothstep(0.4, 1.0, distance(textureCoordinate, vec2(0.5, 0.5)));";
const char* const kCorners12 = "    c1 *= 1.0 - smoothstep(0.4, 1.2, distance(textureCoordinate, vec2(0.5, 0.5)));";
// The grey is the Rec. 709 luma of the overlay result taken before the curve, mixed 10 % into the
// curved colour.
const char* const kTenPercentGrey =
    "    float grey = 0.2125 * c1.r + 0.7154 * c1.g + 0.0721 * c1.b;\n"
    "    c2 = 0.9 * c2 + 0.1 * vec3(grey);";

// w falls from about 0.84 at the centre (smoothstep of 0.9 / 1.2) to about 0.07 at the corners and
// picks the column of the radial map. Each matrix row sums to about 1, so greys stay nearly grey
// while channel differences grow.
const char* const kRadialCurveMain = R"(
void main()
{
    vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 c1 = curveAt(inputImageTexture0, c, 0.5);
    vec3 q = curveAt(inputImageTexture1, c1, 0.5);
    highp float dist = distance(textureCoordinate, vec2(0.5, 0.5));
    float w = smoothstep(0.1, 1.3, 1.0 - dist);
    vec3 p = mapAt(inputImageTexture2, vec3(w), c1);
    vec3 m = 0.5 * p + 0.5 * q;
    vec3 s = vec3(1.2103 * m.r - 0.1761 * m.g - 0.0342 * m.b,
                  -0.0897 * m.r + 1.1239 * m.g - 0.0342 * m.b,
                  -0.0910 * m.r - 0.1774 * m.g + 1.2658 * m.b);
    float grey = 0.3 * s.r + 0.59 * s.g + 0.11 * s.b;
    vec3 t = 0.9 * s + 0.1 * vec3(grey);
    gl_FragColor = vec4(t * fpercent + c * (1.0 - fpercent), 1.0);
}
)";

}  // namespace

ZR_PORTRAIT_LOOK(Zelmo008Filter, backgroundGrade(kNoStep, kNoStep, false),
                 slot("inputImageTexture0", "blackboard_008.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_008.png", 256, 256),
                 slot("inputImageTexture2", "Map_008.png", 256, 3));
ZR_PORTRAIT_LOOK(Zelmo009Filter, backgroundGrade(kCorners10, kNoStep, false),
                 slot("inputImageTexture0", "Vignette_009.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_009.png", 256, 256),
                 slot("inputImageTexture2", "map_009.png", 256, 1));
ZR_PORTRAIT_LOOK(Zelmo004Filter, backgroundGrade(kCorners12, kNoStep, false),
                 slot("inputImageTexture0", "Background_004.jpg", 256, 256),
                 slot("inputImageTexture1", "overlay_004.png", 256, 256),
                 slot("inputImageTexture2", "Map_004.png", 256, 3));
ZR_PORTRAIT_LOOK(Zelmo001Filter, backgroundGrade(kNoStep, kTenPercentGrey, true),
                 slot("inputImageTexture2", "blackboard_001.jpg", 256, 256),
                 slot("inputImageTexture3", "overlay_001.png", 256, 256),
                 slot("inputImageTexture4", "Map_001.png", 256, 3));
ZR_PORTRAIT_LOOK(Zelmo007Filter, shaderText(kRadialCurveMain), slot("inputImageTexture0", "Gradient_007.png", 256, 1),
                 slot("inputImageTexture1", "colorOverlay_007.png", 256, 1),
                 slot("inputImageTexture2", "overlayMap_007.png", 256, 256));
