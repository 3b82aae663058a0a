// The chain's vignette mask: white in the middle, falling smoothly to about 0.5 in the corners.
#include "LookRecipe.h"

LOOKGEN_RECIPE("vignette_vignette.jpg", 512, 512) {
  const double cx = (c.width() - 1) / 2.0, cy = (c.height() - 1) / 2.0;
  const double corner = std::hypot(cx, cy);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double r = std::hypot(x - cx, y - cy) / corner;  // 0 centre, 1 corner
      const double m = 1.0 - 0.5 * lookgen::smoothstep(0.35, 1.0, r);
      c.setf(x, y, m, m, m);
    }
}
