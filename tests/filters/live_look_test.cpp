#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"
#include "p1/ZRPortraitCubePreview.h"
#include "stages/ZRChainStageFilters.h"

namespace {

// RGBA frames with rows `pitch` bytes apart (padding past each row's pixels).
struct HostFrame {
  kit::GPUSize size;
  std::size_t pitch = 0;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* row(int y) const { return bytes.data() + pitch * std::size_t(y); }
};

// Every blue level across, red and green down in steps that reach past the cube's clamp (0.95);
// the padding of each row holds bytes no pixel has.
HostFrame colourSweep() {
  HostFrame f{{256, 96}, 256 * 4 + 12, {}};
  f.bytes.assign(f.pitch * 96, 77);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* p = f.bytes.data() + f.pitch * std::size_t(y) + std::size_t(x) * 4;
      p[0] = std::uint8_t(std::min(255, (y % 12) * 23 + x % 7));
      p[1] = std::uint8_t(std::min(255, (y / 12) * 36 + (x * 5) % 11));
      p[2] = std::uint8_t(x);
      p[3] = 255;
    }
  return f;
}

HostFrame fromPicture(const kit::ImagePtr& picture) {
  HostFrame f{{picture->width(), picture->height()}, std::size_t(picture->width()) * 4, picture->copyData()};
  return f;
}

// Sends frames as the camera does: uploaded from memory, opaque, live unless a capture is
// pending after it, and with `host` set their bytes as the frame's host pixels (the alphas
// are uploaded as they are even when the frame is not marked opaque). `named`: the size the
// targets are told, the frame's own by default.
class MemoryFrameSource : public kit::GPUOutput {
 public:
  void send(const HostFrame& frame, bool host, bool opaque = true, kit::GPUSize named = {}) {
    if (named.empty()) named = frame.size;
    kit::GPUContext::shared().runSync([&] {
      auto target = kit::GPUContext::shared().framebufferCache().fetch(frame.size);
      glActiveTexture(GL_TEXTURE4);
      glBindTexture(GL_TEXTURE_2D, target->texture());
      for (int y = 0; y < frame.size.height; ++y)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, frame.size.width, 1, GL_RGBA, GL_UNSIGNED_BYTE, frame.row(y));
      target->setOpaque(opaque);
      target->setLivePreview(!targetsKeepNextFrame());
      if (host)
        informTargets(target, named, 0, {frame.bytes.data(), frame.pitch});
      else
        informTargets(target, named, 0);
    });
  }
};

// A target that reads every frame it gets, and whether that frame had host pixels.
class FrameReader : public kit::GPUInput {
 public:
  std::vector<std::uint8_t> last;
  bool lastHadHostPixels = false;
  void setInputFramebuffer(kit::GPUFramebufferPtr framebuffer, int) override {
    if (framebuffer) framebuffer->lock();
    if (in_) in_->unlock();
    in_ = std::move(framebuffer);
  }
  void setInputSize(kit::GPUSize, int) override {}
  void newFrameReady(double, int) override {
    if (!in_) return;
    lastHadHostPixels = bool(in_->hostPixels());
    last = in_->readPixels();
    in_->unlock();
    in_ = nullptr;
  }

 private:
  kit::GPUFramebufferPtr in_;
};

// Mean and largest difference of two equally long byte runs, alpha included.
struct Difference {
  double mean = 0;
  int largest = 0;
};
Difference differenceOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Difference d;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int e = std::abs(int(a[i]) - int(b[i]));
    d.mean += e;
    d.largest = std::max(d.largest, e);
  }
  d.mean /= double(std::max<std::size_t>(a.size(), 1));
  return d;
}

const char* const kCubeLooks[] = {"ZelmoL023Filter", "ZelmoL028Filter", "ZelmoL041Filter", "ZelmoL058Filter",
                                  "ZelmoXNaiChaFilter"};

std::vector<HostFrame> testFrames() {
  std::vector<HostFrame> frames = {colourSweep()};
  if (kit::ImagePtr portrait = kit::Image::imageNamedNoCache("astronaut.png")) frames.push_back(fromPicture(portrait));
  return frames;
}

// The live frame in host memory is mapped on the CPU instead of drawn: the bytes must be the
// map's, rows and padding read right, and stay within a level of the preview pass's drawing.
TEST(LiveLookTest, FramesInHostMemoryAreMappedWithinALevelOfThePreviewPass) {
  for (const HostFrame& frame : testFrames())
    for (const char* name : kCubeLooks)
      for (const double strength : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(::testing::Message()
                     << name << " at " << strength << " on " << frame.size.width << "x" << frame.size.height);
        auto look = std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create(name));
        ASSERT_TRUE(look);
        look->setIntensity_insta(strength);
        auto source = std::make_shared<MemoryFrameSource>();
        auto reader = std::make_shared<FrameReader>();
        source->addTarget(look);
        look->addTarget(reader);
        source->send(frame, /*host=*/false);
        const std::vector<std::uint8_t> drawn = reader->last;
        source->send(frame, /*host=*/true);
        const std::vector<std::uint8_t> mapped = reader->last;
        ASSERT_EQ(drawn.size(), std::size_t(frame.size.width) * frame.size.height * 4);
        ASSERT_EQ(mapped.size(), drawn.size());
        EXPECT_FALSE(reader->lastHadHostPixels) << "the look's own frame is in the GPU only";

        // The very bytes of the map, row by row.
        kit::ImagePtr cube = kit::Image::imageNamedNoCache(look->spec().slots.front().imageName);
        ASSERT_TRUE(cube);
        const auto table = zrportrait::bakeCubeTable(cube->bytes(), cube->width(), cube->height());
        std::vector<std::uint8_t> want(drawn.size());
        const std::size_t pitch = std::size_t(frame.size.width) * 4;
        for (int y = 0; y < frame.size.height; ++y)
          zrportrait::mapThroughCubeTable(table.data(), frame.row(y), want.data() + pitch * std::size_t(y),
                                          frame.size.width, float(strength));
        EXPECT_EQ(mapped, want);

        const Difference d = differenceOf(mapped, drawn);
        EXPECT_LT(d.mean, 0.5);
        EXPECT_LE(d.largest, 2);
        std::printf("%s at %.1f on %dx%d: host road against the pass: mean %.3f, largest %d\n", name, strength,
                    frame.size.width, frame.size.height, d.mean, d.largest);
      }
}

// The vector road is checked against the plain one: every byte the same, at strengths inside
// and outside 0..1 (the pass's output is clamped to a byte), over odd pixel counts.
TEST(LiveLookTest, VectorMapGivesThePlainMapsBytes) {
  kit::ImagePtr cube = kit::Image::imageNamedNoCache("lookup_NaiCha.jpg");
  ASSERT_TRUE(cube);
  const auto table = zrportrait::bakeCubeTable(cube->bytes(), cube->width(), cube->height());
  const HostFrame sweep = colourSweep();
  using zrportrait::Road;
  for (const float strength : {0.f, 0.3f, 0.5f, 1.f, 1.7f, -0.4f})
    for (const int count : {256, 255, 3}) {
      SCOPED_TRACE(::testing::Message() << strength << " over " << count);
      for (int y = 0; y < sweep.size.height; ++y) {
        std::vector<std::uint8_t> vector(std::size_t(count) * 4), plain(vector.size());
        zrportrait::mapThroughCubeTable(table.data(), sweep.row(y), vector.data(), count, strength, Road::Vector);
        zrportrait::mapThroughCubeTable(table.data(), sweep.row(y), plain.data(), count, strength, Road::Scalar);
        ASSERT_EQ(vector, plain) << "row " << y;
      }
    }
}

// Frames the host road must leave to the GPU: one the look draws at another size than its
// texture's (the sender names a smaller size), and one whose alpha a stage changed in place (its
// host bytes no longer the texture's).
TEST(LiveLookTest, FramesTheHostRoadCannotServeAreDrawn) {
  const HostFrame sweep = colourSweep();
  {
    auto look = std::dynamic_pointer_cast<ZRLookFilter>(ZRLookRegistry::create("ZelmoL023Filter"));
    ASSERT_TRUE(look);
    look->setIntensity_insta(1.0);
    auto source = std::make_shared<MemoryFrameSource>();
    auto reader = std::make_shared<FrameReader>();
    source->addTarget(look);
    look->addTarget(reader);
    const kit::GPUSize half{128, 48};
    source->send(sweep, /*host=*/false, /*opaque=*/true, half);
    const auto drawn = reader->last;
    ASSERT_EQ(drawn.size(), std::size_t(128 * 48 * 4));
    source->send(sweep, /*host=*/true, /*opaque=*/true, half);
    EXPECT_EQ(reader->last, drawn);
  }
  {
    // A translucent frame through the vignette stage when off: made opaque in place, so it is
    // handed on without its host pixels.
    HostFrame translucent = sweep;
    for (std::size_t i = 3; i < translucent.bytes.size(); i += 4) translucent.bytes[i] = 200;
    auto vignette = ZelmoVignetteFilter::create();
    ASSERT_TRUE(vignette);
    vignette->setSkipsNeutralDraws(true);
    vignette->setIntensity_insta(0);
    auto source = std::make_shared<MemoryFrameSource>();
    auto reader = std::make_shared<FrameReader>();
    source->addTarget(vignette);
    vignette->addTarget(reader);
    source->send(translucent, /*host=*/true, /*opaque=*/false);
    ASSERT_FALSE(reader->last.empty());
    EXPECT_EQ(reader->last[3], 255);
    EXPECT_FALSE(reader->lastHadHostPixels);
  }
}

}  // namespace
