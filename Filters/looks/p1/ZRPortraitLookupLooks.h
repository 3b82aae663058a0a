// Portrait looks with one image on unit 3: five colour cubes, two double tone curves, one
// tone curve, a colour transfer from a frame-sized picture and a curved grey.
#pragma once

#include "base/ZRLookFilter.h"

ZR_DECLARE_LOOK(ZelmoL023Filter);      // 512 x 512 cube
ZR_DECLARE_LOOK(ZelmoL028Filter);      // 512 x 512 cube
ZR_DECLARE_LOOK(ZelmoL041Filter);      // 512 x 512 cube
ZR_DECLARE_LOOK(ZelmoL058Filter);      // 512 x 512 cube
ZR_DECLARE_LOOK(ZelmoXNaiChaFilter);   // 256 x 256 cube read with the 512 constants
ZR_DECLARE_LOOK(ZelmoP016Filter);      // two curve rows, one after the other
ZR_DECLARE_LOOK(ZelmoP020Filter);      // two curve rows, one after the other
ZR_DECLARE_LOOK(ZelmoXZiRanFilter);    // first row of a 128 x 10 curve
ZR_DECLARE_LOOK(ZelmoBlend001Filter);  // picture's luma, blend image's chroma
ZR_DECLARE_LOOK(Zelmo005Filter);       // grey through a curve; strength mixes grey and curved grey
