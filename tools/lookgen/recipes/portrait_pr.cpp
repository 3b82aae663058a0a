// Portrait looks with an orientation setting: background + overlay map + curves, with a second
// curve, a screen-blended glow picture, an additive light leak, or a mirror. The 256 x 2 curves
// give red row 0, green the mean of both rows and blue row 1, so both rows hold the same curves.
#include "PortraitKit.h"

using namespace lookgen;
using namespace lookgen::portrait;

namespace {

// A soft round glow of `colour` at (cx, cy) (fractions of the picture), radius r (of the width).
double glow(const Canvas& c, int x, int y, double cx, double cy, double r) {
  const double u = (x + 0.5) / c.width() - cx, v = ((y + 0.5) / c.height() - cy) * c.height() / c.width();
  const double d = std::sqrt(u * u + v * v) / r;
  return std::exp(-d * d * 2.2);
}

}  // namespace

// Fresh: clean, bright and a little cool, corners softly down.
LOOKGEN_RECIPE("Background_new3.jpg", 256, 256) { background(c, {0.52, 0.51, 0.5}, {0.4, 0.4, 0.4}); }
LOOKGEN_RECIPE("overlay_new3.png", 256, 256) { overlayShare(c, 0.7); }
LOOKGEN_RECIPE("Map_new3.png", 256, 3) {
  channelRows(c, spline({{0, 0.02}, {0.5, 0.6}, {1, 1}}), spline({{0, 0.03}, {0.5, 0.62}, {1, 1}}),
              spline({{0, 0.06}, {0.5, 0.64}, {1, 1}}));
}
LOOKGEN_RECIPE("curve_new3.bmp", 256, 2) {
  curves(c, spline({{0, 0}, {0.25, 0.23}, {0.5, 0.52}, {0.75, 0.8}, {1, 1}}),
         spline({{0, 0}, {0.25, 0.23}, {0.5, 0.51}, {0.75, 0.79}, {1, 0.99}}),
         spline({{0, 0.02}, {0.25, 0.24}, {0.5, 0.5}, {0.75, 0.76}, {1, 0.96}}));
}

// Light leak: a warm leak from the top right added to a gently warmed grade.
LOOKGEN_RECIPE("blackboard_addblend.jpg", 256, 256) {
  background(c, {0.5, 0.5, 0.5}, {0.42, 0.41, 0.4}, 0.015, seedOf("blackboard_addblend"));
}
LOOKGEN_RECIPE("overlay_addblend.png", 256, 256) { overlayShare(c, 0.8); }
LOOKGEN_RECIPE("Map_addblend.png", 256, 3) {
  channelRows(c, spline({{0, 0.0}, {0.5, 0.5}, {1, 1}}), spline({{0, 0.0}, {0.5, 0.48}, {1, 0.98}}),
              spline({{0, 0.02}, {0.5, 0.45}, {1, 0.92}}));
}
LOOKGEN_RECIPE("resource_addblend.jpg", 480, 640) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double a = glow(c, x, y, 1.05, 0.08, 0.55);  // main leak, top right
      const double b = glow(c, x, y, 0.95, 0.45, 0.3);   // a fainter streak lower down
      const double e =
          0.35 * smoothstep(0.75, 1.0, (x + 0.5) / c.width()) * (1 - smoothstep(0.2, 0.8, (y + 0.5) / c.height()));
      const double k = std::min(1.0, 0.85 * a + 0.35 * b + e);
      c.setf(x, y, 0.95 * k, 0.55 * k * k + 0.1 * k, 0.18 * k * k);
    }
}

// Love: rosy grade with pink bokeh glows screened over the frame.
LOOKGEN_RECIPE("Background_love.jpg", 256, 256) { background(c, {0.53, 0.5, 0.51}, {0.42, 0.38, 0.41}); }
LOOKGEN_RECIPE("overlay_love.png", 256, 256) { overlayShare(c, 0.8); }
LOOKGEN_RECIPE("Map_love.png", 256, 3) {
  channelRows(c, spline({{0, 0.03}, {0.5, 0.57}, {1, 1}}), spline({{0, 0.01}, {0.5, 0.5}, {1, 0.97}}),
              spline({{0, 0.05}, {0.5, 0.53}, {1, 0.98}}));
}
LOOKGEN_RECIPE("screen_love.jpg", 320, 427) {
  struct Dot {
    double x, y, r, k;
  };
  // Bokeh kept to the edges and corners so the face in the middle stays clear.
  const Dot dots[] = {{0.08, 0.1, 0.12, 0.6},  {0.22, 0.04, 0.07, 0.45}, {0.9, 0.14, 0.1, 0.55},
                      {0.96, 0.4, 0.08, 0.4},  {0.05, 0.55, 0.09, 0.4},  {0.12, 0.88, 0.13, 0.55},
                      {0.85, 0.9, 0.14, 0.6},  {0.6, 0.97, 0.08, 0.35},  {0.35, 0.95, 0.06, 0.3},
                      {0.78, 0.03, 0.06, 0.35}};
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      double k = 0;
      for (const Dot& d : dots) k = 1 - (1 - k) * (1 - d.k * glow(c, x, y, d.x, d.y, d.r));
      const double haze = 0.12 * smoothstep(0.3, 0.75, centreDistance(c, x, y));
      k = 1 - (1 - k) * (1 - haze);
      c.setf(x, y, 0.95 * k, 0.45 * k, 0.65 * k);
    }
}

// Vintage: faded teal-and-amber grade on a grained board, a little grey.
LOOKGEN_RECIPE("curve_new1.bmp", 256, 2) {
  curves(c, spline({{0, 0.05}, {0.5, 0.53}, {1, 0.98}}), spline({{0, 0.05}, {0.5, 0.51}, {1, 0.96}}),
         spline({{0, 0.1}, {0.5, 0.48}, {1, 0.88}}));
}
LOOKGEN_RECIPE("blackboard_new1.jpg", 256, 256) {
  background(c, {0.51, 0.5, 0.49}, {0.39, 0.39, 0.39}, 0.02, seedOf("blackboard_new1"));
}
LOOKGEN_RECIPE("overlay_new1.jpg", 256, 256) { overlayShare(c, 0.9); }
LOOKGEN_RECIPE("Map_new1.png", 256, 3) {
  channelRows(c, spline({{0, 0.03}, {0.25, 0.22}, {0.5, 0.55}, {0.75, 0.84}, {1, 0.98}}),
              spline({{0, 0.1}, {0.25, 0.27}, {0.5, 0.52}, {0.75, 0.78}, {1, 0.95}}),
              spline({{0, 0.16}, {0.25, 0.3}, {0.5, 0.47}, {0.75, 0.66}, {1, 0.84}}));
}

// Mirror: a soft, bright, slightly warm grade with a light vignette.
LOOKGEN_RECIPE("Vignette_mirror.jpg", 256, 256) { background(c, {0.52, 0.51, 0.5}, {0.4, 0.39, 0.39}); }
LOOKGEN_RECIPE("overlay_mirror.png", 256, 256) { overlayShare(c, 0.7); }
LOOKGEN_RECIPE("map_mirror.png", 256, 1) {
  curves(c, spline({{0, 0.03}, {0.5, 0.58}, {1, 1}}), spline({{0, 0.03}, {0.5, 0.56}, {1, 1}}),
         spline({{0, 0.05}, {0.5, 0.54}, {1, 0.97}}));
}
