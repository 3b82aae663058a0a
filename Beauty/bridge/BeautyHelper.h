// Pictures to and from VK_OFFSCREEN records (YCbCr 4:2:0 with the chroma rows behind the luma
// rows, and RGBA), and the two skin-smoothing entry points: live camera frames and still photos.
// Class operations only; no state; callable from any thread.
#pragma once

#include <cstdint>

#include "VKOffscreen.h"
#include "kit/Image.h"

class BeautyHelper {
 public:
  // A new format-3 record of the picture (width and height rounded down to even; one
  // allocation, chroma rows directly behind the luma rows, both pitches = width). nullptr, with
  // a log line, for no picture, one smaller than 2 x 2 or one whose bitmap cannot be had.
  static VK_OFFSCREEN* offscreenFromImage(const kit::ImagePtr& image);
  // A new format-0x305 (RGBA) record of a Cb-first two-plane YCbCr record (format 3 or 0x801;
  // chroma read from plane 1 with pitch 1). nullptr for any other record.
  static VK_OFFSCREEN* offscreenFromNV12(const VK_OFFSCREEN* nv12);
  // A new picture of an RGBA record (0x305) or a Cb-first two-plane YCbCr record (3, 0x801).
  // Other formats and malformed records are refused: nullptr and a log line.
  static kit::ImagePtr imageFromOffscreen(const VK_OFFSCREEN* offscreen);
  // A new picture of a Cb-first two-plane YCbCr record smoothed at the beauty level: converted
  // once into the picture's own pixels and smoothed there. nullptr, with a log line, for a
  // record offscreenFromNV12 refuses or no memory.
  static kit::ImagePtr smoothedImageFromNV12(const VK_OFFSCREEN* nv12, std::uint64_t level, const FaceRect* faceRect);
  // Releases a record made here (plane 0's allocation, then the record); null is ignored.
  static void freeOffscreen(VK_OFFSCREEN* offscreen);

  // Smooths and whitens a camera frame's luma in place (format 3 or 0x801; the format becomes
  // 3). Strength from the beauty level, whitening a quarter of it, skin colour from the middle
  // half of the frame. Levels above 4 leave the frame as it is.
  static void doFaceBeautifulPreviewMode(VK_OFFSCREEN* frame, std::uint64_t level);
  // Smooths an RGBA picture (0x305) in place at the strength of the beauty level. The region
  // is always the middle half of the picture; faceRect is not read.
  static void doFaceBeautifulEditMode(VK_OFFSCREEN* picture, std::uint64_t level, const FaceRect* faceRect);

  // The smoothing region of a frame or picture of width x height: its middle half.
  static FaceRect middleRegion(int32_t width, int32_t height);
};
