// The portrait looks, table-driven over their classes: creation from the generated images,
// strength 0, identity images, and a CPU model of every shader on channel-tagged images.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "GpuTestSupport.h"
#include "PortraitModel.h"
#include "base/ZRLookRegistry.h"
#include "pr/ZRPortraitOrientedLooks.h"

using namespace gputest;
using kit::Image;
using kit::ImagePtr;
using pmodel::Model;
using pmodel::Tex;

namespace {

// How a slot's test image is laid out.
enum class Kind { Cube512, Cube256, Curve, Map, Picture };

struct Role {
  Kind kind;
  // Flat value the identity image of a picture slot is filled with.
  double neutral = 0.5;  // identity content of a picture slot
};

// roles lists one entry per slot in the shader's slot order; upload() pairs them by index.
struct Case {
  const char* name;
  Model model;
  std::vector<Role> roles;
  // Looks whose fixed steps (grey, darkening, mirror, blends) change a picture even with identity
  // images set this flag to false.
  bool identityKeepsInput;  // identity images at strength 1 give the input back
};

const Role kCube512{Kind::Cube512}, kCube256{Kind::Cube256}, kCurve{Kind::Curve}, kMap{Kind::Map};
Role picture(double neutral) { return {Kind::Picture, neutral}; }

// Built once. The first test checks that there are 31 entries and that each role count equals the
// look's slot count.
const std::vector<Case>& cases() {
  using namespace pmodel;
  static const std::vector<Case> all = {
      {"ZelmoL023Filter", cubeLook, {kCube512}, true},
      {"ZelmoL028Filter", cubeLook, {kCube512}, true},
      {"ZelmoL041Filter", cubeLook, {kCube512}, true},
      {"ZelmoL058Filter", cubeLook, {kCube512}, true},
      {"ZelmoXNaiChaFilter", cubeLook, {kCube256}, true},
      {"ZelmoP016Filter", twoRowCurve, {kCurve}, true},
      {"ZelmoP020Filter", twoRowCurve, {kCurve}, true},
      {"ZelmoXZiRanFilter", firstRowCurve, {kCurve}, true},
      {"ZelmoBlend001Filter", colourTransfer, {picture(0.5)}, false},
      {"Zelmo005Filter", greyCurve, {kCurve}, false},
      {"ZelmoXJueShiFilter", cubeAndCurve(1, 0.0, 0.6, 0.4), {kCube256, kCurve}, true},
      {"ZelmoXDianYaFilter", cubeAndCurve(1, 0.05, 0.3, 0.7), {kCube512, kCurve}, true},
      {"ZelmoXFengYeFilter", cubeAndCurve(1, 0.05, 0.3, 0.7), {kCube512, kCurve}, true},
      {"ZelmoXRiXiFilter", cubeAndCurve(0.7, 0.0, 0.5, 0.5), {kCube512, kCurve}, true},
      {"ZelmoXLuoKeKeFilter", cubeAndCurve(0.6, 0.0, 0.7, 0.3), {kCube256, kCurve}, true},
      {"ZelmoXTianMeiFilter", twoCubes, {kCube256, kCube512}, true},
      {"Zelmo013Filter", curvesThenRadial, {kCurve, kMap}, true},
      {"Zelmo015Filter", radialCornersCurves, {kCurve, kMap}, false},
      {"Zelmo008Filter", backgroundGrade(0, false), {picture(0.5), kMap, kCurve}, true},
      {"Zelmo009Filter", backgroundGrade(1.0, false), {picture(0.5), kMap, kCurve}, false},
      {"Zelmo004Filter", backgroundGrade(1.2, false), {picture(0.5), kMap, kCurve}, false},
      {"Zelmo001Filter", backgroundGrade(0, true), {picture(0.5), kMap, kCurve}, false},
      {"Zelmo007Filter", radialCurveGrade, {kCurve, kCurve, kMap}, false},
      {"ZelmoNew3Filter", new3, {picture(0.5), kMap, kCurve, kCurve}, false},
      {"ZelmoAddblendFilter", addblend, {picture(0.5), kMap, kCurve, picture(0)}, true},
      {"ZelmoLoveFilter", love, {picture(0.5), kMap, kCurve, picture(0)}, false},
      {"ZelmoNew1Filter", new1, {kCurve, picture(0.5), kMap, kCurve}, false},
      {"ZelmoMirrorLFilter", mirror, {picture(0.5), kMap, kCurve}, false},
      {"Zelmo002Filter", brannan, {kCurve, kCurve, kCurve, kCurve, kCurve}, false},
      {"Zelmo010Filter", metal, {kMap, picture(0.5), kMap, picture(1), kCurve}, false},
      {"Zelmo011Filter", toaster, {picture(0.5), kMap, kCurve, kMap, kCurve}, false},
  };
  return all;
}

// ---- images ----

// Identity content of each kind: cubes give the colour each texel stands for (the 256 cube's
// texel i stands for (i + 0.25) / 31.5 under the 512 constants; column and row 31 hold the next
// tile's input-0 colour), curves give their input, maps give their row's value.
Tex identity(const Role& role, int w, int h) {
  Tex t(w, h);
  switch (role.kind) {
    case Kind::Cube512:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.set(x, y, (x % 64) / 63.0, (y % 64) / 63.0, ((y / 64) * 8 + x / 64) / 63.0);
      break;
    case Kind::Cube256:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int i = x % 32, j = y % 32, level = (y / 32) * 8 + x / 32;
          double r = (i + 0.25) / 31.5, g = (j + 0.25) / 31.5;
          // The last column of a tile holds red 0 of the next tile to the right, except in the
          // rightmost tile column; the row case below does the same downwards.
          if (i == 31) r = 0, level += (x / 32 < 7);
          if (j == 31) g = 0, level += (y / 32 < 7) * 8;
          t.set(x, y, r, g, level / 63.0);
        }
      break;
    case Kind::Curve:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Texel centres carry their own coordinate, so linear sampling at u gives u back away
          // from the clamped edges. For w = 256, texel 0 holds 0.5 / 256.
          const double v = (x + 0.5) / w;
          t.set(x, y, v, v, v);
        }
      break;
    case Kind::Map:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // As for curves, but along the rows, so the map returns its v coordinate.
          const double v = (y + 0.5) / h;
          t.set(x, y, v, v, v);
        }
      break;
    case Kind::Picture:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.set(x, y, role.neutral, role.neutral, role.neutral);
      break;
  }
  return t;
}

// Channel-tagged content: every channel, row and tile holds something different, so a swapped
// channel, a wrong row height or a wrong tile shows.
Tex tagged(const Role& role, int w, int h) {
  Tex t(w, h);
  // Smooth, non-identity grades with a different formula per channel, so a swapped channel or tile
  // changes the result.
  auto cubeGrade = [](double r, double g, double b) {
    return std::array<double, 3>{0.5 + 0.45 * std::sin(9 * r + 2 * g), 0.5 + 0.45 * std::cos(8 * g + 3 * b),
                                 0.5 + 0.45 * std::sin(7 * b + 4 * r)};
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      switch (role.kind) {
        case Kind::Cube512: {
          auto o = cubeGrade((x % 64) / 63.0, (y % 64) / 63.0, ((y / 64) * 8 + x / 64) / 63.0);
          t.set(x, y, o[0], o[1], o[2]);
          break;
        }
        case Kind::Cube256: {
          auto o = cubeGrade((x % 32) / 31.0, (y % 32) / 31.0, ((y / 32) * 8 + x / 32) / 63.0);
          t.set(x, y, o[0], o[1], o[2]);
          break;
        }
        case Kind::Curve:
          // Each channel has its own curve, and each changes with v, so reading the wrong row
          // shows.
          t.set(x, y, std::pow(u, 0.6 + 0.4 * v), 0.1 + 0.8 * u * (1 - 0.3 * v), 0.05 + 0.9 * u * u);
          break;
        case Kind::Map:
          t.set(x, y, 0.6 * v + 0.3 * u * v + 0.05, v * (0.6 + 0.4 * u), 0.15 + 0.5 * v + 0.3 * u);
          break;
        case Kind::Picture:
          t.set(x, y, 0.1 + 0.8 * u, 0.2 + 0.6 * v, 0.9 - 0.7 * u * v);
          break;
      }
    }
  return t;
}

using LookPtr = std::shared_ptr<ZRLookFilter>;

// Null when the created object is not a ZRLookFilter.
LookPtr makeLook(const char* name) { return std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(name)); }

// Orientation setter of the PR looks; false for the other classes.
bool setRotate(const LookPtr& f, int v) {
// Tries each class in turn; the first match sets the flag and returns true.
#define ZR_TRY_ROTATE(T)                          \
  if (auto p = std::dynamic_pointer_cast<T>(f)) { \
    p->setRotate_flag(v);                         \
    return true;                                  \
  }
  ZR_TRY_ROTATE(ZelmoNew3Filter)
  ZR_TRY_ROTATE(ZelmoAddblendFilter)
  ZR_TRY_ROTATE(ZelmoLoveFilter)
  ZR_TRY_ROTATE(ZelmoNew1Filter)
  ZR_TRY_ROTATE(ZelmoMirrorLFilter)
#undef ZR_TRY_ROTATE
  return false;
}

std::vector<Tex> upload(const LookPtr& f, const Case& c, bool identityImages) {
  std::vector<Tex> texs;
  // Each texture is made at the size given by the look's spec, so the model samples exactly the
  // bytes that were uploaded.
  for (int k = 0; k < f->slotCount(); ++k) {
    const ZRLookSlot& s = f->spec().slots[std::size_t(k)];
    texs.push_back(identityImages ? identity(c.roles[std::size_t(k)], s.width, s.height)
                                  : tagged(c.roles[std::size_t(k)], s.width, s.height));
  }
  // Entries past the look's slot count stay null.
  std::array<const std::uint8_t*, ZRLookFilter::kMaxSlots> ptrs{};
  for (std::size_t k = 0; k < texs.size(); ++k) ptrs[k] = texs[k].px.data();
  f->generateInputImageTexture(ptrs);
  // Returned so that matchesModel can sample the same images the GPU got.
  return texs;
}

// The test picture: smooth colours between 0.05 and 0.9 (below the cube's 0.95 clamp).
Tex testPicture(int w = 24, int h = 20) {
  // Blue stays within 0.1 to 0.9, so no channel reaches the cube clamp.
  Tex t(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t.set(x, y, 0.05 + 0.85 * x / (w - 1), 0.05 + 0.85 * y / (h - 1), 0.5 + 0.4 * std::sin(0.7 * x + 0.45 * y));
  return t;
}
ImagePtr toImage(const Tex& t) { return Image::create(t.w, t.h, t.px); }

// Every output pixel against the model at the pixel's centre.
::testing::AssertionResult matchesModel(const ImagePtr& out, const Tex& in, const Case& c, const std::vector<Tex>& texs,
                                        double f, int rotate, int tol) {
  if (!out) return ::testing::AssertionFailure() << "no picture";
  int worst = 0;
  std::string where;
  for (int y = 0; y < out->height(); ++y)
    for (int x = 0; x < out->width(); ++x) {
      // The model is evaluated at the pixel centre, as the fragment shader is.
      const double s = (x + 0.5) / out->width(), t = (y + 0.5) / out->height();
      // The test picture is sampled without the BGRA swap, since its bytes are read in file order.
      pmodel::Frag frag{texs, [&](double u, double v) { return pmodel::sample(in, u, v, false); }, s, t, f, rotate};
      const pmodel::V4 want = c.model(frag);
      const double w[4] = {want.r, want.g, want.b, want.a};
      const auto got = px(out, x, y);
      for (int k = 0; k < 4; ++k) {
        // The model value is clamped and rounded as a byte before comparing; alpha is compared
        // too.
        const int e = std::abs(got[std::size_t(k)] - int(std::lround(std::clamp(w[k], 0.0, 1.0) * 255)));
        if (e > worst) {
          worst = e;
          std::ostringstream os;
          os << "(" << x << "," << y << ") channel " << k << " got " << got[std::size_t(k)] << " want " << w[k] * 255;
          where = os.str();
        }
      }
    }
  // Fails only on the worst error over the whole picture, and reports where it was.
  if (worst > tol) return ::testing::AssertionFailure() << "off by " << worst << " at " << where;
  return ::testing::AssertionSuccess();
}

// Two pictures equal within tol in every channel.
::testing::AssertionResult allClose(const ImagePtr& a, const ImagePtr& b, int tol) {
  if (!a || !b) return ::testing::AssertionFailure() << "no picture";
  // Walks a's size; b must be at least as large. The first channel outside tol ends the check.
  for (int y = 0; y < a->height(); ++y)
    for (int x = 0; x < a->width(); ++x) {
      const auto p = px(a, x, y), q = px(b, x, y);
      for (int k = 0; k < 4; ++k)
        if (std::abs(p[std::size_t(k)] - q[std::size_t(k)]) > tol)
          return ::testing::AssertionFailure() << "(" << x << "," << y << ") channel " << k << ": " << p[std::size_t(k)]
                                               << " vs " << q[std::size_t(k)];
    }
  return ::testing::AssertionSuccess();
}

const Case& caseNamed(const std::string& name) {
  for (const Case& c : cases())
    if (name == c.name) return c;
  // Throws rather than returning a case that does not exist.
  throw std::runtime_error("no case " + name);
}

}  // namespace

TEST(PortraitLooksTest, EveryClassBuildsFromTheGeneratedImages) {
  ASSERT_EQ(cases().size(), 31u);
  // Only the keys are used here: these are the classes with an orientation setter.
  const std::map<std::string, int> rotateUniform = {{"ZelmoNew3Filter", 0},
                                                    {"ZelmoNew1Filter", 0},
                                                    {"ZelmoAddblendFilter", 1},
                                                    {"ZelmoLoveFilter", 1},
                                                    {"ZelmoMirrorLFilter", 1}};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ZRLookRegistry::isRegistered(c.name));
    LookPtr f = makeLook(c.name);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->className(), c.name);
    ASSERT_EQ(std::size_t(f->slotCount()), c.roles.size());
    // Each look must find its strength uniform and every slot's sampler uniform, and must have a
    // texture for each slot straight after creation.
    EXPECT_GE(f->intensityInstaUniform(), 0);
    for (int k = 0; k < f->slotCount(); ++k) {
      EXPECT_GE(f->slotUniform(k), 0) << "slot " << k;
      EXPECT_NE(f->slotTexture(k), 0u) << "slot " << k;
      EXPECT_EQ(f->spec().slots[std::size_t(k)].sourceFormat, GLenum(GL_BGRA_EXT));
    }
    EXPECT_TRUE(f->conformsToAdjustableFilter());
    EXPECT_TRUE(f->respondsToLookupImage());
    EXPECT_EQ(f->lookupImage(), nullptr);
    // The strength starts at 0.
    EXPECT_DOUBLE_EQ(f->intensity_insta(), 0.0);
    auto it = rotateUniform.find(c.name);
    // setRotate succeeds exactly for the five classes in the map.
    EXPECT_EQ(setRotate(f, 0), it != rotateUniform.end());
  }
}

TEST(PortraitLooksTest, OrientationIsStoredAndFoundWhereTheShaderReadsIt) {
  for (auto [name, has] : {std::pair{"ZelmoNew3Filter", false},
                           {"ZelmoNew1Filter", false},
                           {"ZelmoAddblendFilter", true},
                           {"ZelmoLoveFilter", true},
                           {"ZelmoMirrorLFilter", true}}) {
    SCOPED_TRACE(name);
    LookPtr f = makeLook(name);
    ASSERT_TRUE(f);
    GLint loc = -1;
    int flag = -1;
    if (auto p = std::dynamic_pointer_cast<ZelmoNew3Filter>(f)) loc = p->rotateFlagUniform(), flag = p->rotate_flag();
    if (auto p = std::dynamic_pointer_cast<ZelmoNew1Filter>(f)) loc = p->rotateFlagUniform(), flag = p->rotate_flag();
    if (auto p = std::dynamic_pointer_cast<ZelmoAddblendFilter>(f))
      loc = p->rotateFlagUniform(), flag = p->rotate_flag();
    if (auto p = std::dynamic_pointer_cast<ZelmoLoveFilter>(f)) loc = p->rotateFlagUniform(), flag = p->rotate_flag();
    if (auto p = std::dynamic_pointer_cast<ZelmoMirrorLFilter>(f))
      loc = p->rotateFlagUniform(), flag = p->rotate_flag();
    // New3 and New1 keep the flag, but their shader has no uniform for it, so the location is −1.
    EXPECT_EQ(loc >= 0, has);
    EXPECT_EQ(flag, 0);
    if (has) {
      setRotate(f, 3);
      GLint v = -1;
      // The uniform is read back on the GPU thread, after setRotate_flag has written it into the
      // program.
      gpu().runSync([&] { glGetUniformiv(f->program()->id(), loc, &v); });
      EXPECT_EQ(v, 3);
    }
  }
  auto love = std::dynamic_pointer_cast<ZelmoLoveFilter>(makeLook("ZelmoLoveFilter"));
  // Out-of-range values are stored as given; the shader treats them as no turn.
  love->setRotate_flag(-7);
  EXPECT_EQ(love->rotate_flag(), -7);
}

TEST(PortraitLooksTest, StrengthZeroGivesTheInputBack) {
  const Tex in = testPicture();
  const ImagePtr pic = toImage(in);
  const ImagePtr translucent = Image::filled(5, 4, 90, 120, 60, 128);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The mirror shift is largest at strength 0, so this look never returns its input.
    if (std::string(c.name) == "ZelmoMirrorLFilter") continue;  // mirrors and grades at every strength
    LookPtr f = makeLook(c.name);
    ASSERT_TRUE(f);
    f->setIntensity_insta(0.0);
    // No upload here, so each look uses the images it loaded at creation.
    const ImagePtr out = renderChain(pic, {f});
    ASSERT_TRUE(out);
    for (int y = 0; y < in.h; ++y)
      for (int x = 0; x < in.w; ++x) {
        const std::uint8_t* p = pic->pixel(x, y);
        std::array<int, 4> want{p[0], p[1], p[2], 255};
        if (std::string(c.name) == "Zelmo005Filter") {
          // The grey look gives grey at strength 0 as well, with weights 0.3, 0.6 and 0.1.
          const int g = int(std::lround(0.3 * p[0] + 0.6 * p[1] + 0.1 * p[2]));
          want = {g, g, g, 255};
        }
        const auto got = px(out, x, y);
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[std::size_t(k)], want[std::size_t(k)], 1) << x << "," << y;
      }
    // Opaque output, except the additive blend, which keeps the input's alpha at strength 0.
    const bool keepsAlpha = std::string(c.name) == "ZelmoAddblendFilter";
    // The translucent input has alpha 128: every look but the additive blend writes 255.
    EXPECT_EQ(px(renderChain(translucent, {f}), 2, 2)[3], keepsAlpha ? 128 : 255);
  }
}

TEST(PortraitLooksTest, IdentityImagesAtFullStrengthGiveTheInputBack) {
  const Tex in = testPicture();
  const ImagePtr pic = toImage(in);
  for (const Case& c : cases()) {
    // Only looks whose every step becomes identity with identity images.
    if (!c.identityKeepsInput) continue;
    SCOPED_TRACE(c.name);
    LookPtr f = makeLook(c.name);
    ASSERT_TRUE(f);
    upload(f, c, true);
    f->setIntensity_insta(1.0);
    EXPECT_TRUE(allClose(renderChain(pic, {f}), pic, 2));
  }
}

// The fixed steps (saturation matrices, greys, tints, corner darkening, mirror, blends) on
// identity images, and every step on channel-tagged images, against the model.
TEST(PortraitLooksTest, MatchesTheModel) {
  const Tex in = testPicture();
  const ImagePtr pic = toImage(in);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LookPtr f = makeLook(c.name);
    ASSERT_TRUE(f);
    const auto identityTexs = upload(f, c, true);
    f->setIntensity_insta(1.0);
    // First pass: identity images at full strength check the fixed steps, within 2.
    EXPECT_TRUE(matchesModel(renderChain(pic, {f}), in, c, identityTexs, 1.0, 0, 2)) << "identity";
    // Second pass: channel-tagged images replace the identity ones on the same look, at strength
    // 0.7 and within 3.
    const auto taggedTexs = upload(f, c, false);
    f->setIntensity_insta(0.7);
    // Two steep cubes in a row add up the GPU's filtering rounding.
    const int tol = std::string(c.name) == "ZelmoXTianMeiFilter" ? 5 : 3;
    EXPECT_TRUE(matchesModel(renderChain(pic, {f}), in, c, taggedTexs, 0.7, 0, tol)) << "tagged";
  }
}

TEST(PortraitLooksTest, OrientationTurnsThePictureAndPicksTheMirrorAxis) {
  const Tex in = testPicture(22, 18);
  const ImagePtr pic = toImage(in);
  struct Run {
    const char* name;
    int rotate;
    double strength;
  };
  // Also includes orientations 9 and −1, which the model treats as 0. Orientation 2 on the mirror
  // takes the s axis.
  const Run runs[] = {
      {"ZelmoLoveFilter", 1, 0.8},     {"ZelmoLoveFilter", 2, 0.8},      {"ZelmoLoveFilter", 3, 0.8},
      {"ZelmoLoveFilter", 9, 0.8},     {"ZelmoAddblendFilter", 1, 0.8},  {"ZelmoAddblendFilter", 2, 1.0},
      {"ZelmoAddblendFilter", 3, 0.8}, {"ZelmoAddblendFilter", -1, 0.8}, {"ZelmoNew3Filter", 2, 0.8},
      {"ZelmoNew1Filter", 1, 0.8},     {"ZelmoMirrorLFilter", 0, 0.0},   {"ZelmoMirrorLFilter", 0, 0.35},
      {"ZelmoMirrorLFilter", 0, 0.7},  {"ZelmoMirrorLFilter", 0, 1.0},   {"ZelmoMirrorLFilter", 1, 0.0},
      {"ZelmoMirrorLFilter", 1, 0.35}, {"ZelmoMirrorLFilter", 1, 0.9},   {"ZelmoMirrorLFilter", 2, 0.35},
      {"ZelmoMirrorLFilter", 3, 0.0},  {"ZelmoMirrorLFilter", 3, 0.35},  {"ZelmoMirrorLFilter", 3, 0.9},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(std::string(r.name) + " rotate " + std::to_string(r.rotate) + " strength " +
                 std::to_string(r.strength));
    const Case& c = caseNamed(r.name);
    LookPtr f = makeLook(r.name);
    ASSERT_TRUE(f);
    const auto texs = upload(f, c, false);
    setRotate(f, r.rotate);
    f->setIntensity_insta(r.strength);
    // The model's orientation handling applies only to the classes whose shader reads it.
    const int modelRotate =
        (r.name == std::string("ZelmoNew3Filter") || r.name == std::string("ZelmoNew1Filter")) ? 0 : r.rotate;
    EXPECT_TRUE(matchesModel(renderChain(pic, {f}), in, c, texs, r.strength, modelRotate, 3));
  }
}

// Numbers that follow from the steps alone, independent of the model.
TEST(PortraitLooksTest, FixedStepsOnFlatColours) {
  auto flat = [](int w, int h, int r, int g, int b, int a = 255) {
    return Image::filled(w, h, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a));
  };
  // A fresh look with identity images at the given strength.
  auto identityLook = [](const char* name, double strength) {
    LookPtr f = makeLook(name);
    upload(f, caseNamed(name), true);
    f->setIntensity_insta(strength);
    return f;
  };
  // Portrait cube: input clamped to 0.95 and 0.71 / 0.29 mix; white gives 0.95, and 0.975 at
  // half strength; 0.97 reads like 0.95. The 256 cube (read with the 512 constants) agrees.
  for (const char* name : {"ZelmoL058Filter", "ZelmoXNaiChaFilter"}) {
    SCOPED_TRACE(name);
    // 0.95 · 255 = 242.25, which gives 242.
    EXPECT_TRUE(allPixels(renderChain(flat(4, 4, 255, 255, 255), {identityLook(name, 1.0)}), {242, 242, 242, 255}, 1));
    // 0.5 · 0.95 + 0.5 · 1 = 0.975, and 0.975 · 255 ≈ 248.6, which gives 249.
    EXPECT_TRUE(allPixels(renderChain(flat(4, 4, 255, 255, 255), {identityLook(name, 0.5)}), {249, 249, 249, 255}, 1));
    // Red 247 (0.969) clamps to 0.95 and gives 242; 40 and 200 lie below the clamp and stay.
    EXPECT_TRUE(allPixels(renderChain(flat(4, 4, 247, 40, 200), {identityLook(name, 1.0)}), {242, 40, 200, 255}, 2));
  }
  // Grey: 0.3, 0.6, 0.1 weights, at any strength with an identity curve.
  for (double s : {0.0, 0.4, 1.0})
    EXPECT_TRUE(
        allPixels(renderChain(flat(4, 4, 200, 100, 50), {identityLook("Zelmo005Filter", s)}), {125, 125, 125, 255}, 1));
  // Colour transfer: a neutral grey blend image leaves the picture's luma as grey.
  EXPECT_TRUE(allPixels(renderChain(flat(4, 4, 200, 100, 50), {identityLook("ZelmoBlend001Filter", 1.0)}),
                        {124, 124, 124, 255}, 2));
  // Corner darkening: 1 at the centre; at the middle of an edge and in a corner as the smooth
  // steps give (0.874 / 0.571, 0.926 / 0.482, 0.957 / 0.671).
  struct Corner {
    const char* name;
    double edge, corner;
  };
  for (const Corner& k : {Corner{"Zelmo015Filter", 0.874, 0.571}, Corner{"Zelmo009Filter", 0.926, 0.482},
                          Corner{"Zelmo004Filter", 0.957, 0.671}}) {
    SCOPED_TRACE(k.name);
    // A size of 201 puts pixel 100 exactly at the centre. Each checked pixel reads a different
    // channel, so a swapped channel also shows.
    const ImagePtr out = renderChain(flat(201, 201, 200, 200, 200), {identityLook(k.name, 1.0)});
    ASSERT_TRUE(out);
    EXPECT_NEAR(px(out, 100, 100)[0], 200, 1);
    EXPECT_NEAR(px(out, 0, 100)[0], 200 * k.edge, 2);
    EXPECT_NEAR(px(out, 100, 200)[1], 200 * k.edge, 2);
    EXPECT_NEAR(px(out, 0, 0)[2], 200 * k.corner, 3);
  }
  // Additive blend with opaque pictures: the sum capped at 1, then 70 / 30 with the input.
  {
    LookPtr f = identityLook("ZelmoAddblendFilter", 1.0);
    // A 480 × 640 overlay of (0.4, 0.3, 0.2), passed through the four-pointer overload together
    // with identity images.
    std::vector<std::uint8_t> leak(480 * 640 * 4);
    for (std::size_t i = 0; i < leak.size(); i += 4)
      leak[i] = 102, leak[i + 1] = 77, leak[i + 2] = 51, leak[i + 3] = 255;
    Tex bg = identity(picture(0.5), 256, 256), map = identity(kMap, 256, 256), curve = identity(kCurve, 256, 3);
    f->generateInputImageTexture(bg.px.data(), map.px.data(), curve.px.data(), leak.data());
    // (0.4, 0.3, 0.2) + (0.5, 0.8, 0.1) -> (0.9, 1, 0.3); 0.7 of that + 0.3 of the input.
    EXPECT_TRUE(allPixels(renderChain(flat(4, 4, 128, 204, 26), {f}), {199, 240, 61, 255}, 2));
    // Alpha: strength 0 keeps a translucent input as it is, strength 1 makes it opaque.
    f->setIntensity_insta(0.0);
    const ImagePtr translucent = flat(4, 4, 40, 60, 20, 128);
    EXPECT_TRUE(allClose(renderChain(translucent, {f}), translucent, 1));
    f->setIntensity_insta(1.0);
    EXPECT_EQ(px(renderChain(translucent, {f}), 1, 1)[3], 255);
  }
  // Screen blend: a flat 0.5 picture over M gives 1 - 0.5 (1 - M) at the centre.
  {
    LookPtr f = identityLook("ZelmoLoveFilter", 1.0);
    Tex bg = identity(picture(0.5), 256, 256), map = identity(kMap, 256, 256), curve = identity(kCurve, 256, 3);
    Tex glow = identity(picture(0.5), 320, 427);
    f->generateInputImageTexture(bg.px.data(), map.px.data(), curve.px.data(), glow.px.data());
    const ImagePtr out = renderChain(flat(5, 5, 100, 50, 200), {f});
    // The centre is not darkened, and the identity curve leaves m equal to the input. For red, 1 −
    // 0.5 · 155 / 255 ≈ 0.696, which gives 178; the same formula gives 153 and 228 for green and
    // blue.
    EXPECT_EQ(px(out, 2, 2)[0], 178);
    EXPECT_NEAR(px(out, 2, 2)[1], 153, 1);
    EXPECT_NEAR(px(out, 2, 2)[2], 228, 1);
  }
  // Mirror at orientation 0 from strength 0.7 up: the right half is the left half's mirror.
  {
    // Strength 0.8 is above 0.7, so the shift is 0 and the mirror is exact.
    LookPtr f = identityLook("ZelmoMirrorLFilter", 0.8);
    Tex in = testPicture(20, 9);
    const ImagePtr out = renderChain(toImage(in), {f});
    ASSERT_TRUE(out);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(px(out, x, y), px(out, 19 - x, y)) << x << "," << y;
        // These pixels lie within distance 0.4 of the centre, where there is no darkening. At s =
        // 0.175 and t = 0.389 the distance is about 0.343. Below s = 0.5 the mirror samples the
        // input itself.
        if (x >= 3 && x <= 6 && y >= 3 && y <= 5) {  // inside the undarkened middle band
          EXPECT_NEAR(px(out, x, y)[0], in.at(x, y)[0], 2);
        }
      }
  }
}

// The generated images: opaque, and gentle with skin (never green or grey, except the
// black-and-white look).
TEST(PortraitLooksTest, GeneratedImagesAreOpaqueAndKeepSkinWarm) {
  // Three flat skin tones, light to dark.
  const std::array<std::array<int, 3>, 3> skins = {{{226, 178, 156}, {198, 134, 103}, {118, 76, 56}}};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LookPtr f = makeLook(c.name);
    ASSERT_TRUE(f);
    for (const ZRLookSlot& s : f->spec().slots) {
      // Every slot's image must load by name and have no alpha channel.
      const ImagePtr img = Image::imageNamedNoCache(s.imageName);
      ASSERT_TRUE(img) << s.imageName;
      EXPECT_FALSE(img->hasAlpha()) << s.imageName;
    }
    // The black-and-white look is left out of the skin check.
    if (std::string(c.name) == "Zelmo005Filter") continue;
    f->setIntensity_insta(1.0);
    for (const auto& skin : skins) {
      const ImagePtr out =
          renderChain(Image::filled(9, 9, std::uint8_t(skin[0]), std::uint8_t(skin[1]), std::uint8_t(skin[2])), {f});
      ASSERT_TRUE(out);
      const auto p = px(out, 4, 4);
      const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
      // Red must stay the largest channel, green must stay above blue less 4, and the spread must
      // be at least an eighth of the maximum.
      EXPECT_EQ(mx, p[0]) << "red leads: " << p[0] << "," << p[1] << "," << p[2];
      EXPECT_GT(p[1], p[2] - 4) << "green above blue: " << p[0] << "," << p[1] << "," << p[2];
      EXPECT_GE(mx - mn, mx / 8) << "not grey: " << p[0] << "," << p[1] << "," << p[2];
    }
  }
}
