#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "CatalogueSupport.h"
#include "FiltersTestSupport.h"
#include "ZREngineBase.h"
#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/Capture.h"
#include "kit/GPU.h"
#include "stages/ZRChainStageFilters.h"

using namespace filtertest;
using zr_catalogue::lookIntensity;

namespace {

// O and P: looks with a strength; Q: the pass-through; X: a class no look has.
const char* const kCatalogue = R"([
  {"type": "public", "filters": [
    {"identifier": "O", "class": "ZelmoOriginFilter", "intensity": 0.6},
    {"identifier": "P", "class": "ZelmoOriginFilter", "intensity": 0.9},
    {"identifier": "Q", "class": "ZROriginalFilter", "intensity": 1},
    {"identifier": "X", "class": "NoSuchLookFilter", "intensity": 0.5},
    {"identifier": "C", "class": "ZelmoL023Filter", "intensity": 0.8},
    {"identifier": "E"}]}
])";

class EngineTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    s = store(kCatalogue);
    for (const auto& f : *s->localFilters()) byId[f->identifier()] = f;
  }
  double strength(const kit::GPUFilterPtr& f) { return lookIntensity(f).value_or(-1); }
  std::shared_ptr<ZRFilterDataSource> s;
  std::map<std::string, ZRFilterPtr> byId;
};

TEST_F(EngineTest, BuildsFourStagesFromTheSettings) {
  auto p = ZREditParam::create();
  p->setBrightness(0.4);
  p->setVignette(true);
  auto e = ZREngineBase::engineWithParam(p);
  EXPECT_EQ(e->param(), p);
  EXPECT_DOUBLE_EQ(strength(e->brightnessFilter()), 0.7);
  EXPECT_DOUBLE_EQ(strength(e->vignetteFilter()), 1);
  EXPECT_DOUBLE_EQ(strength(e->blurFilter()), 0);
  EXPECT_DOUBLE_EQ(strength(e->currentFilter()), static_cast<double>(0.6f));
  EXPECT_EQ(e->input(), e->brightnessFilter());
  EXPECT_EQ(e->output(), e->vignetteFilter());
  ASSERT_EQ(e->pipeline()->filters().size(), 2u);
  EXPECT_EQ(e->pipeline()->filters()[0], e->currentFilter());
  EXPECT_EQ(e->pipeline()->filters()[1], e->blurFilter());
  EXPECT_EQ(e->brightnessFilter()->targets(), std::vector<kit::GPUInputPtr>{e->currentFilter()});
  EXPECT_EQ(e->blurFilter()->targets(), std::vector<kit::GPUInputPtr>{e->vignetteFilter()});
}

TEST_F(EngineTest, FollowsEveryChangeOfItsSettings) {
  auto p = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(p);
  const auto first = e->currentFilter();

  p->setFilterIntensity(0.25);
  EXPECT_DOUBLE_EQ(strength(e->lookFilter()), 0.25);

  p->setFilter(byId["P"]);
  auto second = e->lookFilter();
  EXPECT_NE(second, first);
  EXPECT_EQ(e->currentFilter(), first);  // still the look the chain was built with
  EXPECT_DOUBLE_EQ(strength(second), static_cast<double>(0.9f));
  EXPECT_EQ(e->brightnessFilter()->targets(), std::vector<kit::GPUInputPtr>{second});
  EXPECT_EQ(second->targets(), std::vector<kit::GPUInputPtr>{e->blurFilter()});
  p->setFilterIntensity(0.25);
  EXPECT_DOUBLE_EQ(strength(e->lookFilter()), 0.25);

  p->setFilter(byId["P"]);  // the same entry again: a fresh look
  EXPECT_NE(e->lookFilter(), second);
  EXPECT_DOUBLE_EQ(strength(e->lookFilter()), 0.25);

  p->setBrightness(-1);
  p->toggleBlur();
  p->toggleVignette();
  EXPECT_DOUBLE_EQ(strength(e->brightnessFilter()), 0);
  EXPECT_DOUBLE_EQ(strength(e->blurFilter()), 1);
  EXPECT_DOUBLE_EQ(strength(e->vignetteFilter()), 1);
  p->setBeautyLevel(0);
  EXPECT_EQ(e->pipeline()->filters().size(), 2u);
}

TEST_F(EngineTest, UpdateToParamCopiesOnlyWhatDiffers) {
  auto own = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(own->copy());
  const auto built = e->lookFilter();

  auto other = own->copy();
  other->setFilterIntensity(0.3);
  e->updateToParam(other);
  EXPECT_EQ(e->lookFilter(), built);  // same entry object: only the strength
  EXPECT_DOUBLE_EQ(strength(built), 0.3);

  other->setBeautyLevel(5);
  e->updateToParam(other);
  EXPECT_EQ(e->lookFilter(), built);
  EXPECT_EQ(e->param()->beautyLevel(), 3u);

  other->setFilter(byId["O"]->copy());  // another object of the same entry
  other->setFilterIntensity(0.3);
  e->updateToParam(other);
  EXPECT_NE(e->lookFilter(), built);
  EXPECT_DOUBLE_EQ(strength(e->lookFilter()), 0.3);

  other->setFilter(byId["P"]);  // strength equal to P's default
  e->updateToParam(other);
  EXPECT_DOUBLE_EQ(e->param()->filterIntensity(), static_cast<double>(0.9f));
  EXPECT_DOUBLE_EQ(strength(e->lookFilter()), static_cast<double>(0.9f));

  other->setBrightness(0.5);
  other->setBlur(true);
  other->setVignette(true);
  e->updateToParam(other);
  EXPECT_DOUBLE_EQ(strength(e->brightnessFilter()), 0.75);
  EXPECT_DOUBLE_EQ(strength(e->blurFilter()), 1);
  EXPECT_DOUBLE_EQ(strength(e->vignetteFilter()), 1);
}

TEST_F(EngineTest, AFilterWithoutALookNeverLeavesAHole) {
  EXPECT_EQ(byId["E"]->gpuFilter(), nullptr);
  auto o1 = byId["O"]->gpuFilter(), o2 = byId["O"]->gpuFilter();
  ASSERT_TRUE(o1 && o2);
  EXPECT_NE(o1, o2);

  LogCapture log;
  EXPECT_EQ(byId["X"]->gpuFilter(), nullptr);
  EXPECT_TRUE(log.contains("NoSuchLookFilter"));

  auto p = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(p);
  const auto before = e->lookFilter();
  p->setFilter(byId["X"]);
  EXPECT_EQ(e->lookFilter(), before);  // the previous look stays linked
  p->setFilter(byId["E"]);
  EXPECT_EQ(e->lookFilter(), before);

  auto q = ZREditParam::create();
  q->setFilter(byId["X"]);
  auto built = ZREngineBase::engineWithParam(q);  // built on it: a pass-through
  ASSERT_NE(built->lookFilter(), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ZROriginalFilter>(built->lookFilter()), nullptr);
  auto pic = kit::Image::filled(4, 4, 90, 120, 150);
  auto source = kit::GPUPicture::create(pic);
  source->addTarget(built->input());
  q->setBrightness(0);
  EXPECT_EQ(source->processImageUpToFilter(built->output())->data(), pic->data());
}

TEST_F(EngineTest, RendersPicturesThroughTheFourStages) {
  auto p = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(p);
  auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  ASSERT_TRUE(portrait);
  auto source = kit::GPUPicture::create(portrait);
  source->addTarget(e->input());
  auto neutral = source->processImageUpToFilter(e->output());
  ASSERT_TRUE(neutral);
  EXPECT_EQ(neutral->data(), portrait->data());

  p->setBrightness(1);  // +0.15 on every channel
  auto flat = kit::Image::filled(8, 8, 100, 100, 100);
  auto flatSource = kit::GPUPicture::create(flat);
  flatSource->addTarget(e->input());
  auto brighter = flatSource->processImageUpToFilter(e->output());
  ASSERT_TRUE(brighter);
  const std::uint8_t* px = brighter->pixel(3, 3);
  EXPECT_NEAR(px[0], 138, 1);
  EXPECT_NEAR(px[1], 138, 1);

  p->setFilter(byId["Q"]);
  p->setBrightness(0);
  auto again = flatSource->processImageUpToFilter(e->output());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data(), flat->data());
}

// Brightness 0 and blur off skip those stages' draws; the picture must be the one the full
// chain draws, and a capture at a skipping stage still gets its frame.
TEST_F(EngineTest, NeutralStagesSkipTheirDrawsWithoutChangingThePicture) {
  std::vector<std::uint8_t> px(64 * 48 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 % 251);
  // Translucent too (premultiplied): the vignette stage when off must still make it opaque.
  std::vector<std::uint8_t> clear(px.size());
  for (std::size_t i = 0; i < clear.size(); i += 4) {
    const std::uint8_t a = std::uint8_t(40 + i / 4 % 200);
    for (int k = 0; k < 3; ++k) clear[i + k] = std::uint8_t(px[i + k] * a / 255);
    clear[i + 3] = a;
  }
  for (auto picture : {kit::Image::create(64, 48, std::move(px)), kit::Image::create(64, 48, std::move(clear))}) {
    auto render = [&](bool skips, bool vignette) {
      auto p = ZREditParam::create();
      p->setFilter(byId["O"]);
      p->setVignette(vignette);
      auto e = ZREngineBase::engineWithParam(p);
      std::static_pointer_cast<ZelmoBrightnessFilter>(e->brightnessFilter())->setSkipsNeutralDraws(skips);
      std::static_pointer_cast<ZelmoBlurFilter>(e->blurFilter())->setSkipsNeutralDraws(skips);
      std::static_pointer_cast<ZelmoVignetteFilter>(e->vignetteFilter())->setSkipsNeutralDraws(skips);
      auto source = kit::GPUPicture::create(picture);
      source->addTarget(e->input());
      auto atBlur = source->processImageUpToFilter(e->blurFilter());
      EXPECT_TRUE(atBlur) << "a capture at a skipping stage is drawn";
      // Shown in a view of its size, with no capture anywhere: the way the live road skips.
      auto view = kit::GPUView::create({64, 48});
      view->setSize({64, 48});
      e->output()->addTarget(view);
      EXPECT_TRUE(source->processImageSynchronously());
      return view->snapshot();
    };
    for (bool vignette : {false, true}) {
      SCOPED_TRACE(vignette);
      auto skipped = render(true, vignette), drawn = render(false, vignette);
      ASSERT_TRUE(skipped && drawn);
      EXPECT_EQ(skipped->data(), drawn->data());
      EXPECT_EQ(skipped->pixel(5, 5)[3], 255);
    }
  }
}

TEST_F(EngineTest, LooksAreSwappedBetweenFramesWhileFramesRun) {
  auto p = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(p);
  auto pic = kit::Image::filled(32, 32, 100, 100, 100);
  auto source = kit::GPUPicture::create(pic);
  source->addTarget(e->input());
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread feeder([&] {
    while (!stop) {
      if (source->processImageSynchronously()) ++frames;
    }
  });
  // At least 40 swaps, and on until frames have run among them (the feeder may start late).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 40 || (frames.load() < 3 && std::chrono::steady_clock::now() < until); ++i)
    p->setFilter(byId[i % 2 ? "O" : "P"]);
  stop = true;
  feeder.join();
  EXPECT_GT(frames.load(), 0);
  auto out = source->processImageUpToFilter(e->output());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data(), pic->data());
}

// Looks land class by class: every catalogue look that can be made joins the chain and
// renders; one that cannot yet (class or look images missing) leaves the previous look.
TEST_F(EngineTest, EveryCatalogueLookThatCanBeMadeJoinsTheChain) {
  auto real = std::make_shared<ZRFilterDataSource>();
  ZRFilterDataSource::setSharedInstanceForTesting(real);
  for (const auto& g : real->allFilterGroup()) real->markDownloadGroup(g);
  ASSERT_EQ(real->localFilters()->size(), 80u);
  auto p = ZREditParam::create();
  auto e = ZREngineBase::engineWithParam(p);
  auto source = kit::GPUPicture::create(kit::Image::filled(16, 16, 150, 110, 90));
  source->addTarget(e->input());
  int built = 0;
  LogCapture quiet;  // looks that cannot be made yet say so in the log
  for (const auto& f : *real->localFilters()) {
    SCOPED_TRACE(f->className());
    const kit::GPUFilter* before = e->lookFilter().get();
    const std::size_t logged = quiet.count();
    p->setFilter(f);
    ASSERT_NE(e->lookFilter(), nullptr);
    if (quiet.count() > logged) {  // the look could not be made
      EXPECT_FALSE(ZRLookRegistry::isRegistered(f->className()) && f->gpuFilter());
      EXPECT_EQ(e->lookFilter().get(), before);
      continue;
    }
    ++built;
    EXPECT_NE(e->lookFilter().get(), before);
    auto out = source->processImageUpToFilter(e->output());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 16);
  }
  EXPECT_GE(built, 1);
  std::printf("%d of %zu catalogue looks made\n", built, real->localFilters()->size());
}

TEST_F(EngineTest, ReleasingTheChainEndsItsObservations) {
  auto p = ZREditParam::create();
  std::weak_ptr<kit::GPUFilter> look;
  {
    auto e = ZREngineBase::engineWithParam(p);
    look = e->lookFilter();
  }
  EXPECT_TRUE(look.expired());
  p->setFilter(byId["P"]);  // nobody left to hear it
  p->setBrightness(0.2);
}

}  // namespace

namespace {

// The live road of the camera screen (camera frame -> chain -> a 750 x 1000 aspect-fill view)
// with the chain run at the view's pixel size on frames marked live, as the camera marks them,
// must show what the road at the camera's full size shows: the same scene-camera frame through
// both, every look setting the screen has.
TEST_F(EngineTest, TheLiveRoadAtThePreviewsSizeShowsWhatTheFullSizeRoadShows) {
  if (!kit::Image::imageNamedNoCache("astronaut.png")) GTEST_SKIP() << "no sample portrait";
  struct Case {
    kit::CaptureSessionPreset preset;  // the frame: its still, landscape
    const char* look;
    bool vignette, blur;
  };
  using P = kit::CaptureSessionPreset;
  const Case cases[] = {
      {P::Photo, "C", false, false},
      {P::Photo, "C", true, false},
      {P::Photo, "O", true, true},
      {P::Preset1920x1080, "C", true, false},
  };
  auto scene = kit::CaptureDevice::makeSceneCamera({});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.preset) << c.look << c.vignette << c.blur);
    kit::PixelBufferPtr frame = scene->captureStill(c.preset);
    ASSERT_TRUE(frame);
    kit::PixelBufferLock lock(frame, kit::PixelBuffer::ReadOnly);
    auto show = [&](bool atPreviewSize, kit::GPUSize* chainSize) {
      auto p = ZREditParam::create();
      p->setFilter(byId[c.look]);
      p->setVignette(c.vignette);
      p->setBlur(c.blur);
      auto e = ZREngineBase::engineWithParam(p);
      auto input = kit::GPUYCbCrInput::create();
      input->setScalesToTargets(atPreviewSize);
      input->setMarksLivePreview(atPreviewSize);  // as the camera marks its frames
      input->setRotation(kit::GPUYCbCrInput::Rotation::RightFlipHorizontal);
      auto view = kit::GPUView::create({1, 1});
      view->setFillMode(kit::GPUView::FillMode::PreserveAspectRatioAndFill);
      view->setSize({750, 1000});
      input->addTarget(e->input());
      e->output()->addTarget(view);
      EXPECT_TRUE(input->processFrame(frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0),
                                      frame->baseAddressOfPlane(1), frame->bytesPerRowOfPlane(1),
                                      {frame->width(), frame->height()}, kit::GPUYCbCrInput::Range::Full));
      kit::GPUContext::shared().runSync([&] { *chainSize = e->vignetteFilter()->outputFrameSize(); });
      return view->snapshot();
    };
    kit::GPUSize fullSize, previewSize;
    auto full = show(false, &fullSize), preview = show(true, &previewSize);
    ASSERT_TRUE(full && preview);
    EXPECT_EQ(fullSize, (kit::GPUSize{frame->height(), frame->width()}));
    EXPECT_EQ(previewSize.width, 750);  // the chain ran at the pixels the view shows
    EXPECT_LT(previewSize.height, fullSize.height);
    double sum = 0;
    int far = 0;
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 750; ++x)
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int(full->pixel(x, y)[k]) - int(preview->pixel(x, y)[k]));
          sum += d;
          far += d > 24;
        }
    const double mean = sum / (750.0 * 1000 * 3);
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(far, 750 * 1000 * 3 / 1000) << "more than one value in a thousand is off by over 24";
    std::printf("frame %dx%d look %s vignette %d blur %d: mean difference %.3f, %d values over 24\n", frame->width(),
                frame->height(), c.look, c.vignette, c.blur, mean, far);
  }
}

}  // namespace

namespace {

// One bi-planar frame: luma plane, interleaved Cb,Cr plane.
struct Planes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> luma, chroma;
};

// Every luma level across, and a 16 x 16 grid of Cb,Cr pairs down and across the chroma plane:
// the whole range of blue levels with red and green at and past the cube's clamp.
Planes sweepFrame() {
  Planes f{256, 256, std::vector<std::uint8_t>(256 * 256), std::vector<std::uint8_t>(256 * 128)};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) f.luma[std::size_t(y) * 256 + x] = std::uint8_t((x + 3 * y) % 256);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      f.chroma[std::size_t(y) * 256 + 2 * x] = std::uint8_t(x * 2 + (y % 8) * 16);
      f.chroma[std::size_t(y) * 256 + 2 * x + 1] = std::uint8_t(y * 2 + (x % 8) * 16);
    }
  return f;
}

// The camera screen's live road, the look and strength of `filter`: live preview frames drawn
// the cheaper way must stay within a level or two of the look's own drawing, and a frame kept
// by a capture anywhere after the camera is drawn exactly as before.
TEST_F(EngineTest, LivePreviewFramesStayWithinALevelOrTwoOfTheLooksOwnDrawing) {
  std::vector<Planes> frames = {sweepFrame()};
  if (kit::Image::imageNamedNoCache("astronaut.png")) {
    kit::PixelBufferPtr still = kit::CaptureDevice::makeSceneCamera({})->captureStill(kit::CaptureSessionPreset::Photo);
    ASSERT_TRUE(still);
    kit::PixelBufferLock lock(still, kit::PixelBuffer::ReadOnly);
    Planes f{still->width(), still->height(), {}, {}};
    for (int y = 0; y < f.height; ++y) {
      const auto* row = still->baseAddressOfPlane(0) + std::size_t(y) * still->bytesPerRowOfPlane(0);
      f.luma.insert(f.luma.end(), row, row + f.width);
    }
    for (int y = 0; y < (f.height + 1) / 2; ++y) {
      const auto* row = still->baseAddressOfPlane(1) + std::size_t(y) * still->bytesPerRowOfPlane(1);
      f.chroma.insert(f.chroma.end(), row, row + 2 * ((f.width + 1) / 2));
    }
    frames.push_back(std::move(f));
  }
  struct Case {
    const char* look;
    double strength;
    bool exact;  // the live road shows the very same bytes
  };
  const Case cases[] = {{"ZelmoL023Filter", 0.8, false},    {"ZelmoL028Filter", 1.0, false},
                        {"ZelmoL041Filter", 1.0, false},    {"ZelmoL058Filter", 0.5, false},
                        {"ZelmoXNaiChaFilter", 1.0, false}, {"ZROriginalFilter", 1.0, true}};
  for (const Planes& frame : frames)
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.look << " " << c.strength << " on " << frame.width << "x" << frame.height);
      // The frame through camera -> chain -> a view of the frame's size; `capture` keeps the
      // chain's last frame as a picture instead.
      auto show = [&](bool live, bool capture) {
        auto look = ZRLookRegistry::create(c.look);
        EXPECT_TRUE(look);
        auto p = ZREditParam::create();
        p->setFilter(byId["C"]);
        auto e = ZREngineBase::engineWithParam(p);
        zr_catalogue::setLookIntensity(look, c.strength);
        kit::GPUContext::shared().runSync([&] { e->pipeline()->replaceFilterAtIndex(0, look); });
        auto input = kit::GPUYCbCrInput::create();
        input->setScalesToTargets(true);
        input->setMarksLivePreview(live);
        auto view = kit::GPUView::create({1, 1});
        view->setSize({frame.width, frame.height});
        input->addTarget(e->input());
        e->output()->addTarget(view);
        if (capture) e->output()->useNextFrameForImageCapture();
        EXPECT_TRUE(input->processFrame(frame.luma.data(), std::size_t(frame.width), frame.chroma.data(),
                                        std::size_t(2 * ((frame.width + 1) / 2)), {frame.width, frame.height},
                                        kit::GPUYCbCrInput::Range::Full));
        return capture ? e->output()->imageFromCurrentFramebuffer() : view->snapshot();
      };
      auto exact = show(false, false), live = show(true, false);
      ASSERT_TRUE(exact && live);
      ASSERT_EQ(exact->width(), live->width());
      double sum = 0;
      int worst = 0;
      for (int y = 0; y < exact->height(); ++y)
        for (int x = 0; x < exact->width(); ++x)
          for (int k = 0; k < 4; ++k) {
            const int d = std::abs(int(exact->pixel(x, y)[k]) - int(live->pixel(x, y)[k]));
            sum += d;
            worst = std::max(worst, d);
          }
      const double mean = sum / (double(exact->width()) * exact->height() * 3);
      EXPECT_LT(mean, 1.0);
      EXPECT_LE(worst, c.exact ? 0 : 3);
      std::printf("%s at %.1f on %dx%d: mean difference %.3f, largest %d\n", c.look, c.strength, frame.width,
                  frame.height, mean, worst);
      auto kept = show(true, true), keptExact = show(false, true);
      ASSERT_TRUE(kept && keptExact);
      EXPECT_EQ(kept->data(), keptExact->data()) << "a kept frame is drawn exactly";
      EXPECT_EQ(kept->data(), exact->data());
    }
}

}  // namespace
