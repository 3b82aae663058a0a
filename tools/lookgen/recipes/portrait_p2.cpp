// Portrait looks with two images: cube and curve pairs, two cubes, and curves around radial
// maps (column: squared radius d, 0 centre .. 1 edge middles and beyond; row: channel value).
#include "PortraitKit.h"

using namespace lookgen;
using namespace lookgen::portrait;

// Glamour: luminous, a little pink, polished contrast.
LOOKGEN_RECIPE("lookup_jueshi.jpg", 256, 256) {
  PortraitGrade g;
  g.tint = 0.4;
  g.brightness = 0.2;
  g.contrast = 0.3;
  g.saturation = 1.1;
  g.highlights = {0.06, 0.0, 0.05};
  cube256(c, g);
}
LOOKGEN_RECIPE("color_jueshi.png", 256, 1) {
  curves(c, spline({{0, 0}, {0.5, 0.6}, {0.8, 0.95}, {1, 1}}), spline({{0, 0}, {0.5, 0.55}, {0.8, 0.9}, {1, 1}}),
         spline({{0, 0.03}, {0.5, 0.58}, {0.8, 0.93}, {1, 1}}));
}

// Elegant: muted colour, soft fade, warm highlights and cool shadows.
LOOKGEN_RECIPE("look_dianya.png", 512, 512) {
  PortraitGrade g;
  g.saturation = 0.55;
  g.temperature = 0.25;
  g.black = 0.06;
  g.contrast = 0.15;
  g.shadows = {-0.03, 0.0, 0.06};
  g.highlights = {0.06, 0.03, -0.03};
  cube512(c, g);
}
LOOKGEN_RECIPE("color_dianya.png", 128, 10) {
  curves(c, spline({{0, 0.05}, {0.25, 0.24}, {0.5, 0.51}, {0.75, 0.77}, {1, 0.97}}),
         spline({{0, 0.05}, {0.25, 0.24}, {0.5, 0.5}, {0.75, 0.76}, {1, 0.96}}),
         spline({{0, 0.08}, {0.25, 0.26}, {0.5, 0.5}, {0.75, 0.73}, {1, 0.93}}));
}

// Maple leaf: autumn warmth, greens turned toward gold, rich reds.
LOOKGEN_RECIPE("look_fengye.jpg", 512, 512) {
  PortraitGrade g;
  g.temperature = 0.9;
  g.hueTurn = -40;
  g.saturation = 1.35;
  g.contrast = 0.3;
  g.shadows = {0.06, 0.0, -0.03};
  cube512(c, g);
}
LOOKGEN_RECIPE("color_fengye.png", 128, 10) {
  curves(c, spline({{0, 0.03}, {0.5, 0.6}, {1, 1}}), spline({{0, 0}, {0.25, 0.22}, {0.5, 0.49}, {1, 0.96}}),
         spline({{0, 0}, {0.5, 0.38}, {1, 0.8}}));
}

// Japanese style: bright, low contrast, cool clean shadows, soft colour.
LOOKGEN_RECIPE("look_rixi.jpg", 512, 512) {
  PortraitGrade g;
  g.brightness = 0.4;
  g.contrast = -0.3;
  g.saturation = 0.75;
  g.temperature = -0.25;
  g.black = 0.1;
  g.shadows = {-0.06, 0.02, 0.07};
  cube512(c, g);
}
LOOKGEN_RECIPE("color_rixi.png", 256, 1) {
  curves(c, spline({{0, 0.06}, {0.5, 0.62}, {1, 1}}), spline({{0, 0.07}, {0.5, 0.6}, {1, 1}}),
         spline({{0, 0.12}, {0.5, 0.62}, {1, 0.99}}));
}

// Rococo: pastel pink and gold, lifted blacks.
LOOKGEN_RECIPE("look_luokeke.jpg", 256, 256) {
  PortraitGrade g;
  g.tint = 0.55;
  g.temperature = 0.3;
  g.saturation = 0.85;
  g.brightness = 0.15;
  g.black = 0.1;
  g.highlights = {0.07, 0.05, -0.06};
  g.shadows = {0.07, -0.02, 0.06};
  cube256(c, g);
}
LOOKGEN_RECIPE("color_luokeke.png", 256, 1) {
  curves(c, spline({{0, 0.12}, {0.5, 0.58}, {1, 1}}), spline({{0, 0.06}, {0.5, 0.52}, {1, 0.96}}),
         spline({{0, 0.12}, {0.5, 0.48}, {1, 0.86}}));
}

// Sweet: the first cube brightens and warms to coral, the second adds peach highlights and
// vibrance.
LOOKGEN_RECIPE("lookup_01_tianmei.jpg", 256, 256) {
  PortraitGrade g;
  g.brightness = 0.3;
  g.tint = 0.2;
  g.temperature = 0.35;
  g.saturation = 1.0;
  g.black = 0.04;
  cube256(c, g);
}
LOOKGEN_RECIPE("lookup_02_tianmei.png", 512, 512) {
  PortraitGrade g;
  g.vibrance = 0.4;
  g.highlights = {0.07, 0.02, 0.03};
  g.contrast = 0.15;
  cube512(c, g);
}

// Walden: lifted, sunny yellow cast; the radial map brightens the centre and warms the edges.
LOOKGEN_RECIPE("res_filter_walden0_013.PNG", 256, 3) {
  channelRows(c, spline({{0, 0.08}, {0.5, 0.6}, {1, 1}}), spline({{0, 0.07}, {0.5, 0.58}, {1, 1}}),
              spline({{0, 0.16}, {0.5, 0.48}, {1, 0.85}}));
}
LOOKGEN_RECIPE("res_filter_walden1_013.jpg", 255, 255) {
  table(c, [](double d, double v) {
    const double lift = 0.06 * (1 - d);  // brighter centre
    const double edge = smoothstep(0.4, 1.0, d);
    const double base = v + lift * std::sin(M_PI * v);  // keeps black and white in place
    return RGB{base * (1 - 0.06 * edge) + 0.02 * edge, base * (1 - 0.09 * edge), base * (1 - 0.14 * edge)};
  });
}

// Cross-process: the radial map lights the centre and darkens and warms the edges; the curve
// row gives red and green an S-curve and flattens blue to a lifted, dimmed range.
LOOKGEN_RECIPE("res_filter_xpro0_015.PNG", 256, 1) {
  curves(c, spline({{0, 0}, {0.25, 0.2}, {0.5, 0.53}, {0.75, 0.84}, {1, 1}}),
         spline({{0, 0}, {0.25, 0.21}, {0.5, 0.52}, {0.75, 0.81}, {1, 0.99}}),
         spline({{0, 0.1}, {0.5, 0.47}, {1, 0.86}}));
}
LOOKGEN_RECIPE("res_filter_xpro1_015.jpg", 255, 255) {
  table(c, [](double d, double v) {
    const double gain = 1.12 - 0.12 * smoothstep(0.0, 1.0, d);  // up to +12 % in the centre
    const double x = std::min(1.0, v * gain);
    const double edge = smoothstep(0.3, 1.0, d);
    return RGB{x, x * (1 - 0.04 * edge), x * (1 - 0.1 * edge)};
  });
}
