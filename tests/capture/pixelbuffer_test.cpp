/*
 * Tests PixelBuffer, a two-plane 4:2:0 image whose plane memory can be reached only while the
 * buffer is locked. create works out row pitches from an alignment and padding, and
 * createWithPlanes wraps planes the caller owns and calls a release callback when it lets go of
 * them. Read-only and read-write locks are counted separately, and PixelBufferLock is the scoped
 * form, testing false when its lock fails.
 */
#include <gtest/gtest.h>

#include "kit/PixelBuffer.h"

using kit::PixelBuffer;
using kit::PixelFormat;

TEST(PixelBufferTest, PlaneSizesAndPitches) {
  struct Case {
    int w, h;
    // pitch is the expected bytes per row of both planes: the width rounded up to align, then
    // padding added, so 100 at 64 becomes 128, and 128 plus 24 gives 152.
    std::size_t align, padding, pitch;
  } cases[] = {
      {640, 480, 64, 0, 640},  // already aligned
      {100, 50, 64, 0, 128},   // rounded up
      {100, 50, 64, 24, 152},  // with padding
      {102, 2, 1, 0, 102},     // no alignment
      {102, 2, 3, 0, 102},     // not a power of two: treated as none
  };
  for (const auto& c : cases) {
    auto b = PixelBuffer::create(c.w, c.h, PixelFormat::BiPlanar420FullRange, c.align, c.padding);
    ASSERT_TRUE(b) << c.w << "x" << c.h;
    EXPECT_EQ(b->pixelFormatCode(), 0x34323066u);  // '420f'
    EXPECT_EQ(b->planeCount(), 2u);
    EXPECT_EQ(b->bytesPerRowOfPlane(0), c.pitch);
    EXPECT_EQ(b->bytesPerRowOfPlane(1), c.pitch);
    // The chroma plane has half the width and half the height, yet the same pitch as luma.
    EXPECT_EQ(b->widthOfPlane(1), c.w / 2);
    EXPECT_EQ(b->heightOfPlane(1), c.h / 2);
    // An index past the two planes reads as 0 instead of failing.
    EXPECT_EQ(b->bytesPerRowOfPlane(2), 0u);
  }
  // Zero or negative sizes and an odd width or height are refused, since 4:2:0 halves both.
  for (auto [w, h] : {std::pair{0, 4}, {4, -2}, {3, 4}, {4, 5}})
    EXPECT_FALSE(PixelBuffer::create(w, h)) << w << "x" << h;
  EXPECT_TRUE(PixelBuffer::isBiPlanar420(0x34323076));   // '420v'
  EXPECT_FALSE(PixelBuffer::isBiPlanar420(0x42475241));  // 'BGRA'
}

TEST(PixelBufferTest, MemoryOnlyWhileLockedAndLocksCanFail) {
  auto b = PixelBuffer::create(64, 32, PixelFormat::BiPlanar420VideoRange);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->isFullRange());
  // With no lock held, no address is given and unlock has nothing to release.
  EXPECT_EQ(b->baseAddressOfPlane(0), nullptr);
  EXPECT_FALSE(b->unlock());  // not locked

  ASSERT_TRUE(b->lock(PixelBuffer::ReadOnly));
  // The default mode is the read-write one that the plain unlock below releases, nested on top of
  // the read-only lock.
  ASSERT_TRUE(b->lock());  // nests
  std::uint8_t* luma = b->baseAddressOfPlane(0);
  std::uint8_t* chroma = b->baseAddressOfPlane(1);
  ASSERT_NE(luma, nullptr);
  ASSERT_NE(chroma, nullptr);
  // The 32 luma rows at their pitch end before the chroma plane begins.
  EXPECT_GE(chroma, luma + b->bytesPerRowOfPlane(0) * 32);  // planes do not overlap
  EXPECT_EQ(b->baseAddressOfPlane(2), nullptr);
  EXPECT_TRUE(b->unlock());
  EXPECT_FALSE(b->unlock());  // the read-write lock is gone; the read-only one is not
  EXPECT_NE(b->baseAddressOfPlane(0), nullptr);
  EXPECT_TRUE(b->unlock(PixelBuffer::ReadOnly));
  EXPECT_EQ(b->baseAddressOfPlane(0), nullptr);

  // After invalidate every new lock fails, the scoped one included.
  b->invalidate();
  EXPECT_FALSE(b->lock());
  kit::PixelBufferLock guard(b, PixelBuffer::ReadOnly);
  EXPECT_FALSE(guard);
}

TEST(PixelBufferTest, WrapsForeignPlanesAndReleasesThem) {
  // A pitch of 80 for 64-pixel rows: 8 luma rows and 4 chroma rows.
  std::vector<std::uint8_t> y(80 * 8), c(80 * 4);
  bool released = false;
  {
    auto b = PixelBuffer::createWithPlanes(64, 8, PixelFormat::BiPlanar420FullRange, y.data(), 80, c.data(), 80,
                                           [&] { released = true; });
    ASSERT_TRUE(b);
    kit::PixelBufferLock lock(b, PixelBuffer::ReadWrite);
    ASSERT_TRUE(lock);
    EXPECT_EQ(b->baseAddressOfPlane(0), y.data());
    EXPECT_EQ(b->baseAddressOfPlane(1), c.data());
    EXPECT_EQ(b->bytesPerRowOfPlane(0), 80u);
  }
  // Both b and the lock are gone at the end of the scope, so the callback has run by here.
  EXPECT_TRUE(released);
  EXPECT_FALSE(PixelBuffer::createWithPlanes(64, 8, PixelFormat::BiPlanar420FullRange, y.data(), 60, c.data(),
                                             80));  // pitch shorter than a row
  EXPECT_FALSE(PixelBuffer::createWithPlanes(64, 8, PixelFormat::BiPlanar420FullRange, nullptr, 80, c.data(), 80));
}
