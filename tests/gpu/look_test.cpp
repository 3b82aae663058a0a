/*
 * Exercises the look filters and chain stages on a real GPU context: each test builds filters,
 * sets their strength, runs a picture through renderChain or a GPUFilterPipeline and compares
 * output bytes with expected values. Two look classes are declared here: one whose shader cannot
 * compile, and one with three image slots whose hooks record when uniforms were looked up. Look
 * images are read from the resource folder, which some tests point at a temporary directory
 * through ResourceDirOverride. A count from inUse() is checked against its starting value to show
 * that a chain gives back what it took.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "GpuTestSupport.h"
#include "base/ZRLookRegistry.h"
#include "stages/ZRChainStageFilters.h"

using namespace gputest;
using kit::GPUFilterPtr;
using kit::Image;
using kit::ImagePtr;

namespace {

using Px = std::array<int, 4>;

// Runs the picture through a one-stage chain holding only f.
ImagePtr through(const GPUFilterPtr& f, const ImagePtr& pic) { return renderChain(pic, {f}); }

// Sets the strength and hands the same pointer back, so a filter can be made and tuned in one
// expression; a null filter from a failed create passes through untouched, leaving the caller's
// ASSERT_TRUE to catch it.
template <class T>
std::shared_ptr<T> withStrength(std::shared_ptr<T> f, double s) {
  if (f) f->setIntensity_insta(s);
  return f;
}

// A flat 512 x 512 mask of one grey level, bytes as a look image holds them.
std::vector<std::uint8_t> flatMask(std::uint8_t v) {
  // Every fourth byte is alpha; forcing it to 255 leaves an opaque mask whose colour bytes all
  // equal v.
  std::vector<std::uint8_t> m(512 * 512 * 4, v);
  for (std::size_t i = 3; i < m.size(); i += 4) m[i] = 255;
  return m;
}

// A shader that compiles in no world, for a look whose base refuses it.
const char* const kBrokenShader = "void main() { gl_FragColor = vec4(undeclared); }";

}  // namespace

// Compiling fails before the slot's image is read, so never_loaded.png need not exist;
// RefusedShaderLoadsNoImage checks that the log never names it.
ZR_DECLARE_LOOK(BrokenShaderTestFilter);
const ZRLookSpec& BrokenShaderTestFilter::lookSpec() {
  static const ZRLookSpec spec{"BrokenShaderTestFilter", kBrokenShader, {{"mask", "never_loaded.png", 4, 4, GL_RGBA}}};
  return spec;
}

namespace {

// Three slots of three file types and both channel orders, plus a uniform of its own.
const char* const kThreeSlotShader = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler2D texA;
uniform sampler2D texB;
uniform sampler2D texC;
uniform float fpercent;
uniform float gain;
void main()
{
    vec4 o = texture2D(inputImageTexture, textureCoordinate);
    vec3 look = vec3(texture2D(texA, textureCoordinate).r, texture2D(texB, textureCoordinate).r,
                     texture2D(texC, textureCoordinate).b) * gain;
    gl_FragColor = vec4(o.rgb + (look - o.rgb) * fpercent, 1.0);
}
)";

// A look with three slots and both the adjustable and lookup-image flags set; its hooks record
// whether the strength uniform and the third slot's uniform had been looked up when each hook ran.
class ThreeSlotTestFilter final : public ZRLookFilter {
  ZR_LOOK_BODY(ThreeSlotTestFilter)
 public:
  std::vector<std::string> order;  // uniform look-ups seen by the hooks

 protected:
  // Until lookup the strength uniform index is still negative, so the expected call order records
  // "before".
  void lookUpUniformsBefore() override { order.push_back(intensityInstaUniform() < 0 ? "before" : "late"); }
  // By now slot 2 has a location; gain belongs to this shader alone, so it can only be set after
  // lookup, and 1.0 leaves the look colours unscaled.
  void lookUpUniformsAfter() override {
    order.push_back(slotUniform(2) >= 0 ? "after" : "early");
    setFloat(1.0f, "gain");
  }
};

const ZRLookSpec& ThreeSlotTestFilter::lookSpec() {
  // Each slot gives a sampler name, a file under the resource folder, its required size and the
  // channel order used for upload; texB lies in a subfolder and is BGRA, and texC is a JPEG.
  static const ZRLookSpec spec{
      "ThreeSlotTestFilter",
      kThreeSlotShader,
      {{"texA", "a.png", 4, 4, GL_RGBA}, {"texB", "sub/b.png", 2, 1, GL_BGRA_EXT}, {"texC", "c.jpg", 16, 16, GL_RGBA}},
      /*declaresAdjustable=*/true,
      /*hasLookupImage=*/true};
  return spec;
}

}  // namespace

TEST(LookFilterTest, SlotsSitOnUnitsThreeUpInTheirChannelOrder) {
  TempDir dir;
  ResourceDirOverride res(dir.path());
  // Files are written at exactly the sizes the spec declares; a size mismatch would make create
  // fail.
  writeFile(dir.path() / "a.png", Image::filled(4, 4, 200, 10, 20)->encodePNG());
  writeFile(dir.path() / "sub" / "b.png", Image::filled(2, 1, 30, 40, 250)->encodePNG());
  writeFile(dir.path() / "c.jpg", Image::filled(16, 16, 60, 70, 80)->encodeJPEG(1.0));
  auto f = ThreeSlotTestFilter::create();
  ASSERT_TRUE(f);
  // create ran both hooks once each, first before and then after lookup.
  EXPECT_EQ(f->order, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(f->slotCount(), 3);
  EXPECT_TRUE(f->respondsToLookupImage());
  EXPECT_EQ(f->lookupImage(), nullptr);
  auto pic = Image::filled(7, 3, 100, 100, 100);
  // With fpercent at 0 the output is o.rgb + (look - o.rgb) * 0, which is the input.
  EXPECT_TRUE(allPixels(through(f, pic), {100, 100, 100, 255}));  // strength never set
  f->setIntensity_insta(1.0);
  // Slot 1 is declared BGRA: the texture's red is the file's blue.
  EXPECT_TRUE(allPixels(through(f, pic), {200, 250, 80, 255}, 1));
  GLint units[3] = {};
  gpu().runSync([&] {
    // Slot k is bound to texture unit k + 3; uniform reads need the GL context, so they run inside
    // runSync on the processing queue.
    for (int k = 0; k < 3; ++k) glGetUniformiv(f->program()->id(), f->slotUniform(k), &units[k]);
  });
  EXPECT_EQ(units[0], 3);
  EXPECT_EQ(units[1], 4);
  EXPECT_EQ(units[2], 5);
  // The upload operation ignores pointers beyond the class's slots.
  std::vector<std::uint8_t> a(4 * 4 * 4, 0), b(2 * 4, 0), c(16 * 16 * 4, 0), extra(4, 0);
  // All three slots are now zero, so at strength 1 every look channel is 0 and the output is
  // black.
  f->generateInputImageTexture(a.data(), b.data(), c.data(), extra.data());
  EXPECT_TRUE(allPixels(through(f, pic), {0, 0, 0, 255}));
}

// The shift is (strength - 0.5) * 0.3 of full scale, added to each colour channel and clamped. For
// example, strength 1.0 gives +0.15 * 255 = 38.25, so 100 becomes 138, 0 becomes 38 and 230 clamps
// to 255.
TEST(ChainStageTest, BrightnessShiftTable) {
  struct Case {
    double strength;
    Px in;
    Px want;
  };
  const Case cases[] = {
      {0.5, {100, 150, 200, 255}, {100, 150, 200, 255}},  // no change
      {1.0, {100, 230, 0, 255}, {138, 255, 38, 255}},     // +0.15, clamped at 1
      {0.0, {100, 30, 200, 255}, {62, 0, 162, 255}},      // -0.15 (also before any set)
      {2.0, {100, 100, 100, 255}, {215, 215, 215, 255}},  // out of range: +0.45
      {-1.0, {200, 200, 200, 255}, {85, 85, 85, 255}},    // out of range: -0.45
      {0.5, {60, 40, 20, 200}, {60, 40, 20, 200}},        // alpha kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    auto f = withStrength(ZelmoBrightnessFilter::create(), c.strength);
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->intensity_insta(), c.strength);  // stored unclamped
    // Builds a 5 x 3 picture whose 15 pixels all hold c.in, alpha included.
    auto pic = Image::create(5, 3, [&] {
      std::vector<std::uint8_t> v;
      for (int i = 0; i < 15; ++i)
        for (int k = 0; k < 4; ++k) v.push_back(std::uint8_t(c.in[k]));
      return v;
    }());
    EXPECT_TRUE(allPixels(through(f, pic), c.want));
  }
  // Never set: "fpercent" is 0, a shift of -0.15.
  auto unset = ZelmoBrightnessFilter::create();
  // So 100 - 0.15 * 255 rounds to 62.
  EXPECT_DOUBLE_EQ(unset->intensity_insta(), 0.0);
  EXPECT_TRUE(allPixels(through(unset, Image::filled(3, 3, 100, 100, 100)), {62, 62, 62, 255}));
}

TEST(ChainStageTest, BlurWeightsSharpCentreAndStrengthMix) {
  // 201 x 201 black with a white dot near a corner and one at the centre; one blur step is
  // about one pixel (5/1000 of 201).
  const int n = 201;
  std::vector<std::uint8_t> bytes(std::size_t(n) * n * 4, 0);
  auto setWhite = [&](int x, int y) {
    std::uint8_t* p = &bytes[(std::size_t(y) * n + x) * 4];
    p[0] = p[1] = p[2] = 255;
  };
  // Alpha is 255 everywhere and only red is read below, so the two dots alone decide each value.
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  setWhite(5, 5);
  setWhite(100, 100);
  auto pic = Image::create(n, n, bytes);

  auto full = through(withStrength(ZelmoBlurFilter::create(), 1.0), pic);
  ASSERT_TRUE(full);
  // Near the corner the dot spreads to its 8 neighbours at 0.111 each (28 of 255).
  for (auto [x, y] : {std::pair{4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}})
    EXPECT_NEAR(px(full, x, y)[0], 28, 1) << x << "," << y;
  EXPECT_NEAR(px(full, 5, 5)[0], 31, 1);  // its own 0.111 plus 1 % of sharpness
  // Three pixels to the right of the dot is beyond one step's reach and stays black.
  EXPECT_EQ(px(full, 8, 5)[0], 0);
  // The centre stays sharp.
  EXPECT_EQ(px(full, 100, 100), (Px{255, 255, 255, 255}));
  // The centre's neighbour stays black, so no blur spills out of the sharp centre.
  EXPECT_EQ(px(full, 101, 100), (Px{0, 0, 0, 255}));

  auto half = through(withStrength(ZelmoBlurFilter::create(), 0.5), pic);
  // Strength mixes linearly between the input and the full blur: half of 28 is 14.
  EXPECT_NEAR(px(half, 4, 5)[0], 14, 1);
  EXPECT_NEAR(px(half, 5, 5)[0], 143, 1);  // halfway between 255 and 31

  auto off = through(withStrength(ZelmoBlurFilter::create(), 0.0), pic);
  // At strength 0 the input bytes come back exactly, alpha included.
  EXPECT_EQ(off->data(), pic->data());

  // Flat grey stays flat everywhere (0.999 of 0.5 rounds back) and alpha becomes 1.
  auto grey = Image::create(9, 7, std::vector<std::uint8_t>(9 * 7 * 4, 128));
  // Input alpha is 128 as well, so the expected 255 shows alpha being forced opaque.
  EXPECT_TRUE(allPixels(through(withStrength(ZelmoBlurFilter::create(), 1.0), grey), {128, 128, 128, 255}));
}

// The mask darkens by multiplication, and strength mixes linearly from the input. For example,
// mask 128 at strength 1 gives 200 * 128 / 255 = 100.4, and strength 0.5 gives the halfway point
// 150.
TEST(ChainStageTest, VignetteMasksAndMixes) {
  auto f = ZelmoVignetteFilter::create();
  ASSERT_TRUE(f);
  // A freshly created vignette already holds a texture in slot 0, before any upload.
  const GLuint tex = f->slotTexture(0);
  ASSERT_NE(tex, 0u);
  auto pic = Image::filled(11, 9, 200, 100, 40);
  struct Case {
    std::uint8_t mask;
    double strength;
    Px want;
  };
  const Case cases[] = {
      {128, 1.0, {100, 50, 20, 255}},   // mean 0.5 halves
      {255, 1.0, {200, 100, 40, 255}},  // white keeps
      {128, 0.0, {200, 100, 40, 255}},  // strength 0 ignores the mask
      {128, 0.5, {150, 75, 30, 255}},   // linear mix
      {0, 2.0, {0, 0, 0, 255}},         // extrapolates below zero, clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mask));
    auto mask = flatMask(c.mask);
    // Each case overwrites the mask before it renders, so no case sees the previous case's mask.
    f->generateInputImageTexture(mask.data());
    EXPECT_EQ(f->slotTexture(0), tex);  // re-upload keeps the texture
    f->setIntensity_insta(c.strength);
    // A tolerance of 1 covers the rounding in the multiply, as with 100.4 above.
    EXPECT_TRUE(allPixels(through(f, pic), c.want, 1));
  }
  // Alpha becomes 1.
  auto translucent = Image::filled(3, 3, 100, 100, 100, 128);
  f->generateInputImageTexture(flatMask(255).data());
  // Only alpha is checked: the white mask keeps the colour, and alpha goes from 128 to 255.
  EXPECT_EQ(px(through(f, translucent), 1, 1)[3], 255);
}

// With the mask from the resource folder, the centre keeps its value and each corner falls to
// about half, 102 of 200.
TEST(ChainStageTest, GeneratedVignetteMaskFallsOffTowardTheCorners) {
  auto f = withStrength(ZelmoVignetteFilter::create(), 1.0);
  ASSERT_TRUE(f);
  auto out = through(f, Image::filled(101, 101, 200, 200, 200));
  ASSERT_TRUE(out);
  EXPECT_NEAR(px(out, 50, 50)[0], 200, 2);
  for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {0, 100}, {100, 100}})
    EXPECT_NEAR(px(out, x, y)[0], 102, 6) << x << "," << y;
  // Starting above 255 lets the first sample pass; stepping 5 pixels along the diagonal from
  // centre to corner, no value may exceed the one before it.
  int previous = 256;
  for (int i = 50; i >= 0; i -= 5) {
    const int v = px(out, i, i)[0];
    EXPECT_LE(v, previous);
    previous = v;
  }
}

// Origin copies its input exactly at strength 0.3; it counts as adjustable but has no lookup
// image.
TEST(ChainStageTest, PassThroughLooks) {
  auto pic = gradient(7, 5);
  auto origin = withStrength(ZelmoOriginFilter::create(), 0.3);
  ASSERT_TRUE(origin);
  EXPECT_EQ(through(origin, pic)->data(), pic->data());
  EXPECT_TRUE(origin->conformsToAdjustableFilter());
  EXPECT_FALSE(origin->respondsToLookupImage());

  auto original = ZROriginalFilter::create();
  ASSERT_TRUE(original);
  // Used through the base interface, neither strength 0 nor strength 7 changes the output.
  ZRAdjustableFilter& adjustable = *original;
  adjustable.setIntensity_insta(0.0);
  adjustable.setIntensity_insta(7.0);
  EXPECT_EQ(through(original, pic)->data(), pic->data());
  EXPECT_TRUE(adjustable.respondsToLookupImage());
  EXPECT_EQ(adjustable.lookupImage(), nullptr);

  // Translucent pixels keep their alpha through both.
  auto translucent = Image::filled(3, 3, 200, 100, 0, 100);
  EXPECT_EQ(through(origin, translucent)->data(), translucent->data());
  EXPECT_EQ(through(original, translucent)->data(), translucent->data());
}

// Every stage sits at its no-change strength: brightness 0.5, blur 0, vignette 0. Any byte
// difference, including rows swapped top to bottom, would therefore come from the chain itself.
TEST(ChainStageTest, FullChainKeepsRowOrderAtNeutralStrengths) {
  auto pic = gradient(13, 7);
  auto out = renderChain(
      pic, {withStrength(ZelmoBrightnessFilter::create(), 0.5), withStrength(ZelmoOriginFilter::create(), 1.0),
            withStrength(ZelmoBlurFilter::create(), 0.0), withStrength(ZelmoVignetteFilter::create(), 0.0)});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data(), pic->data());
}

// Two pipelines with separate sources and filters run alternately three times; a strength leaking
// between programs would show in the other chain. In A, 100 drops to 62 at brightness 0, then 62 *
// 128 / 255 is about 31; in B, brightness 1 gives 138 and the vignette at 0 leaves it.
TEST(ChainStageTest, TwoChainsWithDifferentStrengthsDoNotShareUniforms) {
  auto pic = Image::filled(5, 5, 100, 100, 100);
  auto sourceA = kit::GPUPicture::create(pic), sourceB = kit::GPUPicture::create(pic);
  auto darkA = withStrength(ZelmoBrightnessFilter::create(), 0.0);
  auto vigA = withStrength(ZelmoVignetteFilter::create(), 1.0);
  auto brightB = withStrength(ZelmoBrightnessFilter::create(), 1.0);
  auto vigB = withStrength(ZelmoVignetteFilter::create(), 0.0);
  vigA->generateInputImageTexture(flatMask(128).data());
  kit::GPUFilterPipeline a({darkA, vigA}, sourceA, nullptr);
  kit::GPUFilterPipeline b({brightB, vigB}, sourceB, nullptr);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(allPixels(sourceA->processImageUpToFilter(vigA), {31, 31, 31, 255}, 1));
    EXPECT_TRUE(allPixels(sourceB->processImageUpToFilter(vigB), {138, 138, 138, 255}));
  }
}

// The vignette's slot texture exists while the filter lives and is deleted when its last pointer
// goes; the frame's render targets are returned too, so inUse() comes back to base.
TEST(LookFilterTest, TexturesAndRenderTargetsAreReleasedOnDestruction) {
  const std::size_t base = inUse();
  GLuint tex = 0;
  {
    auto f = withStrength(ZelmoVignetteFilter::create(), 1.0);
    ASSERT_TRUE(f);
    tex = f->slotTexture(0);
    // glIsTexture needs the GL context, so it runs inside runSync.
    gpu().runSync([&] { EXPECT_EQ(glIsTexture(tex), GL_TRUE); });
    ASSERT_TRUE(through(f, Image::filled(5, 3, 1, 2, 3)));
  }
  gpu().runSync([&] { EXPECT_EQ(glIsTexture(tex), GL_FALSE); });
  EXPECT_EQ(inUse(), base);
}

// Each filter has its own program, so two blurs keep different values; -3.5 is stored as given,
// outside 0 to 1.
TEST(LookFilterTest, StrengthReachesTheFiltersOwnProgram) {
  auto a = ZelmoBlurFilter::create(), b = ZelmoBlurFilter::create();
  ASSERT_TRUE(a && b);
  a->setIntensity_insta(0.25);
  b->setIntensity_insta(-3.5);
  EXPECT_FLOAT_EQ(a->floatUniformValue(a->intensityInstaUniform()), 0.25f);
  EXPECT_FLOAT_EQ(b->floatUniformValue(b->intensityInstaUniform()), -3.5f);
  EXPECT_DOUBLE_EQ(b->intensity_insta(), -3.5);
}

// The resource folder is an empty temporary directory, so the vignette's image cannot be found;
// create returns null and logs the file name.
TEST(LookFilterTest, MissingOrMisSizedLookImageFailsCreationCleanly) {
  TempDir dir;
  ResourceDirOverride res(dir.path());
  {
    LogCapture log;
    EXPECT_EQ(ZelmoVignetteFilter::create(), nullptr);
    EXPECT_TRUE(log.contains("vignette_vignette.jpg"));
  }
  // An image of the wrong size is refused, and the log gives the size it needs.
  writeFile(dir.path() / "vignette_vignette.jpg", Image::filled(100, 100, 255, 255, 255)->encodeJPEG(1.0));
  {
    LogCapture log;
    EXPECT_EQ(ZelmoVignetteFilter::create(), nullptr);
    EXPECT_TRUE(log.contains("expected 512x512"));
  }
  // A six-byte file under the same name also makes create return null.
  writeFile(dir.path() / "vignette_vignette.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
  EXPECT_EQ(ZelmoVignetteFilter::create(), nullptr);
  // Looks without images do not care about the resource folder.
  EXPECT_TRUE(ZelmoBlurFilter::create());
}

// The shader is compiled before any slot image is read: the log carries the compiler's complaint
// about undeclared but never the image name.
TEST(LookFilterTest, RefusedShaderLoadsNoImage) {
  LogCapture log;
  EXPECT_EQ(BrokenShaderTestFilter::create(), nullptr);
  EXPECT_TRUE(log.contains("undeclared"));
  EXPECT_FALSE(log.contains("never_loaded.png"));
}

// Each stage class can be made from its class name and yields an adjustable filter; an unknown
// name gives null, and registering a name that is already taken is refused.
TEST(LookRegistryTest, StagesAreMadeByClassName) {
  for (const char* name :
       {"ZelmoBrightnessFilter", "ZelmoBlurFilter", "ZelmoVignetteFilter", "ZelmoOriginFilter", "ZROriginalFilter"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ZRLookRegistry::isRegistered(name));
    GPUFilterPtr f = ZRLookRegistry::create(name);
    ASSERT_TRUE(f);
    auto* adjustable = dynamic_cast<ZRAdjustableFilter*>(f.get());
    ASSERT_NE(adjustable, nullptr);
    adjustable->setIntensity_insta(0.5);
  }
  EXPECT_EQ(ZRLookRegistry::create("NoSuchFilter"), nullptr);
  EXPECT_FALSE(ZRLookRegistry::registerClass("ZelmoBlurFilter", [] { return GPUFilterPtr(); }));
  EXPECT_TRUE(dynamic_cast<ZelmoVignetteFilter*>(ZRLookRegistry::create("ZelmoVignetteFilter").get()));
}

// Three threads each build their own source, brightness and blur, run ten frames and count frames
// whose pixel lies within 1 of the expected value. Blur leaves the flat picture unchanged; for
// example, level 120 at strength 1 expects 120 + lround(0.5 * 0.3 * 255) = 120 + 38 = 158.
TEST(ChainStageTest, ChainsDrivenFromSeveralThreadsAtOnce) {
  const std::size_t base = inUse();
  auto worker = [](int level, double strength, int* good) {
    auto source = kit::GPUPicture::create(Image::filled(9, 5, std::uint8_t(level), 80, 80));
    auto brightness = withStrength(ZelmoBrightnessFilter::create(), strength);
    auto blur = withStrength(ZelmoBlurFilter::create(), 1.0);
    kit::GPUFilterPipeline chain({brightness, blur}, source, nullptr);
    const int want = level + int(std::lround((strength - 0.5) * 0.3 * 255));
    for (int i = 0; i < 10; ++i) {
      auto out = source->processImageUpToFilter(blur);
      if (out && std::abs(px(out, 4, 2)[0] - want) <= 1) ++*good;
    }
  };
  int good[3] = {};
  std::thread a(worker, 100, 0.0, &good[0]), b(worker, 120, 1.0, &good[1]), c(worker, 140, 0.5, &good[2]);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(good[0], 10);
  EXPECT_EQ(good[1], 10);
  EXPECT_EQ(good[2], 10);
  // Each chain was destroyed when its worker returned, so every lock is back.
  EXPECT_EQ(inUse(), base);
}
