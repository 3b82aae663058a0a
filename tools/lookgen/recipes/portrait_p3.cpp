// Portrait looks with three images: background + overlay map + curves (the background's colour
// is the overlay's x: 0.5 leaves the picture alone, below darkens, above lightens), and a radial
// curve grade.
#include "PortraitKit.h"

using namespace lookgen;
using namespace lookgen::portrait;

// Blackboard: chalky matte, fine grain, lifted blacks, softened whites.
LOOKGEN_RECIPE("blackboard_008.jpg", 256, 256) {
  background(c, {0.5, 0.5, 0.51}, {0.38, 0.38, 0.4}, 0.025, seedOf("blackboard_008"));
}
LOOKGEN_RECIPE("overlay_008.png", 256, 256) { overlayShare(c, 1.0); }
LOOKGEN_RECIPE("Map_008.png", 256, 3) {
  channelRows(c, spline({{0, 0.16}, {0.5, 0.55}, {1, 0.92}}), spline({{0, 0.15}, {0.5, 0.52}, {1, 0.9}}),
              spline({{0, 0.18}, {0.5, 0.49}, {1, 0.86}}));
}

// Vignette: warm portrait with a gentle background falloff; the shader adds its own corners.
LOOKGEN_RECIPE("Vignette_009.jpg", 256, 256) { background(c, {0.55, 0.51, 0.46}, {0.36, 0.32, 0.29}); }
LOOKGEN_RECIPE("overlay_009.png", 256, 256) { overlayShare(c, 0.8); }
LOOKGEN_RECIPE("map_009.png", 256, 1) {
  curves(c, spline({{0, 0.02}, {0.25, 0.26}, {0.5, 0.6}, {0.75, 0.87}, {1, 1}}),
         spline({{0, 0.01}, {0.25, 0.23}, {0.5, 0.54}, {0.75, 0.82}, {1, 0.97}}),
         spline({{0, 0.02}, {0.25, 0.17}, {0.5, 0.42}, {0.75, 0.68}, {1, 0.86}}));
}

// Moody: deep teal-tinted shadows, warm highlights, corners falling away.
LOOKGEN_RECIPE("Background_004.jpg", 256, 256) { background(c, {0.5, 0.5, 0.5}, {0.33, 0.35, 0.36}); }
LOOKGEN_RECIPE("overlay_004.png", 256, 256) { overlayShare(c, 1.0); }
LOOKGEN_RECIPE("Map_004.png", 256, 3) {
  channelRows(c, spline({{0, 0.0}, {0.25, 0.17}, {0.5, 0.54}, {0.75, 0.87}, {1, 1}}),
              spline({{0, 0.05}, {0.25, 0.22}, {0.5, 0.51}, {0.75, 0.8}, {1, 0.96}}),
              spline({{0, 0.14}, {0.25, 0.28}, {0.5, 0.48}, {0.75, 0.68}, {1, 0.84}}));
}

// Sepia print on a grained board: brown-lifted blacks, yellowed paper, a touch of grey.
LOOKGEN_RECIPE("blackboard_001.jpg", 256, 256) {
  background(c, {0.52, 0.5, 0.48}, {0.4, 0.37, 0.35}, 0.03, seedOf("blackboard_001"));
}
LOOKGEN_RECIPE("overlay_001.png", 256, 256) { overlayShare(c, 0.9); }
LOOKGEN_RECIPE("Map_001.png", 256, 3) {
  channelRows(c, spline({{0, 0.14}, {0.5, 0.6}, {1, 0.97}}), spline({{0, 0.1}, {0.5, 0.5}, {1, 0.88}}),
              spline({{0, 0.04}, {0.5, 0.34}, {1, 0.66}}));
}

// Spotlight: soft brightening curve, a peach colour curve, and a radial map that lights the
// middle (x: weight, 0.07 corners .. 0.84 centre) and lets the edges fall.
LOOKGEN_RECIPE("Gradient_007.png", 256, 1) { curves(c, spline({{0, 0.02}, {0.5, 0.56}, {1, 1}})); }
LOOKGEN_RECIPE("colorOverlay_007.png", 256, 1) {
  curves(c, spline({{0, 0.03}, {0.5, 0.55}, {1, 1}}), spline({{0, 0.02}, {0.5, 0.5}, {1, 0.97}}),
         spline({{0, 0.04}, {0.5, 0.46}, {1, 0.9}}));
}
LOOKGEN_RECIPE("overlayMap_007.png", 256, 256) {
  table(c, [](double w, double v) {
    const double gain = 0.55 + 0.75 * smoothstep(0.05, 0.85, w);  // 0.55 corners .. 1.3 centre
    const double x = 1 - std::pow(1 - v, gain);                   // brighten without clipping
    const double y = std::pow(v, 1 / gain);
    const double o = mixd(x, y, 0.5);
    return RGB{o, o, o * (0.97 + 0.03 * w)};
  });
}
