// A camera pixel buffer seen as a VK_OFFSCREEN record (format 0x801) for one call.
#pragma once

#include <functional>

#include "VKOffscreen.h"
#include "kit/PixelBuffer.h"

class ImageBufferHelper {
 public:
  // True for a buffer in bi-planar 4:2:0 ('420f' or '420v').
  static bool support(const kit::PixelBufferPtr& buffer);
  // Locks the buffer (read and write), hands the handler a record of its two planes with their
  // own bytes per row, and unlocks it. An unsupported or unlockable buffer never reaches the
  // handler. The record is valid only while the handler runs.
  static void decodeBufferRef(const kit::PixelBufferPtr& buffer, const std::function<void(VK_OFFSCREEN*)>& handler);
};
