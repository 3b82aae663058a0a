// GLSL steps shared by the portrait looks. Every portrait slot is uploaded as GL_BGRA and every
// table is read with its red result in component b, green in g and blue in r, so the look
// images hold their own red, green and blue in file order.
#pragma once

#include <string>

#include "base/ZRLookFilter.h"

namespace zrportrait {

// zrlook::kLookShaderHead with the texture coordinate at medium precision.
inline constexpr const char* kHeadMediumCoordinate = R"(
precision mediump float;
varying mediump vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float fpercent;
)";

inline constexpr const char* kSteps = R"(
// Portrait colour cube: 8 x 8 tiles, blue level 8 row + column, the input clamped to 0.95,
// texel centres of a 512 x 512 cube addressed (also on a 256 x 256 cube); 71 % cube colour,
// 29 % clamped input.
vec3 portraitCube(sampler2D cube, vec3 c)
{
    vec3 k = clamp(c, 0.0, 0.95);
    float blue = 63.0 * k.b;
    float level1 = floor(blue);
    float row1 = floor(level1 / 8.0);
    float col1 = clamp(level1 - 8.0 * row1, 0.0, 7.0);
    float level2 = ceil(blue);
    float row2 = floor(level2 / 8.0);
    float col2 = clamp(level2 - 8.0 * row2, 0.0, 7.0);
    highp vec2 p1 = vec2(0.125 * col1 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * k.r,
                         0.125 * row1 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * k.g);
    highp vec2 p2 = vec2(0.125 * col2 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * k.r,
                         0.125 * row2 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * k.g);
    vec3 q1 = texture2D(cube, p1).bgr;
    vec3 q2 = texture2D(cube, p2).bgr;
    vec3 q = mix(q1, q2, fract(blue));
    return 0.71 * q + 0.29 * k;
}

// One curve row at height h: red curve in component b, green in g, blue in r.
vec3 curveAt(sampler2D t, vec3 c, float h)
{
    return vec3(texture2D(t, vec2(c.r, h)).b,
                texture2D(t, vec2(c.g, h)).g,
                texture2D(t, vec2(c.b, h)).r);
}

// Per-channel heights (red, green, blue rows of a three-row curve).
vec3 curveRows(sampler2D t, vec3 c, vec3 h)
{
    return vec3(texture2D(t, vec2(c.r, h.r)).b,
                texture2D(t, vec2(c.g, h.g)).g,
                texture2D(t, vec2(c.b, h.b)).r);
}

// Two-dimensional table: x and y per channel.
vec3 mapAt(sampler2D t, vec3 x, vec3 y)
{
    return vec3(texture2D(t, vec2(x.r, y.r)).b,
                texture2D(t, vec2(x.g, y.g)).g,
                texture2D(t, vec2(x.b, y.b)).r);
}

// Squared radius: 0 at the centre, 1 at the middle of each edge, 2 in the corners.
highp float radialValue(highp vec2 st)
{
    highp vec2 p = 2.0 * st - 1.0;
    return dot(p, p);
}
)";

inline constexpr const char* kThreeRows = "vec3(0.16666, 0.5, 0.83333)";

// The head, the shared steps, the look's own steps, the slots' samplers and a main.
inline ZRLookComposer shaderText(std::string main, const char* ownSteps = "") {
  return [main = std::move(main), ownSteps](const std::vector<ZRLookSlot>& slots) {
    return zrlook::kLookShaderHead + std::string(kSteps) + ownSteps + zrlook::samplerLines(slots) + main;
  };
}

// A portrait slot: always uploaded as GL_BGRA.
inline ZRLookSlot slot(const char* sampler, const char* file, int w, int h) {
  return {sampler, file, w, h, GL_BGRA_EXT};
}

}  // namespace zrportrait

// Defines Name::lookSpec() for a portrait look (declares ZRAdjustableFilter, has lookupImage)
// and registers the class: ZR_PORTRAIT_LOOK(Name, composer, slot, slot, ...).
#define ZR_PORTRAIT_LOOK(Name, compose, ...)                                                \
  const ZRLookSpec& Name::lookSpec() {                                                      \
    static const ZRLookSpec spec = ZRComposedLookSpec(#Name, {__VA_ARGS__}, compose, true); \
    return spec;                                                                            \
  }                                                                                         \
  ZR_REGISTER_LOOK(Name)
