// Engine image input: takes a caller's VK_OFFSCREEN picture, makes both sides even, shrinks it
// (never enlarges) to fit a maximum size, turns it upright by a quarter-turn angle and keeps it
// as a gray, two-plane or three-channel working image.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "VKOffscreen.h"
#include "faceengine/imgconv.h"

namespace faceengine {

// Statuses of the engine's plain functions.
enum : int {
  ENGINE_OK = 0,
  ENGINE_BAD_ARGUMENT = 2,
  ENGINE_FIT_FAILED = 5,
};

// Largest picture side the engine accepts.
constexpr int kEngineMaxSide = 32768;

// What a caller sees of the working image.
struct ImageView {
  uint32_t width = 0;
  uint32_t height = 0;
  GrayImage image;                      // the luma plane of the working image (not owning)
  const PlanarImage* planar = nullptr;  // the native view of the three-channel kind
  cv::Mat scaled;                       // the detector's scaled copy, owned by the view
  double scale = 1.0;                   // working pixels per input pixel (at most 1)
  double inv_scale = 1.0;

  // 8-bit one-channel header over `image` (no copy); empty when there is no image.
  cv::Mat mat() const;
};

enum EngineImageType : int {
  ENGINEIMAGE_GRAY = 1,
  ENGINEIMAGE_TWO_PLANE = 2,
  ENGINEIMAGE_THREE_CHANNEL = 3,
};

class EngineImage {
 public:
  virtual ~EngineImage() = default;
  virtual ImageView* native_view() = 0;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual ImageView* gray_view() = 0;
  // The working image as a record in the requested format; all zero when the format is not
  // offered by this kind or there is no working image. Valid until the next set_image or an
  // export of another size.
  virtual VK_OFFSCREEN export_image(uint32_t format) = 0;
  virtual int rotation() const = 0;
  virtual double input_scale() const = 0;  // input pixels per working pixel
  virtual int channels() const = 0;
  // Converts, fits and turns a picture; ENGINE_OK or ENGINE_BAD_ARGUMENT (nothing changed).
  virtual int set_image(const VK_OFFSCREEN& picture, int angle) = 0;
};

// The record checks every entry point applies: known input format, sides within
// 1..kEngineMaxSide, pitches at least width x bytes per pixel, every used plane present.
bool engineimage_record_valid(const VK_OFFSCREEN& picture);

// Types 1, 2, 3 as EngineImageType; any other type gives null. `reserved` is not read.
EngineImage* engineimage_create(void* reserved, uint32_t max_width, uint32_t max_height, int type);
void engineimage_destroy(EngineImage* image);
// ENGINE_BAD_ARGUMENT for null pointers, an invalid record, a picture smaller than 2 x 2 or an
// angle that is not a quarter turn; the angle is normalised to (angle + 360) % 360 first.
int engineimage_set_image(EngineImage* image, const VK_OFFSCREEN* picture, int angle);
ImageView* engineimage_view(EngineImage* image);
// Keys "cn", "width", "height" (32-bit ints in the first four bytes of out) and "scale" (double).
int engineimage_get(EngineImage* image, const char* key, double* out);
VK_OFFSCREEN engineimage_export(EngineImage* image, uint32_t format);

// Fit rule: scale s (never above 1) and the even output size of a w x h picture in a
// max_width x max_height box (a picture taller than wide is fitted with the limits swapped).
double engine_fit_size(int* out_width, int* out_height, int w, int h, int max_width, int max_height);

struct EngineImageDeleter {
  void operator()(EngineImage* p) const { engineimage_destroy(p); }
};
using EngineImagePtr = std::unique_ptr<EngineImage, EngineImageDeleter>;

}  // namespace faceengine
