// Portrait looks with two images on units 3 and 4: colour cube then tone curve, two colour
// cubes, and tone curves around a radial map.
#pragma once

#include "base/ZRLookFilter.h"

ZR_DECLARE_LOOK(ZelmoXJueShiFilter);   // 256 cube, 256 x 1 curve
ZR_DECLARE_LOOK(ZelmoXDianYaFilter);   // 512 cube, 128 x 10 curve
ZR_DECLARE_LOOK(ZelmoXFengYeFilter);   // 512 cube, 128 x 10 curve
ZR_DECLARE_LOOK(ZelmoXRiXiFilter);     // 512 cube mixed 70 % with the input, 256 x 1 curve
ZR_DECLARE_LOOK(ZelmoXLuoKeKeFilter);  // 256 cube mixed 60 % with the input, 256 x 1 curve
ZR_DECLARE_LOOK(ZelmoXTianMeiFilter);  // 256 cube, then 512 cube on its result
ZR_DECLARE_LOOK(Zelmo013Filter);       // three curve rows, then a radial map
ZR_DECLARE_LOOK(Zelmo015Filter);       // radial map, corner darkening, then a curve row
