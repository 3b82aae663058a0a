// Layouts shared by many look images, for recipes to fill.
#pragma once

#include <array>
#include <functional>

#include "LookRecipe.h"

namespace lookgen {

using RGB = std::array<double, 3>;                // components 0..1
using Grade = std::function<RGB(const RGB& in)>;  // a colour grade
using Curve = std::function<double(double x)>;    // a tone curve on 0..1

inline RGB identityGrade(const RGB& in) { return in; }

// Colour cube of `tiles` x `tiles` tiles of `edge` px (512 x 512: 8 x 8 tiles of 64; 64 x 64:
// 4 x 4 tiles of 16). Tile (tx, ty) is blue level ty * tiles + tx; in a tile, column i is red
// i / (edge - 1) and row j green j / (edge - 1). Writes the grade's output as the file's R,G,B.
inline void fillCube(Canvas& c, int tiles, int edge, const Grade& grade) {
  const double top = double(edge - 1);
  const double levels = double(tiles * tiles - 1);
  for (int ty = 0; ty < tiles; ++ty)
    for (int tx = 0; tx < tiles; ++tx)
      for (int j = 0; j < edge; ++j)
        for (int i = 0; i < edge; ++i) {
          const RGB out = grade({i / top, j / top, (ty * tiles + tx) / levels});
          c.setf(tx * edge + i, ty * edge + j, out[0], out[1], out[2]);
        }
}
inline void fillCube512(Canvas& c, const Grade& g) { fillCube(c, 8, 64, g); }
inline void fillCube64(Canvas& c, const Grade& g) { fillCube(c, 4, 16, g); }

// One curve per channel along x (x = column / (width - 1)), the same in every row.
inline void fillCurves(Canvas& c, const Curve& red, const Curve& green, const Curve& blue) {
  const double top = double(c.width() - 1);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) c.setf(x, y, red(x / top), green(x / top), blue(x / top));
}

}  // namespace lookgen
