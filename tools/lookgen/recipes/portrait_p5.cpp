// Portrait looks with five images.
#include "PortraitKit.h"

using namespace lookgen;
using namespace lookgen::portrait;

// Brannan: contrast, a brighter centre, warm curve, a brown-to-cream luminance ramp mixed in
// half and half, then a soft final curve.
LOOKGEN_RECIPE("res_multires_brannan0_002.PNG", 256, 1) {
  curves(c, spline({{0, 0.02}, {0.25, 0.21}, {0.5, 0.51}, {0.75, 0.8}, {1, 1}}));
}
LOOKGEN_RECIPE("res_multires_brannan1_002.PNG", 256, 1) { curves(c, spline({{0, 0}, {0.5, 0.57}, {1, 1}})); }
LOOKGEN_RECIPE("res_multires_brannan2_002.PNG", 256, 1) {
  curves(c, spline({{0, 0.03}, {0.5, 0.54}, {1, 1}}), spline({{0, 0.02}, {0.5, 0.51}, {1, 0.98}}),
         spline({{0, 0.02}, {0.5, 0.46}, {1, 0.92}}));
}
// Builds a luminance ramp across one row: the left half runs from dark to mid, the right half from
// mid to light.
LOOKGEN_RECIPE("res_multires_brannan3_002.PNG", 256, 1) {
  const RGB dark{0.16, 0.11, 0.1}, mid{0.62, 0.5, 0.42}, light{1.0, 0.96, 0.86};
  const double w = c.width();
  for (int x = 0; x < c.width(); ++x) {
    // Samples pixel centres, so for a width of 256 the value l runs from about 0.002 to 0.998 and
    // never reaches exactly 0 or 1.
    const double l = (x + 0.5) / w;
    RGB o;
    for (int k = 0; k < 3; ++k) {
      const std::size_t i = std::size_t(k);
      // On the left half the mix weight adds a smoothstep to l. At l = 0.25 the weight is 0.25 *
      // 0.5 + 0.25 = 0.5, and near 0.5 it reaches 1, so the two halves meet at mid without a jump.
      o[i] = l < 0.5 ? mixd(dark[i], mid[i], smoothstep(0, 0.5, l) * 0.5 + l) : mixd(mid[i], light[i], (l - 0.5) * 2);
    }
    c.setf(x, 0, o[0], o[1], o[2]);
  }
}
LOOKGEN_RECIPE("res_multires_brannan4_002.PNG", 256, 1) {
  curves(c, spline({{0, 0.0}, {0.2, 0.13}, {0.5, 0.52}, {0.8, 0.88}, {1, 1}}));
}

// Bronze: edges slightly dimmed, a fine brushed texture through soft light, burnt edges and
// a warm metal curve.
LOOKGEN_RECIPE("vignette_010.jpg", 255, 255) {
  table(c, [](double d, double v) {
    // Dims by at most 12 %, with the same factor on all three channels, so the edge is darkened
    // without changing its colour.
    const double k = 1 - 0.12 * smoothstep(0.2, 1.0, d);
    return RGB{v * k, v * k, v * k};
  });
}
LOOKGEN_RECIPE("Metal_010.jpg", 256, 256) {
  const std::uint32_t seed = seedOf("Metal_010");
  for (int y = 0; y < c.height(); ++y) {
    // One noise value per row, shared by every pixel in that row, draws horizontal streaks. The
    // per-pixel term on the next use takes seed + 1, so it does not repeat the row pattern.
    const double row = 0.025 * noise(seed, 0, y);  // brushed streaks
    for (int x = 0; x < c.width(); ++x) {
      const double v = 0.5 + row + 0.015 * noise(seed + 1, x, y);
      c.setf(x, y, v, v, v);
    }
  }
}
LOOKGEN_RECIPE("softLight_010.jpg", 256, 256) {
  table(c, [](double x, double y) {
    const double o = softLight(x, y);
    return RGB{o, o, o};
  });
}
LOOKGEN_RECIPE("EdgeBurn_010.jpg", 256, 256) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      // k falls from 1 near the centre to 0.65 at distances of 0.72 and beyond. Blue and green are
      // scaled down further, so at 0.72 the pixel is 0.65, 0.624, 0.585.
      const double k = 1 - 0.35 * smoothstep(0.28, 0.72, centreDistance(c, x, y));
      c.setf(x, y, k, k * 0.96, k * 0.9);
    }
}
LOOKGEN_RECIPE("Curves_010.png", 256, 3) {
  channelRows(c, spline({{0, 0.04}, {0.5, 0.6}, {1, 1}}), spline({{0, 0.02}, {0.5, 0.5}, {1, 0.94}}),
              spline({{0, 0.0}, {0.5, 0.36}, {1, 0.76}}));
}

// Toaster: warm orange heart, browned corners, lifted blacks.
LOOKGEN_RECIPE("res_filter_toaster0_011.jpg", 256, 256) { background(c, {0.6, 0.51, 0.43}, {0.36, 0.27, 0.22}); }
LOOKGEN_RECIPE("res_filter_toaster1_011.jpg", 256, 256) {
  table(c, [](double x, double y) {
    const double o = overlay(x, y);
    return RGB{o, o, o};
  });
}
LOOKGEN_RECIPE("res_filter_toaster2_011.PNG", 256, 1) {
  curves(c, spline({{0, 0}, {0.25, 0.22}, {0.5, 0.54}, {0.75, 0.83}, {1, 1}}),
         spline({{0, 0}, {0.25, 0.21}, {0.5, 0.5}, {0.75, 0.79}, {1, 0.98}}),
         spline({{0, 0}, {0.25, 0.2}, {0.5, 0.45}, {0.75, 0.72}, {1, 0.9}}));
}
LOOKGEN_RECIPE("res_filter_toaster3_011.jpg", 255, 255) {
  table(c, [](double d, double v) {
    const double lift = 0.07 * (1 - smoothstep(0.0, 0.8, d));
    // The sine term is zero at v = 0 and v = 1, so black and white stay in place. At d = 0 and v =
    // 0.5 the output is 0.57.
    const double x = v + lift * std::sin(M_PI * v);
    const double edge = smoothstep(0.5, 1.0, d);
    // Blue loses the most at the edges, which browns the corners.
    return RGB{x * (1 - 0.05 * edge), x * (1 - 0.1 * edge), x * (1 - 0.16 * edge)};
  });
}
LOOKGEN_RECIPE("res_filter_toaster4_011.PNG", 256, 1) {
  curves(c, spline({{0, 0.08}, {0.5, 0.54}, {1, 0.99}}), spline({{0, 0.05}, {0.5, 0.5}, {1, 0.97}}),
         spline({{0, 0.04}, {0.5, 0.46}, {1, 0.92}}));
}
