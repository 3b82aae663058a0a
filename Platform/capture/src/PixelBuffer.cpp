/*
 * Builds and manages bi-planar 4:2:0 frames in one of two ways: over a single zeroed allocation
 * that holds the luma rows followed by the chroma rows, or over planes supplied by the caller,
 * whose release callback the destructor runs. A mutex guards two nesting counters, one for
 * read-only locks and one for read-write locks. Plane addresses are handed out only while either
 * count is above zero. Invalidation stops new locks but leaves the counters alone.
 */
#include "kit/PixelBuffer.h"

#include <cstring>
#include <new>

namespace kit {

namespace {
bool validFormat(PixelFormat f) {
  return f == PixelFormat::BiPlanar420FullRange || f == PixelFormat::BiPlanar420VideoRange;
}
// Both sides must be even so that the chroma plane, at half width and half height, covers whole
// pixel pairs and whole row pairs.
bool validSize(int w, int h) { return w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0; }
}  // namespace

bool PixelBuffer::isBiPlanar420(std::uint32_t code) {
  return code == std::uint32_t(PixelFormat::BiPlanar420FullRange) ||
         code == std::uint32_t(PixelFormat::BiPlanar420VideoRange);
}

PixelBufferPtr PixelBuffer::create(int width, int height, PixelFormat format, std::size_t rowAlignment,
                                   std::size_t rowPadding) {
  if (!validSize(width, height) || !validFormat(format)) return nullptr;
  // An alignment of zero or one that is not a power of two falls back to 1, so the mask below
  // stays correct; an alignment of 48, for example, gives a pitch of exactly the row length plus
  // the padding.
  if (rowAlignment == 0 || (rowAlignment & (rowAlignment - 1)) != 0) rowAlignment = 1;
  // Rounds up with a mask and then adds the padding: a row of 100 bytes at alignment 64 gives (100
  // + 63) & ~63 = 128.
  auto pitchOf = [&](std::size_t row) { return ((row + rowAlignment - 1) & ~(rowAlignment - 1)) + rowPadding; };
  PixelBufferPtr b(new PixelBuffer());
  b->width_ = width;
  b->height_ = height;
  b->format_ = format;
  b->pitches_[0] = pitchOf(std::size_t(width));
  b->pitches_[1] = pitchOf(std::size_t(width));  // width/2 pairs of two bytes
  const std::size_t lumaBytes = b->pitches_[0] * std::size_t(height);
  const std::size_t chromaBytes = b->pitches_[1] * std::size_t(height / 2);
  // The trailing () value-initialises, so the planes start zeroed; nothrow turns a failed
  // allocation into a nullptr result on the next line.
  b->storage_.reset(new (std::nothrow) std::uint8_t[lumaBytes + chromaBytes]());
  if (!b->storage_) return nullptr;
  b->planes_[0] = b->storage_.get();
  // The chroma plane starts right after the height luma rows, each row a full pitch long.
  b->planes_[1] = b->storage_.get() + lumaBytes;
  return b;
}

PixelBufferPtr PixelBuffer::createWithPlanes(int width, int height, PixelFormat format, std::uint8_t* luma,
                                             std::size_t lumaBytesPerRow, std::uint8_t* chroma,
                                             std::size_t chromaBytesPerRow, std::function<void()> release) {
  if (!validSize(width, height) || !validFormat(format) || !luma || !chroma || lumaBytesPerRow < std::size_t(width) ||
      chromaBytesPerRow < std::size_t(width)) {
    return nullptr;
  }
  PixelBufferPtr b(new PixelBuffer());
  b->width_ = width;
  b->height_ = height;
  b->format_ = format;
  b->planes_[0] = luma;
  b->planes_[1] = chroma;
  b->pitches_[0] = lumaBytesPerRow;
  b->pitches_[1] = chromaBytesPerRow;
  b->release_ = std::move(release);
  return b;
}

PixelBuffer::~PixelBuffer() {
  if (release_) release_();
}

int PixelBuffer::widthOfPlane(std::size_t plane) const { return plane == 0 ? width_ : plane == 1 ? width_ / 2 : 0; }

int PixelBuffer::heightOfPlane(std::size_t plane) const { return plane == 0 ? height_ : plane == 1 ? height_ / 2 : 0; }

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const { return plane < 2 ? pitches_[plane] : 0; }

bool PixelBuffer::lock(LockFlags flags) {
  if (!valid_) return false;
  std::lock_guard<std::mutex> g(mu_);
  (flags & ReadOnly ? readLocks_ : writeLocks_)++;
  return true;
}

bool PixelBuffer::unlock(LockFlags flags) {
  std::lock_guard<std::mutex> g(mu_);
  int& n = flags & ReadOnly ? readLocks_ : writeLocks_;
  // An unlock without a matching lock of the same kind is refused, so the counter never drops
  // below zero.
  if (n == 0) return false;
  --n;
  return true;
}

bool PixelBuffer::isLocked() const {
  std::lock_guard<std::mutex> g(mu_);
  return readLocks_ + writeLocks_ > 0;
}

std::uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) const {
  if (plane >= 2 || !isLocked()) return nullptr;
  return planes_[plane];
}

}  // namespace kit
