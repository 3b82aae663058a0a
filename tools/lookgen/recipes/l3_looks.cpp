// Curves, screen-blend pictures and maps of the three-texture looks. The Sahara and Strange looks
// lower saturation to 0.234 after their curves, so their channel curves pre-tint the picture
// (warm, so that skin stays warm) and their blend pictures bring colour back as light.
#include "l_grade.h"

using lookgen::lf::bakeBlend;
using lookgen::lf::bakeCurves;
using lookgen::lf::bakeMap;
using lookgen::lf::BlendPicture;
using lookgen::lf::Glow;
using lookgen::lf::Grade;
using lookgen::lf::Leak;
using lookgen::lf::Order;
using lookgen::lf::Ring;

// ---- Sunrise: golden morning light from the top right --------------------------------------
LOOKGEN_RECIPE("sunrise_curve_global.png", 256, 1) { bakeCurves(c, Order::RGBA, Grade().contrast(0.12)); }
LOOKGEN_RECIPE("sunrise_curve.png", 256, 3) {
  bakeCurves(c, Order::RGBA, Grade().warm(0.25).highlights({1, 0.8, 0.5}, 0.25));
}
LOOKGEN_RECIPE("sunrise_blend.jpg", 320, 427) {
  BlendPicture p;
  p.glows = {Glow{0.9, 0.02, 0.55, 0.4, {1.0, 0.55, 0.2}, 0.6}};
  p.leaks = {Leak{1, 0.35, 0.45, 1.1, {1.0, 0.7, 0.35}, 0.22}};
  bakeBlend(c, Order::RGBA, p);
}

// ---- Seabed: cool water light from above ---------------------------------------------------
LOOKGEN_RECIPE("sunrise_curve_global_seabed.png", 256, 1) {
  bakeCurves(c, Order::RGBA, Grade().contrast(0.05).exposure(-0.05));
}
LOOKGEN_RECIPE("sunrise_curve_seabed.png", 256, 3) {
  bakeCurves(c, Order::RGBA, Grade().warm(-0.2).gain({0.96, 0.98, 1}).lift({0, 0.01, 0.05}));
}
LOOKGEN_RECIPE("sunrise_blend_seabed.jpg", 320, 427) {
  BlendPicture p;
  p.base = {0.0, 0.03, 0.05};
  p.glows = {Glow{0.5, -0.1, 0.9, 0.45, {0.02, 0.2, 0.48}, 0.6}, Glow{0.25, 0.05, 0.25, 0.2, {0.12, 0.35, 0.65}, 0.25}};
  bakeBlend(c, Order::RGBA, p);
}

// ---- Sahara Myth: amber-toned with a golden sun at the top left (read as BGRA) -------------
LOOKGEN_RECIPE("sahara_curve_global_myth.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().contrast(0.2)); }
LOOKGEN_RECIPE("sahara_curve_myth.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().gain({1, 0.8, 0.5}).gamma({0.9, 1, 1.2}).lift({0.03, 0.01, 0}));
}
LOOKGEN_RECIPE("sahara_blend_myth.jpg", 320, 427) {
  BlendPicture p;
  p.base = {0.1, 0.05, 0.0};
  p.glows = {Glow{0.1, 0.05, 0.55, 0.4, {1.0, 0.7, 0.3}, 0.45}};
  bakeBlend(c, Order::BGRA, p);
}

// ---- Sahara Ancient: aged brown print with grain and a worn left edge ----------------------
LOOKGEN_RECIPE("sahara_curve_global_ancient.png", 256, 1) {
  bakeCurves(c, Order::RGBA, Grade().contrast(0.15).fade(0.04));
}
LOOKGEN_RECIPE("sahara_curve_ancient.png", 256, 3) {
  bakeCurves(c, Order::RGBA, Grade().gain({0.97, 0.8, 0.58}).gamma({0.95, 1, 1.1}));
}
LOOKGEN_RECIPE("sahara_blend_ancient.jpg", 320, 427) {
  BlendPicture p;
  p.base = {0.09, 0.06, 0.03};
  p.leaks = {Leak{0, 0.3, 0.0, 1.0, {0.35, 0.2, 0.1}, 0.6}};
  p.grain = 5;
  p.seed = 7;
  bakeBlend(c, Order::RGBA, p);
}

// ---- Sahara Gobi: dusty yellow haze rising from the ground ---------------------------------
LOOKGEN_RECIPE("sahara_curve_global_gobi.png", 256, 1) {
  bakeCurves(c, Order::RGBA, Grade().exposure(0.06).contrast(-0.05));
}
LOOKGEN_RECIPE("sahara_curve_gobi.png", 256, 3) { bakeCurves(c, Order::RGBA, Grade().gain({1, 0.96, 0.5})); }
LOOKGEN_RECIPE("sahara_blend_gobi.jpg", 320, 427) {
  BlendPicture p;
  p.base = {0.17, 0.14, 0.03};
  p.leaks = {Leak{3, 0.6, -0.2, 1.2, {0.32, 0.26, 0.12}, 0.7}};
  bakeBlend(c, Order::RGBA, p);
}

// ---- Strange Brilliant: rose-toned, coloured light leaks at the corners --------------------
LOOKGEN_RECIPE("strange_curve_global.png", 256, 1) {
  bakeCurves(c, Order::RGBA, Grade().contrast(0.18).exposure(0.04));
}
LOOKGEN_RECIPE("strange_curve.png", 256, 3) {
  bakeCurves(c, Order::RGBA, Grade().gain({1, 0.78, 0.8}).lift({0.02, 0, 0.02}));
}
LOOKGEN_RECIPE("strange_blend.jpg", 320, 427) {
  BlendPicture p;
  p.glows = {Glow{0.0, 0.0, 0.45, 0.35, {0.9, 0.2, 0.6}, 0.6}, Glow{1.0, 0.35, 0.3, 0.35, {1.0, 0.55, 0.15}, 0.5},
             Glow{0.05, 1.0, 0.35, 0.25, {0.2, 0.55, 0.9}, 0.45}};
  bakeBlend(c, Order::RGBA, p);
}

// ---- Strange Halo: cream-toned, a ring of light around the head ----------------------------
LOOKGEN_RECIPE("strange_curve_global_halo.png", 256, 1) {
  bakeCurves(c, Order::RGBA, Grade().contrast(0.08).exposure(0.08));
}
LOOKGEN_RECIPE("strange_curve_halo.png", 256, 3) { bakeCurves(c, Order::RGBA, Grade().gain({1, 0.92, 0.74})); }
LOOKGEN_RECIPE("strange_blend_halo.jpg", 320, 427) {
  BlendPicture p;
  p.rings = {Ring{0.5, 0.34, 0.3, 0.05, {1.0, 0.93, 0.7}, 0.75}};
  p.glows = {Glow{0.5, 0.36, 0.5, 0.4, {0.25, 0.22, 0.15}, 0.5}};
  bakeBlend(c, Order::RGBA, p);
}

// ---- Echo: mint and teal, soft ---------------------------------------------------------------
LOOKGEN_RECIPE("echo_curve_global.png", 256, 1) { bakeCurves(c, Order::RGBA, Grade().contrast(0.08)); }
LOOKGEN_RECIPE("echo_curve.png", 256, 3) {
  bakeCurves(c, Order::RGBA, Grade().shadows({0.1, 0.45, 0.6}, 0.2).highlights({1, 0.95, 0.85}, 0.15).warm(-0.1));
}
LOOKGEN_RECIPE("echo_map.jpg", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().contrast(-0.1).lift({0, 0.04, 0.05}).exposure(0.05));
}

// ---- Friend: warm peach ----------------------------------------------------------------------
LOOKGEN_RECIPE("friend_curve_global.png", 256, 1) { bakeCurves(c, Order::RGBA, Grade().exposure(0.15).contrast(0.05)); }
LOOKGEN_RECIPE("friend_curve.png", 256, 3) { bakeCurves(c, Order::RGBA, Grade().lift({0.03, 0.01, 0})); }
LOOKGEN_RECIPE("friend_map.jpg", 256, 256) {
  bakeMap(c, Order::RGBA, Grade().warm(0.35).tint(0.1).lift({0.05, 0.02, 0}).contrast(0.08));
}

// ---- Flower: petal pink. The look burns green and blue after the curves; the channel curves
// lift them first so that the burn lands near where they were. ------------------------------
LOOKGEN_RECIPE("peach_curve_global.png", 256, 1) { bakeCurves(c, Order::BGRA, Grade().exposure(0.05)); }
LOOKGEN_RECIPE("peach_curve.png", 256, 3) {
  bakeCurves(c, Order::BGRA, Grade().lift({0, 1 - 164.0 / 255.0, 1 - 167.0 / 255.0}));
}
LOOKGEN_RECIPE("flower_map.jpg", 256, 256) {
  bakeMap(c, Order::BGRA, Grade().warm(0.15).gain({1, 1.03, 0.95}).contrast(0.05));
}
