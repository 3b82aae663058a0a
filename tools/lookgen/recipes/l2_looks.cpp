// Curves and maps of the two-texture looks, and the colour cube of the channel-split look.
#include <array>

#include "l_grade.h"

using lookgen::lf::bakeCube512;
using lookgen::lf::bakeCurves;
using lookgen::lf::bakeMap;
using lookgen::lf::Grade;
using lookgen::lf::MapFns;
using lookgen::lf::Order;
using lookgen::lf::Rgb;

namespace {

// A colour ramp through stops at even spacing, for toned greys.
Rgb ramp(const std::vector<Rgb>& stops, double t) {
  t = lookgen::lf::clamp01(t) * double(stops.size() - 1);
  const std::size_t i = std::min(stops.size() - 2, std::size_t(t));
  const double f = t - double(i);
  const Rgb& a = stops[i];
  const Rgb& b = stops[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace

// Cross-processed: contrasty, yellow highlights and blue-tinged shadows.
LOOKGEN_RECIPE("crossprocess_global.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().contrast(0.25)); }
LOOKGEN_RECIPE("crossprocess.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().gamma({0.88, 0.97, 1.2}).lift({0, 0, 0.12}).gain({1, 1, 0.82}).warm(0.08));
}

// Tungsten lamp: amber glow (the look adds its own levels afterwards).
LOOKGEN_RECIPE("lamp_curve_global.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().contrast(0.1).exposure(-0.05)); }
LOOKGEN_RECIPE("lamp_curve.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().warm(0.4).gain({1, 0.94, 0.75}).lift({0.02, 0.01, 0}));
}

// Universe: the look turns the picture grey between its maps; the first map brightens skin
// tones before that, the second tones the grey from indigo night to a warm starlight.
LOOKGEN_RECIPE("universe_first_map.png", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().gain({1.12, 1, 0.92}).contrast(0.15));
}
LOOKGEN_RECIPE("universe_second_map.png", 256, 256) {
  const std::vector<Rgb> stops{
      {0.03, 0.02, 0.12}, {0.22, 0.16, 0.42}, {0.62, 0.52, 0.7}, {0.93, 0.83, 0.82}, {1, 0.97, 0.92}};
  MapFns f;
  f.red = [stops](double l, double) { return ramp(stops, l).r; };
  f.green = [stops](double, double l) { return ramp(stops, l).g; };
  f.blue = [stops](double l) { return ramp(stops, l).b; };
  bakeMap(c, Order::BGRA, f);
}

// Arizona sun: warm contrast (a warm multiply overlay follows in the look).
LOOKGEN_RECIPE("arizona_curve_global.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().contrast(0.2).exposure(0.06)); }
LOOKGEN_RECIPE("arizona_curve.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().warm(0.3).lift({0.04, 0.02, 0}).gain({1, 0.97, 0.85}));
}

// Fox: autumn orange. The first map is read as BGRA, the second as RGBA.
LOOKGEN_RECIPE("fox_map.jpg", 256, 256) { bakeMap(c, Order::BGRA, Grade().warm(0.35).contrast(0.15)); }
LOOKGEN_RECIPE("fox_second_map.jpg", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().gain({1.05, 0.95, 0.8}).gamma({0.9, 1, 1.1}).lift({0.03, 0.02, 0.05}));
}

// First love: rosy and vivid; the curves flatten first, as the look adds contrast afterwards.
LOOKGEN_RECIPE("first_curve_global.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().contrast(-0.25).exposure(0.1)); }
LOOKGEN_RECIPE("first_curve.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().tint(0.22).warm(0.05).lift({0.04, 0, 0.03}));
}

// Broken screen: cold cyan shadows, magenta highlights, hard contrast.
LOOKGEN_RECIPE("broken2.png", 512, 512) {
  bakeCube512(c, Order::RGBA,
              Grade()
                  .contrast(0.3)
                  .saturation(0.75)
                  .shadows({0.1, 0.5, 0.6}, 0.45)
                  .highlights({1, 0.75, 0.9}, 0.3)
                  .keepSkin(0.4));
}
