// GLSL building steps shared by the colour-cube, map, curve and blend looks. Each look's
// fragment shader is kLookShaderHead, its slots' samplers and the steps it uses (in its
// family's order), then its main().
#pragma once

#include "base/ZRLookFilter.h"

namespace zrlook {

// The colour steps every family uses. Luminance weights: 0.2125, 0.7154, 0.0721.
inline constexpr const char* kLookShaderSteps = R"(
vec3 saturationStep(vec3 w, float s)
{
    lowp float l = dot(w, vec3(0.2125, 0.7154, 0.0721));
    lowp vec3 grey = vec3(l);
    return mix(grey, w, s);
}

float levelsStep(float x, float inMin, float gamma, float inMax, float outMin, float outMax)
{
    float t = min(max(x - inMin, 0.0) / (inMax - inMin), 1.0);
    return mix(outMin, outMax, pow(t, 1.0 / gamma));
}

vec3 levelsStep3(vec3 x, float inMin, float gamma, float inMax, float outMin, float outMax)
{
    return vec3(levelsStep(x.r, inMin, gamma, inMax, outMin, outMax),
                levelsStep(x.g, inMin, gamma, inMax, outMin, outMax),
                levelsStep(x.b, inMin, gamma, inMax, outMin, outMax));
}

// 2-D map: red from the blue channel at (red, green), green from the green channel there,
// blue from the red channel of the first row at blue. No shift to texel centres.
vec3 mapStep(sampler2D map, vec3 w)
{
    vec4 p = texture2D(map, vec2(w.r, w.g));
    vec4 q = texture2D(map, vec2(w.b, 0.0));
    return vec3(p.b, p.g, q.r);
}

// One row of three curves (red, green, blue in their own channels).
vec3 globalCurveStep(sampler2D curve, vec3 w)
{
    return vec3(texture2D(curve, vec2(w.r, 0.0)).r,
                texture2D(curve, vec2(w.g, 0.0)).g,
                texture2D(curve, vec2(w.b, 0.0)).b);
}

// Three rows: red curve in row 0's red, green in row 1's green, blue in row 2's blue, each
// read at its row's centre.
vec3 channelCurvesStep(sampler2D curve, vec3 w)
{
    return vec3(texture2D(curve, vec2(w.r, 0.16666)).r,
                texture2D(curve, vec2(w.g, 0.5)).g,
                texture2D(curve, vec2(w.b, 0.83333)).b);
}
)";

// The non-separable hue blend mode (source colour's hue, backdrop's saturation and
// luminosity); luminosity weights 0.3, 0.59, 0.11.
inline constexpr const char* kHueBlendSteps = R"(
float blendLum(vec3 c)
{
    return dot(c, vec3(0.3, 0.59, 0.11));
}

vec3 clipColor(vec3 c)
{
    float l = blendLum(c);
    float n = min(min(c.r, c.g), c.b);
    float x = max(max(c.r, c.g), c.b);
    if (n < 0.0)
        c = vec3(l) + (c - vec3(l)) * l / (l - n);
    if (x > 1.0)
        c = vec3(l) + (c - vec3(l)) * (1.0 - l) / (x - l);
    return c;
}

vec3 setLum(vec3 c, float l)
{
    return clipColor(c + vec3(l - blendLum(c)));
}

float blendSat(vec3 c)
{
    return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b);
}
)";

}  // namespace zrlook
