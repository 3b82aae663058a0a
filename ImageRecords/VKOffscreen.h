// Image records shared by the face engine and the image libraries.
// Plain standard-layout structs: they cross plain-function interfaces unchanged.
#pragma once

#include <cstdint>
#include <type_traits>

extern "C" {

// Pixel-format codes of VK_OFFSCREEN::format.
enum : uint32_t {
  VK_FMT_NV12_ONEBUF = 3,  // luma, then interleaved CbCr (Cb first) of half height
  VK_FMT_NV21_ONEBUF = 4,  // the same with Cr first
  VK_FMT_I420 = 5,         // luma plus separate half-size Cb and Cr planes
  VK_FMT_BGR24 = 0x201,    // 3 bytes a pixel, blue first
  VK_FMT_RGB24 = 0x204,    // 3 bytes a pixel (first three bytes of 0x305)
  VK_FMT_RGBA32 = 0x305,   // R, G, B, A
  VK_FMT_YUV444P = 0x604,  // three full-resolution planes Y, Cb, Cr
  VK_FMT_GRAY8 = 0x701,    // one 8-bit plane
  VK_FMT_NV12 = 0x801,     // luma plane + interleaved half-resolution chroma, Cb first
  VK_FMT_NV21 = 0x802,     // the same two-plane layout, Cr first
};

typedef struct VK_OFFSCREEN {
  uint32_t format;
  int32_t width;
  int32_t height;
  uint8_t* plane[4];
  int32_t pitch[4];  // row pitch of each plane, in bytes
} VK_OFFSCREEN;

// x1 and y1 are one past the last column and row.
typedef struct FaceRect {
  int32_t x0, y0, x1, y1;
} FaceRect;

typedef struct FacePoint {
  int32_t x, y;
} FacePoint;

// Region-label mask of a face.
typedef struct FeatMask {
  uint8_t* data;
  int32_t pitch;
  int32_t width;
  int32_t height;
  FaceRect rect;
} FeatMask;

}  // extern "C"

// A record of one or two planes (luma and chroma of the two-plane codes); the rest zero.
inline VK_OFFSCREEN offscreenRecord(uint32_t format, int32_t width, int32_t height, uint8_t* plane0, int32_t pitch0,
                                    uint8_t* plane1 = nullptr, int32_t pitch1 = 0) {
  VK_OFFSCREEN r{};
  r.format = format;
  r.width = width;
  r.height = height;
  r.plane[0] = plane0;
  r.pitch[0] = pitch0;
  r.plane[1] = plane1;
  r.pitch[1] = pitch1;
  return r;
}

static_assert(std::is_standard_layout_v<VK_OFFSCREEN>);
static_assert(std::is_standard_layout_v<FaceRect> && sizeof(FaceRect) == 16);
static_assert(std::is_standard_layout_v<FacePoint> && sizeof(FacePoint) == 8);
static_assert(std::is_standard_layout_v<FeatMask>);
