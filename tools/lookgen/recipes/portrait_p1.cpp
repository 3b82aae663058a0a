// Portrait looks with one image: four 512 cubes, one 256 cube, two double curves, a natural
// curve, a duotone for the colour transfer and a black-and-white curve.
#include "PortraitKit.h"

using namespace lookgen;
using namespace lookgen::portrait;

// Cross-processed film, kept kind to skin: warm yellow highlights, teal shadows, punchy.
LOOKGEN_RECIPE("FM-XPro_l023.png", 512, 512) {
  PortraitGrade g;
  g.contrast = 0.6;
  g.saturation = 1.25;
  g.temperature = 0.05;
  g.shadows = {-0.14, 0.05, 0.16};
  g.highlights = {0.08, 0.04, -0.09};
  cube512(c, g);
}

// Lomo: deep blacks, strong colour, a touch warm.
LOOKGEN_RECIPE("IF-Lomo-fi_l028.png", 512, 512) {
  PortraitGrade g;
  g.contrast = 0.9;
  g.saturation = 1.5;
  g.temperature = 0.1;
  g.brightness = -0.12;
  g.shadows = {0.0, -0.03, 0.06};
  cube512(c, g);
}

// Toy-camera colour: warm, saturated, magenta-leaning, blue in the shadows.
LOOKGEN_RECIPE("LM-LC-A_l041.jpg", 512, 512) {
  PortraitGrade g;
  g.temperature = 0.8;
  g.tint = 0.45;
  g.contrast = 0.45;
  g.saturation = 1.3;
  g.shadows = {-0.05, -0.04, 0.1};
  cube512(c, g);
}

// Winter: cool, bright and airy, softened colour.
LOOKGEN_RECIPE("SS-Winter_l058.jpg", 512, 512) {
  PortraitGrade g;
  g.temperature = -0.9;
  g.brightness = 0.3;
  g.saturation = 0.7;
  g.black = 0.08;
  g.highlights = {-0.04, 0.02, 0.08};
  g.skinProtect = 0.5;
  cube512(c, g);
}

// Milk tea: warm beige, soft and faded.
LOOKGEN_RECIPE("lookup_NaiCha.jpg", 256, 256) {
  PortraitGrade g;
  g.temperature = 0.6;
  g.saturation = 0.65;
  g.brightness = 0.15;
  g.contrast = -0.2;
  g.black = 0.12;
  g.white = 0.95;
  g.shadows = {0.1, 0.05, -0.02};
  g.highlights = {0.03, 0.02, -0.03};
  cube256(c, g);
}

// Rosy glow: a mid-tone lift, then a warm, slightly pink second curve.
LOOKGEN_RECIPE("curve1016.bmp", 256, 2) {
  const Curve lift = spline({{0, 0.02}, {0.25, 0.3}, {0.5, 0.58}, {0.75, 0.82}, {1, 1}});
  curveRow(c, 0, lift, lift, lift);
  curveRow(c, 1, spline({{0, 0.04}, {0.5, 0.58}, {1, 1}}), spline({{0, 0}, {0.5, 0.46}, {1, 0.97}}),
           spline({{0, 0.05}, {0.5, 0.52}, {1, 0.97}}));
}

// Soft matte: gentle contrast, then lifted blue-violet shadows and peach highlights.
LOOKGEN_RECIPE("curve1020.bmp", 256, 2) {
  const Curve s = spline({{0, 0}, {0.25, 0.21}, {0.5, 0.5}, {0.75, 0.8}, {1, 1}});
  curveRow(c, 0, s, s, s);
  curveRow(c, 1, spline({{0, 0.12}, {0.5, 0.53}, {1, 0.95}}), spline({{0, 0.08}, {0.5, 0.48}, {1, 0.92}}),
           spline({{0, 0.16}, {0.5, 0.5}, {1, 0.88}}));
}

// Natural: a light brightening and a breath of warmth (128 entries, first row read).
LOOKGEN_RECIPE("res_instagram_lomocolor_ziran.png", 128, 10) {
  curves(c, spline({{0, 0.01}, {0.3, 0.34}, {0.7, 0.76}, {1, 1}}),
         spline({{0, 0.01}, {0.3, 0.33}, {0.7, 0.74}, {1, 1}}),
         spline({{0, 0.02}, {0.3, 0.31}, {0.7, 0.71}, {1, 0.97}}));
}

// Duotone for the colour transfer: the picture keeps its brightness and takes these colours, a
// soft rose at the top turning to warm apricot below; chroma kept low so faces stay natural.
LOOKGEN_RECIPE("blend_blend001.jpg", 320, 427) {
  const RGB top{0.82, 0.65, 0.62}, bottom{0.82, 0.67, 0.52};
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double t = smoothstep(0.1, 0.9, (y + 0.5) / c.height());
      const double side = 0.02 * std::sin((x + 0.5) / c.width() * M_PI);
      c.setf(x, y, mixd(top[0], bottom[0], t) + side, mixd(top[1], bottom[1], t), mixd(top[2], bottom[2], t) - side);
    }
}

// Black and white: a rich S-curve with a slightly lifted black.
LOOKGEN_RECIPE("Map_005.png", 256, 3) { curves(c, spline({{0, 0.04}, {0.2, 0.14}, {0.5, 0.5}, {0.8, 0.87}, {1, 1}})); }
