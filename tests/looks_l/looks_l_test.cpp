// The one-, two- and three-texture looks: creation from the generated images, strength 0,
// identity images through every look against a reference of its fixed steps, channel orders,
// the channel split, the screen blend, alpha, and skin under the generated images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"
#include "kit/Image.h"
#include "l2/ZRCurveMapLooks.h"

namespace {

using kit::Image;
using kit::ImagePtr;
using V4 = std::array<double, 4>;
using Bytes = std::vector<std::uint8_t>;

// ---- slots and identity images -------------------------------------------------------------

enum class Kind { Cube512, Cube64, Map, GlobalCurve, ChannelCurves, Blend };
constexpr bool B = true;   // slot declared GL_BGRA
constexpr bool R = false;  // slot declared GL_RGBA

struct Slot {
  Kind kind;
  bool bgra;
};

// Writes texture colour (r, g, b, a) as the file bytes of a slot of the given order.
void put(Bytes& px, std::size_t i, bool bgra, int r, int g, int b, int a = 255) {
  if (bgra) std::swap(r, b);
  px[i * 4] = std::uint8_t(r);
  px[i * 4 + 1] = std::uint8_t(g);
  px[i * 4 + 2] = std::uint8_t(b);
  px[i * 4 + 3] = std::uint8_t(a);
}

int byteOf(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Identity content of each kind. Rows and channels that the shader never reads are zero, so
// that a look declaring the wrong channel order reads zeros and fails.
Bytes identity(Kind kind, bool bgra) {
  Bytes px;
  switch (kind) {
    case Kind::Cube512:
    case Kind::Cube64: {
      const int tiles = kind == Kind::Cube512 ? 8 : 4, edge = kind == Kind::Cube512 ? 64 : 16;
      const int size = tiles * edge, levels = tiles * tiles - 1;
      px.resize(std::size_t(size) * size * 4);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const int level = (y / edge) * tiles + x / edge;
          put(px, std::size_t(y) * size + x, bgra, byteOf((x % edge) / double(edge - 1)),
              byteOf((y % edge) / double(edge - 1)), byteOf(level / double(levels)));
        }
      break;
    }
    case Kind::Map:
      px.resize(256 * 256 * 4);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) put(px, std::size_t(y) * 256 + x, bgra, y == 0 ? x : 0, y, x);
      break;
    case Kind::GlobalCurve:
      px.resize(256 * 4);
      for (int x = 0; x < 256; ++x) put(px, std::size_t(x), bgra, x, x, x);
      break;
    case Kind::ChannelCurves:
      px.resize(256 * 3 * 4);
      for (int x = 0; x < 256; ++x) {
        put(px, std::size_t(x), bgra, x, 0, 0);
        put(px, 256 + std::size_t(x), bgra, 0, x, 0);
        put(px, 512 + std::size_t(x), bgra, 0, 0, x);
      }
      break;
    case Kind::Blend:
      px.resize(320 * 427 * 4);
      for (std::size_t i = 0; i < 320 * 427; ++i) put(px, i, bgra, 0, 0, 0);
      break;
  }
  return px;
}

// ---- reference of the fixed steps, with identity images ------------------------------------

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
V4 clamp3(V4 c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), c[3]}; }
double lum(const V4& c) { return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]; }
V4 sat(V4 c, double s) {
  const double l = lum(c);
  for (int k = 0; k < 3; ++k) c[k] = l + (c[k] - l) * s;
  return c;
}
double levels(double x, double inMin, double gamma, double inMax, double outMin, double outMax) {
  const double t = std::min(std::max(x - inMin, 0.0) / (inMax - inMin), 1.0);
  return outMin + (outMax - outMin) * std::pow(t, 1 / gamma);
}
V4 vignette(V4 c, double u, double v, double start, double end, double weight) {
  const double d = std::hypot(u - 0.5, v - 0.5);
  const double t = clamp01((d - start) / (end - start));
  const double k = t * t * (3 - 2 * t) * weight;
  return {c[0] * (1 - k), c[1] * (1 - k), c[2] * (1 - k), 1};
}
// Hue blend of a source whose SetSat is (s * a, s * b, s * c) per channel (largest channel 1).
V4 hueOverlay(V4 w, std::array<double, 3> shape, double opacity) {
  auto blum = [](double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; };
  const double s = std::max({w[0], w[1], w[2]}) - std::min({w[0], w[1], w[2]});
  std::array<double, 3> h{s * shape[0], s * shape[1], s * shape[2]};
  const double d = blum(w[0], w[1], w[2]) - blum(h[0], h[1], h[2]);
  for (double& x : h) x += d;
  const double l = blum(h[0], h[1], h[2]);
  const double n = std::min({h[0], h[1], h[2]}), x = std::max({h[0], h[1], h[2]});
  if (n < 0)
    for (double& e : h) e = l + (e - l) * l / (l - n);
  if (x > 1)
    for (double& e : h) e = l + (e - l) * (1 - l) / (x - l);
  for (int k = 0; k < 3; ++k) w[k] = w[k] * (1 - opacity) + h[std::size_t(k)] * opacity;
  return w;
}

// The look's colour at strength 1 for input c at texture coordinate (u, v).
using Reference = std::function<V4(V4 c, double u, double v)>;

V4 keep(V4 c, double, double) { return c; }
V4 alphaOne(V4 c, double, double) { return {c[0], c[1], c[2], 1}; }

struct LookCase {
  const char* cls;
  std::vector<Slot> slots;
  Reference ref;
};

const std::vector<LookCase>& lookCases() {
  using K = Kind;
  const std::vector<Slot> cubeB{{K::Cube512, B}}, cubeR{{K::Cube512, R}};
  const std::vector<Slot> mapB{{K::Map, B}}, mapR{{K::Map, R}};
  const std::vector<Slot> curvesB{{K::GlobalCurve, B}, {K::ChannelCurves, B}};
  auto three = [](Kind last, bool o) {
    return std::vector<Slot>{{K::GlobalCurve, o}, {K::ChannelCurves, o}, {last, o}};
  };
  static const std::vector<LookCase> cases = {
      {"GraniteFilter", cubeB, keep},
      {"InvisibleFilter", cubeR, keep},
      {"DesertFilter", cubeR, keep},
      {"UniqueFilter", cubeR, keep},
      {"EnoughFilter", cubeR, keep},
      {"BoaFilter", cubeR, keep},
      {"Fairy_taleFilter", cubeR, keep},
      {"EarthFilter", cubeR, keep},
      {"RedFilter", cubeR, keep},
      {"DreamFilter", cubeB, keep},
      {"GoodbyeFilter", cubeR, keep},
      {"DesireFilter", cubeR, keep},
      {"ChinaFilter", cubeR, keep},
      {"AppleFilter", cubeR, keep},
      {"ImpressiveFilter", cubeR, keep},
      {"CeremonyFilter", cubeR, keep},
      {"AloneFilter", cubeR, keep},
      {"ForestFilter", cubeR, keep},
      {"RuddyFilter", {{K::Cube64, R}}, alphaOne},
      {"GreetingFilter", mapB, keep},
      {"VolcanoFilter", mapR, keep},
      {"HunterFilter", mapR, keep},
      {"ButterflyFilter", mapR,
       [](V4 c, double u, double v) { return clamp3(vignette(c, u, v, 0.48125, 0.990625, 1.0)); }},
      {"BalletFilter", mapB,
       [](V4 c, double u, double v) { return clamp3(vignette(c, u, v, 0.38125, 0.9859375, 0.9203125)); }},
      {"DiamondFilter", mapB,
       [](V4 c, double, double) {
         V4 w = hueOverlay(c, {1, 20.0 / 86, 0}, 51.0 / 255);
         w = clamp3(sat(w, 0.7875));
         w[3] = 1;
         return w;
       }},
      {"EverydayFilter", mapB, [](V4 c, double, double) { return clamp3(sat(c, 0.5125)); }},
      {"WaterFilter", mapR,
       [](V4 c, double, double) {
         V4 w = sat(c, 1.0375);
         return V4{clamp01(w[0]), levels(w[1], 0.0681818, 1.203383, 1.0, 0.244318, 1.0), clamp01(w[2]), 1};
       }},
      {"WheatFilter", mapR,
       [](V4 c, double, double) {
         for (int k = 0; k < 3; ++k) c[k] = levels(c[k], 0.107955, 1.144411, 0.8863636, 0.227273, 1);
         return clamp3(sat(c, 0.546875));
       }},
      {"WellFilter", mapR,
       [](V4 c, double, double) {
         const double o[3] = {237 / 255.0, 193 / 255.0, 137 / 255.0}, a = 168 / 255.0;
         V4 w{0, 0, 0, 1};
         for (int k = 0; k < 3; ++k) w[k] = std::min(o[k] * c[3], c[k] * a) + o[k] * (1 - c[3]) + c[k] * (1 - a);
         return clamp3(w);
       }},
      {"GrassFilter", mapR,
       [](V4 c, double, double) {
         c[0] = levels(c[0], 0.193182, 0.8863636, 0.8295454, 0, 1);
         for (int k = 0; k < 3; ++k) c[k] = levels(c[k], 0.105114, 0.9431819, 0.9659091, 0.113636, 1);
         V4 w = clamp3(sat(c, 1.18125));
         w[3] = 1;
         return w;
       }},
      {"ChildrenFilter", {{K::ChannelCurves, B}}, alphaOne},
      {"AfricaFilter", curvesB, alphaOne},
      {"LampFilter", curvesB,
       [](V4 c, double, double) {
         c = clamp3(sat(c, 0.925));
         for (int k = 0; k < 3; ++k) c[k] = levels(c[k], 0.08522727, 1.203383, 1, 0.09090909, 0.9943182);
         return c;
       }},
      {"UniverseFilter",
       {{K::Map, B}, {K::Map, B}},
       [](V4 c, double, double) {
         const double l = lum(c);
         return V4{l, l, l, c[3]};
       }},
      {"ArizonaFilter", curvesB,
       [](V4 c, double, double) {
         c = sat(c, 0.821875);
         const double o[3] = {231 / 255.0, 204 / 255.0, 192 / 255.0}, a = 217 / 255.0;
         V4 w;
         for (int k = 0; k < 3; ++k) w[k] = o[k] * c[k] + o[k] * (1 - c[3]) + c[k] * (1 - a);
         w[3] = a * c[3] + a * (1 - c[3]) + c[3] * (1 - a);
         return w;
       }},
      {"FoxFilter", {{K::Map, B}, {K::Map, R}}, [](V4 c, double, double) { return clamp3(sat(c, 0.58125)); }},
      {"FirstFilter", curvesB,
       [](V4 c, double, double) {
         for (int k = 0; k < 3; ++k) c[k] = (c[k] - 0.5) * 1.2375 + 0.5;
         return sat(c, 1.165625);
       }},
      {"BrokenFilter", cubeR, keep},
      {"SunriseFilter", three(K::Blend, R),
       [](V4 c, double, double) {
         const double o[3] = {237 / 255.0, 193 / 255.0, 137 / 255.0}, a = 168 / 255.0;
         V4 w{0, 0, 0, 1};
         for (int k = 0; k < 3; ++k) w[k] = std::min(o[k] * c[3], c[k] * a) + o[k] * (1 - c[3]) + c[k] * (1 - a);
         return w;
       }},
      {"SunriseSeabedFilter", three(K::Blend, R), nullptr},  // as SunriseFilter, set below
      {"SaharaMythFilter", three(K::Blend, B),
       [](V4 c, double, double) {
         V4 w = sat(c, 0.234375);
         w[3] = 1;  // screen with an opaque picture
         return w;
       }},
      {"SaharaAncientFilter", three(K::Blend, R), nullptr},
      {"SaharaGobiFilter", three(K::Blend, R), nullptr},
      {"StrangeBrilliantFilter", three(K::Blend, R), nullptr},
      {"StrangeHaloFilter", three(K::Blend, R), nullptr},
      {"EchoFilter", three(K::Map, R),
       [](V4 c, double, double) {
         V4 w = clamp3(sat(c, 0.890625));
         w[3] = 1;
         return w;
       }},
      {"FriendFilter", three(K::Map, R),
       [](V4 c, double, double) {
         V4 w = clamp3(sat(c, 0.759375));
         w[3] = 1;
         return w;
       }},
      {"FlowerFilter", three(K::Map, B),
       [](V4 c, double, double) {
         const double k[3] = {1, 164 / 255.0, 167 / 255.0};
         for (int i = 0; i < 3; ++i) c[i] = 1 - (1 - c[i]) / k[i];
         V4 w = hueOverlay(c, {1, 0, 3.0 / 91}, 195.0 / 255);
         w = clamp3(sat(w, 1.00096875));
         w[3] = 1;
         return w;
       }},
  };
  static bool filled = false;
  if (!filled) {
    auto& all = const_cast<std::vector<LookCase>&>(cases);
    auto find = [&](const char* n) -> LookCase& {
      return *std::find_if(all.begin(), all.end(), [&](const LookCase& c) { return std::string(c.cls) == n; });
    };
    find("SunriseSeabedFilter").ref = find("SunriseFilter").ref;
    for (const char* n : {"SaharaAncientFilter", "SaharaGobiFilter", "StrangeBrilliantFilter", "StrangeHaloFilter"})
      find(n).ref = find("SaharaMythFilter").ref;
    filled = true;
  }
  return cases;
}

// ---- rendering ---------------------------------------------------------------------------

std::shared_ptr<ZRLookFilter> makeLook(const std::string& cls) {
  return std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(cls));
}

ImagePtr render(const std::shared_ptr<ZRLookFilter>& f, const ImagePtr& pic) {
  auto source = kit::GPUPicture::create(pic);
  kit::GPUFilterPipeline chain({f}, source, nullptr);
  return source->processImageUpToFilter(f);
}

void uploadIdentity(ZRLookFilter& f, const std::vector<Slot>& slots) {
  std::vector<Bytes> data;
  for (const Slot& s : slots) data.push_back(identity(s.kind, s.bgra));
  std::array<const std::uint8_t*, ZRLookFilter::kMaxSlots> ptrs{};
  for (std::size_t k = 0; k < data.size(); ++k) ptrs[k] = data[k].data();
  f.generateInputImageTexture(ptrs);
}

// Opaque rows of flat colours, 4 pixels wide (the channel split shifts sideways only).
// Blue 0 and 255 read only the first and the last tile of a cube.
const std::vector<std::array<int, 3>> kRows = {{200, 120, 80}, {30, 60, 200},  {240, 240, 240},
                                               {10, 10, 12},   {128, 200, 40}, {255, 0, 128},
                                               {90, 90, 90},   {64, 32, 0},    {0, 255, 255}};

ImagePtr rowsPicture(int alpha = 255) {
  const int w = 4, h = int(kRows.size());
  Bytes px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(kRows[std::size_t(y)][std::size_t(k)]);
      p[3] = std::uint8_t(alpha);
    }
  return Image::create(w, h, std::move(px));
}

std::array<int, 4> pixel(const ImagePtr& img, int x, int y) {
  const std::uint8_t* p = img->pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// One filter per class with its generated images, and one with identity images, made once for
// the whole program (creation decodes the images, which is the slow part on llvmpipe).
std::shared_ptr<ZRLookFilter> generatedLook(const LookCase& lc) {
  static std::map<std::string, std::shared_ptr<ZRLookFilter>> made;
  auto& f = made[lc.cls];
  if (!f) f = makeLook(lc.cls);
  return f;
}

std::shared_ptr<ZRLookFilter> identityLook(const LookCase& lc) {
  static std::map<std::string, std::shared_ptr<ZRLookFilter>> made;
  auto& f = made[lc.cls];
  if (!f) {
    f = makeLook(lc.cls);
    if (f) uploadIdentity(*f, lc.slots);
  }
  return f;
}

}  // namespace

// Each class builds from its generated images: shader compiled, every uniform found, every
// slot uploaded, and the images opaque and of their stated sizes.
TEST(LookLTest, BuildsFromGeneratedImages) {
  for (const LookCase& lc : lookCases()) {
    SCOPED_TRACE(lc.cls);
    auto f = makeLook(lc.cls);
    ASSERT_TRUE(f) << lc.cls;
    EXPECT_STREQ(f->className(), lc.cls);
    EXPECT_GE(f->intensityInstaUniform(), 0);
    ASSERT_EQ(f->slotCount(), int(lc.slots.size()));
    for (int k = 0; k < f->slotCount(); ++k) {
      SCOPED_TRACE(k);
      const ZRLookSlot& slot = f->spec().slots[std::size_t(k)];
      EXPECT_GE(f->slotUniform(k), 0) << slot.sampler;
      EXPECT_NE(f->slotTexture(k), 0u);
      EXPECT_EQ(slot.sourceFormat, lc.slots[std::size_t(k)].bgra ? GLenum(GL_BGRA_EXT) : GLenum(GL_RGBA));
      ImagePtr img = Image::imageNamedNoCache(slot.imageName);
      ASSERT_TRUE(img) << slot.imageName;
      EXPECT_FALSE(img->hasAlpha()) << slot.imageName;
    }
    EXPECT_FALSE(f->conformsToAdjustableFilter());
    EXPECT_FALSE(f->respondsToLookupImage());
    EXPECT_DOUBLE_EQ(f->intensity_insta(), 0.0);
  }
}

// Strength 0 gives the input back (opaque input), whatever the images hold.
TEST(LookLTest, StrengthZeroGivesTheInputBack) {
  for (const LookCase& lc : lookCases()) {
    SCOPED_TRACE(lc.cls);
    auto f = generatedLook(lc);
    ASSERT_TRUE(f);
    f->setIntensity_insta(0.0);
    const int w = 9, h = 6;
    Bytes px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
        p[0] = std::uint8_t(x * 31);
        p[1] = std::uint8_t(y * 50);
        p[2] = std::uint8_t(255 - x * 20 - y * 9);
        p[3] = 255;
      }
    ImagePtr pic = Image::create(w, h, px);
    ImagePtr out = render(f, pic);
    ASSERT_TRUE(out);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_NEAR(out->pixel(x, y)[k], pic->pixel(x, y)[k], 1) << x << "," << y << " ch " << k;
  }
}

// With identity images every look reduces to its fixed steps: this checks the cube, map and
// curve addressing (tiles, texel centres), the channel order of each slot, and the saturation,
// levels, vignette, overlay, contrast and burn steps, at strength 1 and at strength 0.5.
TEST(LookLTest, IdentityImagesLeaveOnlyTheFixedSteps) {
  for (const LookCase& lc : lookCases()) {
    SCOPED_TRACE(lc.cls);
    auto f = identityLook(lc);
    ASSERT_TRUE(f);
    ImagePtr pic = rowsPicture();
    for (double strength : {1.0, 0.5}) {
      f->setIntensity_insta(strength);
      ImagePtr out = render(f, pic);
      ASSERT_TRUE(out);
      for (int y = 0; y < pic->height(); ++y)
        for (int x = 0; x < pic->width(); ++x) {
          const auto in = pixel(pic, x, y);
          const V4 c{in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, in[3] / 255.0};
          const double u = (x + 0.5) / pic->width(), v = (y + 0.5) / pic->height();
          const V4 look = lc.ref(c, u, v);
          const auto got = pixel(out, x, y);
          for (int k = 0; k < 4; ++k) {
            const int want = byteOf(c[std::size_t(k)] + (look[std::size_t(k)] - c[std::size_t(k)]) * strength);
            EXPECT_NEAR(got[std::size_t(k)], want, 2)
                << "strength " << strength << " at " << x << "," << y << " channel " << k << " input " << in[0] << ","
                << in[1] << "," << in[2];
          }
        }
    }
  }
}

// Under the generated images, skin keeps a warm hue (never green, never grey) at full strength
// in every look but the two meant to be monochrome.
TEST(LookLTest, SkinStaysWarm) {
  for (const LookCase& lc : lookCases()) {
    const std::string cls = lc.cls;
    if (cls == "AloneFilter" || cls == "UniverseFilter") continue;  // monochrome looks
    SCOPED_TRACE(cls);
    auto f = generatedLook(lc);
    ASSERT_TRUE(f);
    f->setIntensity_insta(1.0);
    const std::vector<std::array<int, 3>> skins = {
        {233, 190, 160}, {224, 172, 140}, {198, 134, 100}, {160, 105, 75}, {110, 70, 50}};
    const int w = 40, h = int(skins.size()) * 2;  // wide, so the middle column is near the centre
    Bytes px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
        for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(skins[std::size_t(y / 2)][std::size_t(k)]);
        p[3] = 255;
      }
    ImagePtr out = render(f, Image::create(w, h, px));
    ASSERT_TRUE(out);
    for (std::size_t i = 0; i < skins.size(); ++i) {
      const auto p = pixel(out, w / 2, int(i) * 2);
      SCOPED_TRACE(::testing::Message() << "skin " << skins[i][0] << "," << skins[i][1] << "," << skins[i][2] << " -> "
                                        << p[0] << "," << p[1] << "," << p[2]);
      EXPECT_GE(p[0], p[1]) << "green over red";
      EXPECT_GE(p[0] - p[2], 8) << "grey or blue";
    }
  }
}

TEST(LookLFamilies, EveryLookOfTheFamiliesIsRegistered) {
  EXPECT_EQ(lookCases().size(), 48u);
  for (const LookCase& lc : lookCases()) EXPECT_TRUE(ZRLookRegistry::isRegistered(lc.cls)) << lc.cls;
}

// The same bytes read through the two channel orders exchange red and blue: a cube whose every
// texel is file (255, 0, 0), and a map whose every texel is file (0, 0, 255).
TEST(LookLFamilies, ChannelOrderExchangesRedAndBlue) {
  ImagePtr grey = Image::filled(3, 3, 128, 128, 128);
  auto flat = [](int w, int h, int r, int g, int b) {
    Bytes px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = std::uint8_t(r);
      px[i + 1] = std::uint8_t(g);
      px[i + 2] = std::uint8_t(b);
      px[i + 3] = 255;
    }
    return px;
  };
  struct Case {
    const char* cls;
    Bytes bytes;
    std::array<int, 4> want;
  };
  const Case cases[] = {
      {"DesertFilter", flat(512, 512, 255, 0, 0), {255, 0, 0, 255}},    // RGBA
      {"GraniteFilter", flat(512, 512, 255, 0, 0), {0, 0, 255, 255}},   // BGRA
      {"VolcanoFilter", flat(256, 256, 0, 0, 255), {255, 0, 0, 255}},   // RGBA: texture blue -> red
      {"GreetingFilter", flat(256, 256, 0, 0, 255), {0, 0, 255, 255}},  // BGRA: texture red -> blue
      {"ChildrenFilter", flat(256, 3, 0, 0, 255), {255, 0, 0, 255}},    // BGRA curve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    auto f = makeLook(c.cls);
    ASSERT_TRUE(f);
    f->generateInputImageTexture(c.bytes.data());
    f->setIntensity_insta(1.0);
    ImagePtr out = render(f, grey);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(out, 1, 1), c.want);
  }
}

// The channel split takes red 16/1000 of the width to the left and blue as far to the right,
// clamped at the edges; green stays. 125 pixels wide: exactly two pixels.
TEST(LookLFamilies, BrokenSplitsRedAndBlueSideways) {
  auto f = std::dynamic_pointer_cast<BrokenFilter>(ZRLookRegistry::create("BrokenFilter"));
  ASSERT_TRUE(f);
  ASSERT_GE(f->imgwidthUniform(), 0);
  EXPECT_DOUBLE_EQ(f->intensity_insta(), 0.0);
  f->setIntensity_insta(1.0);
  float width = 0;
  kit::GPUContext::shared().runSync([&] { width = f->floatUniformValue(f->imgwidthUniform()); });
  EXPECT_FLOAT_EQ(width, 1000.0f);
  uploadIdentity(*f, {{Kind::Cube512, R}});
  const int w = 125, h = 2;
  Bytes px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 2);
      p[1] = std::uint8_t(100 + y);
      p[2] = std::uint8_t(250 - x * 2);
      p[3] = 255;
    }
  ImagePtr out = render(f, Image::create(w, h, px));
  ASSERT_TRUE(out);
  for (int x : {0, 1, 2, 3, 60, 121, 122, 123, 124}) {
    SCOPED_TRACE(x);
    const auto p = pixel(out, x, 1);
    EXPECT_NEAR(p[0], std::max(x - 2, 0) * 2, 1);
    EXPECT_NEAR(p[1], 101, 1);
    EXPECT_NEAR(p[2], 250 - std::min(x + 2, w - 1) * 2, 1);
  }
  // A picture of one colour is unchanged by the split.
  ImagePtr flat = render(f, Image::filled(20, 3, 40, 150, 220));
  EXPECT_EQ(pixel(flat, 0, 0), (std::array<int, 4>{40, 150, 220, 255}));
  EXPECT_EQ(pixel(flat, 19, 2), (std::array<int, 4>{40, 150, 220, 255}));
}

// The blend picture is stretched over the whole frame for either aspect ratio: white in its
// top half turns the top of the frame white, black in its bottom half lets the colour through.
TEST(LookLFamilies, ScreenBlendCoversTheFrame) {
  auto f = makeLook("SaharaGobiFilter");
  ASSERT_TRUE(f);
  std::vector<Bytes> data{identity(Kind::GlobalCurve, R), identity(Kind::ChannelCurves, R), Bytes(320 * 427 * 4)};
  for (int y = 0; y < 427; ++y)
    for (int x = 0; x < 320; ++x) {
      const int v = y < 213 ? 255 : (y == 213 ? 128 : 0);
      put(data[2], std::size_t(y) * 320 + std::size_t(x), false, v, v, v);
    }
  f->generateInputImageTexture(data[0].data(), data[1].data(), data[2].data(), nullptr);
  f->setIntensity_insta(1.0);
  for (auto [w, h] : {std::pair{8, 6}, std::pair{6, 8}}) {
    SCOPED_TRACE(w);
    ImagePtr out = render(f, Image::filled(w, h, 90, 90, 90));
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(out, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(out, w - 1, h / 2 - 1), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(out, w - 1, h / 2), (std::array<int, 4>{90, 90, 90, 255}));
    EXPECT_EQ(pixel(out, 0, h - 1), (std::array<int, 4>{90, 90, 90, 255}));
  }
}

// Alpha of a translucent input at strength 1 (identity images) and at strength 0: kept, or
// made opaque by the looks whose steps set alpha 1.
TEST(LookLFamilies, AlphaRules) {
  // Alpha at strength 1 where it is not the input's 128; Arizona's overlay gives
  // A + a (1 - A) = 217/255 + 128/255 x 38/255.
  const std::map<std::string, int> alphaAtFull = {
      {"RuddyFilter", 255},  {"ButterflyFilter", 255}, {"BalletFilter", 255},  {"DiamondFilter", 255},
      {"WaterFilter", 255},  {"WellFilter", 255},      {"GrassFilter", 255},   {"ChildrenFilter", 255},
      {"AfricaFilter", 255}, {"ArizonaFilter", 236},   {"SunriseFilter", 255}, {"SaharaMythFilter", 255},
      {"EchoFilter", 255},   {"FriendFilter", 255},    {"FlowerFilter", 255}};
  for (const LookCase& lc : lookCases()) {
    SCOPED_TRACE(lc.cls);
    auto f = identityLook(lc);
    ASSERT_TRUE(f);
    ImagePtr pic = Image::filled(4, 4, 60, 60, 60, 128);
    f->setIntensity_insta(1.0);
    const std::string cls = lc.cls;
    int want = 128;
    if (alphaAtFull.count(cls)) want = alphaAtFull.at(cls);
    // The screen blend with an opaque picture, and the sunrise overlay, give alpha 1.
    if (cls.rfind("Sahara", 0) == 0 || cls.rfind("Strange", 0) == 0 || cls == "SunriseSeabedFilter") want = 255;
    EXPECT_EQ(pixel(render(f, pic), 2, 2)[3], want);
    f->setIntensity_insta(0.0);
    const bool alwaysOpaque = cls == "ChildrenFilter" || cls == "AfricaFilter";
    EXPECT_EQ(pixel(render(f, pic), 2, 2)[3], alwaysOpaque ? 255 : 128);
  }
}
