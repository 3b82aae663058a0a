/*
 * Tests the bridge between pictures, camera buffers and the beauty library. BeautyHelper turns a
 * picture into an offscreen record (a luma plane followed by interleaved chroma), turns records
 * back into pictures, and turns them into four-byte-per-pixel records. ImageBufferHelper locks a
 * camera pixel buffer and passes a record over its planes to a handler. The preview and edit modes
 * smooth a record in place. Records the helper allocates are owned here through Record. The
 * live-road tests compare in-place smoothing with a two-buffer library call on the same frame, and
 * check that chroma and row padding stay untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BeautyHelper.h"
#include "ImageBufferHelper.h"
#include "ImageHelper.h"
#include "beauty_live.h"
#include "kit/Bundle.h"
#include "kit/Capture.h"
#include "kit/Log.h"
#include "kit/testing/LogCapture.h"

namespace {

using kit::test::LogCapture;

// Lets unique_ptr release helper-made records through BeautyHelper::freeOffscreen rather than
// delete.
struct RecordDeleter {
  void operator()(VK_OFFSCREEN* r) const { BeautyHelper::freeOffscreen(r); }
};
using Record = std::unique_ptr<VK_OFFSCREEN, RecordDeleter>;

kit::ImagePtr solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) { return kit::Image::filled(w, h, r, g, b); }

// A picture whose every pixel differs: gradients in all three channels.
kit::ImagePtr gradient(int w, int h) {
  // Four bytes per pixel; the size_t cast keeps w * h * 4 from being computed in int.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Divides by w - 1 and h - 1, so both sides must be at least 2; channel 0 runs from 0 at the
      // left edge to 255 at the right.
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      // (x + y) stays below w + h, so channel 2 stays below 127.
      p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h));
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

// A grey input has chroma exactly 128, so luma must equal the grey value and every conversion back
// must reproduce the input bytes.
TEST(BeautyHelperConversion, ExactValuesForGreyWhiteAndBlack) {
  struct Case {
    uint8_t v;
  } cases[] = {{0}, {1}, {77}, {128}, {200}, {254}, {255}};
  for (auto c : cases) {
    SCOPED_TRACE(int(c.v));
    auto pic = solid(6, 4, c.v, c.v, c.v);
    Record rec(BeautyHelper::offscreenFromImage(pic));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->format, 3u);
    EXPECT_EQ(rec->width, 6);
    EXPECT_EQ(rec->height, 4);
    // Both planes are packed with no row padding: pitch equals the width.
    EXPECT_EQ(rec->pitch[0], 6);
    EXPECT_EQ(rec->pitch[1], 6);
    EXPECT_EQ(rec->plane[1], rec->plane[0] + 24);  // chroma directly behind the luma
    // Only two planes are used; the third is null with a zero pitch.
    EXPECT_EQ(rec->plane[2], nullptr);
    EXPECT_EQ(rec->pitch[2], 0);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(rec->plane[0][i], c.v);
    // A 6 x 4 picture has 3 x 2 chroma blocks of two bytes each, giving 12 bytes.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(rec->plane[1][i], 128);
    // Back to a picture: the very same pixels, opaque.
    auto back = BeautyHelper::imageFromOffscreen(rec.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data(), pic->data());
    Record rgba(BeautyHelper::offscreenFromNV12(rec.get()));
    ASSERT_TRUE(rgba);
    // The four-byte record's pitch is 4 x 6 = 24, and its 96 bytes must match the picture's own
    // bytes.
    EXPECT_EQ(rgba->format, 0x305u);
    EXPECT_EQ(rgba->pitch[0], 24);
    EXPECT_EQ(std::vector<uint8_t>(rgba->plane[0], rgba->plane[0] + 96), pic->data());
  }
}

TEST(BeautyHelperConversion, ColoursFollowTheFixedPointEquations) {
  // Pure red: Y = (19595*255 + 32768) >> 16 = 76; Cb = 128 + ((-11059*255 + 32768) >> 16) = 85;
  // Cr = 128 + ((32768*255 + 32768) >> 16) = 255 (clamped from 256).
  Record rec(BeautyHelper::offscreenFromImage(solid(2, 2, 255, 0, 0)));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->plane[0][0], 76);
  EXPECT_EQ(rec->plane[1][0], 85);
  // The first chroma byte of a block is Cb and the second is Cr.
  EXPECT_EQ(rec->plane[1][1], 255);
  auto back = BeautyHelper::imageFromOffscreen(rec.get());
  ASSERT_TRUE(back);
  // R = 76 + ((91881*127 + 32768) >> 16) = 254; G = 76 - ((22554*-43 + 46802*127 + 32768) >> 16)
  // = 0 (clamped); B = 76 + ((116130*-43 + 32768) >> 16) = 0 (clamped).
  EXPECT_EQ(back->pixel(1, 1)[0], 254);
  EXPECT_EQ(back->pixel(1, 1)[1], 0);
  EXPECT_EQ(back->pixel(1, 1)[2], 0);
  // Alpha is always written as 255.
  EXPECT_EQ(back->pixel(1, 1)[3], 255);

  // The chroma of a block is the mean of its four pixels' own rounded values.
  std::vector<uint8_t> px = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  Record mixed(BeautyHelper::offscreenFromImage(kit::Image::create(2, 2, px)));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->plane[0][0], 255);
  EXPECT_EQ(mixed->plane[0][1], 0);
  // The white pixel and the black pixels each round to chroma 128 on their own, so both chroma
  // bytes are 128 even though the luma differs.
  EXPECT_EQ(mixed->plane[1][0], 128);
  EXPECT_EQ(mixed->plane[1][1], 128);
}

TEST(BeautyHelperConversion, OddSizesLoseTheLastColumnAndRowButKeepTheRowPitch) {
  auto pic = gradient(101, 75);
  Record rec(BeautyHelper::offscreenFromImage(pic));
  ASSERT_TRUE(rec);
  // Odd sides are rounded down to even: 101 x 75 becomes 100 x 74.
  EXPECT_EQ(rec->width, 100);
  EXPECT_EQ(rec->height, 74);
  // Row 73 of the record is row 73 of the picture (read with the 404-byte pitch).
  for (int x : {0, 37, 99}) {
    const uint8_t* p = pic->pixel(x, 73);
    // The same fixed-point luma equation as above, applied to the source pixel. Columns 0, 37 and
    // 99 cover the first, a middle and the last kept column of the last kept row.
    const int y = (19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16;
    EXPECT_EQ(rec->plane[0][73 * 100 + x], y) << x;
  }
}

// Neutral chroma makes every decoded channel equal the luma. The fillers 99 and 7 sit in the
// padding and would show up if a pitch were ignored.
TEST(BeautyHelperConversion, ReadsTheChromaPlaneWhereTheRecordSaysItIs) {
  // Two separate planes with padded rows, as a camera frame has them.
  const int w = 8, h = 4, pitch0 = 12, pitch1 = 16;
  std::vector<uint8_t> luma(pitch0 * h, 99), chroma(pitch1 * h / 2, 7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) luma[y * pitch0 + x] = static_cast<uint8_t>(60 + 10 * x + y);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; x += 2) {
      chroma[y * pitch1 + x] = 128;
      chroma[y * pitch1 + x + 1] = 128;
    }
  // The record points at the two separate vectors with their own pitches, unlike the one-buffer
  // records made by the helper.
  VK_OFFSCREEN rec = offscreenRecord(0x801, w, h, luma.data(), pitch0, chroma.data(), pitch1);
  auto img = BeautyHelper::imageFromOffscreen(&rec);
  ASSERT_TRUE(img);
  Record rgba(BeautyHelper::offscreenFromNV12(&rec));
  ASSERT_TRUE(rgba);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = static_cast<uint8_t>(60 + 10 * x + y);
      ASSERT_EQ(img->pixel(x, y)[0], v);
      ASSERT_EQ(img->pixel(x, y)[1], v);
      ASSERT_EQ(img->pixel(x, y)[2], v);
      ASSERT_EQ(rgba->plane[0][(y * w + x) * 4 + 2], v);
    }

  // An RGBA record with its own row pitch.
  std::vector<uint8_t> padded(2 * 12, 0xEE);
  // Each row's first 8 bytes are 0, 30, ..., 210. Pixel (1, 1) starts at byte 12 + 4 and reads 4 x
  // 30 = 120; with a pitch of 8 it would read byte 12 instead, which is 0.
  for (int i = 0; i < 8; ++i) padded[i] = padded[12 + i] = static_cast<uint8_t>(i * 30);
  VK_OFFSCREEN r{};
  r.format = 0x305;
  r.width = 2;
  r.height = 2;
  r.plane[0] = padded.data();
  r.pitch[0] = 12;
  auto fromRgba = BeautyHelper::imageFromOffscreen(&r);
  ASSERT_TRUE(fromRgba);
  EXPECT_EQ(fromRgba->pixel(1, 1)[0], 120);
}

// Every record in the list must be refused by both converters, and at least one log line must be
// written.
TEST(BeautyHelperConversion, RefusesRecordsItCannotRead) {
  std::vector<uint8_t> buf(64 * 64 * 4, 128);
  auto rec = [&](uint32_t fmt, int w, int h, int pitch) {
    VK_OFFSCREEN r{};
    r.format = fmt;
    r.width = w;
    r.height = h;
    r.plane[0] = buf.data();
    // The chroma pointer sits 64 x 64 bytes into the buffer, so reads through either plane stay
    // inside it.
    r.plane[1] = buf.data() + 64 * 64;
    r.pitch[0] = r.pitch[1] = pitch;
    return r;
  };
  // The last entry, without a label, has a zero width.
  const VK_OFFSCREEN bad[] = {
      rec(0x802, 8, 8, 8),                    // Cr first
      rec(4, 8, 8, 8),                        // Cr first, one buffer
      rec(5, 8, 8, 8),                        // three planes
      rec(0x701, 8, 8, 8),                    // gray
      rec(0x204, 8, 8, 24), rec(3, 7, 8, 8),  // odd
      rec(3, 8, 8, 4),                        // pitch below the width
      rec(0x305, 8, 8, 16),                   // pitch below 4 x width
      rec(3, 0, 8, 8),
  };
  LogCapture log;
  for (const auto& r : bad) {
    SCOPED_TRACE(r.format);
    EXPECT_EQ(BeautyHelper::imageFromOffscreen(&r), nullptr);
    EXPECT_EQ(BeautyHelper::offscreenFromNV12(&r), nullptr);
  }
  EXPECT_EQ(BeautyHelper::imageFromOffscreen(nullptr), nullptr);
  EXPECT_GT(log.count(), 0u);

  // No picture, or one too small to keep an even size.
  EXPECT_EQ(BeautyHelper::offscreenFromImage(nullptr), nullptr);
  // A width of 1 rounds down to 0, so no record is made.
  EXPECT_EQ(BeautyHelper::offscreenFromImage(solid(1, 9, 1, 2, 3)), nullptr);
  // Freeing null must return without effect.
  BeautyHelper::freeOffscreen(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Live road

constexpr uint8_t kPad = 0xA5;

// A camera frame with padded rows: skin-coloured middle over a gradient, noisy luma.
kit::PixelBufferPtr cameraFrame(int w, int h, kit::PixelFormat fmt = kit::PixelFormat::BiPlanar420FullRange) {
  auto buf = kit::PixelBuffer::create(w, h, fmt, 64, 24);
  EXPECT_TRUE(buf);
  kit::PixelBufferLock lock(buf, kit::PixelBuffer::ReadWrite);
  uint32_t s = 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = buf->baseAddressOfPlane(0) + y * buf->bytesPerRowOfPlane(0);
    // The whole row, padding included, is filled with kPad first, so later tests can check that
    // the padding survived.
    std::memset(row, kPad, buf->bytesPerRowOfPlane(0));
    for (int x = 0; x < w; ++x) {
      // A linear congruential step seeded at 1 on each call, so every frame of a given size and
      // format is byte-identical.
      s = s * 1664525u + 1013904223u;
      // The skin box covers the middle three fifths. Its luma is 150 plus noise in -8..8; outside
      // it, luma is a ramp from 40 to at most 199.
      const bool skin = x > w / 5 && x < 4 * w / 5 && y > h / 5 && y < 4 * h / 5;
      row[x] = static_cast<uint8_t>(skin ? 150 + static_cast<int>((s >> 24) % 17) - 8 : 40 + x * 160 / w);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* row = buf->baseAddressOfPlane(1) + y * buf->bytesPerRowOfPlane(1);
    std::memset(row, kPad, buf->bytesPerRowOfPlane(1));
    for (int x = 0; x < w; x += 2) {
      // The chroma plane has half the rows, so rows h/10..4h/10 here match luma rows h/5..4h/5.
      const bool skin = x > w / 5 && x < 4 * w / 5 && y > h / 10 && y < 4 * h / 10;
      row[x] = skin ? 110 : 160;
      row[x + 1] = skin ? 150 : 100;
    }
  }
  return buf;
}

std::vector<uint8_t> planeBytes(const kit::PixelBufferPtr& buf, int plane) {
  kit::PixelBufferLock lock(buf, kit::PixelBuffer::ReadOnly);
  // Includes the row padding, so padding changes are caught by comparisons too.
  const size_t n = buf->bytesPerRowOfPlane(plane) * buf->heightOfPlane(plane);
  const uint8_t* p = buf->baseAddressOfPlane(plane);
  return std::vector<uint8_t>(p, p + n);
}

// Levels 0, 5 and 9 must leave both planes byte-identical. The handler sees format 0x801 on entry,
// and the preview call rewrites it to 3.
TEST(BeautyHelperPreview, PaddedFramesUntouchedAtLevelsZeroAndFive) {
  for (uint64_t level : {0u, 5u, 9u}) {
    SCOPED_TRACE(level);
    auto buf = cameraFrame(160, 120);
    // The buffer must really have padding, or the test would prove nothing about pitch handling.
    ASSERT_GT(buf->bytesPerRowOfPlane(0), 160u);
    const auto luma = planeBytes(buf, 0), chroma = planeBytes(buf, 1);
    bool called = false;
    ImageBufferHelper::decodeBufferRef(buf, [&](VK_OFFSCREEN* rec) {
      called = true;
      EXPECT_EQ(rec->format, 0x801u);
      EXPECT_EQ(rec->pitch[0], static_cast<int32_t>(buf->bytesPerRowOfPlane(0)));
      EXPECT_EQ(rec->pitch[1], static_cast<int32_t>(buf->bytesPerRowOfPlane(1)));
      BeautyHelper::doFaceBeautifulPreviewMode(rec, level);
      EXPECT_EQ(rec->format, 3u);
    });
    EXPECT_TRUE(called);
    // decodeBufferRef must release the lock once the handler returns.
    EXPECT_FALSE(buf->isLocked());
    EXPECT_EQ(planeBytes(buf, 0), luma);
    EXPECT_EQ(planeBytes(buf, 1), chroma);
  }
}

TEST(BeautyHelperPreview, LevelFourSmoothsTheLumaOnlyAndKeepsThePadding) {
  auto buf = cameraFrame(160, 120);
  const auto luma = planeBytes(buf, 0), chroma = planeBytes(buf, 1);
  ImageBufferHelper::decodeBufferRef(buf, [](VK_OFFSCREEN* rec) { BeautyHelper::doFaceBeautifulPreviewMode(rec, 4); });
  const auto after = planeBytes(buf, 0);
  EXPECT_NE(after, luma);
  EXPECT_EQ(planeBytes(buf, 1), chroma);
  const size_t pitch = buf->bytesPerRowOfPlane(0);
  // Every byte past column 160 in each luma row must still be kPad after smoothing.
  for (int y = 0; y < 120; ++y)
    for (size_t x = 160; x < pitch; ++x) ASSERT_EQ(after[y * pitch + x], kPad) << y;
}

TEST(BeautyHelperPreview, AFrameComesOutTheSameWhateverFramesCameBefore) {
  // What the calling thread keeps between frames (handle, tables, luma copy) must not leak
  // from one frame, level or size into the next.
  auto smoothed = [](int w, int h, uint64_t level) {
    auto buf = cameraFrame(w, h);
    ImageBufferHelper::decodeBufferRef(
        buf, [level](VK_OFFSCREEN* rec) { BeautyHelper::doFaceBeautifulPreviewMode(rec, level); });
    return planeBytes(buf, 0);
  };
  const auto first = smoothed(160, 120, 4);
  const auto low = smoothed(160, 120, 1);
  // Levels 4 and 1 must differ, so that the later equality checks can tell them apart.
  EXPECT_NE(low, first);
  // A frame of another size and level in between must not change the next results.
  smoothed(96, 64, 2);
  EXPECT_EQ(smoothed(160, 120, 4), first);
  EXPECT_EQ(smoothed(160, 120, 1), low);
  // The same on a thread that never smoothed a frame before.
  std::vector<uint8_t> elsewhere;
  std::thread([&] { elsewhere = smoothed(160, 120, 4); }).join();
  EXPECT_EQ(elsewhere, first);
}

// The live road as it was before frames were smoothed in place: a copy of the luma as the
// source, the frame as the destination, both sharing the chroma.
std::vector<uint8_t> smoothedWithALumaCopy(const VK_OFFSCREEN& frame, int strength) {
  // Covers pitch x height, so the copy includes the row padding.
  const size_t lumaBytes = static_cast<size_t>(frame.pitch[0]) * frame.height;
  std::vector<uint8_t> source(frame.plane[0], frame.plane[0] + lumaBytes), out(lumaBytes);
  VK_OFFSCREEN src = frame, dst = frame;
  // Both copies are marked VK_FMT_NV12_ONEBUF. The source luma is a private copy, while the chroma
  // pointer still points into the frame.
  src.format = dst.format = VK_FMT_NV12_ONEBUF;
  src.plane[0] = source.data();
  dst.plane[0] = out.data();
  const FaceRect r = BeautyHelper::middleRegion(frame.width, frame.height);
  BeautyHandle* h = nullptr;
  EXPECT_EQ(beauty_create(&h, frame.width, frame.height), 0);
  // Runs the library over the middle region with the strength and a quarter of it. The handle is
  // created and destroyed per call, so no state carries between frames.
  EXPECT_EQ(beauty_process(h, &src, &dst, nullptr, {r.x0, r.y0}, {r.x1, r.y1}, strength, strength / 4, 0, nullptr), 0);
  beauty_destroy(h);
  return out;
}

// The camera road gives the frame the luma the two-buffer call gives it, on the sample portrait
// at the photo preset's size and on a 1920 x 1080 scene-camera frame, at every level.
TEST(BeautyHelperPreview, PortraitAndSceneFramesAsWithALumaCopy) {
  auto portrait = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  ASSERT_TRUE(portrait);
  Record photo(
      BeautyHelper::offscreenFromImage(ImageHelper::imageFromImage(portrait, {64, 0, 384, 512}, {1440, 1920}, false)));
  ASSERT_TRUE(photo);
  kit::SceneCameraOptions o;
  // Row padding of 24 gives the scene frame a pitch above its width.
  o.rowPadding = 24;
  auto scene = kit::CaptureDevice::makeSceneCamera(o)->captureStill(kit::CaptureSessionPreset::Preset1920x1080);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->width(), 1920);
  ImageBufferHelper::decodeBufferRef(scene, [&](VK_OFFSCREEN* rec) {
    for (VK_OFFSCREEN* frame : {photo.get(), rec}) {
      const size_t lumaBytes = static_cast<size_t>(frame->pitch[0]) * frame->height;
      const std::vector<uint8_t> original(frame->plane[0], frame->plane[0] + lumaBytes);
      for (uint64_t level = 1; level <= 4; ++level) {
        SCOPED_TRACE(testing::Message() << frame->width << "x" << frame->height << " level " << level);
        // The preview smooths in place, so the original luma is restored before each level.
        std::memcpy(frame->plane[0], original.data(), lumaBytes);
        VK_OFFSCREEN before = *frame;
        before.format = VK_FMT_NV12_ONEBUF;
        // Expects strength 25 per level: 25 at level 1 up to 100 at level 4.
        const auto expected = smoothedWithALumaCopy(before, static_cast<int>(level) * 25);
        // Guards that smoothing changed the luma, so the equality below is a real check.
        ASSERT_NE(expected, original);
        BeautyHelper::doFaceBeautifulPreviewMode(frame, level);
        ASSERT_EQ(std::vector<uint8_t>(frame->plane[0], frame->plane[0] + lumaBytes), expected);
      }
    }
  });
}

// The handler runs only for a non-null buffer that can be locked; both bi-planar ranges are
// accepted.
TEST(ImageBufferHelperTest, OnlyLockableBiPlanarBuffersReachTheHandler) {
  int calls = 0;
  auto count = [&](VK_OFFSCREEN*) { ++calls; };
  ImageBufferHelper::decodeBufferRef(nullptr, count);
  EXPECT_FALSE(ImageBufferHelper::support(nullptr));

  auto gone = cameraFrame(32, 16);
  gone->invalidate();  // its lock fails
  ImageBufferHelper::decodeBufferRef(gone, count);
  EXPECT_EQ(calls, 0);

  auto video = cameraFrame(32, 16, kit::PixelFormat::BiPlanar420VideoRange);
  EXPECT_TRUE(ImageBufferHelper::support(video));
  ImageBufferHelper::decodeBufferRef(video, [&](VK_OFFSCREEN* rec) {
    ++calls;
    EXPECT_EQ(rec->width, 32);
    EXPECT_EQ(rec->height, 16);
    EXPECT_NE(rec->plane[0], nullptr);
    EXPECT_NE(rec->plane[1], nullptr);
    EXPECT_EQ(rec->plane[2], nullptr);
    EXPECT_EQ(rec->pitch[2], 0);
    // The buffer stays locked for as long as the handler runs.
    EXPECT_TRUE(video->isLocked());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(video->isLocked());
  ImageBufferHelper::decodeBufferRef(video, nullptr);  // no handler: locked and unlocked
  EXPECT_FALSE(video->isLocked());
}

TEST(BeautyHelperPreview, RegionIsTheMiddleHalf) {
  const struct {
    int w, h;
    FaceRect r;
  } cases[] = {{1280, 720, {320, 180, 960, 540}}, {1920, 1080, {480, 270, 1440, 810}}, {101, 75, {25, 18, 75, 54}}};
  for (const auto& c : cases) {
    const FaceRect r = BeautyHelper::middleRegion(c.w, c.h);
    EXPECT_EQ(r.x0, c.r.x0);
    EXPECT_EQ(r.y0, c.r.y0);
    EXPECT_EQ(r.x1, c.r.x1);
    EXPECT_EQ(r.y1, c.r.y1);
  }
}

// ---------------------------------------------------------------------------------------------
// Still road

TEST(BeautyHelperEdit, SmoothsAnRgbaPictureInPlaceAndReportsRefusals) {
  auto pic = gradient(160, 120);
  // The inner Record frees the one-buffer record at the end of this statement, once its four-byte
  // copy exists.
  Record rec(BeautyHelper::offscreenFromNV12(Record(BeautyHelper::offscreenFromImage(pic)).get()));
  ASSERT_TRUE(rec);
  std::vector<uint8_t> before(rec->plane[0], rec->plane[0] + 160 * 120 * 4);
  BeautyHelper::doFaceBeautifulEditMode(rec.get(), 4, nullptr);
  std::vector<uint8_t> after(rec->plane[0], rec->plane[0] + 160 * 120 * 4);
  EXPECT_NE(after, before);
  // Smoothing must keep every alpha byte at 255.
  for (size_t i = 3; i < after.size(); i += 4) ASSERT_EQ(after[i], 255);

  // Under 100 pixels a side the library refuses: both messages, the picture as it was.
  Record small(BeautyHelper::offscreenFromNV12(Record(BeautyHelper::offscreenFromImage(gradient(60, 40))).get()));
  ASSERT_TRUE(small);
  std::vector<uint8_t> smallBefore(small->plane[0], small->plane[0] + 60 * 40 * 4);
  // The library's refusal messages go to standard output, so that stream is captured.
  testing::internal::CaptureStdout();
  BeautyHelper::doFaceBeautifulEditMode(small.get(), 2, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Init_FaceBeautify error : "), std::string::npos);
  EXPECT_NE(out.find("Do_FaceBeautify error : 2"), std::string::npos);
  EXPECT_EQ(std::vector<uint8_t>(small->plane[0], small->plane[0] + 60 * 40 * 4), smallBefore);
}

}  // namespace
