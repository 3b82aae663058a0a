// Portrait looks with five images on units 3 to 7.
#pragma once

#include "base/ZRLookFilter.h"

ZR_DECLARE_LOOK(Zelmo002Filter);  // curves, saturation, centre-weighted curve, luminance ramp
ZR_DECLARE_LOOK(Zelmo010Filter);  // radial table, tint, texture blend, edge burn, curves
ZR_DECLARE_LOOK(Zelmo011Filter);  // background overlay, curve, radial table, curve, 20 % grey
