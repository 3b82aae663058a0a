// One-texture looks: a 512 x 512 or 64 x 64 colour cube, a 256 x 256 colour map (some with a
// vignette, overlay, saturation or levels step) or a 256 x 3 tone curve on unit 3
// ("inputImageTexture2"); "fpercent" mixes the input towards the look.
#pragma once

#include "base/ZRLookFilter.h"

// 512 x 512 colour cubes (8 x 8 tiles of 64 x 64, blue level 8 ty + tx).
ZR_DECLARE_LOOK(GraniteFilter);
ZR_DECLARE_LOOK(InvisibleFilter);
ZR_DECLARE_LOOK(DesertFilter);
ZR_DECLARE_LOOK(UniqueFilter);
ZR_DECLARE_LOOK(EnoughFilter);
ZR_DECLARE_LOOK(BoaFilter);
ZR_DECLARE_LOOK(Fairy_taleFilter);
ZR_DECLARE_LOOK(EarthFilter);
ZR_DECLARE_LOOK(RedFilter);
ZR_DECLARE_LOOK(DreamFilter);
ZR_DECLARE_LOOK(GoodbyeFilter);
ZR_DECLARE_LOOK(DesireFilter);
ZR_DECLARE_LOOK(ChinaFilter);
ZR_DECLARE_LOOK(AppleFilter);
ZR_DECLARE_LOOK(ImpressiveFilter);
ZR_DECLARE_LOOK(CeremonyFilter);
ZR_DECLARE_LOOK(AloneFilter);
ZR_DECLARE_LOOK(ForestFilter);
// 64 x 64 colour cube (4 x 4 tiles of 16 x 16); the cube's alpha is the look's alpha.
ZR_DECLARE_LOOK(RuddyFilter);
// 256 x 256 colour maps.
ZR_DECLARE_LOOK(GreetingFilter);
ZR_DECLARE_LOOK(VolcanoFilter);
ZR_DECLARE_LOOK(HunterFilter);
ZR_DECLARE_LOOK(ButterflyFilter);  // vignette, map
ZR_DECLARE_LOOK(BalletFilter);     // vignette, map
ZR_DECLARE_LOOK(DiamondFilter);    // hue overlay, saturation, map
ZR_DECLARE_LOOK(EverydayFilter);   // saturation, map
ZR_DECLARE_LOOK(WaterFilter);      // map, saturation, levels
ZR_DECLARE_LOOK(WheatFilter);      // levels, saturation, map
ZR_DECLARE_LOOK(WellFilter);       // darken overlay, map
ZR_DECLARE_LOOK(GrassFilter);      // levels, levels, saturation, map
// 256 x 3 tone curve; output alpha 1.
ZR_DECLARE_LOOK(ChildrenFilter);
