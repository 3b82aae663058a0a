// Colour cubes, maps and the tone curve of the one-texture looks. Each look's grade is chosen
// for portraits: skin keeps a warm hue in every look but the black-and-white one (alone.png).
#include "l_grade.h"

using lookgen::lf::bakeCube512;
using lookgen::lf::bakeCube64;
using lookgen::lf::bakeCurves;
using lookgen::lf::bakeMap;
using lookgen::lf::Grade;
using lookgen::lf::HueBand;
using lookgen::lf::MapFns;
using lookgen::lf::Order;
using lookgen::lf::unlevel;

// ---- 512 colour cubes --------------------------------------------------------------------

// Cool and muted stone.
LOOKGEN_RECIPE("granite.jpg", 512, 512) {
  bakeCube512(
      c, Order::BGRA,
      Grade().warm(-0.2).saturation(0.55).contrast(0.15).fade(0.04).shadows({0.3, 0.4, 0.55}, 0.3).keepSkin(0.3));
}
// Airy, pale and bright, almost washed out.
LOOKGEN_RECIPE("invisible.png", 512, 512) {
  bakeCube512(c, Order::RGBA, Grade().exposure(0.3).fade(0.12).saturation(0.7).warm(-0.08).contrast(-0.2));
}
// Warm and dusty: golden highlights, brown shadows, a matte finish.
LOOKGEN_RECIPE("desert.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .warm(0.35)
                  .fade(0.08)
                  .saturation(0.8)
                  .contrast(0.1)
                  .highlights({1, 0.8, 0.45}, 0.3)
                  .shadows({0.45, 0.3, 0.2}, 0.25));
}
// Plum shadows and peach highlights.
LOOKGEN_RECIPE("unique.jpg", 512, 512) {
  bakeCube512(
      c, Order::RGBA,
      Grade().tint(0.2).shadows({0.45, 0.15, 0.55}, 0.45).highlights({1, 0.8, 0.65}, 0.3).contrast(0.15).keepSkin(0.3));
}
// Quiet sage: muted colour, green-teal shadows, skin kept.
LOOKGEN_RECIPE("enough.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .saturation(0.7)
                  .shadows({0.2, 0.45, 0.4}, 0.45)
                  .highlights({1, 0.95, 0.85}, 0.2)
                  .fade(0.05)
                  .contrast(0.1)
                  .keepSkin(0.6));
}
// Jungle olive: deep olive shadows, strong contrast, lush greens.
LOOKGEN_RECIPE("boa.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .contrast(0.35)
                  .shadows({0.35, 0.45, 0.15}, 0.4)
                  .highlights({1, 0.85, 0.6}, 0.2)
                  .saturation(0.9)
                  .band({110, 80, 1.3, -10, -0.05})
                  .keepSkin(0.5));
}
// Pastel pink dream, lifted and soft.
LOOKGEN_RECIPE("fairy_tale.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .exposure(0.18)
                  .fade(0.07)
                  .highlights({1, 0.75, 0.9}, 0.4)
                  .shadows({0.5, 0.4, 0.7}, 0.25)
                  .contrast(-0.1)
                  .saturation(0.9));
}
// Earthy browns, low saturation.
LOOKGEN_RECIPE("earth.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade().warm(0.2).saturation(0.65).contrast(0.2).shadows({0.4, 0.28, 0.18}, 0.35).gain({1, 0.97, 0.88}));
}
// Reds deepened and strengthened, greens quietened.
LOOKGEN_RECIPE("red.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .warm(0.08)
                  .contrast(0.2)
                  .band({355, 40, 1.6, 0, -0.05})
                  .band({120, 90, 0.6, 0, 0})
                  .saturation(1.05)
                  .keepSkin(0.4));
}
// Lavender dream: soft contrast, blue-violet shadows and highlights.
LOOKGEN_RECIPE("dream.jpg", 512, 512) {
  bakeCube512(c, Order::BGRA,
              Grade()
                  .exposure(0.12)
                  .fade(0.1)
                  .contrast(-0.15)
                  .highlights({0.85, 0.8, 1}, 0.45)
                  .shadows({0.4, 0.45, 0.8}, 0.35)
                  .saturation(0.85)
                  .keepSkin(0.4));
}
// Faded farewell: old-print sepia, low saturation, raised blacks.
LOOKGEN_RECIPE("goodbye.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .fade(0.16)
                  .saturation(0.55)
                  .warm(0.15)
                  .highlights({1, 0.9, 0.7}, 0.3)
                  .contrast(-0.05)
                  .shadows({0.4, 0.35, 0.3}, 0.2));
}
// Rich rose: deep crimson shadows, saturated and contrasty.
LOOKGEN_RECIPE("desire.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .contrast(0.3)
                  .saturation(1.15)
                  .warm(0.05)
                  .tint(0.22)
                  .shadows({0.55, 0.1, 0.35}, 0.4)
                  .highlights({1, 0.8, 0.85}, 0.2)
                  .exposure(-0.05)
                  .keepSkin(0.3));
}
// Lacquer red and gold.
LOOKGEN_RECIPE("china.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .contrast(0.3)
                  .shadows({0.6, 0.1, 0.1}, 0.45)
                  .highlights({1, 0.82, 0.3}, 0.55)
                  .saturation(1.1)
                  .warm(0.2)
                  .keepSkin(0.3));
}
// Fresh and crisp: bright, vivid greens, clean skin.
LOOKGEN_RECIPE("apple01.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade().exposure(0.08).vibrance(0.35).band({100, 70, 1.35, -8, 0.05}).contrast(0.12).keepSkin(0.5));
}
// Vivid orange and teal.
LOOKGEN_RECIPE("impressive.jpg", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .contrast(0.35)
                  .saturation(1.15)
                  .shadows({0.1, 0.45, 0.55}, 0.5)
                  .highlights({1, 0.7, 0.4}, 0.35)
                  .keepSkin(0.5));
}
// Festive gold: warm, bright, golden highlights.
LOOKGEN_RECIPE("ceremony.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade().warm(0.28).exposure(0.12).highlights({1, 0.85, 0.35}, 0.45).contrast(0.1).saturation(1.05));
}
// Black and white with a cool silver tone.
LOOKGEN_RECIPE("alone.png", 512, 512) {
  bakeCube512(c, Order::RGBA, Grade().mono(1).contrast(0.3).shadows({0.35, 0.45, 0.6}, 0.12).fade(0.04));
}
// Deep forest: darker, dense greens, green shadows, skin kept warm.
LOOKGEN_RECIPE("forest.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .exposure(-0.1)
                  .contrast(0.2)
                  .band({120, 90, 1.2, -10, -0.1})
                  .shadows({0.1, 0.4, 0.25}, 0.4)
                  .saturation(0.9)
                  .keepSkin(0.6));
}

// ---- 64 colour cube ------------------------------------------------------------------------

// Rosy cheeks: a warm pink glow on the skin.
LOOKGEN_RECIPE("ruddy.png", 64, 64) {
  bakeCube64(c, Order::RGBA,
             Grade().warm(0.12).tint(0.15).highlights({1, 0.7, 0.7}, 0.25).exposure(0.05).vibrance(0.2));
}

// ---- 256 x 256 maps --------------------------------------------------------------------------

// Friendly warmth, a little brighter.
LOOKGEN_RECIPE("greeting_map.png", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().warm(0.35).exposure(0.1).contrast(0.15).gain({1, 0.98, 0.9}).lift({0.03, 0.02, 0}));
}
// Hot and hard: deep contrast, red-orange cast, darkened blues.
LOOKGEN_RECIPE("volcano_map.png", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().contrast(0.7).warm(0.45).exposure(-0.15).gain({1, 0.92, 0.7}).lift({0.05, 0, 0}));
}
// Hunter's dusk: dark, olive-brown, muted highlights.
LOOKGEN_RECIPE("hunter_map.png", 256, 256) {
  bakeMap(c, Order::RGBA,
          Grade().exposure(-0.4).contrast(0.3).gain({0.95, 0.88, 0.72}).fade(0.06).lift({0.03, 0.03, 0.01}));
}
// Violet (after the look's own vignette).
LOOKGEN_RECIPE("butterfly_map.jpg", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().tint(0.3).warm(-0.08).exposure(0.08).gain({1, 0.95, 1}));
}
// Soft pink, high key (after the look's own vignette).
LOOKGEN_RECIPE("ballet_map.jpg", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().exposure(0.25).fade(0.08).tint(0.3).warm(0.05).contrast(-0.1));
}
// Crisp and cool (after a warm hue overlay and lowered saturation).
LOOKGEN_RECIPE("diamond_map.jpg", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().warm(-0.4).exposure(0.15).contrast(0.3).gain({0.96, 1, 1}));
}
// Everyday: gentle contrast and warmth on the halved saturation.
LOOKGEN_RECIPE("everyday_map.jpg", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().contrast(0.15).warm(0.12).exposure(0.05));
}
// Aqua matte. The look raises green to at least 0.244 afterwards; the map aims at the final
// green through the inverse of that step, and lifts red and blue to match.
LOOKGEN_RECIPE("water_map.png", 256, 256) {
  const Grade g = Grade().warm(-0.15).contrast(0.05);
  MapFns f;
  f.red = [g](double r, double) { return 0.14 + 0.84 * g.channel(0, r); };
  f.green = [g](double, double gr) {
    const double want = 0.244318 + (0.97 - 0.244318) * g.channel(1, gr);
    return unlevel(want, 0.0681818, 1.203383, 1.0, 0.244318, 1.0);
  };
  f.blue = [g](double b) { return 0.27 + 0.72 * g.channel(2, b); };
  bakeMap(c, Order::RGBA, f);
}
// Golden wheat. The look lifts blacks to 0.227 before the map; the map brings them back down.
LOOKGEN_RECIPE("wheat_map.png", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().lift({-0.17, -0.19, -0.24}).warm(0.3).gain({1.02, 0.97, 0.8}).contrast(0.15));
}
// Slate: cool and deep (after a warm darken overlay on the highlights).
LOOKGEN_RECIPE("well_map.png", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().warm(-0.45).contrast(0.3).exposure(-0.15).fade(0.03));
}
// Spring grass, fresh and saturated. The look lifts black to 0.11 and crushes red below 0.19
// before the map: the map brings black back down and raises red in the shadows, so that dark
// hair stays brown instead of olive.
LOOKGEN_RECIPE("grass_map.png", 256, 256) {
  auto curve = [](double x, double gain, double gamma) {
    return 0.03 + (gain - 0.03) * std::pow(lookgen::lf::clamp01((x - 0.11) / 0.89), gamma);
  };
  MapFns f;
  f.red = [curve](double r, double) { return curve(r, 0.94, 0.65); };
  f.green = [curve](double, double g) { return curve(g, 1.0, 1.02); };
  f.blue = [curve](double b) { return curve(b, 0.93, 0.9); };
  bakeMap(c, Order::RGBA, f);
}

// ---- 256 x 3 curve -------------------------------------------------------------------------

// Bright and cheerful.
LOOKGEN_RECIPE("curve_02.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().exposure(0.3).fade(0.08).contrast(-0.1).warm(0.08).tint(0.1));
}
