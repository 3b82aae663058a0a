// Portrait looks with three images on units 3 to 5: a background image through an overlay map
// and a tone curve (four looks), and two curves around a radial map (Zelmo007Filter).
#pragma once

#include "base/ZRLookFilter.h"

ZR_DECLARE_LOOK(Zelmo008Filter);  // background grade
ZR_DECLARE_LOOK(Zelmo009Filter);  // background grade, corners darkened from 0.4 to 1.0
ZR_DECLARE_LOOK(Zelmo004Filter);  // background grade, corners darkened from 0.4 to 1.2
ZR_DECLARE_LOOK(Zelmo001Filter);  // background grade, 10 % grey
ZR_DECLARE_LOOK(Zelmo007Filter);  // radial curve grade with a saturation matrix
