/*
 * Wraps a locked camera pixel buffer's two planes in a stack record for the length of one handler
 * call.
 */
#include "ImageBufferHelper.h"

bool ImageBufferHelper::support(const kit::PixelBufferPtr& buffer) {
  return buffer && kit::PixelBuffer::isBiPlanar420(buffer->pixelFormatCode());
}

void ImageBufferHelper::decodeBufferRef(const kit::PixelBufferPtr& buffer,
                                        const std::function<void(VK_OFFSCREEN*)>& handler) {
  VK_OFFSCREEN record{};
  if (!support(buffer) || !buffer->lock(kit::PixelBuffer::ReadWrite)) return;
  record.width = buffer->width();
  record.height = buffer->height();
  for (std::size_t i = 0; i < 2; ++i) {
    record.plane[i] = buffer->baseAddressOfPlane(i);
    record.pitch[i] = static_cast<int32_t>(buffer->bytesPerRowOfPlane(i));
  }
  record.format = VK_FMT_NV12;
  if (handler) handler(&record);
  // Reached only after a successful lock, so each lock is matched by one unlock once the handler
  // returns.
  buffer->unlock(kit::PixelBuffer::ReadWrite);
}
