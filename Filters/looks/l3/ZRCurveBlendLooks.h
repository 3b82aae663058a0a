// Three-texture looks: a global tone curve (unit 3), per-channel tone curves (unit 4) and either
// a 320 x 427 picture laid over the frame with a screen blend or a 256 x 256 colour map
// (unit 5), with saturation, overlay or colour-burn steps between.
#pragma once

#include "base/ZRLookFilter.h"

// Curves, darken overlay, screen blend.
ZR_DECLARE_LOOK(SunriseFilter);
ZR_DECLARE_LOOK(SunriseSeabedFilter);
// Curves, saturation 0.234375, screen blend.
ZR_DECLARE_LOOK(SaharaMythFilter);
ZR_DECLARE_LOOK(SaharaAncientFilter);
ZR_DECLARE_LOOK(SaharaGobiFilter);
ZR_DECLARE_LOOK(StrangeBrilliantFilter);
ZR_DECLARE_LOOK(StrangeHaloFilter);
// Map looks.
ZR_DECLARE_LOOK(EchoFilter);    // map, saturation, curves
ZR_DECLARE_LOOK(FriendFilter);  // curves, saturation, map
ZR_DECLARE_LOOK(FlowerFilter);  // curves, colour burn, hue overlay, saturation, map
