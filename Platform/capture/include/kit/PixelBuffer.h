// A camera frame in memory: bi-planar 4:2:0 YCbCr (a luma plane and an interleaved Cb,Cr
// plane), each plane with its own bytes per row. The plane memory is reachable only while the
// buffer is locked. Depends on nothing but the standard library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kit {

// Four-character pixel format codes.
enum class PixelFormat : std::uint32_t {
  BiPlanar420FullRange = 0x34323066,   // '420f': luma 0..255, chroma 0..255
  BiPlanar420VideoRange = 0x34323076,  // '420v': luma 16..235, chroma 16..240
};

class PixelBuffer;
using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

class PixelBuffer {
 public:
  enum LockFlags : unsigned { ReadWrite = 0, ReadOnly = 1 };
  static constexpr std::size_t kDefaultRowAlignment = 64;

  // A buffer with its own zeroed memory. Each plane's bytes per row is the row length rounded
  // up to rowAlignment (a power of two) plus rowPadding. nullptr for a size that is not
  // positive or even, or an unknown format.
  static PixelBufferPtr create(int width, int height, PixelFormat format = PixelFormat::BiPlanar420FullRange,
                               std::size_t rowAlignment = kDefaultRowAlignment, std::size_t rowPadding = 0);
  // A buffer over memory owned elsewhere; `release` (optional) runs when the buffer goes.
  // nullptr for bad sizes, missing planes or pitches shorter than a row.
  static PixelBufferPtr createWithPlanes(int width, int height, PixelFormat format, std::uint8_t* luma,
                                         std::size_t lumaBytesPerRow, std::uint8_t* chroma,
                                         std::size_t chromaBytesPerRow, std::function<void()> release = {});
  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // True for '420f' and '420v'.
  static bool isBiPlanar420(std::uint32_t formatCode);

  PixelFormat pixelFormat() const { return format_; }
  std::uint32_t pixelFormatCode() const { return static_cast<std::uint32_t>(format_); }
  bool isFullRange() const { return format_ == PixelFormat::BiPlanar420FullRange; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t planeCount() const { return 2; }
  // Plane 0 is luma (width x height), plane 1 chroma (width/2 x height/2 Cb,Cr pairs).
  // Out-of-range planes give 0.
  int widthOfPlane(std::size_t plane) const;
  int heightOfPlane(std::size_t plane) const;
  std::size_t bytesPerRowOfPlane(std::size_t plane) const;

  // Locks may nest (one unlock per lock). lock() fails when the buffer has been invalidated;
  // unlock() fails when the buffer is not locked with those flags. A read-only lock promises
  // not to write.
  bool lock(LockFlags flags = ReadWrite);
  bool unlock(LockFlags flags = ReadWrite);
  bool isLocked() const;
  // The plane's first byte while locked; nullptr when not locked or no such plane.
  std::uint8_t* baseAddressOfPlane(std::size_t plane) const;

  // Makes every later lock fail (as a buffer whose memory went away); current locks stay valid.
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }

  // Presentation time in seconds, as the source stamped it.
  double presentationTime() const { return time_; }
  void setPresentationTime(double t) { time_ = t; }

 private:
  PixelBuffer() = default;
  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormat::BiPlanar420FullRange;
  std::uint8_t* planes_[2] = {nullptr, nullptr};
  std::size_t pitches_[2] = {0, 0};
  std::unique_ptr<std::uint8_t[]> storage_;
  std::function<void()> release_;
  mutable std::mutex mu_;
  int readLocks_ = 0, writeLocks_ = 0;
  std::atomic<bool> valid_{true};
  double time_ = 0;
};

// Holds a lock for one scope: `PixelBufferLock l(buf, PixelBuffer::ReadOnly); if (l) ...`.
class PixelBufferLock {
 public:
  PixelBufferLock(const PixelBufferPtr& buffer, PixelBuffer::LockFlags flags)
      : buffer_(buffer), flags_(flags), locked_(buffer && buffer->lock(flags)) {}
  ~PixelBufferLock() {
    if (locked_) buffer_->unlock(flags_);
  }
  PixelBufferLock(const PixelBufferLock&) = delete;
  PixelBufferLock& operator=(const PixelBufferLock&) = delete;
  explicit operator bool() const { return locked_; }

 private:
  PixelBufferPtr buffer_;
  PixelBuffer::LockFlags flags_;
  bool locked_;
};

}  // namespace kit
